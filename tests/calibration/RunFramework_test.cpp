// The phases every run shares, driven through the simulated instrument: what the panel
// shows cycle by cycle, how many readings are taken, and how ESC and failures end a run.

#include <algorithm>
#include <cmath>

#include "RunFixture.h"

namespace adccal {
namespace {

using test::CalibrationBench;

constexpr const char* Esc = "Для прекращения нажмите ESC";

// Panel8 was hidden before the last message box appeared.
bool PanelHiddenBeforeLastBox(const std::vector<std::string>& events) {
  const auto box = std::find_if(events.rbegin(), events.rend(),
                                [](const std::string& e) { return e.rfind("ask ", 0) == 0; });
  const auto off = std::find(box, events.rend(), "panel8 off");
  const auto on = std::find(box, events.rend(), "panel8 on");
  return off != events.rend() && off < on;
}

class RunFramework : public CalibrationBench {};

TEST_F(RunFramework, Ki05RunShowsEveryStepInOrder) {
  session.grad.del_ki = 2;
  session.grad.usr_ki = 2;
  session.grad.wr_grad_immid = 0;
  session.state.StartupBusy = 1;   // the start buttons do not wait for the start-up second
  session.live[Channel] = {1.0589f, 0.1398f, 0.0f, 0.0f, 0, 4};   // left from an earlier reading
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Current, 5.0);

  StartCalibrationCommand(session, CalibrateKi05);

  const std::string before = "U1=  1.0589000   U2=  0.1398000   U3=  0.0000000   ERR=0000";
  const std::string read = "U1=  0.0000000   U2=  0.0000000   U3=  0.2712968   ERR=0000";
  const std::string settle = "calib Идет градуировка по Ki 0-5. | Выполняется выдержка времени. | ";
  const std::string gather =
      "calib Идет градуировка по Ki 0-5 mA. | Идет накопление результатов измерения. | ";
  const std::vector<std::string> expected = {
      "esc?",
      "collect",
      "ask Градуировка параметра Ki 0-5 мА | Подключите ко входу ток   5.0000  mA | YesNo | "
      "Information -> Yes",
      settle + "До окончания осталось циклов 2 |  |  | " + Esc,
      "panel8 on",
      "repaint",
      "enter?",   // an Enter from before the settle phase is dropped
      settle + "До окончания осталось циклов 2 |  | " + before + " | " + Esc,
      "sleep 1000",   // a cycle is a second from read to read: no read yet
      "esc?",
      "enter?",   // Enter ends a settle phase only once the signal has settled
      settle + "До окончания осталось циклов 1 |  | " + read + " | " + Esc,
      "sleep 900",   // the read took 100 ms of it
      "esc?",
      "enter?",
      "panel8 off",
      "repaint",
      gather + "Измерение 1 |  |  | " + Esc,
      "panel8 on",
      "repaint",
      gather + "Измерение 1 из 2 |  | " + read + " | " + Esc,
      "sleep 900",
      "esc?",
      gather + "Измерение 2 из 2 |  | " + read + " | " + Esc,
      "sleep 900",
      "esc?",
      "panel8 off",
      "repaint",
      "refresh",
  };
  EXPECT_EQ(console.events, expected);
  EXPECT_EQ(ReadingsTaken(), 4);
  EXPECT_NEAR(Record().ki05, 18.43f, 0.0001f);
  EXPECT_EQ(WritesSent(), 0);
}

TEST_F(RunFramework, OneCycleEachTakesTwoReadingsAndAveragesTheOne) {
  session.grad.del_ku = 1;
  session.grad.usr_ku = 1;
  session.grad.wr_grad_immid = 0;
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 100.0);

  EXPECT_EQ(CalibrateKu(session, Channel), 0);

  const std::vector<std::string> counters = {"До окончания осталось циклов 1",
                                             "До окончания осталось циклов 1", "Измерение 1",
                                             "Измерение 1 из 1"};
  EXPECT_EQ(Counters(), counters);
  EXPECT_EQ(ReadingsTaken(), 2);
  EXPECT_EQ(Record().ku, static_cast<float>(100.0 / session.live[Channel].U1));
}

TEST_F(RunFramework, SettleCountZeroMeansNoSettleCycles) {
  session.grad.del_ku = 0;
  session.grad.wr_grad_immid = 0;
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 100.0);

  EXPECT_EQ(CalibrateKu(session, Channel), 0);

  const std::vector<std::string> counters = {"Измерение 1", "Измерение 1 из 3", "Измерение 2 из 3",
                                             "Измерение 3 из 3"};
  EXPECT_EQ(Counters(), counters);
  EXPECT_EQ(ReadingsTaken(), 3);
  EXPECT_NEAR(Record().ku, 94.44f, 0.0001f);
}

