#pragma once
// What the program sets up around the window: its icon, its font and Qt's own texts
// (file dialogs) in Russian, like every other text of the tool.

#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QDateEdit;
class QTableView;
class QWidget;
class QIcon;
class QSettings;

namespace adccal {

QIcon AppIcon();

// Settings of this program alone (never in dev.dat or a profile).
QSettings& ProgramSettings();
inline constexpr const char* ChartOnRunKey = "chart/openOnCalibration";
inline constexpr const char* ChartGeometryKey = "chart/geometry";   // the chart's frame on the screen, a QRect
// The register's id of the standard chosen on this bench for a reference (bench_reference):
// "standards/RA" and so on; none when none is chosen.
std::optional<std::int64_t> BenchStandardChoice(const std::string& reference);
void SetBenchStandardChoice(const std::string& reference, std::optional<std::int64_t> id);
void PrepareApplication(QApplication& app);
// A date filter's calendar opens at today's month while no date is chosen.
void OpenCalendarAtToday(QDateEdit& edit);

// Sizes a tool window to `wanted`, made smaller where the screen it opens on (the main
// window's) is (a 1024x768 bench screen): its buttons and columns stay on the screen.
void ResizeWithinScreen(QWidget& window, QSize wanted);
// Keeps a table's columns inside its view, now and whenever the view is resized: each its
// `preferred` width, the widest made narrower where the view is narrower than their sum (a
// 1024x768 screen), so the last column is never cut off. Called again, it takes new widths.
void KeepColumnsInView(QTableView& table, std::vector<int> preferred);
// Centres a tool window over the main window before it is first shown, within the screen
// the main window is on (a window manager would put it anywhere, its bottom off the screen).
void PlaceOverMainWindow(QWidget& window, const QWidget& main);

}  // namespace adccal
