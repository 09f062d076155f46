// The editor's application object and its error event.
#include "editor/application.h"

#include <QMessageBox>
#include <exception>

TLumoraApplication::TLumoraApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TLumoraApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& E) {
    HandleException(E.what());
  } catch (...) {
    HandleException("Unknown error");
  }
  return false;
}

void TLumoraApplication::HandleException(const std::string& Message) {
  if (OnException) {
    OnException(Message);
    return;
  }
  // The message is an error text, often naming a file: plain text.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8("るもら丸"), QString::fromStdString(Message));
  box.setTextFormat(Qt::PlainText);
  box.exec();
  exit(1);
}
