// The program block of the viewer: one main window, opened on the folder or
// files that the command line names.
#include <QApplication>
#include <QFont>
#include <string>
#include <vector>

#include "platform/codecs/codecs.h"
#include "viewer/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Marvane");
  QFont font("IPAPGothic");
  font.setPixelSize(12);
  QApplication::setFont(font);
  RegisterPictureFormats();
  TForm1 form;
  form.show();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  form.OpenCommandLine(args);
  return app.exec();
}
