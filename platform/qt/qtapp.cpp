// Qt's Japanese translations.
#include "platform/qt/qtapp.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallJapaneseTranslations(QCoreApplication& App) {
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  auto* translator = new QTranslator(&App);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(japanese, "qtbase", "_", folder)) {
    delete translator;
    return false;
  }
  App.installTranslator(translator);
  return true;
}
