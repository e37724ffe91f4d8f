// Reading and writing a channel's settings against the simulated instrument.

#include <gtest/gtest.h>

#include <functional>

#include "channel/ChannelCommands.h"
#include "channel/ChannelSettings.h"
#include "channel/OnSimulator.h"

namespace adccal {
namespace {

using test::ExpectFloatSetting;
using test::ExpectIntSetting;
using test::ReadFloat;
using test::ReadInt;

// Channel 7 (shown as 8) is module 1, k = 1. What its working addresses hold, in the
// order the read takes them.
struct ReadParameter {
  // The progress step text, as shown to the engineer.
  const char* step;
  // Integers are read with command 18, floats with 26.
  bool integer;
  unsigned address;
  double value;
  // Picks the matching field out of the record, so the checks can compare it either with the value
  // or with its start.
  std::function<double(const ChannelRecord&)> field;
};

// The twelve parameters, in read order, with channel 7's working addresses and the values seeded
// there.
const std::vector<ReadParameter>& Channel7Reads() {
  static const std::vector<ReadParameter> reads = {
      {"Чтение типа датчика", true, 0x16f, 9, [](const ChannelRecord& r) { return r.dat; }},
      {"Чтение максимума диапазона", false, 0x1a2, 1300, [](const ChannelRecord& r) { return r.diap_max; }},
      {"Чтение минимума диапазона", false, 0x18a, -50, [](const ChannelRecord& r) { return r.diap_min; }},
      {"Чтение числа проводов термометра сопротивления", true, 0x25f, 2,
       [](const ChannelRecord& r) { return r.wire; }},
      {"Чтение разрешения извлечения корня", true, 0x265, 1, [](const ChannelRecord& r) { return r.flag; }},
      {"Чтение сопротивления линии", false, 0x232, 4.5, [](const ChannelRecord& r) { return r.lin; }},
      {"Чтение смещения", false, 0x3f8, 0.25, [](const ChannelRecord& r) { return r.shift; }},
      {"Чтение UREF", false, 0x202, 27.5, [](const ChannelRecord& r) { return r.uref; }},
      {"Чтение RREF", false, 0x21a, 7500, [](const ChannelRecord& r) { return r.rref; }},
      {"Чтение KI05", false, 0x1d2, 18.5, [](const ChannelRecord& r) { return r.ki05; }},
      {"Чтение KI020", false, 0x1ea, 19.25, [](const ChannelRecord& r) { return r.ki020; }},
      {"Чтение KU", false, 0x1ba, 95.5, [](const ChannelRecord& r) { return r.ku; }},
  };
  return reads;
}

class ReadSettings : public test::OnSimulator {
protected:
  // Seeds channel 7's working values (space 3, module 1) so that every read returns the value in
  // the table.
  ReadSettings() {
    for (const ReadParameter& p : Channel7Reads()) {
      if (p.integer)
        instrument.SetInt(3, 1, p.address, static_cast<std::int32_t>(p.value));
      else
        instrument.SetFloat(3, 1, p.address, static_cast<float>(p.value));
    }
  }

  // The first `updated` fields hold the instrument's values, the rest their start values.
  void ExpectRecordUpdatedUpTo(std::size_t updated) {
    // The fields are compared in read order. A read stopped after `updated` parameters must leave
    // the rest untouched.
    const ChannelRecord start = test::StartRecord(7);
    const ChannelRecord& record = session.channels[7];
    for (std::size_t i = 0; i < Channel7Reads().size(); ++i) {
      const ReadParameter& p = Channel7Reads()[i];
      EXPECT_EQ(p.field(record), i < updated ? p.value : p.field(start)) << p.step;
    }
  }
};

TEST_F(ReadSettings, TwelveWorkingValuesInOrderIntoTheRecord) {
  EXPECT_EQ(ReadChannelSettings(session, 7), 0);

  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        ":1;18;1;16f;", ":1;26;1;1a2;", ":1;26;1;18a;", ":1;18;1;25f;",
                        ":1;18;1;265;", ":1;26;1;232;", ":1;26;1;3f8;", ":1;26;1;202;",
                        ":1;26;1;21a;", ":1;26;1;1d2;", ":1;26;1;1ea;", ":1;26;1;1ba;"}));
  ExpectRecordUpdatedUpTo(12);

  std::vector<std::string> events = {"repaint", "esc?", "panel7 on"};
  for (const ReadParameter& p : Channel7Reads()) {
    events.push_back(std::string("progress Чтение настроек канала 8 | ") + p.step);
    events.push_back("esc?");
  }
  events.push_back("panel7 off");
  EXPECT_EQ(console.events, events);
  // Unlike the calibration read, the settings read clears the step when it finishes.
  EXPECT_EQ(session.state.ProgressStep, "");
  // The read leaves the channel's module in the state.
  EXPECT_EQ(session.state.AdcModule, 1);
}

