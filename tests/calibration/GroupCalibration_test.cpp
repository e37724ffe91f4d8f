// Calibrating several channels against one reference: every kind recovers each channel's own
// hidden constants, a channel that fails is dropped and the rest go on, ESC stores nothing,
// the limits hold per channel, and a cycle that reading takes longer than a second has no
// sleep left in it.

#include <map>

#include "RunFixture.h"
#include "calibration/GroupCalibration.h"
#include "calibration/Settling.h"
#include "support/BenchTruth.h"

namespace adccal {
namespace {

using test::CalibrationBench;

// One channel of each module's ends, and one in the middle.
const std::vector<int> Channels = {1, 6, 11};

// The settle reading at which the detector, fed a channel's own U1 readings as the run
// feeds them, was first satisfied; 0: never.
// The reading at which the detector, as the KU run sets it (its constant's resolution), first
// finds the record's settle readings settled; 0: never.
std::size_t FirstSettled(const RunRecord& record, int measurementCount, double resolution) {
  SettleTracker tracker(SeriesU1, measurementCount, resolution);
  std::size_t k = 0;
  for (const RecordedReading& r : record.readings) {
    if (r.measuring) break;
    LiveValues live{};
    live.U1 = static_cast<float>(r.values[0]);
    tracker.Add(live);
    ++k;
    if (tracker.Settled()) return k;
  }
  return 0;
}

sim::TrueConstants TruthOf(int channel) { return test::ChannelConstants(channel); }

class GroupCalibrationTest : public CalibrationBench {
public:
  using CalibrationBench::console;
  using CalibrationBench::instrument;
  using CalibrationBench::line;
  using CalibrationBench::session;

protected:
  GroupCalibrationTest() {
    session.grad.wr_grad_immid = 0;
    for (int channel = 0; channel < ChannelCount; ++channel) {
      ChannelRecord& r = session.channels[static_cast<std::size_t>(channel)];
      r = Record();
      r.uref = static_cast<float>(TruthOf(channel).uref);   // the shorted-line run works with these
      r.rref = static_cast<float>(TruthOf(channel).rref);
    }
  }

  // Wires the reference the prompt names to every channel of the run.
  void WireAtPrompts(sim::Wiring wiring, double value, double second = 0,
                     sim::CurrentRange range = sim::CurrentRange::BySensorType) {
    console.onEvent = [=, this](const std::string& e) {
      if (e.rfind("ask ", 0) != 0 || (e.find("Подключите") == std::string::npos && e.find("замкните") == std::string::npos))
        return;
      const bool secondResistor = e.find("160.0000") != std::string::npos;
      for (int channel : Channels) {
        sim::ChannelBench bench;
        bench.wiring = wiring;
        bench.value = secondResistor ? second : value;
        bench.range = range;
        bench.truth = TruthOf(channel);
        instrument.SetBench(channel, bench);
      }
    };
  }

