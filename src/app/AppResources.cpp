#include "app/AppResources.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

namespace adccal {

QIcon AppIcon() { return QIcon(":/adccal/adccal.png"); }

void PrepareApplication(QApplication& app) {
  app.setApplicationName("adccal");
  app.setWindowIcon(AppIcon());
  // DejaVu Sans has every Cyrillic letter; fontconfig falls back when it is missing.
  app.setFont(QFont("DejaVu Sans", 9));
  auto* translator = new QTranslator(&app);
  if (translator->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(translator);
}

}  // namespace adccal