TEST_F(ReadSettings, IntegerKeepsAllThirtyTwoBits) {
  // 0x10009 does not fit in 16 bits. It must come back whole, not truncated to 9.
  instrument.SetInt(3, 1, 0x16f, 0x10009);
  EXPECT_EQ(ReadChannelSettings(session, 7), 0);
  EXPECT_EQ(session.channels[7].dat, 0x10009);
}

TEST_F(ReadSettings, ModuleAndFirstAddressByChannel) {
  // Channels 0 to 5 are module 0 and 6 to 11 are module 1, at position channel mod 6. The type's
  // address is 0x16e plus the position. KU's is 0x1b6 plus 4 per position, so position 5 gives
  // 0x1ca.
  struct Case { std::uint32_t channel; std::string first, last; };
  for (const Case& c : {Case{0, ":1;18;0;16e;", ":1;26;0;1b6;"}, Case{5, ":1;18;0;173;", ":1;26;0;1ca;"},
                        Case{6, ":1;18;1;16e;", ":1;26;1;1b6;"}, Case{11, ":1;18;1;173;", ":1;26;1;1ca;"}}) {
    instrument.ClearCommands();
    EXPECT_EQ(ReadChannelSettings(session, c.channel), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(sent.front(), c.first) << "channel " << c.channel;
    EXPECT_EQ(sent.back(), c.last) << "channel " << c.channel;
  }
}

TEST_F(ReadSettings, EscapeAtEachPollStopsWithFieldsReadSoFar) {
  // Poll 12 follows the last read. The record is then complete, but the result is still a stop.
  for (std::size_t poll = 0; poll <= 12; ++poll) {
    SCOPED_TRACE(poll);
    console.escapeAtPoll = {console.EscapePolls() + static_cast<int>(poll)};
    console.events.clear();
    instrument.ClearCommands();
    session.channels[7] = test::StartRecord(7);

    EXPECT_EQ(ReadChannelSettings(session, 7), StoppedByOperator);
    EXPECT_EQ(Sent().size(), poll);
    ExpectRecordUpdatedUpTo(poll);
    EXPECT_EQ(console.events.back(), "panel7 off");
  }
}

TEST_F(ReadSettings, FailureAtNthParameterKeepsEarlierFields) {
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    instrument.ClearFaults();
    // Every request from the n-th on is refused; a refused read is code 3.
    instrument.AddFault({.kind = sim::FaultKind::ErrorReply,
                         .fromRequest = instrument.RequestCount() + n,
                         .errorCode = 1});
    console.events.clear();
    session.channels[7] = test::StartRecord(7);

    // Any refused read ends the call with code 3.
    EXPECT_EQ(ReadChannelSettings(session, 7), 3);
    ExpectRecordUpdatedUpTo(static_cast<std::size_t>(n - 1));
    EXPECT_EQ(console.events.back(), "panel7 off");
    // The failing parameter's progress is shown before its request, so n steps appear.
    EXPECT_EQ(console.EventsStartingWith("progress").size(), static_cast<std::size_t>(n));
  }
}

TEST_F(ReadSettings, ChannelAboveElevenSendsNothing) {
  // Both refuse index 12 with code 4, before any console event or request.
  EXPECT_EQ(ReadChannelSettings(session, 12), 4);
  EXPECT_EQ(WriteChannelSettings(session, 12), 4);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(console.events.empty());
}

