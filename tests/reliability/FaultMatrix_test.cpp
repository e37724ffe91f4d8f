// The fault matrix below the window: the real POSIX backend on a pseudo-terminal, the
// simulated instrument served on it with its fault switches, and a scripted operator.
// For every fault, during four operations: the box the operator sees, what the record and
// the instrument hold afterwards, and that the next operation without the fault works.
// Needs /dev/ptmx: without it these tests fail, they never pass quietly.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/Calibration.h"
#include "channel/ChannelCommands.h"
#include "channel/StartValues.h"
#include "link/LinkPort.h"
#include "link/LinkResult.h"
#include "link/PosixSerialLine.h"
#include "sim/PtyServer.h"
#include "support/ChannelSlots.h"
#include "support/InstrumentFaults.h"
#include "support/ProtocolCheck.h"
#include "support/ScriptedConsole.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

using sim::Fault;
using sim::FaultKind;
using namespace test;

constexpr int SettingsPage = 0, LiveValuesPage = 1, CalibrationPage = 2;

// Channel 8 in the texts: module 1, local index 1.
constexpr int Channel = 7;
constexpr int Module = 1;

enum class Op { SettingsWrite, ConstantsWrite, LiveRead, CalibrationRun };

using namespace test::channel8;

// Every value differs from what the simulated instrument holds from the factory.
const std::vector<Setting> NewSettings = {{Dat, 2},  {DiapMax, 150.5}, {DiapMin, -20.25}, {Wire, 2},
                                          {Flag, 1}, {Lin, 3.75},      {Shift, -0.5}};
const std::vector<Setting> NewConstants = {{Uref, 25.5},   {Rref, 7400}, {Ki05, 18.5},
                                           {Ki020, 18.25}, {Ku, 95.5},   {Lin, 2.5}};
// The KI05 run finds the channel's true constant.
constexpr double TrueKi05 = 19.0;
const std::vector<Setting> RunResult = {{Ki05, TrueKi05}};

// The calibration run (one settle and two measuring readings, then the write): 20 and 21 are
// the write and read-back of KI05's third stored copy.
constexpr int RunCopyWrite = 20, RunCopyRead = 21;

// Faults that keep the line silent cost a second or more each, so they are spread over the
// operations rather than repeated for each: what follows a silent line is the same everywhere.
struct Case {
  std::string name;
  Op op;
  Fault fault;
  const char* message;   // the box shown (caption "Ошибка"); nullptr: none
  int slotsWritten;      // slots holding the new value afterwards; AllSlots: every one
  bool stored;           // live values or the run's result in the record
};

Fault OnCommand(FaultKind kind, int command) {
  Fault f = At(kind, 1);
  f.command = command;
  return f;
}

// The instrument's error numbers and the box each gives on a write; a read takes every one as
// a reply it cannot parse (ERR 3). ERR10 contains ERR1, and 7 is none of the known ones.
struct Token {
  int number;
  const char* onWrite;
};
constexpr Token Tokens[] = {{1, Err5},   {2, Err4},  {3, Err3},   {11, Err10}, {12, Err9},
                            {13, Err9},  {14, Err12}, {15, Err13}, {7, Err7},   {10, Err5}};

