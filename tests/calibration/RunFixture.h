#pragma once
// A calibration bench for tests: the scripted console, the simulated instrument on an
// in-memory line, and a channel prepared as a new profile would leave it, with small
// cycle counts so that runs stay short.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "sim/Instrument.h"
#include "sim/SimulatedLine.h"
#include "support/ManualClock.h"
#include "support/ProtocolCheck.h"
#include "support/ScriptedConsole.h"

namespace adccal::test {

// Keeps what a run tells the journal, in order.
class RecordingRecorder : public CalibrationRecorder {
public:
  std::vector<RunRecord> started, ended;
  std::vector<ConstantWrite> writes;
  void RunStarted(const RunRecord& run) override { started.push_back(run); }
  void ConstantWritten(const ConstantWrite& write) override { writes.push_back(write); }
  void RunEnded(const RunRecord& run) override { ended.push_back(run); }
};

class CalibrationBench : public ::testing::Test {
protected:
  // Module 1, local index 2: the addresses of the second module are exercised.
  static constexpr std::uint32_t Channel = 8;
  static constexpr int Module = 1;
  static constexpr std::uint32_t K = 2;

  CalibrationBench() {
    session.line = &line;
    session.link.NetAdrr = 1;
    session.link.NOfReadings = 1;
    session.link.TimeOutMs = 1000;
    session.state.CurrentChannel = static_cast<std::int32_t>(Channel);

    CalibrationSettings& g = session.grad;
    g.rref_min = 6000.0f, g.rref_max = 9000.0f;
    g.uref_min = 18.0f, g.uref_max = 32.0f;
    g.ku_min = 75.0f, g.ku_max = 115.0f;
    g.ki05_min = 14.0f, g.ki05_max = 22.0f;
    // Not the KI05 limits: a current run checking against the other's must not pass.
    g.ki020_min = 16.0f, g.ki020_max = 24.0f;
    g.usr_ref = g.usr_ku = g.usr_ki = 3;
    g.del_ref = g.del_ku = g.del_ki = 2;
    g.wr_grad_immid = 1;

    ChannelRecord& r = Record();
    r.set_ra = 40.0f, r.set_rb = 160.0f, r.set_ku = 100.0f;
    r.set_ki05 = 5.0f, r.set_ki020 = 20.0f;
    r.uref = 26.32f, r.rref = 7491.0f, r.ku = 94.44f;
    r.ki05 = 18.43f, r.ki020 = 18.43f, r.lin = 0.2f;
  }

  void TearDown() override { ExpectOnlyWellFormedFrames(instrument); }

  ChannelRecord& Record() { return session.channels[Channel]; }

  // Readings taken from the channel: one U1 read per ReadAdcValues.
  int ReadingsTaken() const {
    const std::string u1 = FormatText(":1;26;%d;%x;", Module, 270 + 4 * K);
    int n = 0;
    for (const std::string& c : instrument.Commands()) n += c == u1;
    return n;
  }

  // Writes of any kind sent to the instrument.
  int WritesSent() const {
    int n = 0;
    for (const std::string& c : instrument.Commands())
      n += c.rfind(":1;25;", 0) == 0 || c.rfind(":1;27;", 0) == 0;
    return n;
  }

  // A write of the constant went to its four stored copies and its working address, and
  // the instrument holds `value` there ("%4.4f" on the line).
  void ExpectInInstrument(std::uint32_t storedBase, std::uint32_t workingBase, float value) const {
    const std::uint32_t a = storedBase + 4 * K;
    for (std::uint32_t copy : {a, a + 512, a + 1024, a + 1536}) {
      EXPECT_TRUE(Sent(FormatText(":1;27;%d;%x;", Module, copy))) << copy;
      EXPECT_NEAR(instrument.Float(4, Module, copy), value, 0.00006) << copy;
    }
    const std::uint32_t working = workingBase + 4 * K;
    EXPECT_TRUE(Sent(FormatText(":1;25;%d;%x;", Module, working))) << working;
    EXPECT_NEAR(instrument.Float(3, Module, working), value, 0.00006);
  }

  bool Sent(const std::string& prefix) const {
    for (const std::string& c : instrument.Commands())
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // "caption | text" of every box shown, in order.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const Dialog& d : console.dialogs) boxes.push_back(d.caption + " | " + d.text);
    return boxes;
  }

  // The counter line (third line) of every panel update, in order.
  std::vector<std::string> Counters() const {
    std::vector<std::string> counters;
    for (const std::string& e : console.EventsStartingWith("calib ")) {
      std::size_t first = e.find(" | ");
      std::size_t second = e.find(" | ", first + 3);
      std::size_t third = e.find(" | ", second + 3);
      counters.push_back(e.substr(second + 3, third - second - 3));
    }
    return counters;
  }

  test::ManualClock clock;
  sim::Instrument instrument{1, 7};
  sim::SimulatedLine line{instrument, clock};
  ScriptedConsole console;
  Session session{console, clock};
};

}  // namespace adccal::test
