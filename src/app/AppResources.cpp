#include "app/AppResources.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QSettings>
#include <QTranslator>

namespace adccal {

namespace {
// The platform's style, except that a list drops down below itself with at most its
// maxVisibleItems rows and a scroll bar: the menu-like popup of some styles grows the
// 256 network addresses to the height of the screen.
class BenchStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};
}  // namespace

QIcon AppIcon() { return QIcon(":/adccal/adccal.png"); }

QSettings& ProgramSettings() {
  static QSettings settings("adccal", "adccal");
  return settings;
}

void PrepareApplication(QApplication& app) {
  app.setApplicationName("adccal");
  app.setWindowIcon(AppIcon());
  app.setStyle(new BenchStyle);
  // DejaVu Sans has every Cyrillic letter; fontconfig falls back when it is missing.
  app.setFont(QFont("DejaVu Sans", 9));
  auto* translator = new QTranslator(&app);
  if (translator->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(translator);
}

void ResizeWithinScreen(QWidget& window, QSize wanted) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (screen) {
    // The window manager's frame and title bar come on top of the size given.
    constexpr int FrameWidth = 16, FrameHeight = 48;
    const QSize room = screen->availableGeometry().size() - QSize(FrameWidth, FrameHeight);
    wanted = wanted.boundedTo(room.expandedTo(window.minimumSizeHint()));
  }
  window.resize(wanted);
}

}  // namespace adccal
