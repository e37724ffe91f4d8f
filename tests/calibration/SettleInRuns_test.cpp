// The settle detector inside the runs: auto_settle, Enter once settled, the added panel line,
// and what the chart is given. A flat bench settles once the detector has ruled out a slow
// approach under the readings' last digit, a few readings after its window.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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
    WireBench(sim::Wiring::Voltage, 100.0);
  }

  // The channel's bench with the hidden constants, wired as given.
  void WireBench(sim::Wiring wiring, double value,
                 sim::CurrentRange range = sim::CurrentRange::BySensorType) {
    sim::ChannelBench bench;
    bench.wiring = wiring;
    bench.value = value;
    bench.range = range;
    bench.truth = test::HiddenConstants();
    instrument.SetBench(static_cast<int>(Channel), bench);
  }

  // Readings a flat, noise-free KU bench needs before the detector is satisfied, fed as the
  // run feeds it (with the run's resolution).
  int FlatKuSettles() {
    SettleTracker tracker(SeriesU1, Measurements, RatioResolution(Record().set_ku, session.grad.ku_max));
    LiveValues live{};
    live.U1 = static_cast<float>(instrument.NoiselessReadings(static_cast<int>(Channel)).U1);
    for (int k = 1; k <= SettleCycles; ++k) {
      tracker.Add(live);
      if (tracker.Settled()) return k;
    }
    return 0;
  }

  // Settle readings of `part` the run had taken when the chart was told it settled; 0: never.
  int SettledAfterReadings(int part) const {
    const std::string prefix = "settled " + std::to_string(part) + " ";
    for (const std::string& e : console.chartEvents) {
      if (e.rfind(prefix, 0) != 0) continue;
      const double at = std::stod(e.substr(prefix.size()));
      return static_cast<int>(std::count_if(console.chartSamples.begin(), console.chartSamples.end(), [&](const ChartSample& s) {
        return s.part == part && s.phase == ChartPhase::Settle && s.seconds <= at + 1e-6;
      }));
    }
    return 0;
  }

  // Panel pictures that carried the added line.
  int SettledLinesShown() const {
    int n = 0;
    for (const std::string& e : console.EventsStartingWith("calib "))
      n += e.find(detail::SettledLine) != std::string::npos;
    return n;
  }

  // A KU run ended as `arrange` makes it end: what it returns, and the chart's judgement lines.
  struct Ending {
    const char* what;
    std::function<void()> arrange;
    LinkResult result;
    std::vector<std::string> said;
  };
  void ExpectEndings(const std::vector<Ending>& endings) {
    for (const Ending& e : endings) {
      SCOPED_TRACE(e.what);
      console.chartJudgements.clear();
      console.onEvent = nullptr;
      e.arrange();
      EXPECT_EQ(CalibrateKu(session, Channel), e.result);
      EXPECT_EQ(console.chartJudgements, e.said);
    }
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
  const int settled = FlatKuSettles();
  ASSERT_GE(settled, W);
  ASSERT_LT(settled, SettleCycles);
  // Shown from the cycle after the reading that settled it to the last.
  EXPECT_EQ(SettledLinesShown(), SettleCycles - settled);
  EXPECT_NEAR(Record().ku, 98.7f, 0.001f);
}

TEST_F(SettleInRuns, AutoSettleMovesOnOnceSettledAndFindsTheSameConstant) {
  session.grad.auto_settle = 1;
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), FlatKuSettles() + Measurements);
  EXPECT_LE(FlatKuSettles(), 2 * W) << "a quiet bench moves on well before the count";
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
  PressEnterAtCounter(SettleCycles - FlatKuSettles());   // the first picture with the added line
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), FlatKuSettles() + Measurements);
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

// A settle phase ESC or a failure ends has no judgement to tell; the chart says how it ended
// instead, in the judgement's place. One that runs its course tells on what its judgement rested.
TEST_F(SettleInRuns, TheChartSaysHowASettlePhaseEnded) {
  ExpectEndings({
      {"to its end", [] {}, LinkOk, {"Установление: по показаниям"}},
      {"ESC", [this] { console.escapeAtPoll = {console.EscapePolls() + 3}; }, StoppedByOperator,
       {"Установление: прервано оператором (ESC)"}},
      {"no reply",
       [this] {
         console.onEvent = [this](const std::string& e) {
           if (e.find("До окончания осталось циклов 37 |") != std::string::npos)
             instrument.AddFault({.kind = sim::FaultKind::NoReply, .fromRequest = instrument.RequestCount() + 1});
         };
       },
       NoReply, {"Установление: прервано, ошибка обмена (ERR 2)"}},   // the fault stays: the last case
  });
}