std::vector<Case> AllCases() {
  std::vector<Case> cases = {
      // Settings write.
      {"SettingsNoReply", Op::SettingsWrite, At(FaultKind::NoReply, SettingsCopyRead), Err2, SettingsBeforeRead, false},
      {"SettingsOneLostReply", Op::SettingsWrite, At(FaultKind::NoReply, SettingsCopyRead, 1), nullptr, AllSlots, false},
      {"SettingsLateReply", Op::SettingsWrite, Late(SettingsCopyRead, 400, 1), nullptr, AllSlots, false},
      {"SettingsPieces", Op::SettingsWrite, Pieces(SettingsCopyRead, 10), nullptr, AllSlots, false},
      {"SettingsGarbage", Op::SettingsWrite, At(FaultKind::Garbage, SettingsCopyRead), Err3, SettingsBeforeRead, false},
      // Noise without '!' or '$' is how the instrument may acknowledge a write: taken.
      {"SettingsGarbageToEveryStoredWrite", Op::SettingsWrite, OnCommand(FaultKind::Garbage, 27), nullptr, AllSlots, false},
      {"SettingsOverlong", Op::SettingsWrite, At(FaultKind::Overlong, SettingsCopyRead), Err1, SettingsBeforeRead, false},
      {"SettingsOverlongOnce", Op::SettingsWrite, At(FaultKind::Overlong, SettingsCopyRead, 1), nullptr, AllSlots, false},
      {"SettingsReadBackDiffers", Op::SettingsWrite, At(FaultKind::ReadBackDiffers, SettingsCopyRead), Err15, SettingsBeforeRead, false},
      {"SettingsReadBackDiffersOnce", Op::SettingsWrite, At(FaultKind::ReadBackDiffers, SettingsCopyRead, 1), nullptr, AllSlots, false},
      {"SettingsNoCarriageReturn", Op::SettingsWrite, At(FaultKind::NoCarriageReturn, SettingsCopyRead), Err2, SettingsBeforeRead, false},
      {"SettingsPortVanishes", Op::SettingsWrite, At(FaultKind::PortVanishes, SettingsCopyRead), Err2, SettingsBeforeRead, false},
      // Calibration constants write.
      {"ConstantsLateReply", Op::ConstantsWrite, Late(ConstantsCopyWrite, 400, 1), nullptr, AllSlots, false},
      {"ConstantsPieces", Op::ConstantsWrite, Pieces(ConstantsCopyWrite, 10), nullptr, AllSlots, false},
      {"ConstantsGarbage", Op::ConstantsWrite, At(FaultKind::Garbage, ConstantsCopyRead), Err3, ConstantsBeforeRead, false},
      {"ConstantsOverlong", Op::ConstantsWrite, At(FaultKind::Overlong, ConstantsCopyRead), Err1, ConstantsBeforeRead, false},
      {"ConstantsReadBackDiffers", Op::ConstantsWrite, At(FaultKind::ReadBackDiffers, ConstantsCopyRead), Err15, ConstantsBeforeRead, false},
      {"ConstantsPortVanishes", Op::ConstantsWrite, At(FaultKind::PortVanishes, ConstantsCopyWrite), Err2, ConstantsBeforeWrite, false},
      // Live values.
      {"LiveNoReply", Op::LiveRead, At(FaultKind::NoReply, LiveReading), Err2, 0, false},
      {"LiveOneLostReply", Op::LiveRead, At(FaultKind::NoReply, LiveReading, 1), nullptr, 0, true},
      {"LiveLateReply", Op::LiveRead, Late(LiveReading, 400, 1), nullptr, 0, true},
      {"LivePieces", Op::LiveRead, Pieces(1, -1), nullptr, 0, true},
      {"LiveGarbage", Op::LiveRead, At(FaultKind::Garbage, LiveReading), Err3, 0, false},
      {"LiveOverlong", Op::LiveRead, At(FaultKind::Overlong, LiveReading), Err1, 0, false},
      // A wrong value is no fault of the line: it is shown as the instrument sent it.
      {"LiveReadDiffers", Op::LiveRead, At(FaultKind::ReadBackDiffers, LiveReading, 1), nullptr, 0, true},
      {"LivePortVanishes", Op::LiveRead, At(FaultKind::PortVanishes, LiveReading), Err2, 0, false},
      // Calibration run, while reading and while writing the result.
      {"RunReadingNoReply", Op::CalibrationRun, At(FaultKind::NoReply, RunReading), Err2, 0, false},
      {"RunReadingLateReply", Op::CalibrationRun, Late(RunReading, 400, 1), nullptr, AllSlots, true},
      {"RunPieces", Op::CalibrationRun, Pieces(1, -1), nullptr, AllSlots, true},
      {"RunReadingGarbage", Op::CalibrationRun, At(FaultKind::Garbage, RunReading), Err3, 0, false},
      {"RunReadingOverlong", Op::CalibrationRun, At(FaultKind::Overlong, RunReading), Err1, 0, false},
      // A failed write of the result is reported by the run itself; the result stays in the record.
      {"RunWriteGarbage", Op::CalibrationRun, At(FaultKind::Garbage, RunCopyRead), Err3, RunBeforeRead, true},
      {"RunWriteOverlong", Op::CalibrationRun, At(FaultKind::Overlong, RunCopyRead), Err1, RunBeforeRead, true},
      {"RunWriteReadBackDiffers", Op::CalibrationRun, At(FaultKind::ReadBackDiffers, RunCopyRead), Err15, RunBeforeRead, true},
      {"RunWriteReadBackDiffersOnce", Op::CalibrationRun, At(FaultKind::ReadBackDiffers, RunCopyRead, 1), nullptr, AllSlots, true},
      {"RunWritePortVanishes", Op::CalibrationRun, At(FaultKind::PortVanishes, RunCopyWrite), Err2, RunBeforeWrite, true},
  };
  for (const Token& t : Tokens) {
    const std::string n = std::to_string(t.number);
    cases.push_back({"SettingsErr" + n, Op::SettingsWrite, ErrorToken(t.number, SettingsCopyWrite), t.onWrite,
                     SettingsBeforeWrite, false});
    cases.push_back({"ConstantsErr" + n, Op::ConstantsWrite, ErrorToken(t.number, ConstantsCopyWrite),
                     t.onWrite, ConstantsBeforeWrite, false});
    cases.push_back({"LiveErr" + n, Op::LiveRead, ErrorToken(t.number, LiveReading), Err3, 0, false});
    cases.push_back({"RunReadingErr" + n, Op::CalibrationRun, ErrorToken(t.number, RunReading), Err3, 0, false});
    cases.push_back({"RunWriteErr" + n, Op::CalibrationRun, ErrorToken(t.number, RunCopyWrite), t.onWrite,
                     RunBeforeWrite, true});
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A session on the real backend, its port a symbolic link to the simulator's pty, so that a
// new simulator can take the place of one whose port vanished.
class OnPty : public ::testing::Test {
protected:
  void SetUp() override {
    portLink = folder.Path() / "ttyADC";
    test::SetStartValues(session);
    session.state.StartupBusy = 0;
    session.state.CurrentChannel = Channel;
    session.line = &line;
    session.link.PortNumber = 2;
    session.link.PortDevices[1] = portLink.string();
    session.link.BaudRate = 38400;
    session.link.NOfReadings = 2;
    session.link.TimeOutMs = 1000;
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    OpenLinkPort(session);
    ASSERT_TRUE(line.IsOpen());
  }
  void TearDown() override { test::ExpectOnlyWellFormedFrames(instrument); }

  // Serves the instrument on a new pty and points the port's link at it.
  void StartSimulator() {
    server = std::make_unique<sim::PtyServer>(instrument, sim::PtyOptions{115200, 0});
    ASSERT_TRUE(server->Create()) << server->ErrorText();
    server->Start();
    std::error_code ignored;
    std::filesystem::remove(portLink, ignored);
    std::filesystem::create_symlink(server->DevicePath(), portLink);
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> shown;
    for (const Dialog& d : console.dialogs)
      if (d.buttons == Buttons::Ok) shown.push_back(d.caption + " | " + d.text);
    return shown;
  }

  test::TempFolder folder;
  std::filesystem::path portLink;
  sim::Instrument instrument;
  std::unique_ptr<sim::PtyServer> server;
  test::ScriptedConsole console;
  Session session{console};
  PosixSerialLine line;
};

class FaultMatrix : public OnPty, public ::testing::WithParamInterface<Case> {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OnPty::SetUp());
    ChannelRecord& record = session.channels[Channel];
    for (const Setting& s : NewSettings) SetField(record, s.place.working, s.value);
    // The full check before a constants write also looks at the settings.
    if (GetParam().op == Op::ConstantsWrite) {
      record.uref = 25.5f;
      record.rref = 7400;
      record.ki05 = 18.5f;
      record.ki020 = 18.25f;
      record.ku = 95.5f;
      record.lin = 2.5f;
    }
    LiveValues& live = session.live[Channel];
    live = {-1, -2, -3, -4, 0x55, 2};
    session.grad.del_ki = 1;
    session.grad.usr_ki = 2;
    session.grad.wr_grad_immid = 1;

    sim::ChannelBench bench = instrument.Bench(Channel);
    bench.truth.ki05 = TrueKi05;
    bench.wiring = sim::Wiring::Current;
    bench.value = 5;
    instrument.SetBench(Channel, bench);

    slots = SlotsOf(GetParam().op == Op::SettingsWrite    ? NewSettings
                    : GetParam().op == Op::ConstantsWrite ? NewConstants
                    : GetParam().op == Op::CalibrationRun ? RunResult
                                                          : std::vector<Setting>{});
    for (const Slot& s : slots) {
      const double old = Held(instrument, Module, s);
      ASSERT_GT(std::fabs(old - s.value), 0.01) << "the new value must differ from the instrument's";
      before.push_back(old);
    }
  }

  static void SetField(ChannelRecord& r, std::uint32_t working, double v) {
    switch (working) {
      case Dat.working: r.dat = static_cast<int>(v); break;
      case DiapMax.working: r.diap_max = static_cast<float>(v); break;
      case DiapMin.working: r.diap_min = static_cast<float>(v); break;
      case Wire.working: r.wire = static_cast<int>(v); break;
      case Flag.working: r.flag = static_cast<int>(v); break;
      case Lin.working: r.lin = static_cast<float>(v); break;
      case Shift.working: r.shift = static_cast<float>(v); break;
      default: break;
    }
  }

  void Run(Op op) {
    switch (op) {
      case Op::SettingsWrite: WriteButtonCommand(session, SettingsPage); break;
      case Op::ConstantsWrite: WriteButtonCommand(session, CalibrationPage); break;
      case Op::LiveRead: ReadButtonCommand(session, LiveValuesPage); break;
      case Op::CalibrationRun: StartCalibrationCommand(session, CalibrateKi05); break;
    }
  }

  // Slots up to `written` hold the new value, the rest what they held before.
  void ExpectInstrumentHolds(int written) {
    const std::size_t n = written == AllSlots ? slots.size() : static_cast<std::size_t>(written);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const double expected = i < n ? slots[i].value : before[i];
      EXPECT_NEAR(Held(instrument, Module, slots[i]), expected, 1e-3)
          << "space " << slots[i].space << " address " << slots[i].address;
    }
  }

  void ExpectStored(Op op, bool stored) {
    const LiveValues& live = session.live[Channel];
    const ChannelRecord& record = session.channels[Channel];
    if (op == Op::LiveRead) {
      if (stored) {
        EXPECT_NE(live.U3, -3.0f);
        EXPECT_EQ(live.ERR, 0);
      } else {
        EXPECT_EQ(live.U1, -1.0f);
        EXPECT_EQ(live.U2, -2.0f);
        EXPECT_EQ(live.U3, -3.0f);
        EXPECT_EQ(live.measured, -4.0f);
        EXPECT_EQ(live.ERR, 0x55);
      }
    }
    if (op == Op::CalibrationRun) {
      if (stored) {
        EXPECT_NEAR(record.ki05, TrueKi05, 1e-3);
      } else {
        EXPECT_EQ(record.ki05, 18.43f);
      }
    }
  }

  std::vector<Slot> slots;
  std::vector<double> before;
};

