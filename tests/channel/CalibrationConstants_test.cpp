// Reading and writing the six calibration constants against the simulated instrument.

#include <gtest/gtest.h>

#include "channel/CalibrationConstants.h"
#include "channel/OnSimulator.h"

namespace adccal {
namespace {

using test::ExpectFloatSetting;

class CalibrationConstants : public test::OnSimulator {
protected:
  CalibrationConstants() {
    // Channel 2 is module 0, position 2. Each float constant's stored address steps by 4 per
    // position, so these addresses are channel 0's plus 8. For example, UREF is 0x80 for channel 0
    // and 0x88 here. The values have short binary forms, so the four-decimal text in the requests
    // matches them exactly.
    ChannelRecord& r = session.channels[2];   // module 0, k = 2
    r.uref = 27.25f;
    r.rref = 7400.5f;
    r.ki05 = 18.5f;
    r.ki020 = 19.75f;
    r.ku = 95.125f;
    r.lin = 0.5f;
  }

  // Requests of a full write of channel 2, constant by constant (9 requests each).
  static std::vector<std::string> Channel2Writes() {
    std::vector<std::string> out;
    ExpectFloatSetting(out, 0, 0x88, 0x206, 27.25);
    ExpectFloatSetting(out, 0, 0xa0, 0x21e, 7400.5);
    ExpectFloatSetting(out, 0, 0x58, 0x1d6, 18.5);
    ExpectFloatSetting(out, 0, 0x70, 0x1ee, 19.75);
    ExpectFloatSetting(out, 0, 0x40, 0x1be, 95.125);
    ExpectFloatSetting(out, 0, 0xb8, 0x236, 0.5);
    return out;
  }
};

TEST_F(CalibrationConstants, FullWriteSendsEachConstantToItsCopiesThenWorkingAddress) {
  // A return of 0 means the full write completed.
  EXPECT_EQ(WriteCalibration(session, 2), 0);
  const auto sent = Sent();
  EXPECT_EQ(sent, Channel2Writes());
  // The first request writes UREF's first stored copy. The last one writes RL (the field lin) at
  // its working address 0x236.
  EXPECT_EQ(sent.front(), ":1;27;0;88;27.2500;");
  EXPECT_EQ(sent.back(), ":1;25;0;236;0.5000;");
  // Space 4 holds the stored copies and space 3 the working values. 0x6a0 is RREF's fourth copy:
  // 0xa0 + 3 * 0x200.
  EXPECT_EQ(instrument.Float(4, 0, 0x6a0), 7400.5f);
  EXPECT_EQ(instrument.Float(3, 0, 0x1be), 95.125f);

  // The title shows the channel counted from 1, so index 2 appears as 3. The first progress entry
  // has an empty step, set before any constant goes out.
  EXPECT_EQ(Progress(), (std::vector<std::string>{
                            "Запись градуировки канала 3 | ", "Запись градуировки канала 3 | Запись UREF",
                            "Запись градуировки канала 3 | Запись RREF", "Запись градуировки канала 3 | Запись KI05",
                            "Запись градуировки канала 3 | Запись KI020", "Запись градуировки канала 3 | Запись KU",
                            "Запись градуировки канала 3 | Запись RL"}));
  EXPECT_EQ(console.events.front(), "panel7 on");
  EXPECT_EQ(console.events.back(), "panel7 off");
}

// Each pass moves the stop one poll later. KI020 takes no poll, so a stop requested there only
// lands after KU, at 45 requests rather than 36.
TEST_F(CalibrationConstants, FullWriteTakesNoEscapeBetweenKi020AndKu) {
  // Polls: before UREF, after UREF, RREF, KI05, KU and RL; none after KI020.
  const std::size_t sentBeforeStop[] = {0, 9, 18, 27, 45, 54};
  const auto all = Channel2Writes();
  for (std::size_t poll = 0; poll < std::size(sentBeforeStop); ++poll) {
    SCOPED_TRACE(poll);
    // The console counts polls across the whole fixture, so the target is offset from the count
    // reached so far.
    console.escapeAtPoll = {console.EscapePolls() + static_cast<int>(poll)};
    console.events.clear();
    instrument.ClearCommands();
    EXPECT_EQ(WriteCalibration(session, 2), StoppedByOperator);
    // A stop at a given poll leaves exactly the whole constants sent before it, never half of one.
    EXPECT_EQ(Sent(), std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(sentBeforeStop[poll])));
    // The panel is switched off on every exit path, including a stop.
    EXPECT_EQ(console.events.back(), "panel7 off");
  }
}

// ESC is latched during the KI020 step. The next poll comes only after KU, so 45 requests go out
// and the last one is KU's working write.
TEST_F(CalibrationConstants, EscapeDuringKi020StopsOnlyAfterKu) {
  console.onEvent = [this](const std::string& e) {
    if (e == "progress Запись градуировки канала 3 | Запись KI020") console.PressEscape();
  };
  EXPECT_EQ(WriteCalibration(session, 2), StoppedByOperator);
  EXPECT_EQ(Sent().size(), 45u);
  EXPECT_EQ(Sent().back(), ":1;25;0;1be;95.1250;");
}

// One row per constant kind. It holds the channel chosen for it, the expected progress steps, and
// the module and stored/working address pairs the channel maps to. It also holds the values
// expected in the requests and how many ESC polls follow the steps.
struct KindCase {
  int kind;
  std::uint8_t channel;
  std::vector<const char*> steps;
  int module;
  std::vector<std::pair<unsigned, unsigned>> addresses;   // stored, working
  std::vector<double> values;
  std::size_t polls;
};

TEST_F(CalibrationConstants, OneConstantPerKind) {
  // Each kind gets a different channel, so a wrong channel or module would show up as a wrong
  // address.
  ChannelRecord& r0 = session.channels[0];
  r0.uref = 25.5f;
  r0.rref = 7300.25f;
  session.channels[6].ku = 96.5f;
  session.channels[11].ki05 = 17.75f;
  session.channels[3].ki020 = 18.25f;
  session.channels[9].lin = 1.5f;
  // The pair is the only kind that writes two constants and polls both before and after.
  const KindCase referencePair = {.kind = constant_kind::UrefRref,
                                  .channel = 0,
                                  .steps = {"Запись UREF", "Запись RREF"},
                                  .module = 0,
                                  .addresses = {{0x80, 0x1fe}, {0x98, 0x216}},
                                  .values = {25.5, 7300.25},
                                  .polls = 2};
  // Any number that names no other kind writes the pair as well.
  auto asPair = [&](int kind) {
    KindCase c = referencePair;
    c.kind = kind;
    return c;
  };
  const std::vector<KindCase> cases = {
      referencePair,
      {.kind = constant_kind::Ku, .channel = 6, .steps = {"Запись KU"}, .module = 1,
       .addresses = {{0x38, 0x1b6}}, .values = {96.5}, .polls = 1},
      {.kind = constant_kind::Ki05, .channel = 11, .steps = {"Запись KI05"}, .module = 1,
       .addresses = {{0x64, 0x1e2}}, .values = {17.75}, .polls = 1},
      {.kind = constant_kind::Ki020, .channel = 3, .steps = {"Запись KI020"}, .module = 0,
       .addresses = {{0x74, 0x1f2}}, .values = {18.25}, .polls = 0},
      {.kind = constant_kind::Lin, .channel = 9, .steps = {"Запись сопротивления линии"},
       .module = 1, .addresses = {{0xbc, 0x23a}}, .values = {1.5}, .polls = 1},
      asPair(0),
      asPair(3),
      asPair(7),
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    console.events.clear();
    instrument.ClearCommands();
    // Each kind writes a single constant or the pair. Every case here succeeds, so the return is
    // 0.
    EXPECT_EQ(WriteCalibrationConstant(session, c.kind, c.channel), 0);

    std::vector<std::string> requests;
    // The expected requests are built with the same helper as the full write, with this case's
    // module.
    for (std::size_t i = 0; i < c.addresses.size(); ++i)
      ExpectFloatSetting(requests, c.module, c.addresses[i].first, c.addresses[i].second, c.values[i]);
    EXPECT_EQ(Sent(), requests);

    const std::string title = "Запись градуировки канала " + std::to_string(c.channel + 1) + " | ";
    // The pair UREF, RREF is polled before it starts and after it ends, never between.
    std::vector<std::string> events = {"panel7 on"};
    if (c.steps.size() == 2) events.push_back("esc?");
    for (const char* step : c.steps) events.push_back("progress " + title + step);
    if (c.polls > 0) events.push_back("esc?");
    events.push_back("panel7 off");
    EXPECT_EQ(console.events, events);
  }
}

// Kind 5 writes KI020 alone. It returns 0 with only its nine requests, because it never polls. The
// ESC pressed meanwhile is still latched afterwards.
TEST_F(CalibrationConstants, Ki020LeavesAPendingEscapeForTheNextPoll) {
  console.onEvent = [this](const std::string& e) {
    if (e == "progress Запись градуировки канала 3 | Запись KI020") console.PressEscape();
  };
  EXPECT_EQ(WriteCalibrationConstant(session, 5, 2), 0);
  EXPECT_EQ(Sent().size(), 9u);
  console.onEvent = nullptr;
  EXPECT_TRUE(console.EscapePressed());
}

TEST_F(CalibrationConstants, UrefAndRrefAreWrittenWholeOrNotAtAll) {
  // ESC latched before the pair (for instance while the result question was open): nothing
  // goes out. ESC pressed while UREF is being written: RREF follows, and the stop comes after.
  console.escapeAtPoll = {console.EscapePolls()};
  EXPECT_EQ(WriteCalibrationConstant(session, 1, 2), StoppedByOperator);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(console.events.back(), "panel7 off");

  console.onEvent = [this](const std::string& e) {
    if (e == "progress Запись градуировки канала 3 | Запись UREF") console.PressEscape();
  };
  EXPECT_EQ(WriteCalibrationConstant(session, 1, 2), StoppedByOperator);
  const auto all = Channel2Writes();
  // UREF's 9 and RREF's 9 requests both go out before the stop is reported.
  EXPECT_EQ(Sent(), std::vector<std::string>(all.begin(), all.begin() + 18));
  EXPECT_EQ(console.events.back(), "panel7 off");
}

TEST_F(CalibrationConstants, FailedRrefWorkingWriteLeavesStoredCopiesNew) {
  // UREF takes requests 1..9; RREF's copies 10..17; its working write (command 25) is 18.
  instrument.AddFault({.kind = sim::FaultKind::NoReply, .fromRequest = 10, .command = 25});
  // A working write with no reply ends the call with code 2.
  EXPECT_EQ(WriteCalibrationConstant(session, 1, 2), 2);
  EXPECT_EQ(instrument.Float(3, 0, 0x206), 27.25f);
  for (unsigned copy = 0; copy < 4; ++copy) {
    EXPECT_EQ(instrument.Float(4, 0, 0x88 + copy * 0x200), 27.25f);
    EXPECT_EQ(instrument.Float(4, 0, 0xa0 + copy * 0x200), 7400.5f);
  }
  // 7491 is the simulator's starting working RREF. Only the new copies reached the instrument.
  EXPECT_EQ(instrument.Float(3, 0, 0x21e), 7491.0f) << "working RREF keeps the factory value";
  EXPECT_EQ(console.events.back(), "panel7 off");
}

TEST_F(CalibrationConstants, ChannelAboveElevenSendsNothing) {
  // Index 12 is past the twelve channels and gives code 4. The single-constant write still sets
  // its title and switches the panel on and off.
  EXPECT_EQ(WriteCalibrationConstant(session, 1, 12), 4);
  EXPECT_EQ(console.events, (std::vector<std::string>{"panel7 on", "panel7 off"}));
  EXPECT_EQ(session.state.ProgressTitle, "Запись градуировки канала 13");
  console.events.clear();
  // The full write and the read refuse before any console event. Index 200 is refused the same
  // way.
  EXPECT_EQ(WriteCalibration(session, 12), 4);
  EXPECT_EQ(ReadCalibration(session, 200), 4);
  EXPECT_TRUE(console.events.empty());
  EXPECT_TRUE(Sent().empty());
}

// This fixture seeds channel 4's six working values (module 0, position 4) in the order the read
// takes them.
class ReadConstants : public test::OnSimulator {
protected:
  ReadConstants() {
    // Channel 4: module 0, k = 4.
    instrument.SetFloat(3, 0, 0x20e, 27.5f);
    instrument.SetFloat(3, 0, 0x226, 7500.25f);
    instrument.SetFloat(3, 0, 0x1de, 18.75f);
    instrument.SetFloat(3, 0, 0x1f6, 19.5f);
    instrument.SetFloat(3, 0, 0x1c6, 96.25f);
    instrument.SetFloat(3, 0, 0x23e, 2.5f);
  }
  // Returns the record's constants in read order, for comparison with Mixed.
  std::vector<float> Constants() const {
    const ChannelRecord& r = session.channels[4];
    return {r.uref, r.rref, r.ki05, r.ki020, r.ku, r.lin};
  }
  // Gives the expected record after a read that stopped partway. The first `updated` constants
  // hold the seeded instrument values, the rest the record's start values.
  static std::vector<float> Mixed(std::size_t updated) {
    const std::vector<float> read = {27.5f, 7500.25f, 18.75f, 19.5f, 96.25f, 2.5f};
    const ChannelRecord s = test::StartRecord(4);
    std::vector<float> out = {s.uref, s.rref, s.ki05, s.ki020, s.ku, s.lin};
    for (std::size_t i = 0; i < updated; ++i) out[i] = read[i];
    return out;
  }
};

TEST_F(ReadConstants, SixWorkingValuesInOrder) {
  // The read uses command 26 on the working addresses only, never the stored copies.
  EXPECT_EQ(ReadCalibration(session, 4), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{":1;26;0;20e;", ":1;26;0;226;", ":1;26;0;1de;",
                                              ":1;26;0;1f6;", ":1;26;0;1c6;", ":1;26;0;23e;"}));
  EXPECT_EQ(Constants(), Mixed(6));
  // The read repaints and polls ESC once before the panel goes on, then polls again after each
  // constant.
  std::vector<std::string> events = {"repaint", "esc?", "panel7 on"};
  for (const char* step : {"UREF", "RREF", "KI05", "KI020", "KU", "RL"}) {
    events.push_back(std::string("progress Чтение настроек канала 5 | Чтение ") + step);
    events.push_back("esc?");
  }
  events.push_back("panel7 off");
  EXPECT_EQ(console.events, events);
  // The read leaves its last step in the state rather than clearing it.
  EXPECT_EQ(session.state.ProgressStep, "Чтение RL");
}

