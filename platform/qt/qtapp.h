// Start-up of a Qt program: the Japanese translations of Qt's own texts
// (standard buttons, file and font dialogs).
#pragma once

#include <QCoreApplication>

// Loads Qt's Japanese translations into App and makes Japanese the default
// locale. False when the translation files are not installed (Qt's own
// texts then stay English).
bool InstallJapaneseTranslations(QCoreApplication& App);