TEST_P(FaultMatrix, ShowsTheRightBoxLeavesTheRightStateAndTheNextOperationWorks) {
  const Case& c = GetParam();
  Fault fault = c.fault;
  fault.fromRequest += instrument.RequestCount();
  instrument.AddFault(fault);

  Run(c.op);
  if (c.message != nullptr) {
    EXPECT_EQ(Boxes(), (std::vector<std::string>{std::string("Ошибка | ") + c.message}));
  } else {
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
  }
  ExpectInstrumentHolds(c.slotsWritten);
  ExpectStored(c.op, c.stored);
  const char* panel = c.op == Op::CalibrationRun ? "panel8" : "panel7";
  EXPECT_EQ(console.EventsStartingWith(panel).back(), std::string(panel) + " off");
  // Only a read that succeeded or a run that ended normally refreshes the window.
  const bool refreshed = c.op == Op::LiveRead         ? c.message == nullptr
                         : c.op == Op::CalibrationRun ? c.message == nullptr || c.stored
                                                      : false;
  EXPECT_EQ(!console.EventsStartingWith("refresh").empty(), refreshed);

  // The same operation again, without the fault.
  instrument.ClearFaults();
  if (c.fault.kind == FaultKind::PortVanishes) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    ReopenLinkPort(session);
  }
  console.dialogs.clear();
  session.live[Channel] = {-1, -2, -3, -4, 0x55, 2};
  if (c.op == Op::CalibrationRun) session.channels[Channel].ki05 = 18.43f;
  Run(c.op);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  ExpectInstrumentHolds(AllSlots);
  ExpectStored(c.op, true);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace adccal

