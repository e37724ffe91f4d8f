#pragma once
// Everything an operation may do to the person at the bench. The window implements it
// with message boxes and panels; tests implement it with a script.

#include <array>
#include <string>

#include "session/CalibrationRecord.h"

namespace adccal {

enum class Buttons { Ok, YesNo };

enum class Icon { Error, Warning, Information };
enum class Answer { Ok, Yes, No };

// One reading of a calibration run (or of the live-values read) for the chart.
enum class ChartPhase { Settle, Measure, Live };
struct ChartSample {
  ChartPhase phase = ChartPhase::Settle;
  int part = 0;                       // 1: the reference run's second resistor
  double seconds = 0;                 // since the run (or the read) began
  std::array<double, 3> values{};     // U1, U2, U3
  std::array<double, 3> averages{};   // Measure: the running average of each so far
  int channel = -1;                   // a group run's channel (0-based); -1: the run's one
};

struct Dialog {
  std::string caption;
  std::string text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::Error;
  // Of a Да/Нет box, what Enter answers: Нет where going on could do harm.
  Answer defaultAnswer = Answer::Yes;
};

class OperatorConsole {
public:
  virtual ~OperatorConsole() = default;

  // A modal message box; returns the button pressed.
  virtual Answer Ask(const Dialog& dialog) = 0;

  // The operation panel (Panel7): its two texts, shown at once, and its visibility.
  virtual void ShowOperationProgress(const std::string& title, const std::string& step) = 0;
  virtual void SetOperationPanelVisible(bool visible) = 0;

  // The calibration panel (Panel8): six lines, shown at once, and its visibility.
  virtual void ShowCalibrationProgress(const std::array<std::string, 6>& lines) = 0;
  virtual void SetCalibrationPanelVisible(bool visible) = 0;

  // Repaint the window now; RaiseWindow also brings it to the front.
  virtual void RepaintWindow() = 0;
  virtual void RaiseWindow() = 0;

  // Latches: true once for each press since the previous query.
  virtual bool EscapePressed() = 0;
  virtual bool EnterPressed() = 0;

  // Waits while keeping the window painted and the latches fed.
  virtual void Sleep(int ms) = 0;

  // A short line in the window's status bar, for what needs no box (the port's device
  // going away and coming back). A console without one ignores it.
  virtual void ShowStatus(const std::string& /*text*/) {}

  // The window-model binding (window to model, model to window).
  virtual void CollectWindowInputs() = 0;
  virtual void RefreshWindow() = 0;

  // The chart of the readings. A console without one ignores them.
  virtual void ChartBegin(const std::string& /*title*/, bool /*calibration*/) {}
  virtual void ChartAdd(const ChartSample& /*sample*/) {}
  virtual void ChartSettled(int /*part*/, double /*seconds*/) {}
  // On what the settle judgement rested: the readings alone, or the bench's model and where
  // it came from.
  virtual void ChartJudgement(const std::string& /*text*/) {}
  virtual void ChartAverages(int /*part*/, const std::array<double, 3>& /*averages*/) {}
  // The run on the chart is over: `outcome` is a run_outcome, empty where the run's own record
  // does not say (a group run, whose channels the operator has still to choose from).
  virtual void ChartEnded(const std::string& /*outcome*/) {}
  // The constants a one-channel run computed, with their budgets, told as it ends.
  virtual void ChartConstants(const RunRecord& /*run*/) {}
};

}  // namespace adccal