  std::map<std::string, double> ResultsOf(const GroupChannelResult& r) {
    std::map<std::string, double> values;
    for (const RecordedResult& x : r.results) values[x.constant] = x.value;
    return values;
  }
};

struct KindCase {
  const char* name;
  GroupRunKind kind;
  sim::Wiring wiring;
  double value, second;
  sim::CurrentRange range;
};

class EveryKind : public GroupCalibrationTest, public testing::WithParamInterface<KindCase> {};

TEST_P(EveryKind, RecoversEachChannelsOwnConstants) {
  const KindCase& k = GetParam();
  WireAtPrompts(k.wiring, k.value, k.second, k.range);
  const GroupRunOutcome out = RunGroupCalibration(session, k.kind, Channels);
  ASSERT_EQ(out.code, 0);
  ASSERT_EQ(out.channels.size(), Channels.size());
  for (const GroupChannelResult& r : out.channels) {
    SCOPED_TRACE(r.channel);
    EXPECT_TRUE(r.Accepted());
    const sim::TrueConstants t = TruthOf(r.channel);
    const std::map<std::string, double> v = ResultsOf(r);
    switch (k.kind) {
      case GroupRunKind::UrefRref:
        EXPECT_NEAR(v.at("UREF"), t.uref, 0.01);
        EXPECT_NEAR(v.at("RREF"), t.rref, 1.0);
        break;
      case GroupRunKind::Ki05: EXPECT_NEAR(v.at("KI05"), t.ki05, 0.001); break;
      case GroupRunKind::Ki020: EXPECT_NEAR(v.at("KI020"), t.ki020, 0.001); break;
      case GroupRunKind::Ku: EXPECT_NEAR(v.at("KU"), t.ku, 0.001); break;
      case GroupRunKind::Rl: EXPECT_NEAR(v.at("RL"), 1.5, 0.01); break;
    }
    EXPECT_EQ(r.record.readings.size(), static_cast<std::size_t>(k.kind == GroupRunKind::UrefRref ? 10 : 5));
  }
  // Every cycle read every channel: one prompt (two for the resistors), not one per channel.
  EXPECT_EQ(console.dialogs.size(), k.kind == GroupRunKind::UrefRref ? 2u : 1u);
  EXPECT_EQ(WritesSent(), 0) << "nothing written before the operator chooses";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EveryKind,
    testing::Values(KindCase{"UrefRref", GroupRunKind::UrefRref, sim::Wiring::Resistance, 40, 160, sim::CurrentRange::BySensorType},
                    KindCase{"Ki05", GroupRunKind::Ki05, sim::Wiring::Current, 5, 0, sim::CurrentRange::Range5mA},
                    KindCase{"Ki020", GroupRunKind::Ki020, sim::Wiring::Current, 20, 0, sim::CurrentRange::Range20mA},
                    KindCase{"Ku", GroupRunKind::Ku, sim::Wiring::Voltage, 100, 0, sim::CurrentRange::BySensorType},
                    KindCase{"Rl", GroupRunKind::Rl, sim::Wiring::ShortedLine, 1.5, 0, sim::CurrentRange::BySensorType}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(GroupCalibrationTest, ThePromptNamesTheChannelsAndTheReference) {
  WireAtPrompts(sim::Wiring::Voltage, 100);
  RunGroupCalibration(session, GroupRunKind::Ku, {0, 1, 4});
  ASSERT_FALSE(console.dialogs.empty());
  EXPECT_EQ(console.dialogs[0].text, "Подключите ко входам каналов 1, 2, 5 напряжение 100.0000  mV");
}

TEST_F(GroupCalibrationTest, AChannelThatFailsIsDroppedAndTheRestAreWritten) {
  WireAtPrompts(sim::Wiring::Voltage, 100);
  // In the measurement phase: the middle channel reports an error, the first one's read fails.
  bool done = false;
  console.onEvent = [&, wire = console.onEvent](const std::string& e) {
    wire(e);
    if (done || e.find("Измерение 1 из 3") == std::string::npos) return;
    done = true;
    instrument.SetErr(6, 4);
    instrument.AddFault({.kind = sim::FaultKind::ErrorReply,
                         .fromRequest = static_cast<int>(instrument.Commands().size()) + 1,
                         .count = 1,
                         .errorCode = 2});
  };
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  ASSERT_EQ(out.code, 0);
  ASSERT_EQ(out.channels.size(), 3u);
  EXPECT_NE(out.channels[0].dropCode, 0);
  EXPECT_EQ(out.channels[1].dropErr, 4);
  EXPECT_TRUE(out.channels[2].Accepted());

  const float before1 = session.channels[1].ku, before6 = session.channels[6].ku;
  EXPECT_EQ(StoreGroupResults(session, GroupRunKind::Ku, out.channels, true), 0);
  EXPECT_EQ(session.channels[1].ku, before1);
  EXPECT_EQ(session.channels[6].ku, before6);
  EXPECT_NEAR(session.channels[11].ku, TruthOf(11).ku, 0.001);
  // Channel 12: module 1, local index 5; KU's stored base 0x38, working 0x1B6.
  for (std::uint32_t copy : {0x38u + 20, 0x38u + 20 + 512, 0x38u + 20 + 1024, 0x38u + 20 + 1536})
    EXPECT_NEAR(instrument.Float(4, 1, copy), session.channels[11].ku, 0.0001);
  EXPECT_NEAR(instrument.Float(3, 1, 0x1B6 + 20), session.channels[11].ku, 0.0001);
  EXPECT_EQ(WritesSent(), 5);
}

TEST_F(GroupCalibrationTest, EscStopsTheWholeRunAndNothingIsStored) {
  WireAtPrompts(sim::Wiring::Voltage, 100);
  console.escapeAtPoll = {1};
  const std::array<ChannelRecord, ChannelCount> before = session.channels;
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  EXPECT_EQ(out.code, StoppedByOperator);
  EXPECT_TRUE(out.channels.empty());
  for (int channel : Channels) EXPECT_EQ(session.channels[static_cast<std::size_t>(channel)].ku, before[static_cast<std::size_t>(channel)].ku);
  EXPECT_EQ(WritesSent(), 0);
}

TEST_F(GroupCalibrationTest, TheLimitsHoldPerChannel) {
  WireAtPrompts(sim::Wiring::Voltage, 100);
  session.grad.ku_max = static_cast<float>(TruthOf(6).ku);   // channel 12's KU is above it
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  ASSERT_EQ(out.channels.size(), 3u);
  EXPECT_TRUE(out.channels[0].Accepted());
  EXPECT_FALSE(out.channels[2].Accepted());
  EXPECT_FALSE(out.channels[2].results[0].within);
  const float before = session.channels[11].ku;
  EXPECT_EQ(StoreGroupResults(session, GroupRunKind::Ku, out.channels, false), 0);
  EXPECT_EQ(session.channels[11].ku, before) << "outside the limits: never stored";
  EXPECT_NEAR(session.channels[1].ku, TruthOf(1).ku, 0.001);
  EXPECT_EQ(WritesSent(), 0);
}

TEST_F(GroupCalibrationTest, AutoSettleMovesOnOnceEveryChannelHasSettled) {
  WireAtPrompts(sim::Wiring::Voltage, 100);
  session.grad.auto_settle = 1;
  session.grad.del_ku = 40;
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  ASSERT_EQ(out.code, 0);
  std::size_t last = 0;   // the channel that settled last
  for (const GroupChannelResult& r : out.channels) last = std::max(last, FirstSettled(r.record, 3, RatioResolution(100, session.grad.ku_max)));
  ASSERT_GE(last, SettleWindow);
  ASSERT_LT(last, 40u);
  for (const GroupChannelResult& r : out.channels) {
    // A flat bench settles once every channel has; then the three measurements.
    EXPECT_EQ(r.record.readings.size(), last + 3);
    EXPECT_NEAR(r.results[0].value, TruthOf(r.channel).ku, 0.001);
  }
}

// Enter moves on once every channel has settled (the first picture that says so); pressed
// before that, it does nothing and the whole count runs.
TEST_F(GroupCalibrationTest, EnterEndsTheSettlePhaseOnlyOnceEveryChannelHasSettled) {
  const std::size_t cycles = 40;
  session.grad.del_ku = static_cast<std::int32_t>(cycles);
  // The first run, with Enter too early, runs the whole count and shows when every channel
  // had settled; Enter at that picture ends the second run's settle phase there.
  std::size_t settled = 0;
  for (int run = 0; run < 2; ++run) {
    const std::size_t pressedAt = run == 0 ? cycles - 2 : cycles - settled;
    const std::size_t settleReadings = run == 0 ? cycles : settled;
    SCOPED_TRACE("Enter at " + std::to_string(pressedAt));
    const std::string counter = "До окончания осталось циклов " + std::to_string(pressedAt) + " |";
    console.onEvent = [&, counter, wire = (WireAtPrompts(sim::Wiring::Voltage, 100), console.onEvent)](const std::string& e) {
      wire(e);
      if (e.rfind("calib ", 0) == 0 && e.find(counter) != std::string::npos) console.PressEnter();
    };
    const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
    ASSERT_EQ(out.code, 0);
    for (const GroupChannelResult& r : out.channels) {
      EXPECT_EQ(r.record.readings.size(), settleReadings + 3);
      EXPECT_TRUE(r.Accepted());
      if (run == 0) settled = std::max(settled, FirstSettled(r.record, 3, RatioResolution(100, session.grad.ku_max)));
    }
    ASSERT_GE(settled, SettleWindow);
    ASSERT_LT(settled, cycles - 2);
  }
}

TEST_F(GroupCalibrationTest, ThePlausibilityQuestionNamesTheWrongChannelsAndNetDropsThem) {
  // Channel 7 gets half the voltage asked for: the KU its reading implies is out of bounds.
  // The question comes once every channel's readings are steady: the count must outlast the
  // detector's window.
  session.grad.del_ku = 40;
  console.onEvent = [&, wire = (WireAtPrompts(sim::Wiring::Voltage, 100), console.onEvent)](const std::string& e) {
    wire(e);
    if (e.rfind("ask ", 0) == 0 && e.find("Подключите") != std::string::npos) instrument.Wire(6, sim::Wiring::Voltage, 50);
  };
  console.answers = {Answer::Yes, Answer::No};   // the prompt, then the question
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  ASSERT_EQ(out.code, 0);
  ASSERT_EQ(console.dialogs.size(), 2u);
  EXPECT_EQ(console.dialogs[1].text.rfind("Показания канала 7 не соответствуют", 0), 0u) << console.dialogs[1].text;
  EXPECT_EQ(console.dialogs[1].defaultAnswer, Answer::No) << "Enter must not go on with a wrong reference";
  EXPECT_TRUE(out.channels[0].Accepted());
  EXPECT_TRUE(out.channels[1].droppedByOperator);
  EXPECT_TRUE(out.channels[2].Accepted());
}

// Да goes on with every channel, as in the one-channel question; the one that looked wrong
// ends outside its limits.
TEST_F(GroupCalibrationTest, DaAtThePlausibilityQuestionKeepsTheChannels) {
  session.grad.del_ku = 40;
  console.onEvent = [&, wire = (WireAtPrompts(sim::Wiring::Voltage, 100), console.onEvent)](const std::string& e) {
    wire(e);
    if (e.rfind("ask ", 0) == 0 && e.find("Подключите") != std::string::npos) {
      instrument.Wire(6, sim::Wiring::Voltage, 50);
      instrument.Wire(11, sim::Wiring::Voltage, 50);
    }
  };
  console.answers = {Answer::Yes, Answer::Yes};
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  ASSERT_EQ(out.code, 0);
  ASSERT_EQ(console.dialogs.size(), 2u);
  EXPECT_EQ(console.dialogs[1].text.rfind("Показания каналов 7, 12 не соответствуют", 0), 0u) << console.dialogs[1].text;
  EXPECT_TRUE(out.channels[0].Accepted());
  EXPECT_FALSE(out.channels[1].Dropped());
  EXPECT_FALSE(out.channels[1].AllWithin());
  EXPECT_FALSE(out.channels[2].Dropped());
}

TEST_F(GroupCalibrationTest, DifferentReferencesOnOneSourceAreRefused) {
  session.channels[6].set_ku = 50;
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  EXPECT_NE(out.code, 0);
  ASSERT_EQ(console.dialogs.size(), 1u);
  EXPECT_NE(console.dialogs[0].text.find("различаются"), std::string::npos);
  EXPECT_EQ(ReadingsTaken(), 0);
}

TEST_F(GroupCalibrationTest, ACycleLongerThanASecondSleepsNotAtAll) {
  std::vector<int> all(ChannelCount);
  for (int c = 0; c < ChannelCount; ++c) all[static_cast<std::size_t>(c)] = c;
  console.onEvent = [&](const std::string& e) {
    if (e.rfind("ask ", 0) != 0 || e.find("Подключите") == std::string::npos) return;
    for (int channel : all) instrument.Wire(channel, sim::Wiring::Voltage, 100);
  };
  struct Speed {
    int turnaroundMs;    // a request and its reply on the wire
    int byteTimeoutMs;   // as the program sets it for the speed
    bool sleeps;
  };
  // About 35 bytes an exchange: 9 ms at 38400 Bd, 73 ms at 4800 Bd.
  for (const Speed& s : {Speed{9, 3, true}, Speed{73, 12, false}}) {
    SCOPED_TRACE(s.turnaroundMs);
    line.turnaroundMs = s.turnaroundMs;
    session.ByteTimeoutMs = s.byteTimeoutMs;
    console.sleptMs = 0;
    const std::int64_t start = clock.MonotonicMs();
    const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, all);
    ASSERT_EQ(out.code, 0);
    const std::int64_t took = clock.MonotonicMs() - start;
    // The scripted console's sleeps take no simulated time: the cycle is reads plus sleep.
    const std::int64_t cycles = took + console.sleptMs;
    if (s.sleeps) {
      // Five cycles of a second each, plus the first cycle's reads: twelve channels fit in a second.
      EXPECT_GT(took, 1000) << "reading twelve channels five times";
      EXPECT_NEAR(static_cast<double>(cycles), 5000.0 + took / 5.0, 50.0);
    } else {
      EXPECT_EQ(console.sleptMs, 1000) << "only the wait before the first reading";
      EXPECT_GT(took, 5000);
    }
  }
}

}  // namespace
}  // namespace adccal

namespace adccal {
namespace {

class GroupRecorder : public CalibrationRecorder {
public:
  std::vector<RunRecord> ended;
  std::string now = "at the start";
  void RunStarted(const RunRecord&) override {}
  void ConstantWritten(const ConstantWrite&) override {}
  void RunEnded(const RunRecord& run) override { ended.push_back(run); }
  std::string Now() override { return now; }
};

class GroupRecords : public GroupCalibrationTest {
protected:
  GroupRecords() { session.recorder = &recorder; }
  GroupRecorder recorder;
};

// A failed write stops no other channel: each is stored, written and recorded on its own.
TEST_F(GroupRecords, AFailedWriteLosesNoOtherChannelsRecord) {
  WireAtPrompts(sim::Wiring::Voltage, 100);
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  ASSERT_EQ(out.code, 0);
  recorder.now = "when Записать выбранные was pressed";
  // The first channel's as-found reads and its first write are refused.
  instrument.AddFault({.kind = sim::FaultKind::ErrorReply,
                       .fromRequest = static_cast<int>(instrument.Commands().size()) + 1,
                       .count = 3,
                       .errorCode = 2});
  EXPECT_NE(StoreGroupResults(session, GroupRunKind::Ku, out.channels, true), 0);
  ASSERT_EQ(recorder.ended.size(), 3u);
  EXPECT_EQ(recorder.ended[0].outcome, run_outcome::WriteFailed);
  EXPECT_EQ(recorder.ended[1].outcome, run_outcome::Written);
  EXPECT_EQ(recorder.ended[2].outcome, run_outcome::Written);
  for (const RunRecord& run : recorder.ended) EXPECT_EQ(run.started, "at the start") << "when the run began";
  EXPECT_NEAR(session.channels[11].ku, TruthOf(11).ku, 0.001);
  EXPECT_NEAR(instrument.Float(3, 1, 0x1B6 + 20), session.channels[11].ku, 0.0001) << "the last channel was written";
}

class OneVoltageStandard : public BenchStandards {
public:
  std::string validUntil = "2099-01-01";
  std::optional<ReferenceStandard> ChosenFor(const std::string& reference) override {
    if (reference != bench_reference::U) return std::nullopt;
    ReferenceStandard s;
    s.id = 7;
    s.kind = standard_kind::Voltage;
    s.nominal = 100;
    s.certified = 100;
    s.expanded = 0.02;
    s.serial = "В-7";
    s.validUntil = validUntil;
    return s;
  }
  std::optional<double> LastUncertainty(int, int, const std::string&) override { return std::nullopt; }
  std::string Today() override { return "2026-12-17"; }
};

class GroupBudgetRecorder : public GroupRecorder {
public:
  std::vector<ConstantWrite> writes;
  void ConstantWritten(const ConstantWrite& write) override { writes.push_back(write); }
};

// Each channel's write carries its own budget, and its run the standard used, also when the
// window writes them after the run.
TEST_F(GroupCalibrationTest, EachChannelsWriteCarriesItsOwnBudget) {
  GroupBudgetRecorder recorder;
  OneVoltageStandard standards;
  session.recorder = &recorder;
  session.standards = &standards;
  WireAtPrompts(sim::Wiring::Voltage, 100);
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  ASSERT_EQ(out.code, 0);
  EXPECT_EQ(StoreGroupResults(session, GroupRunKind::Ku, out.channels, true), 0);
  ASSERT_EQ(recorder.writes.size(), Channels.size());
  for (std::size_t i = 0; i < Channels.size(); ++i) {
    const ConstantWrite& w = recorder.writes[i];
    ASSERT_TRUE(w.budget) << w.channel;
    EXPECT_EQ(w.channel, Channels[i] + 1);
    EXPECT_EQ(w.budget->constant, "KU");
    // c_U = 1/A1 = KU/U: the sensitivity of the standard's row is the channel's own.
    ASSERT_FALSE(w.budget->rows.empty());
    EXPECT_EQ(w.budget->rows[0].source, "U: эталон");
    EXPECT_NEAR(w.budget->rows[0].sensitivity, w.asLeft / 100, 1e-4) << w.channel;
    EXPECT_FALSE(session.run) << "no run is left under way";
  }
  ASSERT_EQ(recorder.ended.size(), Channels.size());
  for (const RunRecord& run : recorder.ended) {
    ASSERT_EQ(run.standards.size(), 1u);
    EXPECT_EQ(run.standards[0].id, 7);
  }
  session.recorder = nullptr;
  session.standards = nullptr;
}

// A standard past its date is put to the operator once for the whole group, before the prompt
// and before anything is read: Нет starts nothing, Да goes on to the prompt.
TEST_F(GroupCalibrationTest, AnExpiredStandardIsAskedAboutOnceForTheWholeGroup) {
  GroupRecorder recorder;
  OneVoltageStandard standards;
  standards.validUntil = "2026-12-16";
  session.recorder = &recorder;
  session.standards = &standards;
  WireAtPrompts(sim::Wiring::Voltage, 100);
  for (const Answer answer : {Answer::No, Answer::Yes}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Да" : "Нет");
    console.dialogs.clear();
    recorder.ended.clear();
    const std::size_t sent = instrument.Commands().size();
    console.answers = {answer, Answer::Yes};
    const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
    ASSERT_FALSE(console.dialogs.empty());
    const Dialog& box = console.dialogs[0];
    const std::string told = "Эталон № В-7 годен до 2026-12-16: срок истёк.";
    EXPECT_NE(box.text.find(told), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find(told), box.text.rfind(told)) << "once, not once per channel: " << box.text;
    EXPECT_EQ(box.buttons, Buttons::YesNo);
    EXPECT_EQ(box.defaultAnswer, Answer::No);
    if (answer == Answer::No) {
      EXPECT_NE(out.code, 0);
      EXPECT_EQ(console.dialogs.size(), 1u) << "no prompt after Нет";
      EXPECT_EQ(instrument.Commands().size(), sent) << "nothing sent to the instrument";
      EXPECT_TRUE(recorder.ended.empty());
    } else {
      EXPECT_EQ(out.code, 0);
      ASSERT_GE(console.dialogs.size(), 2u);
      EXPECT_EQ(console.dialogs[1].text.rfind("Подключите ко входам каналов", 0), 0u) << console.dialogs[1].text;
      EXPECT_GT(instrument.Commands().size(), sent) << "measured";
    }
  }
  EXPECT_EQ(WritesSent(), 0);
  session.recorder = nullptr;
  session.standards = nullptr;
}

TEST_F(GroupRecords, EscRecordsEveryChannelsRunStopped) {
  WireAtPrompts(sim::Wiring::Voltage, 100);
  console.escapeAtPoll = {1};
  const GroupRunOutcome out = RunGroupCalibration(session, GroupRunKind::Ku, Channels);
  EXPECT_EQ(out.code, StoppedByOperator);
  ASSERT_EQ(recorder.ended.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(recorder.ended[i].channel, Channels[i] + 1);
    EXPECT_EQ(recorder.ended[i].outcome, run_outcome::Stopped);
    EXPECT_EQ(recorder.ended[i].code, StoppedByOperator);
  }
}

}  // namespace
}  // namespace adccal