class WriteSettings : public test::OnSimulator {
protected:
  WriteSettings() {
    // Channel 9 is module 1, position 3.
    ChannelRecord& r = session.channels[9];   // module 1, k = 3
    r.dat = 2;
    r.diap_max = 150.5f;
    r.diap_min = -20.25f;
    r.wire = 2;
    r.flag = 1;
    r.lin = 3.75f;
    r.shift = -0.5f;
  }

  static std::vector<std::string> Channel9Writes() {
    std::vector<std::string> out;
    // Integer settings use command 19 to write a copy, 20 to read it back, and 17 for the working
    // address. Their values are written without decimals.
    ExpectIntSetting(out, 1, 0x03, 0x171, 2);
    ExpectFloatSetting(out, 1, 0x2c, 0x1aa, 150.5);
    ExpectFloatSetting(out, 1, 0x14, 0x192, -20.25);
    ExpectIntSetting(out, 1, 0xe3, 0x261, 2);
    ExpectIntSetting(out, 1, 0xe9, 0x267, 1);
    ExpectFloatSetting(out, 1, 0xbc, 0x23a, 3.75);
    ExpectFloatSetting(out, 1, 0xf8, 0x400, -0.5);
    return out;
  }
};

TEST_F(WriteSettings, FourStoredCopiesThenWorkingAddressPerSetting) {
  EXPECT_EQ(WriteChannelSettings(session, 9), 0);
  EXPECT_EQ(Sent(), Channel9Writes());
  // The third request is the type's second copy, 0x03 + 0x200.
  EXPECT_EQ(Sent()[2], ":1;19;1;203;2;");
  EXPECT_EQ(Sent()[9], ":1;27;1;2c;150.5000;");

  for (unsigned copy = 0; copy < 4; ++copy) {
    EXPECT_EQ(instrument.Float(4, 1, 0x2c + copy * 0x200), 150.5f);
    EXPECT_EQ(instrument.Int(4, 1, 0xe9 + copy * 0x200), 1);
    EXPECT_EQ(instrument.Float(4, 1, 0xf8 + copy * 0x200), -0.5f);
  }
  EXPECT_EQ(instrument.Float(3, 1, 0x1aa), 150.5f);
  EXPECT_EQ(instrument.Float(3, 1, 0x400), -0.5f);
  EXPECT_EQ(session.channels[9].diap_max, 150.5f);

  EXPECT_EQ(Progress(), (std::vector<std::string>{
                            "Запись настроек канала 10 | ",
                            "Запись настроек канала 10 | Запись типа датчика",
                            "Запись настроек канала 10 | Запись максимума диапазона",
                            "Запись настроек канала 10 | Запись минимума диапазона",
                            "Запись настроек канала 10 | Запись числа проводов термометра сопротивления",
                            "Запись настроек канала 10 | Запись разрешения извлечения корня",
                            "Запись настроек канала 10 | Запись сопротивления линии",
                            "Запись настроек канала 10 | Запись смещения"}));
  EXPECT_EQ(console.events.front(), "panel7 on");
  EXPECT_EQ(console.events.back(), "panel7 off");
  EXPECT_EQ(console.EventsStartingWith("esc").size(), 8u);
  EXPECT_EQ(session.state.ProgressStep, "");
}

TEST_F(WriteSettings, RangeOfChannelZeroGoesToItsAddresses) {
  session.channels[0].diap_max = 100;
  EXPECT_EQ(WriteChannelSettings(session, 0), 0);
  const auto sent = Sent();
  // The 28 verified writes are seven settings times four copies, each a write plus a read-back.
  // Together with the seven working writes that makes 56 + 7 = 63.
  ASSERT_EQ(sent.size(), 63u);   // 28 verified writes with read-backs, 7 plain writes
  // Requests 9 to 17 are the range maximum: channel 0's stored address 0x20 and its copies, then
  // working 0x19e.
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 9, sent.begin() + 18),
            (std::vector<std::string>{":1;27;0;20;100.0000;", ":1;28;0;20;", ":1;27;0;220;100.0000;",
                                      ":1;28;0;220;", ":1;27;0;420;100.0000;", ":1;28;0;420;",
                                      ":1;27;0;620;100.0000;", ":1;28;0;620;", ":1;25;0;19e;100.0000;"}));
}

