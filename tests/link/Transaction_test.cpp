// The transaction over a scripted line: frames on the wire, replies judged, retries,
// time-outs on a clock the line moves, and the exchange log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "base/Platform.h"
#include "link/Transaction.h"
#include "support/ManualClock.h"
#include "support/ScriptedConsole.h"
#include "support/ScriptedLine.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using test::ScriptedLine;

const std::string Preamble = "\xFF\xFF\xFF\xFF";

class TransactionTest : public ::testing::Test {
protected:
  TransactionTest() {
    session.line = &line;
    session.link.NOfReadings = 2;
    session.link.TimeOutMs = 1000;
    session.ByteTimeoutMs = 3;   // 38400 Bd: a read waits at most 99 ms
  }
  // Every request gets this reply.
  void AlwaysReply(const std::string& reply) {
    line.responder = [reply](const std::string&) { return ScriptedLine::Reply{{0, reply}}; };
  }

  test::ManualClock clock;
  test::ScriptedConsole console;
  Session session{console, clock};
  ScriptedLine line{clock};
};

TEST_F(TransactionTest, SendsPreambleCommandAndCarriageReturn) {
  AlwaysReply("!ok;\r");
  EXPECT_EQ(RunTransaction(session, ":1;17;1;16e;2;", ReplyKind::Write), 0);
  ASSERT_EQ(line.sent.size(), 1u);
  EXPECT_EQ(line.sent[0], Preamble + ":1;17;1;16e;2;\r");
}

struct WriteCase {
  std::string reply;
  LinkResult result;
};

class WriteReplyTest : public TransactionTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteReplyTest, JudgesTheReplyAndRetriesEveryFailure) {
  session.link.NOfReadings = 3;
  AlwaysReply(GetParam().reply);
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), GetParam().result);
  EXPECT_EQ(line.sent.size(), GetParam().result == 0 ? 1u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WriteReplyTest,
    ::testing::Values(WriteCase{"!ok;\r", 0}, WriteCase{"!OK;\r", 0}, WriteCase{"!Ok;\r", 3},
                      WriteCase{"!done;\r", 3}, WriteCase{"\r", 0}, WriteCase{"hello\r", 0},
                      WriteCase{"$ERR11;\r", 10}, WriteCase{"$ERR12;\r", 9},
                      WriteCase{"$ERR13;\r", 9}, WriteCase{"$ERR14;\r", 12},
                      WriteCase{"$ERR15;\r", 13}, WriteCase{"$ERR1;\r", 5},
                      WriteCase{"$ERR2;\r", 4}, WriteCase{"$ERR3;\r", 3},
                      WriteCase{"$ERR10;\r", 5}, WriteCase{"$ERR9;\r", 7},
                      WriteCase{"$BUSY;\r", 7}, WriteCase{"$ERR4;\r", 7},
                      // A zero byte ends the text, as it did in the zero-filled buffer.
                      WriteCase{std::string("$\0ERR2;\r", 8), 7},
                      WriteCase{std::string("\0!zz;\r", 6), 0}));

struct ReadCase {
  std::string reply;
  LinkResult result;
  std::int32_t integer;
};

TEST_F(TransactionTest, IntegerReadReplies) {
  const ReadCase cases[] = {
      {"!1a;\r", 0, 26},
      {"!0;\r", 0, 0},
      {"!ffffffff;\r", 0, -1},
      {"!12c;\r", 0, 300},
      {":1;18;!7;\r", 0, 7},        // the address and command of a reply are not looked at
      {"!1ag;\r", 0, 26},           // reading stops at the first non-hex character
      {"$ERR1;\r", 3, 0},           // an error reply to a read: its token is not looked at
      {"!;\r", 3, 0},
      {"!zz;\r", 3, 0},
      {"1a;\r", 3, 0},
      {"!1a\r", 3, 0},
      {";!1a\r", 3, 0},             // the ';' must follow the '!'
      {std::string(64, ' ') + "!5;\r", 0, 5},
      {std::string(65, ' ') + "!5;\r", 1, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.reply);
    line.sent.clear();
    AlwaysReply(c.reply);
    TransactionValue value;
    value.integer = -12345;
    EXPECT_EQ(RunTransaction(session, ":1;18;0;16e;", ReplyKind::ReadInt, &value), c.result);
    EXPECT_EQ(value.integer, c.result == 0 ? c.integer : -12345);
    EXPECT_EQ(line.sent.size(), c.result == 0 ? 1u : 2u);
  }
}

