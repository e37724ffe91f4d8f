// The settle detector inside the runs: auto_settle, Enter once settled, the added panel line,
// and what the chart is given. A flat bench settles after the detector's window.

#include <algorithm>

#include "RunFixture.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"
#include "support/BenchTruth.h"

namespace adccal {
namespace {

using test::CalibrationBench;

constexpr int W = static_cast<int>(SettleWindow);
constexpr int SettleCycles = 40;
constexpr int Measurements = 3;

class SettleInRuns : public CalibrationBench {
protected:
  SettleInRuns() {
    session.grad.del_ku = session.grad.del_ki = session.grad.del_ref = SettleCycles;
    session.grad.usr_ku = session.grad.usr_ki = session.grad.usr_ref = Measurements;
    session.grad.wr_grad_immid = 0;
    sim::ChannelBench bench;
    bench.wiring = sim::Wiring::Voltage;
    bench.value = 100.0;
    bench.truth = test::HiddenConstants();
    instrument.SetBench(static_cast<int>(Channel), bench);
  }

  // Panel pictures that carried the added line.
  int SettledLinesShown() const {
    int n = 0;
    for (const std::string& e : console.EventsStartingWith("calib "))
      n += e.find(detail::SettledLine) != std::string::npos;
    return n;
  }

  // Presses Enter while the panel shows the counter `remaining`.
  void PressEnterAtCounter(int remaining) {
    const std::string counter = "До окончания осталось циклов " + std::to_string(remaining) + " |";
    console.onEvent = [this, counter](const std::string& e) {
      if (e.rfind("calib ", 0) == 0 && e.find(counter) != std::string::npos) console.PressEnter();
    };
  }
};

TEST_F(SettleInRuns, WithoutTheKeyEverySettleCycleRunsAndTheLineShowsOnceSettled) {
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), SettleCycles + Measurements);
  // Settled with the W-th reading: shown from the next cycle to the last.
  EXPECT_EQ(SettledLinesShown(), SettleCycles - W);
  EXPECT_NEAR(Record().ku, 98.7f, 0.001f);
}

TEST_F(SettleInRuns, AutoSettleMovesOnAfterTheWindowAndFindsTheSameConstant) {
  session.grad.auto_settle = 1;
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), W + Measurements);
  EXPECT_NEAR(Record().ku, 98.7f, 0.001f);
}

TEST_F(SettleInRuns, AutoSettleNeverWaitsLongerThanTheCount) {
  session.grad.auto_settle = 1;
  session.grad.del_ku = W / 2;
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), W / 2 + Measurements);
}

TEST_F(SettleInRuns, EnterBeforeTheSignalHasSettledDoesNothing) {
  PressEnterAtCounter(SettleCycles - 2);
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), SettleCycles + Measurements);
}

TEST_F(SettleInRuns, EnterOnceSettledEndsTheSettlePhaseAtTheNextPoll) {
  PressEnterAtCounter(SettleCycles - W);   // the first picture with the added line
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), W + Measurements);
  EXPECT_EQ(SettledLinesShown(), 1);
  EXPECT_NEAR(Record().ku, 98.7f, 0.001f);
}

TEST_F(SettleInRuns, EscapeStillStopsAnAutoSettlingRun) {
  session.grad.auto_settle = 1;
  console.escapeAtPoll = {console.EscapePolls() + 3};   // the drop at the start, then cycles
  EXPECT_EQ(CalibrateKu(session, Channel), StoppedByOperator);
  EXPECT_EQ(ReadingsTaken(), 2);
  EXPECT_EQ(Record().ku, 94.44f);
}

TEST_F(SettleInRuns, ReferenceRunSettlesEachResistorOnItsOwn) {
  session.grad.auto_settle = 1;
  sim::ChannelBench bench;
  bench.wiring = sim::Wiring::Resistance;
  bench.value = 40.0;
  bench.truth = test::HiddenConstants();
  instrument.SetBench(static_cast<int>(Channel), bench);
  console.onEvent = [this](const std::string& e) {
    if (e.find("160.0000") != std::string::npos)
      instrument.Wire(static_cast<int>(Channel), sim::Wiring::Resistance, 160.0);
  };
  EXPECT_EQ(CalibrateUrefRref(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), 2 * (W + Measurements));
  EXPECT_NEAR(Record().rref, 7800.0f, 1.0f);
  std::vector<std::string> kinds;   // without the moment of settling
  for (const std::string& e : console.chartEvents) kinds.push_back(e.substr(0, e.rfind(' ')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"begin Идет градуировка по UREF", "settled 0",
                                             "averages", "settled 1", "averages"}));
  const auto second = std::find_if(console.chartSamples.begin(), console.chartSamples.end(),
                                   [](const ChartSample& s) { return s.part == 1; });
  ASSERT_NE(second, console.chartSamples.end());
  EXPECT_GT(second->seconds, std::prev(second)->seconds) << "the second resistor follows the first";
}

TEST_F(SettleInRuns, ChartGetsEveryReadingWithItsPhaseAndTheRunningAverages) {
  session.grad.del_ku = 3;
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  const std::vector<ChartSample>& samples = console.chartSamples;
  ASSERT_EQ(samples.size(), 3u + Measurements);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(samples[i].phase, ChartPhase::Settle) << i;
  for (std::size_t i = 3; i < samples.size(); ++i) EXPECT_EQ(samples[i].phase, ChartPhase::Measure) << i;
  const ChartSample& last = samples.back();
  // KU = U / average of U1: the last running average is the run's average.
  EXPECT_NEAR(100.0 / last.averages[0], Record().ku, 0.001);
  EXPECT_EQ(last.values[0], session.live[Channel].U1);
  EXPECT_EQ(console.chartEvents, (std::vector<std::string>{"begin Идет градуировка по Ku 0-100 mV.", "averages 0"}));
}

}  // namespace
}  // namespace adccal
