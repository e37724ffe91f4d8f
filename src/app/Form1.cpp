#include "app/Form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <exception>
#include <utility>

#include "app/ChartWindow.h"
#include "app/InstrumentsWindow.h"
#include "app/JournalWindow.h"
#include "app/MultiChannelWindow.h"
#include "app/PortsDialog.h"
#include "app/QtConsole.h"
#include "app/StandardsWindow.h"
#include "base/Platform.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "calibration/Calibration.h"

namespace adccal {

namespace {
std::optional<std::filesystem::path> ExecFileDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathFromUtf8(dialog.selectedFiles().first().toStdString());
}

int ExecPortsDialog(PortsDialog& dialog) { return dialog.exec(); }
}  // namespace

TForm1::TForm1(Session& session, QtOperatorConsole& console, QWidget* parent)
    : QMainWindow(parent),
      RunFileDialog(ExecFileDialog),
      ListPorts(ListSerialDevices),
      RunPortsDialog(ExecPortsDialog),
      session_(session),
      console_(console) {
  BuildWindow();
  console_.AttachWindow(this);
  ConnectHandlers();
  RunHandler([this] { FormCreate(); });
}

TForm1::~TForm1() {
  labSender_.reset();   // its worker tells this window of changes: stopped first
  session_.recorder = nullptr;
  session_.standards = nullptr;
  console_.AttachWindow(nullptr);
}

void TForm1::ConnectHandlers() {
  auto on = [this](QComboBox* list, void (TForm1::*handler)()) {
    connect(list, &QComboBox::currentIndexChanged, this, [this, list, handler] {
      changedList_ = list;
      RunHandler([this, handler] { (this->*handler)(); });
    });
  };
  // Choosing the port or speed already shown opens the line again: that is how the
  // operator gets a port back after its adapter was pulled and put back. Qt reports such a
  // choice only as an activation, and a choice of another entry as a change and then an
  // activation, which must not open the line a second time.
  auto chosenAgain = [this](QComboBox* list, void (TForm1::*handler)()) {
    connect(list, &QComboBox::activated, this, [this, list, handler] {
      if (std::exchange(changedList_, nullptr) == list) return;
      RunHandler([this, handler] { (this->*handler)(); });
    });
  };
  on(ComboBox1, &TForm1::ComboBox1Change);
  on(ComboBox2, &TForm1::ComboBox2Change);
  chosenAgain(ComboBox1, &TForm1::ComboBox1Change);
  chosenAgain(ComboBox2, &TForm1::ComboBox2Change);
  on(ComboBox3, &TForm1::ComboBox3Change);
  on(ComboBox4, &TForm1::ComboBox4Change);
  on(ComboBox5, &TForm1::ComboBox5Change);
  on(ComboBox7, &TForm1::ComboBox7Change);
  connect(TabbedNotebook1, &QTabWidget::currentChanged, this,
          [this](int page) { RunHandler([this, page] { TabbedNotebook1Change(page); }); });
  connect(N1, &QAction::triggered, this, [this] { RunHandler([this] { N1Click(); }); });
  connect(N2, &QAction::triggered, this, [this] { RunHandler([this] { N2Click(); }); });
  connect(ActionPorts, &QAction::triggered, this, [this] { RunHandler([this] { PortsClick(); }); });
  connect(Timer2, &QTimer::timeout, this, [this] { RunHandler([this] { Timer2Timer(); }); });
  connect(PortWatchTimer, &QTimer::timeout, this, [this] { PortWatchTimerTimer(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  const std::pair<QPushButton*, LinkResult (*)(Session&, std::uint32_t)> runs[] = {
      {Button3, CalibrateUrefRref}, {Button4, CalibrateKi05}, {Button5, CalibrateKi020},
      {Button6, CalibrateKu},       {Button7, CalibrateRl}};
  for (auto [button, run] : runs)
    connect(button, &QPushButton::clicked, this, [this, run] { StartCalibration(run); });
}

bool TForm1::RunHandler(const std::function<void()>& handler) {
  std::string error;
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Неизвестная ошибка";
  }
  console_.Ask({"Ошибка", error, Buttons::Ok, Icon::Error});
  return false;
}

void TForm1::RunOperation(const std::function<void()>& operation) {
  // The journal's warnings wait until the operation's writes are done: a box between two of
  // them would hold up the instrument work.
  const bool outermost = !console_.OperationRunning();
  if (recorder_ && outermost) recorder_->HoldWarnings(true);
  {
    QtOperatorConsole::OperationScope scope(console_);
    RunHandler(operation);
  }
  if (recorder_ && outermost) recorder_->HoldWarnings(false);
}

void TForm1::ToolWindowsDuringOperation(bool running) {
  Chart->SetSavingAllowed(!running);
  if (JournalView) JournalView->SetOperationRunning(running);
  if (MultiChannel) MultiChannel->SetOperationRunning(running);
  if (StandardsView) StandardsView->SetOperationRunning(running);
  if (InstrumentsView) InstrumentsView->SetOperationRunning(running);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (console_.OperationRunning()) {
    // One thread: the operation's handler is still on the stack below us.
    console_.DeferClose();
    event->ignore();
    return;
  }
  if (FormClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace adccal
