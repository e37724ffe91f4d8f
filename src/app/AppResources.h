#pragma once
// What the program sets up around the window: its icon, its font and Qt's own texts
// (file dialogs) in Russian, like every other text of the tool.

class QApplication;
class QIcon;

namespace adccal {

QIcon AppIcon();
void PrepareApplication(QApplication& app);

}  // namespace adccal
