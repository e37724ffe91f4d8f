// The six parameter operations: command texts to the character, the write limit, the
// checked writes and their rounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "link/ParamAccess.h"
#include "sim/Instrument.h"
#include "sim/SimulatedLine.h"
#include "support/ManualClock.h"
#include "support/ProtocolCheck.h"
#include "support/ScriptedConsole.h"
#include "support/ScriptedLine.h"

namespace adccal {
namespace {

using test::ScriptedLine;

// Fixture for exchanges through a scripted line: address 1, module 1, two attempts per exchange
// and a 3 ms byte time-out. The responder treats codes 14, 18, 20, 26 and 28 as reads and answers
// them with readReply, which tests change between calls. Any other command gets "!ok;".
class ParamAccessTest : public ::testing::Test {
protected:
  ParamAccessTest() {
    session.line = &line;
    session.link.NOfReadings = 2;
    session.link.NetAdrr = 1;
    session.state.AdcModule = 1;
    session.ByteTimeoutMs = 3;
    // Writes are taken, reads answer readValue.
    line.responder = [this](const std::string& frame) {
      const std::string command = test::CommandOfFrame(frame);
      const bool isRead = command.find(";18;") != std::string::npos ||
                          command.find(";20;") != std::string::npos ||
                          command.find(";26;") != std::string::npos ||
                          command.find(";28;") != std::string::npos ||
                          command.find(";14;") != std::string::npos;
      return ScriptedLine::Reply{{0, isRead ? readReply : std::string("!ok;\r")}};
    };
  }
  std::string LastCommand() const {
    return line.sent.empty() ? std::string() : test::CommandOfFrame(line.sent.back());
  }

