// Live ADC values against the simulated instrument: the operator's averaged reading and
// the calibration runs' single silent one.

#include <gtest/gtest.h>

#include <cmath>

#include "channel/LiveValues.h"
#include "channel/OnSimulator.h"

namespace adccal {
namespace {

using test::ReadFloat;
using test::ReadInt;

// Progress lines start with this title, and their step names follow " | ". Channel 11 is shown to
// the operator as 12.
constexpr const char* Title = "Чтение напряжений АЦП и измеренного значения канала 12";

// The fixture seeds the live record of channel 11 with distinct non-zero values, so a test can
// tell whether a failed or stopped read overwrote any of them.
class LiveValuesRead : public test::OnSimulator {
protected:
  LiveValuesRead() {
    // A resistance on the bench: U1 is the line's own drop, which the test sets per reading.
    instrument.Wire(11, sim::Wiring::Resistance, 100);
    previous.U1 = 0.5f;
    previous.U2 = 0.25f;
    previous.U3 = 0.125f;
    previous.measured = 42;
    previous.ERR = 9;
    previous.read_u_ns = 4;
    // ExpectUnchanged compares against this copy.
    session.live[11] = previous;
  }

  // With u1PerOhm zeroed, the U1 read back equals u1 exactly; OneReadingIsFiveReadsFromModuleOne
  // checks this with 0.75.
  void SetU1(double u1) {
    sim::ChannelBench bench = instrument.Bench(11);
    bench.lineDropU1 = u1;
    bench.u1PerOhm = 0;
    instrument.SetBench(11, bench);
  }

  // U1 of the i-th reading (and, when given, ERR) set just before that reading starts.
  void PlayReadings(std::vector<double> u1, std::vector<std::int32_t> err = {}) {
    // The counter i is captured by value and kept across calls because the lambda is mutable. It
    // advances once per "Чтение U1" progress line, which is one per reading. When there are fewer
    // U1 values than readings, the last value set stays. ERR falls back to 0 once err runs out.
    console.onEvent = [this, u1, err, i = std::size_t{0}](const std::string& e) mutable {
      if (e == std::string("progress ") + Title + " | Чтение U1") {
        if (i < u1.size()) SetU1(u1[i]);
        instrument.SetErr(11, i < err.size() ? err[i] : 0);
        ++i;
      }
    };
  }

  // Only the five measured fields are compared. read_u_ns is not compared.
  void ExpectUnchanged() {
    const LiveValues& live = session.live[11];
    EXPECT_EQ(live.U1, previous.U1);
    EXPECT_EQ(live.U2, previous.U2);
    EXPECT_EQ(live.U3, previous.U3);
    EXPECT_EQ(live.measured, previous.measured);
    EXPECT_EQ(live.ERR, previous.ERR);
  }

  LiveValues previous;
};

// Channel 11 is module 1, local index 5. The float reads go to 0x122=290 (U1), 0x13a=314 (U2) and
// 0x152=338 (U3), then 0x103=259 (measured). The integer read goes to 0x15b=347 (ERR), matching
// LiveAddress for index 5.
TEST_F(LiveValuesRead, OneReadingIsFiveReadsFromModuleOne) {
  SetU1(0.75);
  EXPECT_EQ(ReadLiveValues(session, 11, 1), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{":1;26;1;122;", ":1;26;1;13a;", ":1;26;1;152;",
                                              ":1;26;1;103;", ":1;18;1;15b;"}));
  const sim::Instrument::Readings truth = instrument.NoiselessReadings(11);
  const LiveValues& live = session.live[11];
  EXPECT_EQ(live.U1, 0.75f);
  EXPECT_NEAR(live.U2, truth.U2, 1e-5);
  EXPECT_NEAR(live.measured, truth.measured, 1e-3);
  EXPECT_EQ(live.ERR, 0);
  // A count of 1 does not overwrite the stored count of 4.
  EXPECT_EQ(live.read_u_ns, 4) << "the number of averages is the program's own";