// ESC or a failure in the measurement phase: under the settle phase's line, how the
// measurement ended.
TEST_F(SettleInRuns, TheChartSaysHowAMeasurementPhaseEnded) {
  session.grad.del_ku = 3;   // runs out: the judgement rested on the readings
  const std::string settled = "Установление: по показаниям";
  ExpectEndings({
      // The drop at the start, three settle cycles, then the measurement's second cycle.
      {"ESC", [this] { console.escapeAtPoll = {console.EscapePolls() + 6}; }, StoppedByOperator,
       {settled, settled + "\nИзмерение: прервано оператором (ESC)"}},
      {"no reply",
       [this] {
         console.onEvent = [this, added = false](const std::string& e) mutable {
           if (added || e.find("Измерение 1") == std::string::npos) return;
           added = true;
           instrument.AddFault({.kind = sim::FaultKind::NoReply, .fromRequest = instrument.RequestCount() + 1});
         };
       },
       NoReply, {settled, settled + "\nИзмерение: прервано, ошибка обмена (ERR 2)"}},
  });
}

TEST_F(SettleInRuns, ReferenceRunSettlesEachResistorOnItsOwn) {
  session.grad.auto_settle = 1;
  WireBench(sim::Wiring::Resistance, 40.0);
  console.onEvent = [this](const std::string& e) {
    if (e.find("160.0000") != std::string::npos)
      instrument.Wire(static_cast<int>(Channel), sim::Wiring::Resistance, 160.0);
  };
  EXPECT_EQ(CalibrateUrefRref(session, Channel), 0);
  const int first = SettledAfterReadings(0), then = SettledAfterReadings(1);
  EXPECT_GE(first, W);
  EXPECT_GE(then, W);
  EXPECT_LT(first + then, 2 * SettleCycles) << "each resistor moved on before its count";
  EXPECT_EQ(ReadingsTaken(), first + then + 2 * Measurements);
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

struct WrongReference {
  const char* name;
  LinkResult (*run)(Session&, std::uint32_t);
  sim::Wiring wiring;
  double value;
  sim::CurrentRange range;
  const char* caption;
  float ChannelRecord::*field;
};

const WrongReference WrongReferences[] = {
    {"KU, nothing connected", CalibrateKu, sim::Wiring::Nothing, 0, sim::CurrentRange::BySensorType,
     "Градуировка параметра Ku 0-100 mV", &ChannelRecord::ku},
    {"KU, 10 mV for 100", CalibrateKu, sim::Wiring::Voltage, 10, sim::CurrentRange::BySensorType,
     "Градуировка параметра Ku 0-100 mV", &ChannelRecord::ku},
    {"KI05, 20 mA for 5", CalibrateKi05, sim::Wiring::Current, 20, sim::CurrentRange::Range5mA,
     "Градуировка параметра Ki 0-5 мА", &ChannelRecord::ki05},
    {"KI020, nothing connected", CalibrateKi020, sim::Wiring::Nothing, 0, sim::CurrentRange::Range20mA,
     "Градуировка параметра Ki 0-20 мА", &ChannelRecord::ki020},
    {"RL, a sensor left on the line", CalibrateRl, sim::Wiring::Resistance, 160,
     sim::CurrentRange::BySensorType, "Градуировка параметра Rl Om", &ChannelRecord::lin},
    {"UREF/RREF, RB where RA was asked", CalibrateUrefRref, sim::Wiring::Resistance, 160,
     sim::CurrentRange::BySensorType, "Градуировка параметров Uref и Rref", &ChannelRecord::rref},
};

class Plausible : public SettleInRuns {
protected:
  void Wire(const WrongReference& c) {
    WireBench(c.wiring, c.value, c.range);
    Record().uref = 25.1f, Record().rref = 7800.0f;
  }
  std::vector<Dialog> Questions() const {
    std::vector<Dialog> found;
    for (const Dialog& d : console.dialogs)
      if (d.text.rfind("Показания не соответствуют подключенному эталону: ", 0) == 0) found.push_back(d);
    return found;
  }
};

TEST_F(Plausible, AWrongReferenceIsQuestionedOnceSettledAndNoEndsTheRun) {
  for (const WrongReference& c : WrongReferences) {
    SCOPED_TRACE(c.name);
    Wire(c);
    const ChannelRecord before = Record();
    console.dialogs.clear();
    console.chartEvents.clear();
    console.chartSamples.clear();
    instrument.ClearCommands();
    console.answers = {Answer::Yes, Answer::No};   // the prompt, then the question
    EXPECT_EQ(c.run(session, Channel), 0);
    const std::vector<Dialog> questions = Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, c.caption);
    EXPECT_EQ(questions[0].icon, Icon::Warning);
    EXPECT_EQ(questions[0].buttons, Buttons::YesNo);
    EXPECT_TRUE(questions[0].text.ends_with(". Проверьте подключение. Продолжить градуировку?"));
    EXPECT_EQ(console.dialogs.size(), 2u) << "nothing after Нет";
    EXPECT_EQ(ReadingsTaken(), W) << "asked as soon as the window showed the readings steady";
    EXPECT_LT(ReadingsTaken(), SettleCycles);
    EXPECT_EQ(Record().*c.field, before.*c.field);
    EXPECT_EQ(WritesSent(), 0);
  }
}

