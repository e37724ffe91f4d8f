#pragma once
// A session wired to the in-process simulated instrument, with a scripted operator, and
// the request texts the channel operations are expected to send.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/NumberText.h"
#include "channel/StartValues.h"
#include "session/Session.h"
#include "sim/Instrument.h"
#include "sim/SimulatedLine.h"
#include "support/ManualClock.h"
#include "support/ProtocolCheck.h"
#include "support/ScriptedConsole.h"

namespace adccal::test {

class OnSimulator : public ::testing::Test {
protected:
  OnSimulator() {
    SetStartValues(session);
    session.line = &line;
    session.link.NetAdrr = 1;
    session.link.NOfReadings = 2;
    session.state.StartupBusy = 0;
  }
  void TearDown() override { ExpectOnlyWellFormedFrames(instrument); }

  std::vector<std::string> Sent() const { return instrument.Commands(); }

  // The progress lines shown, as "<title> | <step>".
  std::vector<std::string> Progress() const {
    std::vector<std::string> shown;
    for (const std::string& e : console.EventsStartingWith("progress ")) shown.push_back(e.substr(9));
    return shown;
  }

  ScriptedConsole console;
  test::ManualClock clock;
  sim::Instrument instrument{1};
  sim::SimulatedLine line{instrument, clock};
  Session session{console, clock};
};

// Request texts with network address 1, addresses in hex.
inline std::string ReadInt(int module, unsigned address) {
  return FormatText(":1;18;%d;%x;", module, address);
}
inline std::string ReadFloat(int module, unsigned address) {
  return FormatText(":1;26;%d;%x;", module, address);
}
inline std::string WriteIntWorking(int module, unsigned address, unsigned value) {
  return FormatText(":1;17;%d;%x;%x;", module, address, value);
}
inline std::string WriteFloatWorking(int module, unsigned address, double value) {
  return FormatText(":1;25;%d;%x;%4.4f;", module, address, value);
}

// A stored setting: four verified copies 0x200 apart, then the working address.
inline void ExpectIntSetting(std::vector<std::string>& out, int module, unsigned stored,
                             unsigned working, unsigned value) {
  for (unsigned copy = 0; copy < 4; ++copy) {
    out.push_back(FormatText(":1;19;%d;%x;%x;", module, stored + copy * 0x200, value));
    out.push_back(FormatText(":1;20;%d;%x;", module, stored + copy * 0x200));
  }
  out.push_back(WriteIntWorking(module, working, value));
}
inline void ExpectFloatSetting(std::vector<std::string>& out, int module, unsigned stored,
                               unsigned working, double value) {
  for (unsigned copy = 0; copy < 4; ++copy) {
    out.push_back(FormatText(":1;27;%d;%x;%4.4f;", module, stored + copy * 0x200, value));
    out.push_back(FormatText(":1;28;%d;%x;", module, stored + copy * 0x200));
  }
  out.push_back(WriteFloatWorking(module, working, value));
}

}  // namespace adccal::test
