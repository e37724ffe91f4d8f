#pragma once
// The operator console of the window: modal message boxes, the two progress panels, and
// the ESC/Enter latches. Device operations block the event thread; while one runs, an
// application event filter latches ESC and Enter aimed at the window and swallows every
// other input to it (ESC and Enter in the program's other windows are latched too), and the console lets Qt process events whenever the operation polls
// or sleeps, so the window stays painted. Message boxes of the operation take input as usual,
// but ESC in a Да/Нет box is latched like any other ESC instead of answering Нет.

#include <QObject>

#include "session/OperatorConsole.h"

namespace adccal {

class TForm1;

class QtOperatorConsole : public QObject, public OperatorConsole {
public:
  QtOperatorConsole();
  ~QtOperatorConsole() override;

  // Until a window is attached, boxes have no parent and the window calls do nothing.
  void AttachWindow(TForm1* form);

  Answer Ask(const Dialog& dialog) override;
  void ShowOperationProgress(const std::string& title, const std::string& step) override;
  void SetOperationPanelVisible(bool visible) override;
  void ShowCalibrationProgress(const std::array<std::string, 6>& lines) override;
  void SetCalibrationPanelVisible(bool visible) override;
  void RepaintWindow() override;
  void RaiseWindow() override;
  bool EscapePressed() override;
  bool EnterPressed() override;
  void Sleep(int ms) override;
  void CollectWindowInputs() override;
  void RefreshWindow() override;
  void ShowStatus(const std::string& text) override;   // the window's status bar
  // To the chart window; a calibration run opens it when the operator wants that.
  void ChartBegin(const std::string& title, bool calibration) override;
  void ChartAdd(const ChartSample& sample) override;
  void ChartJudgement(const std::string& text) override;
  void ChartSettled(int part, double seconds) override;
  void ChartAverages(int part, const std::array<double, 3>& averages) override;
  void ChartEnded(const std::string& outcome) override;
  void ChartConstants(const RunRecord& run) override;

  // While a scope lives, the window takes no input but ESC and Enter (which are latched).
  class OperationScope {
  public:
    explicit OperationScope(QtOperatorConsole& console);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

  private:
    QtOperatorConsole& console_;
  };
  bool OperationRunning() const { return operationDepth_ > 0; }

  // A close asked for while an operation runs; the window closes once the operation ends.
  void DeferClose() { closeDeferred_ = true; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool AimedAtWindow(QObject* watched) const;
  // Another window of the program that is neither modal nor a popup (list, menu).
  bool AimedAtOtherWindow(QObject* watched) const;
  void LatchKey(QEvent* event);
  // ESC and closing aimed at an open Да/Нет box: latched and swallowed.
  bool FilterQuestionBox(QObject* watched, QEvent* event);
  void EndOperation();

  TForm1* form_ = nullptr;
  QWidget* questionBox_ = nullptr;   // the Да/Нет box on screen, if any
  int operationDepth_ = 0;
  bool escapeLatch_ = false;
  bool enterLatch_ = false;
  bool closeDeferred_ = false;
};

}  // namespace adccal