TEST_F(Plausible, YesGoesOnWithThePhaseAndDoesNotAskAgain) {
  Wire(WrongReferences[0]);
  console.answers = {Answer::Yes, Answer::Yes};
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(Questions().size(), 1u);
  EXPECT_EQ(ReadingsTaken(), SettleCycles + Measurements);
  // Nothing was connected: the result step has nothing to compute from.
  EXPECT_EQ(console.dialogs.back().caption, "Ошибка калибровки");
  EXPECT_EQ(Record().ku, 94.44f);
}

TEST_F(Plausible, ThePanelMakesWayForTheQuestionAndComesBackAfterYes) {
  Wire(WrongReferences[0]);
  console.answers = {Answer::Yes, Answer::Yes};
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  const auto question = std::find_if(console.events.begin(), console.events.end(), [](const std::string& e) {
    return e.find("Показания не соответствуют") != std::string::npos;
  });
  ASSERT_NE(question, console.events.end());
  const auto lastPanelBefore = std::find_if(std::make_reverse_iterator(question), console.events.rend(),
                                            [](const std::string& e) { return e.rfind("panel8 ", 0) == 0; });
  ASSERT_NE(lastPanelBefore, console.events.rend());
  EXPECT_EQ(*lastPanelBefore, "panel8 off");
  const auto firstPanelAfter = std::find_if(question, console.events.end(),
                                            [](const std::string& e) { return e.rfind("panel8 ", 0) == 0; });
  ASSERT_NE(firstPanelAfter, console.events.end());
  EXPECT_EQ(*firstPanelAfter, "panel8 on");
}

TEST_F(Plausible, ErrReadingsAreNotJudged) {
  Wire(WrongReferences[0]);
  instrument.SetErr(static_cast<int>(Channel), 9);
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(ReadingsTaken(), SettleCycles + Measurements);
}

TEST_F(Plausible, ASlowButRightSignalRaisesNoAlarm) {
  // The right voltage, approaching from nothing with a time constant of 5 s: the question
  // waits for the detector, which waits for the approach.
  instrument.SetTimeSource([this] { return static_cast<double>(clock.MonotonicMs()) / 1000.0; });
  instrument.SetSettling({.tauSeconds = 5});
  console.onEvent = [this](const std::string& e) {
    if (e.rfind("sleep ", 0) == 0) clock.Advance(std::stoi(e.substr(6)));
    if (e.rfind("ask Градуировка параметра Ku", 0) == 0)
      instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 100.0);
  };
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Nothing, 0.0);
  session.grad.auto_settle = 1;
  session.grad.del_ku = 90;
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_TRUE(Questions().empty());
  EXPECT_GT(ReadingsTaken(), 40) << "five time constants and more before it settled";
  EXPECT_NEAR(Record().ku, 98.7f, 0.01f);
}

TEST_F(Plausible, PlausibleReadingsAskNothing) {
  EXPECT_EQ(CalibrateKu(session, Channel), 0);   // the fixture's 100 mV
  Wire({"RL", CalibrateRl, sim::Wiring::ShortedLine, 1.5, sim::CurrentRange::BySensorType, "", &ChannelRecord::lin});
  EXPECT_EQ(CalibrateRl(session, Channel), 0);
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(ReadingsTaken(), 2 * (SettleCycles + Measurements));
  EXPECT_NEAR(Record().lin, 1.5f, 0.01f);
}

}  // namespace
}  // namespace adccal