TEST_F(TransactionTest, FloatReadReplies) {
  const struct {
    const char* reply;
    LinkResult result;
    float real;
  } cases[] = {{"!12.5;\r", 0, 12.5f},   {"!-0.2500;\r", 0, -0.25f}, {"!7491.0000000;\r", 0, 7491.0f},
               {"!1e3;\r", 0, 1000.0f},  {"! 3.5;\r", 0, 3.5f},      {"!abc;\r", 3, 0},
               {"$ERR2;\r", 3, 0},       {"!12.5\r", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    AlwaysReply(c.reply);
    TransactionValue value;
    EXPECT_EQ(RunTransaction(session, ":1;26;0;1b6;", ReplyKind::ReadFloat, &value), c.result);
    if (c.result == 0) {
      EXPECT_FLOAT_EQ(value.real, c.real);
    }
  }
}

// "%f" rounds the text once, straight to a float. Through a double the text below lands
// on the halfway point between two floats first and then rounds away from its value.
TEST(ParseFloatReply, RoundsTheTextOnceToAFloat) {
  const struct {
    const char* reply;
    float real;
  } cases[] = {
      {"!1.0000001788139343261718749;\r", 1.00000012f},   // 1 + 2^-23
      {"!1.0000001788139343261718751;\r", 1.00000024f},   // 1 + 2^-22
      {"!3.4028235e38;\r", std::numeric_limits<float>::max()},
      // Beyond the float's range "%f" gives an infinity, as C's strtof does.
      {"!1e39;\r", std::numeric_limits<float>::infinity()},
      {"!-1e39;\r", -std::numeric_limits<float>::infinity()},
      {"!1e-50;\r", 0.0f},
  };
  for (const auto& c : cases) {
    float value = -1;
    EXPECT_EQ(ParseFloatReply(c.reply, value), 0) << c.reply;
    EXPECT_EQ(value, c.real) << c.reply;
  }
}

TEST_F(TransactionTest, ReplyInPiecesIsCollected) {
  line.QueueReply({{0, "!1"}, {2, "a"}, {2, ";"}, {2, "\r"}});
  TransactionValue value;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt, &value), 0);
  EXPECT_EQ(value.integer, 26);
}

TEST_F(TransactionTest, ReplyOf256BytesIsAcceptedAnd257IsTooLong) {
  // Everything is there at once, so the port hands it out 32 bytes a read: 256 bytes end
  // with the eighth read, 257 put the CR into a ninth read of one byte.
  const std::string reply256 = "!ok;" + std::string(251, 'x') + "\r";
  ASSERT_EQ(reply256.size(), 256u);
  AlwaysReply(reply256);
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 0);

  AlwaysReply("!ok;" + std::string(252, 'x') + "\r");
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 1);

  // 240 bytes, a pause, then 20 more with the CR: the read with the CR takes the count to 260.
  line.responder = nullptr;
  session.link.NOfReadings = 1;
  line.QueueReply({{0, std::string(240, 'x')}, {10, "!ok;" + std::string(15, 'y') + "\r"}});
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 1);
}

