// The editor's application object: an error that escapes an event handler
// goes to the installed error handler instead of unwinding through Qt.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class TLumoraApplication : public QApplication {
 public:
  TLumoraApplication(int& Argc, char** Argv);

  // Called with the error's message; without a handler the message is shown
  // and the program ends.
  std::function<void(const std::string&)> OnException;

  bool notify(QObject* Receiver, QEvent* Event) override;

 private:
  void HandleException(const std::string& Message);
};