TEST_F(RunFramework, LargestMeasurementCountEnds) {
  session.grad.del_ku = 1;
  session.grad.usr_ku = 255;
  session.grad.wr_grad_immid = 0;
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 100.0);

  EXPECT_EQ(CalibrateKu(session, Channel), 0);

  EXPECT_EQ(ReadingsTaken(), 256);
  EXPECT_EQ(Counters().back(), "Измерение 255 из 255");
  // 255 single-precision additions drift visibly from the true mean; the run keeps that.
  float sum = 0;
  for (int i = 0; i < 255; ++i) sum += session.live[Channel].U1;
  const float average = static_cast<float>(static_cast<double>(sum) / 255);
  EXPECT_EQ(Record().ku, static_cast<float>(100.0 / average));
}

// A count from the profile that no run may start on: each of the five runs, given each bad
// value, shows exactly one warning box with the text `format` (key, value) and returns 0.
struct CountCase {
  LinkResult (*run)(Session&, std::uint32_t);
  std::int32_t CalibrationSettings::*count;
  const char* key;
};

class RefusedCounts : public RunFramework {
protected:
  void ExpectEveryRunRefuses(const std::vector<CountCase>& cases,
                             std::initializer_list<std::int32_t> badValues, const char* format,
                             std::int32_t usable) {
    for (const CountCase& c : cases) {
      for (std::int32_t count : badValues) {
        session.grad.*c.count = count;
        console.dialogs.clear();
        console.answers = {Answer::No};   // should a prompt come after all, the run ends there
        EXPECT_EQ(c.run(session, Channel), 0);
        ASSERT_EQ(console.dialogs.size(), 1u) << c.key << count;
        const Dialog& box = console.dialogs[0];
        EXPECT_EQ(box.caption, "Ошибка калибровки");
        EXPECT_EQ(box.icon, Icon::Warning);
        EXPECT_EQ(box.buttons, Buttons::Ok);
        EXPECT_EQ(box.text, FormatText(format, c.key, count));
      }
      session.grad.*c.count = usable;
    }
  }
};

TEST_F(RefusedCounts, MeasurementCountOutsideTheCounterIsRefusedBeforeTheRun) {
  const ChannelRecord before = Record();
  ExpectEveryRunRefuses({{CalibrateUrefRref, &CalibrationSettings::usr_ref, "usr_ref"},
                         {CalibrateKi05, &CalibrationSettings::usr_ki, "usr_ki"},
                         {CalibrateKi020, &CalibrationSettings::usr_ki, "usr_ki"},
                         {CalibrateKu, &CalibrationSettings::usr_ku, "usr_ku"},
                         {CalibrateRl, &CalibrationSettings::usr_ku, "usr_ku"}},
                        {0, 256, -1},
                        "Число измерений %s=%d в разделе Grad профиля должно быть от 1 до 255. "
                        "Градуировка не начата.",
                        3);
  EXPECT_EQ(ReadingsTaken(), 0);
  EXPECT_TRUE(console.EventsStartingWith("calib").empty());
  EXPECT_EQ(Record().ku, before.ku);
  EXPECT_EQ(Record().lin, before.lin);
}

TEST_F(RefusedCounts, NegativeSettleCountIsRefusedBeforeTheRun) {
  // Taken as unsigned, -1 would settle for 136 years: no run may start on it.
  const ChannelRecord before = Record();
  ExpectEveryRunRefuses({{CalibrateUrefRref, &CalibrationSettings::del_ref, "del_ref"},
                         {CalibrateKi05, &CalibrationSettings::del_ki, "del_ki"},
                         {CalibrateKi020, &CalibrationSettings::del_ki, "del_ki"},
                         {CalibrateKu, &CalibrationSettings::del_ku, "del_ku"},
                         {CalibrateRl, &CalibrationSettings::del_ki, "del_ki"}},
                        {-1, -2147483647 - 1},
                        "Число циклов выдержки %s=%d в разделе Grad профиля не может быть "
                        "отрицательным. Градуировка не начата.",
                        1);
  EXPECT_EQ(ReadingsTaken(), 0);
  EXPECT_EQ(console.sleptMs, 0);
  EXPECT_EQ(Record().ku, before.ku);
  EXPECT_EQ(Record().lin, before.lin);
}

TEST_F(RunFramework, SumsStayInSinglePrecision) {
  // 0.00003 is less than half the spacing of floats near 1000, so a single-precision sum
  // does not move, while a wider sum would have reached the next float.
  sim::ChannelBench bench;
  bench.wiring = sim::Wiring::Voltage;
  bench.value = 1000.0;
  bench.truth.ku = 1.0;
  instrument.SetBench(static_cast<int>(Channel), bench);
  console.onEvent = [&](const std::string& e) {
    if (e.rfind("sleep ", 0) == 0) instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 0.00003);
  };

  ReadingSums sums;
  ASSERT_EQ(AccumulateReadings(session, "t", "p", 3, Channel, sums), 0);

  const float small = session.live[Channel].U1;
  ASSERT_NEAR(small, 0.00003f, 1e-9f);
  float single = 1000.0f;
  single += small;
  single += small;
  EXPECT_EQ(sums.U1, single);
  EXPECT_EQ(sums.U1, 1000.0f);
  EXPECT_NE(sums.U1, static_cast<float>(1000.0 + 2.0 * static_cast<double>(small)));
}