  test::ManualClock clock;
  test::ScriptedConsole console;
  Session session{console, clock};
  ScriptedLine line{clock};
  std::string readReply = "!0;\r";
};

// Commands are address;code;[module;]parameter;[value;], with the parameter and integer value in
// hex, and only spaces 3 and 4 carry the module. Codes (int write/read, float write/read) are
// 13/14 and 15/16 for space 1, 5/6 and 11/12 for space 2, 17/18 and 25/26 for space 3, and 19/20
// and 27/28 for space 4. Floats get four decimals: 12.345678 becomes 12.3457.
TEST_F(ParamAccessTest, CommandTextsOfEverySpace) {
  const struct {
    std::function<LinkResult(Session&)> operation;
    const char* text;
  } cases[] = {
      {[](Session& s) { return WriteParamInt(s, 3, 0x16e, 2); }, ":1;17;1;16e;2;"},
      {[](Session& s) { return WriteParamInt(s, 1, 0x10, 0xab); }, ":1;13;10;ab;"},
      {[](Session& s) { return WriteParamInt(s, 2, 0x10, 0xab); }, ":1;5;10;ab;"},
      {[](Session& s) { return WriteParamInt(s, 4, 0x61f, 0); }, ":1;19;1;61f;0;"},
      {[](Session& s) { std::int32_t v; return ReadParamInt(s, 1, 0x10, v); }, ":1;14;10;"},
      {[](Session& s) { std::int32_t v; return ReadParamInt(s, 2, 0x10, v); }, ":1;6;10;"},
      {[](Session& s) { std::int32_t v; return ReadParamInt(s, 3, 0x16e, v); }, ":1;18;1;16e;"},
      {[](Session& s) { std::int32_t v; return ReadParamInt(s, 4, 0x700, v); }, ":1;20;1;700;"},
      {[](Session& s) { return WriteParamFloat(s, 1, 0x20, 1.5f); }, ":1;15;20;1.5000;"},
      {[](Session& s) { return WriteParamFloat(s, 2, 0x20, -0.25f); }, ":1;11;20;-0.2500;"},
      {[](Session& s) { return WriteParamFloat(s, 3, 0x1a2, 12.345678f); }, ":1;25;1;1a2;12.3457;"},
      {[](Session& s) { return WriteParamFloat(s, 4, 0x24, 7491.0f); }, ":1;27;1;24;7491.0000;"},
      {[](Session& s) { return WriteParamFloat(s, 4, 0x24, 0.0f); }, ":1;27;1;24;0.0000;"},
      {[](Session& s) { float v; return ReadParamFloat(s, 1, 0x20, v); }, ":1;16;20;"},
      {[](Session& s) { float v; return ReadParamFloat(s, 2, 0x20, v); }, ":1;12;20;"},
      {[](Session& s) { float v; return ReadParamFloat(s, 3, 0x112, v); }, ":1;26;1;112;"},
      {[](Session& s) { float v; return ReadParamFloat(s, 4, 0x24, v); }, ":1;28;1;24;"},
      // Integer writes are limited to a byte; negative values are huge unsigned ones.
      {[](Session& s) { return WriteParamInt(s, 3, 0x16e, 300); }, ":1;17;1;16e;ff;"},
      {[](Session& s) { return WriteParamInt(s, 3, 0x16e, -1); }, ":1;17;1;16e;ff;"},
      {[](Session& s) { return WriteParamInt(s, 3, 0x16e, 255); }, ":1;17;1;16e;ff;"},
  };
  // Only the sent text is checked, so the reply each command gets does not matter here.
  for (const auto& c : cases) {
    c.operation(session);
    EXPECT_EQ(LastCommand(), c.text);
  }
}

// Address 247 and module 0 go out in decimal, while parameter 0x1e and value 18 go out in hex as
// 1e and 12.
TEST_F(ParamAccessTest, NetworkAddressAndModuleAreDecimal) {
  session.link.NetAdrr = 247;
  session.state.AdcModule = 0;
  WriteParamInt(session, 4, 0x1e, 18);
  EXPECT_EQ(LastCommand(), ":247;19;0;1e;12;");
}

// Every operation rejects a space outside 1..4 with code 5 before building a frame, so nothing is
// sent.
TEST_F(ParamAccessTest, SpaceOutsideOneToFourGives5AndSendsNothing) {
  std::int32_t i = 0;
  float f = 0;
  for (int space : {0, 5, -1}) {
    EXPECT_EQ(WriteParamInt(session, space, 0, 1), 5);
    EXPECT_EQ(ReadParamInt(session, space, 0, i), 5);
    EXPECT_EQ(WriteParamFloat(session, space, 0, 1), 5);
    EXPECT_EQ(ReadParamFloat(session, space, 0, f), 5);
    EXPECT_EQ(WriteParamIntChecked(session, space, 0, 1), 5);
    EXPECT_EQ(WriteParamFloatChecked(session, space, 0, 1), 5);
  }
  EXPECT_TRUE(line.sent.empty());
}

// Integer replies are hex, so "!1a;" gives 26. An error reply "$ERR1;" makes the read return 3.
TEST_F(ParamAccessTest, ReadsGiveTheValueOfTheReply) {
  readReply = "!1a;\r";
  std::int32_t i = 0;
  EXPECT_EQ(ReadParamInt(session, 3, 0x16e, i), 0);
  EXPECT_EQ(i, 26);
  readReply = "!12.5;\r";
  float f = 0;
  EXPECT_EQ(ReadParamFloat(session, 3, 0x1a2, f), 0);
  EXPECT_FLOAT_EQ(f, 12.5f);
  readReply = "$ERR1;\r";
  f = 99;
  EXPECT_EQ(ReadParamFloat(session, 3, 0x1a2, f), 3);
  EXPECT_FLOAT_EQ(f, 99) << "a failed read leaves the value alone";
}

// The target is 20, and read-backs 20.009 and 19.991 lie within 0.01, passing after one write and
// one read. 20.02 fails both rounds, giving 15 after four frames. An unparsable read-back ends the
// call with the read's code 3 after three frames.
TEST_F(ParamAccessTest, CheckedFloatWriteAcceptsReadBackWithinOneHundredth) {
  const struct {
    const char* readBack;
    LinkResult result;
    std::size_t frames;
  } cases[] = {{"!20.009;\r", 0, 2}, {"!19.991;\r", 0, 2}, {"!20.0000;\r", 0, 2},
               {"!20.02;\r", 15, 4}, {"!nonsense;\r", 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readBack);
    line.sent.clear();
    readReply = c.readBack;
    EXPECT_EQ(WriteParamFloatChecked(session, 4, 0x24, 20.0f), c.result);
    EXPECT_EQ(line.sent.size(), c.frames);
  }
}

// With three attempts, a read-back that never matches repeats write then read three times, six
// frames in all, each write sending the same text.
TEST_F(ParamAccessTest, CheckedWriteRoundsAlternateWriteAndRead) {
  session.link.NOfReadings = 3;
  readReply = "!20.5;\r";
  EXPECT_EQ(WriteParamFloatChecked(session, 4, 0x24, 20.0f), 15);
  const std::vector<std::string> expected = {
      ":1;27;1;24;20.0000;", ":1;28;1;24;", ":1;27;1;24;20.0000;", ":1;28;1;24;",
      ":1;27;1;24;20.0000;", ":1;28;1;24;"};
  EXPECT_EQ(line.SentCommands(), expected);
}

// 300 goes out clamped to ff and the instrument answers 255, but the comparison is with 300, so
// all three rounds fail with 15. Asking for 255 matches in the first round.
TEST_F(ParamAccessTest, CheckedIntWriteComparesWithTheCallersValue) {
  readReply = "!ff;\r";   // the instrument holds what was sent: 255
  session.link.NOfReadings = 3;
  EXPECT_EQ(WriteParamIntChecked(session, 4, 0, 300), 15);
  EXPECT_EQ(line.sent.size(), 6u);
  line.sent.clear();
  EXPECT_EQ(WriteParamIntChecked(session, 4, 0, 255), 0);
  EXPECT_EQ(line.sent.size(), 2u);
}

// An error reply to the write ends the checked write with code 12 once its two attempts are spent,
// before any read.
TEST_F(ParamAccessTest, FailedWriteEndsTheCheckedWriteWithItsCode) {
  line.responder = [](const std::string&) { return ScriptedLine::Reply{{0, "$ERR14;\r"}}; };
  EXPECT_EQ(WriteParamIntChecked(session, 4, 0, 3), 12);
  EXPECT_EQ(line.SentCommands(), (std::vector<std::string>{":1;19;1;0;3;", ":1;19;1;0;3;"}))
      << "the write's own retries, and no read";
}

// The instrument keeps the float it parses from the "%4.4f" text; whatever the value, that
// is within the 0.01 the read-back check allows.
// Before dev.dat is read the session asks instrument 1, module 0, once, and gives up after
// the shortest limit: reads of 20 * 32 + 20 ms until more than 1000 ms have passed.
TEST(ParamAccessBeforeAnySettings, AsksInstrumentOneOnceAndGivesUpAfterTheShortestLimit) {
  test::ManualClock clock;
  test::ScriptedConsole console;
  Session session(console, clock);
  test::ScriptedLine line(clock);
  session.line = &line;
  std::int32_t value = 0;
  // With no reply, each read uses 660 ms of the manual clock. After the first, 660 is not past
  // 1000; after the second, 1320 is, so the call gives up with code 2.
  EXPECT_EQ(ReadParamInt(session, 3, 0x16e, value), 2);
  EXPECT_EQ(line.SentCommands(), std::vector<std::string>{":1;18;0;16e;"});
  EXPECT_EQ(clock.MonotonicMs(), 2 * 660);
}

TEST(ParamAccessWithInstrument, FloatFormattingAndReadBackToleranceAgree) {
  test::ManualClock clock;
  test::ScriptedConsole console;
  Session session(console, clock);
  sim::Instrument instrument;
  sim::SimulatedLine line(instrument, clock);
  session.line = &line;
  session.link.NOfReadings = 2;
  session.state.AdcModule = 1;
  // The values span zero, amounts below the fourth decimal, negatives, and magnitudes where a
  // float cannot hold every integer, such as 16777217.
  for (float value : {0.0f, 0.00005f, -0.00005f, 0.004999f, 26.32f, 7491.0f, 12.345678f,
                      -99.99995f, 123456.789f, 16777217.0f, 3.4e12f}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(WriteParamFloatChecked(session, 4, 0x24, value), 0);
    // The stored float must lie within half the last printed digit, 0.00005, plus 1e-7 of the
    // value for float rounding. For 7491 that bound is about 0.0008.
    EXPECT_LE(std::fabs(instrument.Float(4, 1, 0x24) - static_cast<double>(value)), 0.00005 +
              std::fabs(value) * 1e-7);
  }
  // After all the writes, every frame the instrument received must be well formed.
  test::ExpectOnlyWellFormedFrames(instrument);
}

}  // namespace
}  // namespace adccal
