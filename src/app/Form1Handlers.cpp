// Start-up, shut-down and the window's event handlers.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include <utility>

#include "app/Form1.h"
#include "app/PortsDialog.h"
#include "app/QtConsole.h"
#include "base/Platform.h"
#include "calibration/Calibration.h"
#include "channel/ChannelCommands.h"
#include "channel/ParamMap.h"
#include "link/LineSpeeds.h"
#include "link/LinkPort.h"
#include "link/LinkSettingsFile.h"
#include "profile/Profile.h"
#include "session/CatalogueRange.h"

namespace adccal {

namespace {
// The profile's path as the system writes paths (on Windows with "\\", though the file dialog
// gives "/").
QString Caption(const std::filesystem::path& profile) {
  return QString::fromUtf8(TitlePrefix) + QDir::toNativeSeparators(QString::fromStdString(PathToUtf8(profile)));
}

// 2..5 attempts, compared as unsigned: a negative count from dev.dat is a huge one.
std::int32_t ClampAttempts(std::int32_t attempts) {
  auto value = static_cast<std::uint32_t>(attempts);
  if (value < 2) return 2;
  if (value > 5) return 5;
  return attempts;
}
}  // namespace

void TForm1::FormCreate() {
  BlankChannelTexts(session_.channels, 0);
  BlankChannelTexts(session_.channels, 1);
  LoadLinkSettings(session_);
  linkSettingsRead_ = true;
  OpenJournal();
  FillWindowLists();
  const std::filesystem::path profile = RecentProfilePath();
  LoadRecordsFrom(profile);
  setWindowTitle(Caption(profile));
  OpenLinkPort(session_);
  SelectFirstPage();
  session_.link.NOfReadings = ClampAttempts(session_.link.NOfReadings);
  RefreshWindow();
  repaint();
  // Timer2 has run at 1000 ms since the window was built. It is left alone: a restart would
  // stretch the busy time, and after a start-up box held open past its tick it would bring
  // a second tick that throws away what the operator typed meanwhile.
}

void TForm1::SelectFirstPage() {
  // Not the operator's page change: a start-up box held open past the first tick has ended
  // the busy time, and collecting the window before its first refresh would overwrite the
  // loaded profile and link settings with the controls' blank state.
  const QSignalBlocker quiet(TabbedNotebook1);
  TabbedNotebook1->setCurrentIndex(0);
  shownPage_ = 0;
}

void TForm1::Timer2Timer() {
  RefreshWindow();
  repaint();
  Timer2->stop();
  session_.state.StartupBusy = 0;
}

void TForm1::PortWatchTimerTimer() {
  // An operation reports a lost port through its own errors; a box or dialog open is the
  // operator's moment, not the watch's.
  if (session_.state.StartupBusy || console_.OperationRunning() || QApplication::activeModalWidget())
    return;
  RunHandler([this] {
    const PortChange change = portWatch_.Check(session_);
    if (change != PortChange::None) console_.ShowStatus(PortChangeText(session_, change));
  });
}

void TForm1::LoadRecordsFrom(const std::filesystem::path& profile) {
  // A load that fails on an existing file has read the channels already; one that fails to
  // create a missing file has read nothing.
  std::error_code ignored;
  const bool existed = std::filesystem::is_regular_file(profile, ignored);
  try {
    LoadProfile(session_, profile);
  } catch (...) {
    profileRead_ = profileRead_ || existed;
    throw;
  }
  profileRead_ = true;
  HoldCurrentToCatalogue(session_);
  SetProfileInUse(profile);
}

bool TForm1::FormClose() {
  return RunHandler([this] {
    if (linkSettingsRead_) SaveLinkSettings(session_);
    CloseLinkPort(session_);
    CollectWindowInputs();
    if (profileRead_) SaveProfile(session_, RecentProfilePath());
  });
}

void TForm1::TabbedNotebook1Change(int newPage) {
  const int leftPage = std::exchange(shownPage_, newPage);
  if (session_.state.StartupBusy) return;
  if (leftPage >= 0 && leftPage <= 2) {
    CollectWindowInputs(leftPage);   // the line resistance of the page being left counts
    RefreshWindow();
  }
}

void TForm1::N1Click() {
  if (session_.state.StartupBusy) return;
  std::optional<std::filesystem::path> path = AskProfilePath(false);
  if (!path) return;
  const std::filesystem::path profile = std::filesystem::absolute(*path);
  CollectWindowInputs();
  LoadRecordsFrom(profile);
  setWindowTitle(Caption(profile));
  RefreshWindow();
}

void TForm1::N2Click() {
  if (session_.state.StartupBusy) return;
  std::optional<std::filesystem::path> path = AskProfilePath(true);
  if (!path) return;
  CollectWindowInputs();
  SaveProfile(session_, std::filesystem::absolute(*path));
  SetProfileInUse(std::filesystem::absolute(*path));
}

std::optional<std::filesystem::path> TForm1::AskProfilePath(bool forSaving) {
  const std::unique_ptr<QFileDialog> dialog = MakeProfileDialog(forSaving);
  std::optional<std::filesystem::path> path = RunFileDialog(*dialog);
  if (path) profileFolder_ = QString::fromStdString(PathToUtf8(std::filesystem::absolute(*path).parent_path()));
  return path;
}

void TForm1::PortsClick() {
  if (session_.state.StartupBusy) return;
  PortsDialog dialog(session_.link.PortDevices, ListPorts, this);
  if (RunPortsDialog(dialog) != QDialog::Accepted) return;
  const PortsDialog::Assignment chosen = dialog.Assignments();
  SavePortDevices(chosen);   // a refused write leaves the model as it was, too
  const std::string* inUse = ChosenDevice(session_);
  const std::string before = inUse ? *inUse : std::string();
  session_.link.PortDevices = chosen;
  UpdatePortHints();
  if (inUse && *inUse != before) ReopenLinkPort(session_);   // the port in use now names another device
}

void TForm1::ComboBox1Change() {
  if (session_.state.StartupBusy) return;
  session_.link.PortNumber = ComboBox1->currentIndex() + 1;
  ReopenLinkPort(session_);   // closes, opens and refreshes the window
}

void TForm1::ComboBox2Change() {
  if (session_.state.StartupBusy) return;
  const int entry = ComboBox2->currentIndex();
  const bool listed = entry >= 0 && entry < static_cast<int>(LineSpeeds.size());
  session_.link.BaudRate =
      listed ? LineSpeeds[static_cast<std::size_t>(entry)].baud : LineSpeeds.back().baud;
  ReopenLinkPort(session_);
}

void TForm1::ComboBox3Change() {
  if (session_.state.StartupBusy) return;
  // Not collected first: what was typed for the previous channel is dropped.
  session_.state.CurrentChannel = ComboBox3->currentIndex();
  HoldCurrentToCatalogue(session_);
  RefreshWindow();
}

void TForm1::ComboBox4Change() {
  if (session_.state.StartupBusy) return;
  session_.link.NetAdrr = ComboBox4->currentIndex();
  RefreshWindow();
}

void TForm1::ComboBox5Change() {
  if (session_.state.StartupBusy) return;
  CollectWindowInputs();
  RefreshWindow();
}

void TForm1::ComboBox7Change() {
  if (session_.state.StartupBusy) return;
  session_.CurrentLive().read_u_ns = ComboBox7->currentIndex() + 1;
}

void TForm1::Button1Click() {
  if (session_.state.StartupBusy) return;
  RunOperation([this] { WriteButtonCommand(session_, TabbedNotebook1->currentIndex()); });
}

void TForm1::Button2Click() {
  if (session_.state.StartupBusy) return;
  RunOperation([this] { ReadButtonCommand(session_, TabbedNotebook1->currentIndex()); });
}

void TForm1::StartCalibration(LinkResult (*run)(Session&, std::uint32_t)) {
  RunOperation([this, run] { StartCalibrationCommand(session_, run); });
}

}  // namespace adccal
