// Start-up of a Qt program: the application object that catches the errors
// escaping event handlers, and the Japanese translations of Qt's own texts
// (standard buttons, file and font dialogs), the programs' font.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <functional>
#include <string>

// An error that escapes an event handler goes to the installed error handler
// instead of unwinding through Qt.
class TQtApplication : public QApplication {
 public:
  // Title: the caption of the error box shown without a handler.
  TQtApplication(int& Argc, char** Argv, const QString& Title);

  // Called with the error's message; without a handler the message is shown
  // and the program ends (ShowErrorAndQuit).
  std::function<void(const std::string&)> OnException;

  bool notify(QObject* Receiver, QEvent* Event) override;

  // Shows Message in an error box, then ends the message loop with exit
  // code 1.
  void ShowErrorAndQuit(const std::string& Message);

 private:
  void HandleException(const std::string& Message);

  QString FTitle;
};

// Ends the application's message loop with exit code Code; by default
// QCoreApplication::exit. The programs' error handlers end through it, so a
// test program, which runs no loop of the application's own, puts a
// recorder in its place: an exit given outside QCoreApplication::exec makes
// every later local event loop of the process return at once.
extern std::function<void(int Code)> ExitMessageLoop;

// Loads Qt's Japanese translations into App and makes Japanese the default
// locale. False when the translation files are not installed (Qt's own
// texts then stay English).
bool InstallJapaneseTranslations(QCoreApplication& App);

// The programs' font, IPAPGothic at 12 pixels, for every widget.
void InstallProgramFont();

// Lets the window system handle every pending message (Flags as for
// QCoreApplication::processEvents), then clears the vector registers'
// upper halves that its code may have left in use (platform/vectorstate.h),
// so the picture operation that goes on afterwards runs at full speed.
void ProcessPendingMessages(QEventLoop::ProcessEventsFlags Flags = QEventLoop::AllEvents);
