#include "app/AppResources.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QScreen>
#include <QWidget>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QSettings>
#include <QTableView>
#include <QTranslator>

#include <algorithm>
#include <limits>
#include <numeric>

#include "app/WindowPlacement.h"

// The resources are compiled into the window's static library, where nothing else refers to
// them: without these calls the linker leaves them out of the program. (Outside any namespace,
// as the macro needs.)
static void InitResources() {
  Q_INIT_RESOURCE(app);
#ifdef ADCCAL_EMBEDDED_FONTS
  Q_INIT_RESOURCE(embedded);
#endif
}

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

// A filter's calendar shows the month of today while no date is chosen (the edit then holds
// its minimum, shown as its special text), not the month of that minimum. Qt makes the
// calendar when it first opens it, on a click or a key, and sets its month as it opens it:
// the month is turned just after.
class CalendarAtToday : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
      auto* edit = static_cast<QDateEdit*>(watched);
      QMetaObject::invokeMethod(edit, [edit] { TurnToToday(*edit); }, Qt::QueuedConnection);
    }
    return false;
  }

private:
  static void TurnToToday(QDateEdit& edit) {
    auto* calendar = edit.findChild<QCalendarWidget*>();
    if (!calendar || !calendar->isVisible() || calendar->selectedDate() != calendar->minimumDate()) return;
    const QDate today = QDate::currentDate();
    calendar->setCurrentPage(today.year(), today.month());
  }
};
}  // namespace

QIcon AppIcon() { return QIcon(":/adccal/adccal.png"); }

QSettings& ProgramSettings() {
  static QSettings settings("adccal", "adccal");
  return settings;
}

namespace {
QString BenchStandardKey(const std::string& reference) {
  return QString("standards/%1").arg(QString::fromStdString(reference));
}
}  // namespace

std::optional<std::int64_t> BenchStandardChoice(const std::string& reference) {
  bool ok = false;
  const qint64 id = ProgramSettings().value(BenchStandardKey(reference)).toLongLong(&ok);
  return ok && id > 0 ? std::optional<std::int64_t>(id) : std::nullopt;
}

void SetBenchStandardChoice(const std::string& reference, std::optional<std::int64_t> id) {
  if (id)
    ProgramSettings().setValue(BenchStandardKey(reference), static_cast<qint64>(*id));
  else
    ProgramSettings().remove(BenchStandardKey(reference));
}

void OpenCalendarAtToday(QDateEdit& edit) { edit.installEventFilter(new CalendarAtToday(&edit)); }

void PrepareApplication(QApplication& app) {
  InitResources();
  app.setApplicationName("adccal");
  app.setWindowIcon(AppIcon());
  app.setStyle(new BenchStyle);
#ifdef ADCCAL_EMBEDDED_FONTS
  for (const char* face : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique"})
    QFontDatabase::addApplicationFont(QString(":/adccal/fonts/%1.ttf").arg(face));
  const QString qtTranslations = ":/adccal/translations";
#else
  const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
  // DejaVu Sans has every Cyrillic letter; fontconfig falls back when it is missing.
  app.setFont(QFont("DejaVu Sans", 9));
  // Every text Qt makes itself (a calendar's months and days, a date) in Russian, like ours;
  // the tool's numbers are written by its own C-locale functions and stay as they are.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  auto* translator = new QTranslator(&app);
  if (translator->load("qtbase_ru", qtTranslations)) app.installTranslator(translator);
}

namespace {
// The window manager's frame and title bar come on top of the size given.
constexpr int FrameWidth = 16, FrameHeight = 48;

const QScreen* MainScreen(const QWidget& window) {
  const QWidget* main = window.parentWidget() ? window.parentWidget()->window() : &window;
  return main->screen() ? main->screen() : QGuiApplication::primaryScreen();
}
}  // namespace

namespace {

class ColumnFit : public QObject {
public:
  explicit ColumnFit(QTableView& table) : QObject(table.viewport()), table_(table) {
    setObjectName("ColumnFit");
    table.viewport()->installEventFilter(this);
  }
  std::vector<int> preferred;

  void Fit() {
    // Where the room is short, the widest columns give it up (down to a width they all share)
    // and the narrow ones stay whole: an address or a state cut is worse than a long name wrapped.
    int cap = std::numeric_limits<int>::max();
    const int room = table_.viewport()->width();
    if (room > 0 && std::accumulate(preferred.begin(), preferred.end(), 0) > room) {
      std::vector<int> narrowFirst = preferred;
      std::sort(narrowFirst.begin(), narrowFirst.end());
      int left = room;
      for (std::size_t i = 0; i < narrowFirst.size(); ++i) {
        const int wider = static_cast<int>(narrowFirst.size() - i);
        if (narrowFirst[i] * wider > left) {
          cap = left / wider;
          break;
        }
        left -= narrowFirst[i];
      }
    }
    for (int i = 0; i < static_cast<int>(preferred.size()); ++i) table_.setColumnWidth(i, std::min(preferred[i], cap));
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) Fit();
    return QObject::eventFilter(watched, event);
  }

private:
  QTableView& table_;
};

}  // namespace

void KeepColumnsInView(QTableView& table, std::vector<int> preferred) {
  auto* fit = static_cast<ColumnFit*>(table.viewport()->findChild<QObject*>("ColumnFit", Qt::FindDirectChildrenOnly));
  if (!fit) fit = new ColumnFit(table);
  fit->preferred = std::move(preferred);
  fit->Fit();
}

void ResizeWithinScreen(QWidget& window, QSize wanted) {
  if (const QScreen* screen = MainScreen(window)) {
    const QSize room = screen->availableGeometry().size() - QSize(FrameWidth, FrameHeight);
    wanted = wanted.boundedTo(room.expandedTo(window.minimumSizeHint()));
  }
  window.resize(wanted);
}

}  // namespace adccal

namespace adccal {

void PlaceOverMainWindow(QWidget& window, const QWidget& main) {
  const QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect frame = main.frameGeometry();
  // The tool window's decoration is not known before it is shown; the main window's is.
  const QSize decoration = frame.size() - main.size();
  const QSize outer = window.size() + (decoration.isEmpty() ? QSize(FrameWidth, FrameHeight) : decoration);
  window.move(CentredOver(outer, frame, screen->availableGeometry()).topLeft());
}

}  // namespace adccal
