// The editor's application object: an error that escapes an event handler
// goes to the installed error handler (the main window's) instead of
// unwinding through Qt.
#pragma once

#include <QString>

#include "platform/qt/qtapp.h"

class TLumoraApplication : public TQtApplication {
 public:
  TLumoraApplication(int& Argc, char** Argv) : TQtApplication(Argc, Argv, QString::fromUtf8("るもら丸")) {}
};