// A runaway that already brought its CR leaves nothing to read away: the next attempt
// goes out at once instead of after the reply limit.
TEST_F(TransactionTest, RunawayEndedByItsCarriageReturnCostsNoWait) {
  session.link.NOfReadings = 1;
  AlwaysReply("!ok;" + std::string(252, 'x') + "\r");   // 257 bytes
  std::int64_t start = clock.MonotonicMs();
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 1);
  EXPECT_LE(clock.MonotonicMs() - start, 10) << "one quiet wait of 3 ms";

  session.link.NOfReadings = 2;
  line.responder = nullptr;
  line.sent.clear();
  line.QueueReply("!" + std::string(268, 'x') + "\r");   // 270 bytes
  line.QueueReply("!ok;\r");
  start = clock.MonotonicMs();
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 0);
  EXPECT_EQ(line.sent.size(), 2u);
  EXPECT_LE(clock.MonotonicMs() - start, 10) << "two quiet waits of 3 ms";
}

TEST_F(TransactionTest, EndlessLineStopsAfter288BytesWhateverComes) {
  line.Inject(std::string(5000, '7'));
  ExchangeAttempt attempt;
  PrepareAttempt(attempt, ":1;18;0;0;");
  EXPECT_EQ(ReceiveReply(session, attempt), 1);
  EXPECT_EQ(attempt.rxLength, 288u);
  EXPECT_EQ(attempt.Reply(), std::string(288, '7'));
}

TEST_F(TransactionTest, SilentLineTimesOutAfterTheLimitOnEveryAttempt) {
  const struct {
    int timeOutMs;
    std::int64_t endsAtMs;   // the first look at the clock after a 99 ms read past the limit
  } cases[] = {{0, 1089}, {-50, 1089}, {999, 1089}, {1000, 1089}, {2000, 2079},
               {1088, 1089}, {1089, 1188}};   // equal to the limit: one more read
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeOutMs);
    session.link.TimeOutMs = c.timeOutMs;
    session.link.NOfReadings = 2;
    line.sent.clear();
    const std::int64_t start = clock.MonotonicMs();
    EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt), 2);
    EXPECT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(clock.MonotonicMs() - start, 2 * c.endsAtMs);
  }
}

TEST_F(TransactionTest, ReplyArrivingWhenElapsedEqualsTheLimitIsStillRead) {
  session.link.TimeOutMs = 1089;   // eleven 99 ms reads reach the limit exactly
  line.QueueReply({{1150, "!ok;\r"}});
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 0);
  EXPECT_EQ(line.sent.size(), 1u);
}

TEST_F(TransactionTest, LateReplyIsReadByTheNextAttempt) {
  line.QueueReply({{1500, "!5;\r"}});   // after the first attempt gave up at 1089 ms
  line.QueueSilence();
  TransactionValue value;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt, &value), 0);
  EXPECT_EQ(value.integer, 5);
  EXPECT_EQ(line.sent.size(), 2u);
}

TEST_F(TransactionTest, StrayBytesFromAnEarlierTransactionAreNotTakenForTheNextReply) {
  line.QueueReply({{0, "!1;\r"}, {50, "!2;\r"}});   // a stray second reply
  line.QueueReply("!3;\r");
  TransactionValue value;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt, &value), 0);
  EXPECT_EQ(value.integer, 1);
  clock.Advance(100);   // the operator's pause before the next command
  EXPECT_EQ(RunTransaction(session, ":1;18;0;1;", ReplyKind::ReadInt, &value), 0);
  EXPECT_EQ(value.integer, 3);
}

TEST_F(TransactionTest, ReplyToAnAbandonedTransactionIsNotStoredByTheNextOne) {
  line.QueueSilence();
  line.QueueReply({{2500, "!7;\r"}});   // answers the second attempt, after it gave up
  line.QueueReply("!8;\r");
  TransactionValue value;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt, &value), 2);
  clock.Advance(2000);
  EXPECT_EQ(RunTransaction(session, ":1;18;0;1;", ReplyKind::ReadInt, &value), 0);
  EXPECT_EQ(value.integer, 8);
}

