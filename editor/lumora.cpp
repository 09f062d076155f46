// The program block of the editor: the application with its Japanese texts,
// font, clipboard and printer, the windows in their order of creation, the
// settings file, the command line, and the message loop.
#include <exception>
#include <string>
#include <vector>

#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "editor/Unit7.h"
#include "editor/application.h"
#include "editor/copydata.h"
#include "editor/main.h"
#include "editor/resizeform.h"
#include "editor/settings.h"
#include "platform/inifile.h"
#include "platform/qt/qtapp.h"
#include "platform/qt/qtclipboard.h"
#include "platform/qt/qtprinter.h"
#include "platform/qt/qttext.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  TLumoraApplication app(argc, argv);
  QCoreApplication::setApplicationName("lumora");
  // Qt's own buttons and dialogs speak Japanese like the rest.
  InstallJapaneseTranslations(app);
  InstallProgramFont();
  InstallQtTextRasterizer();
  InstallQtClipboard();
  InstallQtPrinter();

  // The windows in their order of creation; each lives until exit. The
  // main window reads its settings before the others are made (the batch
  // window takes its last folder), and the resize window, made last,
  // finishes start-up.
  TForm1 form;
  try {
    form.FormCreate(SettingsFilePath(ExeDir(), "lumora", kSettingsFileName));
    TForm2 form2;
    TForm3 form3;
    TForm4 tiltForm(form);
    TForm7 canvasForm(form);
    Tresizeform resizeForm(form);
    resizeForm.FormCreate(std::vector<std::string>(argv + 1, argv + argc));
    // An error during start-up has been shown by the error handler: the
    // program ends without entering the loop.
    if (form.Terminating()) return 1;
    form.show();
    // Pictures handed over by other programs.
    form.StartCopyDataServer(CopyDataServerName());
    return app.exec();
  } catch (const std::exception& E) {
    form.TerminateOnException(E.what());
  }
  return 1;
}
