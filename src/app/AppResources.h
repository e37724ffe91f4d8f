#pragma once
// What the program sets up around the window: its icon, its font and Qt's own texts
// (file dialogs) in Russian, like every other text of the tool.

class QApplication;
class QIcon;
class QSettings;

namespace adccal {

QIcon AppIcon();

// Settings of this program alone (never in dev.dat or a profile).
QSettings& ProgramSettings();
inline constexpr const char* ChartOnRunKey = "chart/openOnCalibration";
inline constexpr const char* ChartGeometryKey = "chart/geometry";
void PrepareApplication(QApplication& app);

}  // namespace adccal