TEST_F(ReadConstants, EscapeAtEachPollKeepsWhatWasRead) {
  // Poll 6 follows the last read. All six values are then in the record, yet the result is still a
  // stop.
  for (std::size_t poll = 0; poll <= 6; ++poll) {
    SCOPED_TRACE(poll);
    console.escapeAtPoll = {console.EscapePolls() + static_cast<int>(poll)};
    console.events.clear();
    instrument.ClearCommands();
    session.channels[4] = test::StartRecord(4);
    EXPECT_EQ(ReadCalibration(session, 4), StoppedByOperator);
    EXPECT_EQ(Sent().size(), poll);
    EXPECT_EQ(Constants(), Mixed(poll));
    EXPECT_EQ(console.events.back(), "panel7 off");
  }
}

TEST_F(ReadConstants, FailedThirdReadKeepsTheFirstTwo) {
  // Garbage from the third request on makes the third read fail with code 3. The first two values
  // stay in the record.
  instrument.AddFault({.kind = sim::FaultKind::Garbage, .fromRequest = 3});
  EXPECT_EQ(ReadCalibration(session, 4), 3);
  EXPECT_EQ(Constants(), Mixed(2));
  EXPECT_EQ(console.events.back(), "panel7 off");
}

}  // namespace
}  // namespace adccal
