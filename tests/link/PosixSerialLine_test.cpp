// The real backend on a pseudo-terminal, against the simulated instrument served by a
// thread. Needs /dev/ptmx: without it these tests fail, they never pass quietly.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <termios.h>

#include "link/LinkPort.h"
#include "link/ParamAccess.h"
#include "link/PosixSerialLine.h"
#include "sim/PtyServer.h"
#include "support/ProtocolCheck.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

using Steady = std::chrono::steady_clock;

long long MsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

class PtyLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Create()) << server.ErrorText();
    server.Start();
    session.line = &line;
    session.link.PortNumber = 2;
    session.link.PortDevices[1] = server.DevicePath();
    session.link.BaudRate = 38400;
    session.link.NOfReadings = 2;
    session.link.TimeOutMs = 1000;
    session.state.AdcModule = 1;
    OpenLinkPort(session);
    ASSERT_TRUE(line.IsOpen()) << server.DevicePath();
  }
  void TearDown() override { test::ExpectOnlyWellFormedFrames(instrument); }

  sim::Instrument instrument;
  sim::PtyServer server{instrument, {38400, 1}};
  test::ScriptedConsole console;
  Session session{console};
  PosixSerialLine line;
};

TEST_F(PtyLinkTest, OpensThePtyAndIgnoresTheMissingModemLines) {
  EXPECT_TRUE(console.dialogs.empty());
  EXPECT_EQ(session.ByteTimeoutMs, 3);
}

TEST_F(PtyLinkTest, ReadsAValue) {
  instrument.SetInt(3, 1, 0x16f, 18);
  std::int32_t type = 0;
  EXPECT_EQ(ReadParamInt(session, 3, 0x16f, type), 0);
  EXPECT_EQ(type, 18);
  float rref = 0;
  EXPECT_EQ(ReadParamFloat(session, 3, 534 + 4, rref), 0);
  EXPECT_FLOAT_EQ(rref, 7491.0f);
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{":1;18;1;16f;", ":1;26;1;21a;"}));
}

TEST_F(PtyLinkTest, CheckedWritesOfBothKinds) {
  EXPECT_EQ(WriteParamIntChecked(session, 4, 0x201, 2), 0);
  EXPECT_EQ(instrument.Int(4, 1, 0x201), 2);
  EXPECT_EQ(WriteParamFloatChecked(session, 4, 0x424, 250.125f), 0);
  EXPECT_FLOAT_EQ(instrument.Float(4, 1, 0x424), 250.125f);
  EXPECT_EQ(instrument.Commands(),
            (std::vector<std::string>{":1;19;1;201;2;", ":1;20;1;201;", ":1;27;1;424;250.1250;",
                                      ":1;28;1;424;"}));
}

TEST_F(PtyLinkTest, ReplyInPiecesAcrossReadsIsCollected) {
  // 2 ms gaps: under 3 ms quiet.
  instrument.AddFault({.kind = sim::FaultKind::Pieces, .count = 1, .delayMs = 2, .pieceBytes = 3});
  instrument.SetInt(3, 1, 0x16e, 0xab);
  std::int32_t value = 0;
  EXPECT_EQ(ReadParamInt(session, 3, 0x16e, value), 0);
  EXPECT_EQ(value, 0xab);
  EXPECT_EQ(instrument.RequestCount(), 1);
}

TEST_F(PtyLinkTest, SilentLineGives2AfterEveryAttemptsLimit) {
  instrument.AddFault({sim::FaultKind::NoReply});
  const auto start = Steady::now();
  float value = 0;
  EXPECT_EQ(ReadParamFloat(session, 3, 0x10e, value), 2);
  const long long ms = MsSince(start);
  EXPECT_GE(ms, 2 * 1000);
  EXPECT_LT(ms, 2 * (1000 + 99) + 400);   // at most one more read per attempt, and slack
  EXPECT_EQ(instrument.RequestCount(), 2);
}

