#include "app/QtConsole.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "app/ChartWindow.h"
#include "app/JournalModel.h"
#include "app/Form1.h"

namespace adccal {

namespace {
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// What a window manager puts beside the caption in a title bar: the window's icon and its
// buttons, with their margins.
constexpr int TitleBarDecorationPx = 140;

// Makes the box at least as wide as its caption needs in the title bar, which the window
// manager would otherwise cut ("Градуировка параметра Ki 0-5 мА" over a short text).
void FitCaption(QMessageBox& box) {
  QFont title = box.font();
  title.setBold(true);
  const int needed = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + TitleBarDecorationPx;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  const QMargins margins = grid->contentsMargins();
  const int inside = needed - margins.left() - margins.right();
  grid->addItem(new QSpacerItem(inside, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// Qt wraps a long box text at half the screen's width, but never inside a word: a word
// wider than that (a /dev/serial/by-id/… name) would be cut. The text gets room for it.
void FitLongestWord(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!label || !grid) return;
  int widest = 0;
  for (const QString& word : box.text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
    widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
  // Beside the text: the icon, Qt's indent of 7 px and the spacing between the columns.
  const int spacing = grid->horizontalSpacing() >= 0
                          ? grid->horizontalSpacing()
                          : box.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
  int beside = 7 + 2 * std::max(0, spacing);
  if (auto* icon = box.findChild<QLabel*>("qt_msgboxex_icon_label")) beside += icon->sizeHint().width();
  grid->addItem(new QSpacerItem(widest + beside + 4, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

QMessageBox::Icon BoxIcon(Icon icon) {
  switch (icon) {
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

// ESC and Enter, pressed, released, or asked for as a shortcut first.
bool IsRunKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
      event->type() != QEvent::ShortcutOverride)
    return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
      return true;
    default:
      return false;
  }
}
}  // namespace

QtOperatorConsole::QtOperatorConsole() { qApp->installEventFilter(this); }

QtOperatorConsole::~QtOperatorConsole() = default;

void QtOperatorConsole::AttachWindow(TForm1* form) { form_ = form; }

Answer QtOperatorConsole::Ask(const Dialog& dialog) {
  QMessageBox box(BoxIcon(dialog.icon), FromUtf8(dialog.caption), FromUtf8(dialog.text),
                  QMessageBox::NoButton, form_);
  box.setObjectName("MessageBox");
  FitCaption(box);
  FitLongestWord(box);
  if (dialog.buttons == Buttons::YesNo) {
    QPushButton* yes = box.addButton("Да", QMessageBox::YesRole);
    QPushButton* no = box.addButton("Нет", QMessageBox::NoRole);
    box.setDefaultButton(dialog.defaultAnswer == Answer::No ? no : yes);
    // ESC does not answer a question: it is latched for the operation's next poll, as in
    // every other moment of a run, and the question stays until Да or Нет.
    questionBox_ = &box;
    box.exec();
    questionBox_ = nullptr;
    return box.clickedButton() == yes ? Answer::Yes : Answer::No;
  }
  QPushButton* ok = box.addButton("OK", QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
  return Answer::Ok;
}

void QtOperatorConsole::ShowOperationProgress(const std::string& title, const std::string& step) {
  if (!form_) return;
  form_->Label35->setText(FromUtf8(title));
  form_->Label36->setText(FromUtf8(step));
  form_->Panel7->layout()->activate();
  RepaintWindow();
}

void QtOperatorConsole::SetOperationPanelVisible(bool visible) {
  if (!form_) return;
  form_->SetOperationPanelVisible(visible);
  RepaintWindow();
}

void QtOperatorConsole::ShowCalibrationProgress(const std::array<std::string, 6>& lines) {
  if (!form_) return;
  QLabel* labels[] = {form_->Label38, form_->Label39, form_->Label40,
                      form_->Label41, form_->Label42, form_->Label43};
  for (std::size_t i = 0; i < lines.size(); ++i) labels[i]->setText(FromUtf8(lines[i]));
  form_->Panel8->layout()->activate();   // a wrapped line takes its new height before the paint
  RepaintWindow();
}

void QtOperatorConsole::SetCalibrationPanelVisible(bool visible) {
  if (!form_) return;
  form_->SetCalibrationPanelVisible(visible);
  RepaintWindow();
}

void QtOperatorConsole::RepaintWindow() {
  // Paints at once, without taking queued input.
  if (form_ && form_->isVisible()) form_->repaint();
}

void QtOperatorConsole::RaiseWindow() {
  if (!form_) return;
  form_->show();
  form_->raise();
  form_->activateWindow();
}

bool QtOperatorConsole::EscapePressed() {
  // The key events of the window wait in the queue while the operation blocks the thread.
  QCoreApplication::processEvents();
  bool pressed = escapeLatch_;
  escapeLatch_ = false;
  return pressed;
}

bool QtOperatorConsole::EnterPressed() {
  QCoreApplication::processEvents();
  bool pressed = enterLatch_;
  enterLatch_ = false;
  return pressed;
}

void QtOperatorConsole::Sleep(int ms) {
  OperationScope scope(*this);   // the window stays deaf even if a caller forgot the scope
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void QtOperatorConsole::ChartBegin(const std::string& title, bool calibration) {
  if (!form_) return;
  form_->Chart->Begin(title, calibration, form_->ChartFileParts(title, calibration));
  if (calibration && form_->ActionChartOnRun->isChecked()) {
    // In front, also when it was open behind the main window: where it docks over the main
    // window's lower part it would be hidden. ESC and Enter reach the run from it.
    form_->Chart->show();
    form_->Chart->raise();
  }
}

void QtOperatorConsole::ChartAdd(const ChartSample& sample) {
  if (form_) form_->Chart->Add(sample);
}

void QtOperatorConsole::ChartJudgement(const std::string& text) {
  if (form_) form_->Chart->Judgement(text);
}

void QtOperatorConsole::ChartSettled(int part, double seconds) {
  if (form_) form_->Chart->Settled(part, seconds);
}

void QtOperatorConsole::ChartAverages(int part, const std::array<double, 3>& averages) {
  if (form_) form_->Chart->Averages(part, averages);
}

void QtOperatorConsole::ChartEnded(const std::string& outcome) {
  if (form_) form_->Chart->Ended(outcome.empty() ? QString("измерения окончены") : RunOutcomeText(outcome));
}

void QtOperatorConsole::ChartConstants(const RunRecord& run) {
  if (form_) form_->Chart->Constants(ConstantLines(run));
}

void QtOperatorConsole::CollectWindowInputs() {
  if (form_) form_->CollectWindowInputs();
}

void QtOperatorConsole::RefreshWindow() {
  if (form_) form_->RefreshWindow();
}

void QtOperatorConsole::ShowStatus(const std::string& text) {
  if (form_) form_->statusBar()->showMessage(FromUtf8(text));
}

QtOperatorConsole::OperationScope::OperationScope(QtOperatorConsole& console) : console_(console) {
  if (console_.operationDepth_++ == 0 && console_.form_) console_.form_->ToolWindowsDuringOperation(true);
}

QtOperatorConsole::OperationScope::~OperationScope() { console_.EndOperation(); }

void QtOperatorConsole::EndOperation() {
  if (--operationDepth_ > 0) return;
  if (form_) form_->ToolWindowsDuringOperation(false);
  if (closeDeferred_ && form_) {
    closeDeferred_ = false;
    QTimer::singleShot(0, form_, [form = form_] { form->close(); });
  }
}

bool QtOperatorConsole::AimedAtWindow(QObject* watched) const {
  if (!form_ || !watched->isWidgetType()) return false;
  return static_cast<QWidget*>(watched)->window() == form_;
}

bool QtOperatorConsole::FilterQuestionBox(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != questionBox_)
    return false;
  if (event->type() == QEvent::Close && watched == questionBox_) {
    // The title bar's close button would answer Нет. A box closes itself on Да or Нет too,
    // but that close comes from Qt, not from the window system.
    if (!event->spontaneous()) return false;
    event->ignore();
    return true;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
    return false;
  if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
  if (event->type() == QEvent::KeyPress) escapeLatch_ = true;
  return true;
}

bool QtOperatorConsole::AimedAtOtherWindow(QObject* watched) const {
  if (!form_ || !watched->isWidgetType()) return false;
  const QWidget* window = static_cast<QWidget*>(watched)->window();
  // A modal box or dialog answers its own keys, and ESC in an open list or menu closes it.
  return window != form_ && !window->isModal() && window->windowType() != Qt::Popup;
}

void QtOperatorConsole::LatchKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key == Qt::Key_Escape) escapeLatch_ = true;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) enterLatch_ = true;
}

bool QtOperatorConsole::eventFilter(QObject* watched, QEvent* event) {
  if (questionBox_ && FilterQuestionBox(watched, event)) return true;
  if (operationDepth_ == 0 || !IsInput(event->type())) return QObject::eventFilter(watched, event);
  if (AimedAtWindow(watched)) {
    LatchKey(event);
    return true;
  }
  // The chart, journal or group window in front: ESC and Enter are the run's, as in the main
  // window (on a small screen the chart covers it); the rest of their input is their own.
  if (IsRunKey(event) && AimedAtOtherWindow(watched)) {
    LatchKey(event);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace adccal
