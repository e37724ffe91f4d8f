/*
 * Implements the test console: each call an operation makes becomes one text line in events,
 * Yes/No dialogs take scripted answers, and key polls consume scripted presses. Record is the
 * single path into events, and it also runs onEvent; a press made inside that callback is latched
 * because insideOperation_ is then above zero. Chart calls skip Record and go to their own lists,
 * so they neither appear in events nor trigger onEvent.
 */
#include "support/ScriptedConsole.h"

namespace adccal::test {

namespace {
const char* ButtonsName(Buttons b) { return b == Buttons::Ok ? "OK" : "YesNo"; }
const char* IconName(Icon i) {
  switch (i) {
    case Icon::Error: return "Error";
    case Icon::Warning: return "Warning";
    case Icon::Information: return "Information";
  }
  return "?";
}
const char* AnswerName(Answer a) {
  switch (a) {
    case Answer::Ok: return "Ok";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
  }
  return "?";
}
}  // namespace

void ScriptedConsole::Record(const std::string& event) {
  events.push_back(event);
  // Raising the counter around onEvent makes PressEscape and PressEnter from the callback count as
  // presses during an operation; made anywhere else they are dropped.
  ++insideOperation_;
  if (onEvent) onEvent(event);
  --insideOperation_;
}

std::vector<std::string> ScriptedConsole::EventsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& e : events)
    if (e.rfind(prefix, 0) == 0) found.push_back(e);
  return found;
}

Answer ScriptedConsole::Ask(const Dialog& dialog) {
  dialogs.push_back(dialog);
  Answer answer = Answer::Ok;
  // Only Yes/No boxes consume the script, and an empty script answers Yes; OK boxes answer Ok and
  // leave queued answers untouched.
  if (dialog.buttons == Buttons::YesNo) {
    answer = Answer::Yes;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
  }
  Record("ask " + dialog.caption + " | " + dialog.text + " | " + ButtonsName(dialog.buttons) +
         " | " + IconName(dialog.icon) + " -> " + AnswerName(answer));
  return answer;
}

void ScriptedConsole::ShowOperationProgress(const std::string& title, const std::string& step) {
  Record("progress " + title + " | " + step);
}

void ScriptedConsole::SetOperationPanelVisible(bool visible) {
  Record(visible ? "panel7 on" : "panel7 off");
}

void ScriptedConsole::ShowCalibrationProgress(const std::array<std::string, 6>& lines) {
  std::string e = "calib ";
  // Joins the six lines with " | ", with no separator before the first.
  for (std::size_t i = 0; i < lines.size(); ++i) e += (i ? " | " : "") + lines[i];
  Record(e);
}

void ScriptedConsole::SetCalibrationPanelVisible(bool visible) {
  Record(visible ? "panel8 on" : "panel8 off");
}

void ScriptedConsole::RepaintWindow() { Record("repaint"); }
void ScriptedConsole::RaiseWindow() { Record("raise"); }

bool ScriptedConsole::EscapePressed() {
  // A poll listed in escapeAtPoll is pressed first; only otherwise is a pending press consumed.
  // Example: escapeAtPoll {2} and one pending press: poll 0 takes the pending press, poll 1 finds
  // none, poll 2 comes from the set.
  bool pressed = escapeAtPoll.count(escapePolls_) > 0;
  ++escapePolls_;
  if (!pressed && pendingEscapes_ > 0) {
    --pendingEscapes_;
    pressed = true;
  }
  // The poll counter has already advanced, so a test's escapeAtPoll numbers match the order of
  // these esc events.
  Record(pressed ? "esc!" : "esc?");
  return pressed;
}

bool ScriptedConsole::EnterPressed() {
  bool pressed = pendingEnters_ > 0;
  if (pressed) --pendingEnters_;
  Record("enter?");
  return pressed;
}

void ScriptedConsole::Sleep(int ms) {
  sleptMs += ms;
  Record("sleep " + std::to_string(ms));
}

void ScriptedConsole::CollectWindowInputs() {
  Record("collect");
  // The event is recorded, and onEvent run, before the test's hook, so the hook already sees it in
  // events.
  if (collect) collect();
}

void ScriptedConsole::ShowStatus(const std::string& text) { Record("status " + text); }

void ScriptedConsole::RefreshWindow() {
  Record("refresh");
  if (refresh) refresh();
}

void ScriptedConsole::ChartBegin(const std::string& title, bool calibration) {
  chartEvents.push_back((calibration ? "begin " : "begin live ") + title);
}

void ScriptedConsole::ChartAdd(const ChartSample& sample) { chartSamples.push_back(sample); }

void ScriptedConsole::ChartSettled(int part, double seconds) {
  chartEvents.push_back("settled " + std::to_string(part) + " " + std::to_string(seconds));
}

void ScriptedConsole::ChartAverages(int part, const std::array<double, 3>&) {
  chartEvents.push_back("averages " + std::to_string(part));
}

}  // namespace adccal::test
