#pragma once
// The operator is away: no boxes, no painting, no keys. A benchmark measures the work, not
// the window; it overrides what it needs (answers, time passing).

#include "session/OperatorConsole.h"

namespace adccal::bench {

class SilentConsole : public OperatorConsole {
public:
  Answer Ask(const Dialog&) override { return Answer::Yes; }
  void ShowOperationProgress(const std::string&, const std::string&) override {}
  void SetOperationPanelVisible(bool) override {}
  void ShowCalibrationProgress(const std::array<std::string, 6>&) override {}
  void SetCalibrationPanelVisible(bool) override {}
  void RepaintWindow() override {}
  void RaiseWindow() override {}
  bool EscapePressed() override { return false; }
  bool EnterPressed() override { return false; }
  void Sleep(int) override {}
  void CollectWindowInputs() override {}
  void RefreshWindow() override {}
};

}  // namespace adccal::bench