TEST_F(RunFramework, EscapeStopsAtTheNextPollWithNothingStored) {
  struct Case {
    int poll;        // 0 is the drop at the start; 1, 2 settle; 3, 4, 5 measurement
    int readings;
  };
  const Case cases[] = {{1, 0}, {2, 1}, {3, 3}, {5, 5}};
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 90.0);
  for (const Case& c : cases) {
    test::ScriptedConsole fresh;
    Session s{fresh, clock};
    s.line = &line;
    s.link = session.link;
    s.grad = session.grad;
    s.channels = session.channels;
    s.state.CurrentChannel = static_cast<std::int32_t>(Channel);
    fresh.escapeAtPoll = {c.poll};
    instrument.ClearCommands();

    StartCalibrationCommand(s, CalibrateKu);

    EXPECT_EQ(ReadingsTaken(), c.readings) << c.poll;
    EXPECT_EQ(s.channels[Channel].ku, 94.44f) << c.poll;
    ASSERT_EQ(fresh.dialogs.size(), 2u) << c.poll;
    EXPECT_EQ(fresh.dialogs[1].text, "Ход процесса остановлен пользователем (ERR 20)");
    EXPECT_TRUE(PanelHiddenBeforeLastBox(fresh.events)) << c.poll;
    EXPECT_TRUE(fresh.EventsStartingWith("refresh").empty());
  }
}

TEST_F(RunFramework, EscapeWhileThePromptIsOpenStopsAfterTheFirstSettleCycle) {
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 90.0);
  console.onEvent = [&](const std::string& e) {
    if (e.rfind("ask Градуировка параметра Ku", 0) == 0) console.PressEscape();
  };
  EXPECT_EQ(CalibrateKu(session, Channel), 20);
  EXPECT_EQ(Counters().size(), 2u);   // the panel's first picture and one settle cycle
  EXPECT_EQ(Record().ku, 94.44f);
}

TEST_F(RunFramework, EscapePressedWhileNothingRunsStopsNoRun) {
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Current, 20.0);
  session.grad.wr_grad_immid = 0;
  for (auto run : {CalibrateKi05, CalibrateKi020}) {
    instrument.ClearCommands();
    console.PressEscape();
    EXPECT_EQ(run(session, Channel), 0);
    EXPECT_EQ(ReadingsTaken(), 5);
  }
}

TEST_F(RunFramework, EscapeBeforeTheFirstPollStopsOnlyTheKi020Run) {
  // A press between the click and the prompt: KI05 drops it, KI020 keeps it.
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Current, 20.0);
  session.grad.wr_grad_immid = 0;

  console.escapeAtPoll = {console.EscapePolls()};
  EXPECT_EQ(CalibrateKi05(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), 5);

  instrument.ClearCommands();
  console.events.clear();
  console.escapeAtPoll = {console.EscapePolls()};
  EXPECT_EQ(CalibrateKi020(session, Channel), 20);
  EXPECT_EQ(ReadingsTaken(), 0);
  EXPECT_EQ(console.EventsStartingWith("calib ").size(), 2u);
  EXPECT_EQ(Record().ki020, 18.43f);
}

TEST_F(RunFramework, ReadFailureEndsTheRunWithItsCodeAndNothingStored) {
  // With two settle cycles the readings of the settle phase are requests 1..10.
  for (int failingRequest : {3, 13}) {
    test::ScriptedConsole fresh;
    Session s{fresh, clock};
    s.line = &line;
    s.link = session.link;
    s.grad = session.grad;
    s.channels = session.channels;
    s.state.CurrentChannel = static_cast<std::int32_t>(Channel);
    sim::Instrument silent{1, 3};
    sim::SimulatedLine silentLine{silent, clock};
    s.line = &silentLine;
    silent.Wire(static_cast<int>(Channel), sim::Wiring::Current, 5.0);
    silent.AddFault({.kind = sim::FaultKind::NoReply, .fromRequest = failingRequest});

    StartCalibrationCommand(s, CalibrateKi05);

    EXPECT_EQ(s.channels[Channel].ki05, 18.43f);
    ASSERT_EQ(fresh.dialogs.size(), 2u);
    EXPECT_EQ(fresh.dialogs[1].text, "Прибор не ответил (ERR 2)");
    EXPECT_TRUE(PanelHiddenBeforeLastBox(fresh.events)) << failingRequest;
    test::ExpectOnlyWellFormedFrames(silent);
  }
}

}  // namespace
}  // namespace adccal
