#pragma once
// An operator console for tests: records everything an operation shows or asks, answers
// dialogs from a script, and presses ESC at chosen polls. Nothing sleeps for real.

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "session/OperatorConsole.h"

namespace adccal::test {

class ScriptedConsole : public OperatorConsole {
public:
  // Every call as one line of text, in order:
  //   "ask <caption> | <text> | OK|YesNo | Error|Warning|Information -> Ok|Yes|No"
  //   "progress <title> | <step>"      "panel7 on" / "panel7 off"
  //   "calib <l1> | <l2> | <l3> | <l4> | <l5> | <l6>"   "panel8 on" / "panel8 off"
  //   "repaint"  "raise"  "esc?" / "esc!" (a poll that found a press)  "enter?"
  //   "sleep <ms>"  "collect"  "refresh"  "status <text>"
  std::vector<std::string> events;
  std::vector<Dialog> dialogs;

  // Answers for Yes/No boxes, taken in order; when empty, Yes. OK boxes always answer Ok.
  std::deque<Answer> answers;

  // ESC: EscapePressed returns true for the polls (0-based, counted over the console's
  // life) listed here, and once for each PressEscape() not yet taken.
  std::set<int> escapeAtPoll;
  // A key pressed now. As in the window, only a press while an operation runs is latched:
  // one made from onEvent, that is while the operation talks to the console. A press from
  // the test body between operations is one made while nothing runs, and is lost.
  void PressEscape() {
    if (insideOperation_ > 0) ++pendingEscapes_;
  }
  void PressEnter() {
    if (insideOperation_ > 0) ++pendingEnters_;
  }
  int EscapePolls() const { return escapePolls_; }

  // Called at every event, with the event's text: lets a test act in the middle of an
  // operation (change the instrument's bench, press ESC, ...).
  std::function<void(const std::string&)> onEvent;

  // What the chart was given: "begin <title>", "settled <part> <seconds>",
  // "averages <part>"; the samples themselves in chartSamples.
  std::vector<std::string> chartEvents;
  std::vector<ChartSample> chartSamples;
  std::vector<std::string> chartJudgements;   // the lines said of each settle phase's judgement

  std::function<void()> collect;   // what CollectWindowInputs does (nothing by default)
  std::function<void()> refresh;   // what RefreshWindow does (nothing by default)
  int sleptMs = 0;

  // Events that start with the prefix, in order.
  std::vector<std::string> EventsStartingWith(const std::string& prefix) const;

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
  void ShowStatus(const std::string& text) override;
  void ChartBegin(const std::string& title, bool calibration) override;
  void ChartAdd(const ChartSample& sample) override;
  void ChartSettled(int part, double seconds) override;
  void ChartAverages(int part, const std::array<double, 3>& averages) override;
  void ChartJudgement(const std::string& text) override { chartJudgements.push_back(text); }

private:
  void Record(const std::string& event);
  int insideOperation_ = 0;
  int escapePolls_ = 0;
  int pendingEscapes_ = 0;
  int pendingEnters_ = 0;
};

}  // namespace adccal::test