namespace adccal {
namespace {

class PortPulled : public OnPty {};

TEST_F(PortPulled, InTheMiddleOfAWriteGives2AndChoosingThePortAgainReopensIt) {
  ChannelRecord& record = session.channels[Channel];
  record.diap_max = 150.5f;
  record.diap_min = -20.25f;
  // The adapter is pulled while the third setting is on its way.
  console.onEvent = [this](const std::string& event) {
    if (event.find("Запись минимума диапазона") != std::string::npos) server.reset();
  };
  WriteButtonCommand(session, SettingsPage);
  console.onEvent = nullptr;
  EXPECT_EQ(Boxes(), (std::vector<std::string>{std::string("Ошибка | ") + Err2}));
  EXPECT_EQ(instrument.Float(3, Module, 418), 150.5f) << "the settings before it stay written";
  EXPECT_EQ(instrument.Float(4, Module, 12), 0.0f);
  EXPECT_EQ(instrument.Float(3, Module, 394), 0.0f);

  // Chosen again while it is still gone: the port cannot be opened.
  console.dialogs.clear();
  ReopenLinkPort(session);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Ошибка | Невозможно открыть последовательный порт\n" +
                                               portLink.string() +
                                               ": нет такого устройства (адаптер не подключён?)"}));
  EXPECT_FALSE(line.IsOpen());

  // Back, under the same name: chosen again, it works.
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  console.dialogs.clear();
  ReopenLinkPort(session);
  ASSERT_TRUE(line.IsOpen());
  WriteButtonCommand(session, SettingsPage);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  for (unsigned copy = 0; copy < 4; ++copy) EXPECT_EQ(instrument.Float(4, Module, 12 + copy * 512), -20.25f);
  EXPECT_EQ(instrument.Float(3, Module, 394), -20.25f);
}

}  // namespace
}  // namespace adccal
