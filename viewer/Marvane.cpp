// The program block of the viewer: the application with Qt's Japanese
// texts, the window system's clipboard and printer, the picture formats, one
// main window with its settings file, the folder or files that the command
// line names, and the message loop.
#include <QApplication>
#include <string>
#include <vector>

#include "platform/codecs/codecs.h"
#include "platform/qt/qtapp.h"
#include "platform/qt/qtclipboard.h"
#include "platform/qt/qtprinter.h"
#include "platform/text.h"
#include "viewer/Unit1.h"
#include "viewer/settings.h"

int main(int argc, char* argv[]) {
  TQtApplication app(argc, argv, "Marvane");
  // An error that escapes an event handler goes to the main window's error
  // handler while there is one.
  app.OnException = [&app](const std::string& Message) {
    if (Form1 != nullptr)
      Form1->AppException(Message);
    else
      app.ShowErrorAndQuit(Message);
  };
  QApplication::setApplicationName("Marvane");
  InstallJapaneseTranslations(app);
  InstallProgramFont();
  RegisterPictureFormats();
  InstallQtClipboard();
  InstallQtPrinter();

  TForm1 form(nullptr, nullptr, ViewerSettingsPath(ExeDir()));
  form.show();
  std::vector<std::string> args(argv + 1, argv + argc);
  form.OpenCommandLine(args);
  return app.exec();
}