TEST_F(WriteSettings, EscapeTakenBeforeFirstAndAfterEachSetting) {
  const auto all = Channel9Writes();
  for (std::size_t poll = 0; poll <= 7; ++poll) {
    SCOPED_TRACE(poll);
    console.escapeAtPoll = {console.EscapePolls() + static_cast<int>(poll)};
    console.events.clear();
    instrument.ClearCommands();
    EXPECT_EQ(WriteChannelSettings(session, 9), StoppedByOperator);
    // Each setting is nine requests, and a stop comes only between settings.
    EXPECT_EQ(Sent(), std::vector<std::string>(all.begin(), all.begin() + 9 * static_cast<long>(poll)));
    EXPECT_EQ(console.events.back(), "panel7 off");
  }
}

TEST_F(WriteSettings, ReadBackThatDiffersEndsWithFifteen) {
  // Float read-backs from the stored copies answer one more than was written.
  instrument.AddFault({.kind = sim::FaultKind::ReadBackDiffers, .command = 28});
  // A read-back that differs is tried once more, then the write gives up with code 15.
  EXPECT_EQ(WriteChannelSettings(session, 9), 15);
  const auto sent = Sent();
  // The type takes 9 requests. The maximum's first copy then takes two write and read-back rounds,
  // which makes 13.
  ASSERT_EQ(sent.size(), 13u);   // dat complete, then two rounds on diap_max's first copy
  EXPECT_EQ(sent[9], ":1;27;1;2c;150.5000;");
  EXPECT_EQ(sent[12], ":1;28;1;2c;");
  // The write stops at the first copy. Later copies and the working value keep the simulator's
  // starting 100.
  EXPECT_EQ(instrument.Float(4, 1, 0x22c), 100.0f) << "later copies keep the factory value";
  EXPECT_EQ(instrument.Float(3, 1, 0x1aa), 100.0f);
  EXPECT_EQ(console.events.back(), "panel7 off");
}

TEST_F(WriteSettings, UnselectedSensorTypeIsSentAsFfAndNeverVerifies) {
  // A type of -1 goes out as ff, and its read-back never matches. The first copy's two rounds are
  // all that is sent.
  session.channels[9].dat = -1;
  EXPECT_EQ(WriteChannelSettings(session, 9), 15);
  EXPECT_EQ(Sent(), (std::vector<std::string>{":1;19;1;3;ff;", ":1;20;1;3;", ":1;19;1;3;ff;", ":1;20;1;3;"}));
}

TEST_F(WriteSettings, SilentInstrumentAtWorkingAddress) {
  instrument.AddFault({.kind = sim::FaultKind::NoReply, .command = 17});
  // A working write with no reply is also tried twice before code 2. The 8 copy requests plus 2
  // attempts make 10.
  EXPECT_EQ(WriteChannelSettings(session, 9), 2);
  EXPECT_EQ(Sent().size(), 10u);   // dat's copies, then the unanswered working write twice
  EXPECT_EQ(console.events.back(), "panel7 off");
}

}  // namespace
}  // namespace adccal

namespace adccal {
namespace {

// The Read button bringing a thermocouple's type gives the record the catalogue's range for
// it, whatever range the instrument held.
TEST_F(ReadSettings, AFixedRangeTypeReadTakesTheCataloguesRange) {
  // Bounds for type 9 in the catalogue. They differ from the 1300 and -50 the instrument holds for
  // channel 7.
  session.catalogue.bounds[9] = {.max = 1200.0f, .min = -40.0f, .pogr = 0.5f};
  session.state.CurrentChannel = 7;
  // Page 0 is the settings page, read for the current channel, 7.
  ReadButtonCommand(session, 0);
  EXPECT_EQ(session.channels[7].dat, 9);
  // The range comes from the catalogue entry for the type just read, replacing what the instrument
  // returned.
  EXPECT_EQ(session.channels[7].diap_max, 1200.0f);
  EXPECT_EQ(session.channels[7].diap_min, -40.0f);
}

}  // namespace
}  // namespace adccal
