// The program block of the editor: the application, the Japanese font, the
// windows, the picture named on the command line, the message loop.
#include <QFont>
#include <QString>
#include <string>
#include <vector>

#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/application.h"
#include "editor/Unit4.h"
#include "editor/Unit7.h"
#include "editor/commandline.h"
#include "editor/copydata.h"
#include "editor/main.h"
#include "editor/resizeform.h"
#include "platform/qt/qtclipboard.h"
#include "platform/qt/qtprinter.h"
#include "platform/qt/qttext.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  TLumoraApplication app(argc, argv);
  QFont font(QString::fromUtf8("IPAPGothic"));
  font.setPixelSize(12);
  QApplication::setFont(font);
  InstallQtTextRasterizer();
  InstallQtClipboard();
  InstallQtPrinter();

  TForm1 form;
  // The windows over the main window, in the order of creation; each lives
  // until exit and is destroyed before the main window.
  TForm2 form2;
  TForm3 form3;
  TForm4 tiltForm(form);
  TForm7 canvasForm(form);
  Tresizeform resizeForm(form);
  form.show();
  // Pictures handed over by other programs.
  form.StartCopyDataServer(CopyDataServerName());

  std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine line = ParseCommandLine(args, [](const std::string& Name) { return FileExists(Name); });
  // A file that cannot be read is reported and the editor starts without a
  // picture.
  if (line.Clipboard) form.Paste1Click();
  if (!line.FileName.empty()) form.OpenImageFile(line.FileName);
  return app.exec();
}
