#pragma once
// What the program sets up around the window: its icon, its font and Qt's own texts
// (file dialogs) in Russian, like every other text of the tool.

#include <QSize>

class QApplication;
class QWidget;
class QIcon;
class QSettings;

namespace adccal {

QIcon AppIcon();

// Settings of this program alone (never in dev.dat or a profile).
QSettings& ProgramSettings();
inline constexpr const char* ChartOnRunKey = "chart/openOnCalibration";
inline constexpr const char* ChartGeometryKey = "chart/geometry";
void PrepareApplication(QApplication& app);

// Sizes a tool window to `wanted`, made smaller where the screen it opens on is (a 1024x768
// bench screen): its buttons and columns stay on the screen.
void ResizeWithinScreen(QWidget& window, QSize wanted);

}  // namespace adccal