TEST(PtyLine, SilentReadWaitsItsWholeTimeOutAndBytesEndItEarly) {
  sim::Instrument instrument;
  sim::PtyServer server(instrument, {0, 0});
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  server.Start();
  PosixSerialLine line;
  ASSERT_TRUE(line.Open(server.DevicePath(), 9600));
  std::uint8_t buffer[32];
  auto start = Steady::now();
  EXPECT_EQ(line.Read(buffer, 32, 297, 9), 0u);
  EXPECT_GE(MsSince(start), 297);
  EXPECT_LT(MsSince(start), 297 + 150);

  const std::string frame = "\xFF\xFF\xFF\xFF:1;20;0;0;\r";
  line.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 100);
  start = Steady::now();
  const std::size_t got = line.Read(buffer, 32, 297, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "!11;\r");
  EXPECT_LT(MsSince(start), 150) << "returns once the line is quiet, not at the time-out";
  test::ExpectOnlyWellFormedFrames(instrument);
}

TEST(PtyLine, MissingDeviceAndSecondOpenAreRefused) {
  PosixSerialLine line;
  EXPECT_FALSE(line.Open("/dev/adccal-no-such-port", 9600));
  EXPECT_FALSE(line.IsOpen());
  sim::Instrument instrument;
  sim::PtyServer server(instrument);
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  ASSERT_TRUE(line.Open(server.DevicePath(), 9600));
  PosixSerialLine other;
  EXPECT_FALSE(other.Open(server.DevicePath(), 9600)) << "the port is not shared";
  line.Close();
  EXPECT_TRUE(other.Open(server.DevicePath(), 9600));
}

// A line left in the settings it had (canonical, CR turned into LF, XON/XOFF) would garble
// every exchange: a device that will not take ours does not open, and the operator is told.
TEST(PtyLine, DeviceThatRefusesTheLineSettingsDoesNotOpen) {
  sim::Instrument instrument;
  sim::PtyServer server(instrument);
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  const TermiosCalls refusingSet{::tcgetattr, [](int, int, const termios*) {
                                   errno = EIO;
                                   return -1;
                                 }};
  const TermiosCalls refusingGet{[](int, termios*) {
                                   errno = EIO;
                                   return -1;
                                 },
                                 ::tcsetattr};
  for (const TermiosCalls& calls : {refusingSet, refusingGet}) {
    PosixSerialLine line(calls);
    test::ScriptedConsole console;
    Session session{console};
    session.line = &line;
    session.link.PortNumber = 1;
    session.link.PortDevices[0] = server.DevicePath();
    session.link.BaudRate = 38400;
    OpenLinkPort(session);
    EXPECT_FALSE(line.IsOpen());
    ASSERT_EQ(console.dialogs.size(), 1u);
    EXPECT_EQ(console.dialogs[0].text, "Невозможно открыть последовательный порт");
  }
  PosixSerialLine line;
  EXPECT_TRUE(line.Open(server.DevicePath(), 38400)) << "a refused open keeps no lock";
}

TEST(PtyLine, DeviceThatIsNoTerminalDoesNotOpen) {
  PosixSerialLine line;
  EXPECT_FALSE(line.Open("/dev/null", 9600));
  EXPECT_FALSE(line.IsOpen());
  const std::string file = ::testing::TempDir() + "adccal-not-a-port";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  EXPECT_FALSE(line.Open(file, 9600));
  std::remove(file.c_str());
}

TEST(PtyLine, VanishedPortEndsReadsWithNothing) {
  sim::Instrument instrument;
  instrument.AddFault({sim::FaultKind::PortVanishes});
  sim::PtyServer server(instrument, {0, 0});
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  server.Start();
  PosixSerialLine line;
  ASSERT_TRUE(line.Open(server.DevicePath(), 38400));
  const std::string frame = "\xFF\xFF\xFF\xFF:1;18;0;0;\r";
  line.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 100);
  std::uint8_t buffer[32];
  const auto start = Steady::now();
  EXPECT_EQ(line.Read(buffer, 32, 200, 3), 0u);
  EXPECT_EQ(line.Read(buffer, 32, 200, 3), 0u);
  EXPECT_GE(MsSince(start), 300) << "a dead port still waits out its reads";
  test::ExpectOnlyWellFormedFrames(instrument);
}

}  // namespace
}  // namespace adccal
