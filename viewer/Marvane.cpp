// The program block of the viewer: the application with Qt's Japanese
// texts, the window system's clipboard and printer, the picture formats, one
// main window with its settings file, the folder or files that the command
// line names, and the message loop.
#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <exception>
#include <string>
#include <vector>

#include "platform/codecs/codecs.h"
#include "platform/qt/qtapp.h"
#include "platform/qt/qtclipboard.h"
#include "platform/qt/qtprinter.h"
#include "platform/text.h"
#include "viewer/Unit1.h"
#include "viewer/settings.h"

namespace {

// An error that escapes an event handler goes to the main window's error
// handler instead of unwinding through Qt.
class TMarvaneApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
      HandleException(E.what());
    } catch (...) {
      HandleException("Unknown error");
    }
    return false;
  }

 private:
  static void HandleException(const std::string& Message) {
    if (Form1 != nullptr) {
      Form1->AppException(Message);
      return;
    }
    // The message is an error text, often naming a file: plain text.
    QMessageBox box(QMessageBox::Critical, "Marvane", QString::fromStdString(Message));
    box.setTextFormat(Qt::PlainText);
    box.exec();
    exit(1);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  TMarvaneApplication app(argc, argv);
  QApplication::setApplicationName("Marvane");
  InstallJapaneseTranslations(app);
  QFont font("IPAPGothic");
  font.setPixelSize(12);
  QApplication::setFont(font);
  RegisterPictureFormats();
  InstallQtClipboard();
  InstallQtPrinter();

  TForm1 form(nullptr, nullptr, ViewerSettingsPath(ExeDir()));
  form.show();
  std::vector<std::string> args(argv + 1, argv + argc);
  form.OpenCommandLine(args);
  return app.exec();
}