  // The order is: one ESC poll before the panel opens, then a progress line and a poll for each of
  // the five reads, then the panel closes.
  std::vector<std::string> events = {"repaint", "esc?", "panel7 on"};
  for (const char* step : {"Чтение U1", "Чтение U2", "Чтение U3", "Чтение измеренного значения", "Чтение ERR"}) {
    events.push_back(std::string("progress ") + Title + " | " + step);
    events.push_back("esc?");
  }
  events.push_back("panel7 off");
  EXPECT_EQ(console.events, events);
  EXPECT_EQ(session.state.ProgressStep, "Чтение ERR");
}

// A count of 0 is taken as one reading: five requests.
TEST_F(LiveValuesRead, CountZeroIsOneReading) {
  SetU1(0.75);
  EXPECT_EQ(ReadLiveValues(session, 11, 0), 0);
  EXPECT_EQ(Sent().size(), 5u);
  EXPECT_EQ(session.live[11].U1, 0.75f);
}

// There are 4 readings of 5 requests each, and U1 is averaged: (1+2+3+4)/4 = 2.5.
TEST_F(LiveValuesRead, FourReadingsAveraged) {
  PlayReadings({1.0, 2.0, 3.0, 4.0});
  EXPECT_EQ(ReadLiveValues(session, 11, 4), 0);
  EXPECT_EQ(Sent().size(), 20u);
  EXPECT_EQ(session.live[11].U1, 2.5f);
  EXPECT_EQ(session.live[11].ERR, 0);
}

// In double precision the result would be 16777219/4 = 4194304.75. The float sum stays 16777216,
// and dividing by 4 gives 4194304.
TEST_F(LiveValuesRead, SumsStayInSinglePrecision) {
  // 2^24 + 1 is 2^24 in single precision, so the three ones are lost one by one.
  PlayReadings({16777216.0, 1.0, 1.0, 1.0});
  EXPECT_EQ(ReadLiveValues(session, 11, 4), 0);
  EXPECT_EQ(session.live[11].U1, 4194304.0f);
}

// The third reading reports ERR 8, so the loop stops after 3×5 = 15 requests. U1 is that reading's
// 3.0, not the mean 2.0 of the first three.
TEST_F(LiveValuesRead, NonZeroErrEndsEarlyWithThatReadingUnaveraged) {
  PlayReadings({1.0, 2.0, 3.0, 4.0}, {0, 0, 8});
  EXPECT_EQ(ReadLiveValues(session, 11, 4), 0);
  EXPECT_EQ(Sent().size(), 15u);
  EXPECT_EQ(session.live[11].U1, 3.0f);
  EXPECT_EQ(session.live[11].ERR, 8);
  EXPECT_EQ(console.events.back(), "panel7 off");
}

// 0x100 has a zero low byte but is still non-zero, so it stops the loop after the first reading
// just as 0x107 and -1 do.
TEST_F(LiveValuesRead, ErrKeepsItsLowByteButAllBitsEndTheAveraging) {
  struct Case { std::int32_t err; std::uint8_t stored; };
  for (const Case& c : {Case{0x107, 7}, Case{0x100, 0}, Case{-1, 255}}) {
    SCOPED_TRACE(c.err);
    // Sent() is cleared on each pass so it counts only this call. PlayReadings installs a fresh
    // counter.
    instrument.ClearCommands();
    PlayReadings({1.0, 2.0}, {c.err});
    EXPECT_EQ(ReadLiveValues(session, 11, 4), 0);
    EXPECT_EQ(Sent().size(), 5u);
    EXPECT_EQ(session.live[11].U1, 1.0f);
    EXPECT_EQ(session.live[11].ERR, c.stored);
  }
}

// The chart gets one begin event and one Live sample per reading, with U1 in values[0], and time
// moves forward across the samples.
TEST_F(LiveValuesRead, EveryReadingGoesToTheChart) {
  SetU1(0.75);
  EXPECT_EQ(ReadLiveValues(session, 11, 4), 0);
  EXPECT_EQ(console.chartEvents, std::vector<std::string>{"begin live канал 12"});
  ASSERT_EQ(console.chartSamples.size(), 4u);
  for (const ChartSample& s : console.chartSamples) {
    EXPECT_EQ(s.phase, ChartPhase::Live);
    EXPECT_FLOAT_EQ(static_cast<float>(s.values[0]), 0.75f);
  }
  EXPECT_LT(console.chartSamples[0].seconds, console.chartSamples[3].seconds);
}

// Request 7 falls in the second reading's five reads. The call returns 2, and even the completed
// first reading is not stored.
TEST_F(LiveValuesRead, FailureInSecondReadingStoresNothing) {
  instrument.AddFault({.kind = sim::FaultKind::NoReply, .fromRequest = 7});
  EXPECT_EQ(ReadLiveValues(session, 11, 4), 2);
  ExpectUnchanged();
  EXPECT_EQ(console.events.back(), "panel7 off");
}

// An ESC at the very first poll stops the call before the panel opens and before any request is
// sent.
TEST_F(LiveValuesRead, EscapeBeforeTheFirstReadShowsNoPanel) {
  console.escapeAtPoll = {console.EscapePolls()};
  EXPECT_EQ(ReadLiveValues(session, 11, 4), StoppedByOperator);
  EXPECT_EQ(console.events, (std::vector<std::string>{"repaint", "esc!"}));
  EXPECT_TRUE(Sent().empty());
}

// An ESC at the n-th later poll leaves exactly n requests sent. Whatever was partly read is
// discarded.
TEST_F(LiveValuesRead, EscapeAfterAnyReadStoresNothing) {
  for (int poll = 1; poll <= 10; ++poll) {
    SCOPED_TRACE(poll);
    console.escapeAtPoll = {console.EscapePolls() + poll};
    console.events.clear();
    instrument.ClearCommands();
    EXPECT_EQ(ReadLiveValues(session, 11, 2), StoppedByOperator);
    EXPECT_EQ(Sent().size(), static_cast<std::size_t>(poll));
    ExpectUnchanged();
    EXPECT_EQ(console.events.back(), "panel7 off");
  }
}

// Only channels 0–11 exist. Out of range, both calls return 4 without sending or showing anything.
TEST_F(LiveValuesRead, ChannelAboveElevenSendsNothing) {
  EXPECT_EQ(ReadLiveValues(session, 12, 4), 4);
  EXPECT_EQ(ReadAdcValues(session, 255), 4);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(console.events.empty());
}

// ERR is stored as its low byte, 0x107 → 7.
TEST_F(LiveValuesRead, AdcValuesAreOneSilentReading) {
  SetU1(0.75);
  instrument.SetErr(11, 0x107);
  const int polls = console.EscapePolls();
  EXPECT_EQ(ReadAdcValues(session, 11), 0);
  EXPECT_EQ(Sent().size(), 5u);
  EXPECT_EQ(session.live[11].U1, 0.75f);
  EXPECT_EQ(session.live[11].ERR, 7);
  EXPECT_EQ(session.live[11].read_u_ns, 4);
  EXPECT_TRUE(console.events.empty()) << "no progress, no ESC poll";
  EXPECT_EQ(console.EscapePolls(), polls) << "a press is left for the calibration loop";
}

// A garbled reply to any of the five requests makes the call return 3 and leaves the record as it
// was.
TEST_F(LiveValuesRead, AdcValuesFailureLeavesTheRecord) {
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    instrument.ClearFaults();
    instrument.AddFault(
        {.kind = sim::FaultKind::Garbage, .fromRequest = instrument.RequestCount() + n});
    EXPECT_EQ(ReadAdcValues(session, 11), 3);
    ExpectUnchanged();
  }
}

}  // namespace
}  // namespace adccal