TEST_F(TransactionTest, ClosedPortWaitsTheLimitAndGives2) {
  line.SetOpen(false);
  session.link.NOfReadings = 3;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt), 2);
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(clock.MonotonicMs(), 3 * 1089);
}

TEST_F(TransactionTest, NoLineAtAllGives2) {
  session.line = nullptr;
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 2);
}

class ExchangeLogTest : public TransactionTest {
protected:
  ExchangeLogTest()
      : folder(fs::temp_directory_path() / ("adccal-log-" + std::to_string(std::random_device{}()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::create_directories(folder);
    session.link.UseLogFile = 1;
    session.link.LogFileName = (folder / "COM.txt").string();
  }
  ~ExchangeLogTest() override { fs::remove_all(folder); }
  std::string LogText() const {
    std::ifstream in(PathFromUtf8(session.link.LogFileName), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path folder;
};

TEST_F(ExchangeLogTest, OneAttemptAppendsFourLinesWithLocalTimes) {
  test::ManualClock late({9, 59, 59, 900});
  Session s(console, late);
  ScriptedLine l(late);
  s.line = &l;
  s.ByteTimeoutMs = 3;
  s.link = session.link;
  l.QueueReply({{250, "!1a;\r"}});
  EXPECT_EQ(RunTransaction(s, ":1;18;0;16e;", ReplyKind::ReadInt), 0);
  EXPECT_EQ(LogText(), std::string(40, '_') + "\r\n" +
                           "Send cmd at 09:59:59 :" + Preamble + ":1;18;0;16e;\r\r\n" +
                           "Answ at 10:00:00 :!1a;\r\r\n" + "Wait for answ 253 ms\r\n");
}

TEST_F(ExchangeLogTest, EveryAttemptIsLoggedAndTheFileOnlyGrows) {
  { std::ofstream(session.link.LogFileName, std::ios::binary) << "earlier\r\n"; }
  session.link.NOfReadings = 3;
  AlwaysReply("$ERR2;\r");
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 4);
  const std::string text = LogText();
  EXPECT_EQ(text.rfind("earlier\r\n", 0), 0u);
  std::size_t lines = 0, answers = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  for (std::size_t at = 0; (at = text.find("Answ at", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(lines, 1u + 3 * 4);
  EXPECT_EQ(answers, 3u);
}

TEST_F(ExchangeLogTest, GoesToTheFileNamedInUtf8EvenInACyrillicFolder) {
  const fs::path logs = folder / PathFromUtf8("Журналы");
  fs::create_directory(logs);
  session.link.LogFileName = PathToUtf8(logs) + "/COM.txt";
  session.link.NOfReadings = 1;
  AlwaysReply("!ok;\r");
  EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 0);
  EXPECT_NE(LogText().find("Answ at"), std::string::npos);
}

TEST_F(ExchangeLogTest, TimedOutAttemptLogsAnEmptyAnswer) {
  session.link.NOfReadings = 1;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt), 2);
  const std::string text = LogText();
  EXPECT_NE(text.find("Answ at 10:00:01 :\r\nWait for answ 1089 ms\r\n"), std::string::npos) << text;
}

TEST_F(ExchangeLogTest, OnlyUseLogFileOneWrites) {
  for (int use : {0, 2, -1}) {
    session.link.UseLogFile = use;
    AlwaysReply("!ok;\r");
    EXPECT_EQ(RunTransaction(session, ":1;17;0;0;1;", ReplyKind::Write), 0);
    EXPECT_FALSE(fs::exists(session.link.LogFileName)) << use;
  }
}

TEST_F(ExchangeLogTest, LogThatCannotBeOpenedChangesNothing) {
  session.link.LogFileName = folder.string();   // a folder, not a file
  AlwaysReply("!7;\r");
  TransactionValue value;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt, &value), 0);
  EXPECT_EQ(value.integer, 7);
}

}  // namespace
}  // namespace adccal
