// The application object and its error event; Qt's Japanese translations;
// the programs' font.
#include "platform/qt/qtapp.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <exception>

#include "platform/vectorstate.h"

// Replaceable so a test program can record the exit instead of ending a loop it does not run.
std::function<void(int)> ExitMessageLoop = [](int Code) { QCoreApplication::exit(Code); };

TQtApplication::TQtApplication(int& Argc, char** Argv, const QString& Title)
    : QApplication(Argc, Argv), FTitle(Title) {}

bool TQtApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& E) {
    HandleException(E.what());
  } catch (...) {
    HandleException("Unknown error");
  }
  // Reached only after a caught exception: the event is reported as not handled.
  return false;
}

void TQtApplication::HandleException(const std::string& Message) {
  // An installed handler replaces the box entirely: the program neither shows the error nor exits
  // here.
  if (OnException) {
    OnException(Message);
    return;
  }
  ShowErrorAndQuit(Message);
}

void TQtApplication::ShowErrorAndQuit(const std::string& Message) {
  // The message is an error text, often naming a file: plain text.
  QMessageBox box(QMessageBox::Critical, FTitle, QString::fromStdString(Message));
  // Plain text keeps characters such as < or & in a file name from being read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
  // The loop ends only after the box is closed, and goes through ExitMessageLoop so tests can
  // intercept it.
  ExitMessageLoop(1);
}

bool InstallJapaneseTranslations(QCoreApplication& App) {
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  // The default locale is set even when the translations fail to load.
  QLocale::setDefault(japanese);
  // The translator is parented to App, so App owns it; on a failed load it is deleted since
  // nothing installed it.
  auto* translator = new QTranslator(&App);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(japanese, "qtbase", "_", folder)) {
    delete translator;
    return false;
  }
  App.installTranslator(translator);
  return true;
}

void InstallProgramFont() {
  QFont font(QString::fromUtf8("IPAPGothic"));
  font.setPixelSize(12);
  QApplication::setFont(font);
}

void ProcessPendingMessages(QEventLoop::ProcessEventsFlags Flags) {
  QCoreApplication::processEvents(Flags);
  // Cleared after the events, since their handlers' code may leave the upper halves in use.
  ClearUpperVectorState();
}
