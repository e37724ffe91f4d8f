// The Windows serial line against the simulated instrument. The instrument is served on a
// pty by the machine that runs Wine, and the Wine prefix names that pty as a COM port
// (ADCCAL_SIM_PORT); tests/support/on_sim_program.sh sets this up and runs the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "channel/ChannelSettings.h"
#include "link/LinkPort.h"
#include "link/LinkResult.h"
#include "link/Transaction.h"
#include "link/SystemSerialLine.h"
#include "link/Win32SerialLine.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

using Steady = std::chrono::steady_clock;

double MsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

TEST(Win32SerialLine, APortThatIsNotThereDoesNotOpenAndReadsWaitTheirTimeOut) {
  Win32SerialLine line;
  EXPECT_FALSE(line.Open("COM200", 38400));
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::NoDevice);
  std::uint8_t buffer[8];
  const auto start = Steady::now();
  EXPECT_EQ(line.Read(buffer, sizeof buffer, {.timeoutMs = 200, .quietMs = 10}), 0u);
  EXPECT_GE(MsSince(start), 200 * 0.9);
}

// A file opens, but it has no line settings: the box says it is no serial port.
TEST(Win32SerialLine, AFileIsNoSerialPort) {
  char folder[MAX_PATH] = {};
  char file[MAX_PATH] = {};
  ASSERT_GT(::GetTempPathA(MAX_PATH, folder), 0u);
  ASSERT_NE(::GetTempFileNameA(folder, "adc", 0, file), 0u);
  Win32SerialLine line;
  EXPECT_FALSE(line.Open(file, 38400));
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::NotSerial);
  ::DeleteFileA(file);
}

class OnSimulatorPort : public ::testing::Test {
protected:
  void SetUp() override {
    const char* port = std::getenv("ADCCAL_SIM_PORT");
    ASSERT_NE(port, nullptr) << "ADCCAL_SIM_PORT names no port with the simulator behind it";
    portName = port;
    ASSERT_TRUE(line.Open(portName, 38400)) << portName << " does not open";
    session.line = &line;
    session.link.BaudRate = 38400;
    session.link.NetAdrr = 1;
    session.link.NOfReadings = 2;
    session.link.TimeOutMs = 1000;
    session.state.StartupBusy = 0;
    ASSERT_TRUE(LineDefinitionForSpeed(38400, nullptr, &session.ByteTimeoutMs));
  }

  std::string portName;
  Win32SerialLine line;
  test::ScriptedConsole console;
  Session session{console};
};

// Wine lets any number of openers share a COM port; Windows refuses all but the first.
bool RunsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(OnSimulatorPort, AnotherOpenOfTheSamePortIsRefused) {
  if (RunsUnderWine()) GTEST_SKIP() << "Wine does not keep a COM port to one opener";
  Win32SerialLine second;
  EXPECT_FALSE(second.Open(portName, 38400));
  line.Close();
  EXPECT_TRUE(second.Open(portName, 38400)) << "free again once closed";
}

// What the port watch asks once a second: a port nobody made is not there; the port in use
// is, by its short name and by its device name. Wine's device map does not list the COM
// links of its prefix, so that half runs on Windows only.
TEST_F(OnSimulatorPort, ThePortIsPresentAndAnUnknownOneIsNot) {
  EXPECT_FALSE(SerialDevicePresent("COM200"));
  EXPECT_FALSE(SerialDevicePresent(""));
  if (RunsUnderWine()) GTEST_SKIP() << "Wine's device map does not list its COM links";
  EXPECT_TRUE(SerialDevicePresent(portName));
  EXPECT_TRUE(SerialDevicePresent("\\\\.\\" + portName));
}

// Channel 8 (index 7) is module 1: every setting goes out with its four stored copies
// read back, and a read then brings each back from its working address.
TEST_F(OnSimulatorPort, ChannelEightSettingsAreWrittenAndReadBack) {
  ChannelRecord written;
  written.dat = 9;
  written.diap_max = 1300;
  written.diap_min = -50;
  written.wire = 3;
  written.flag = 1;
  written.lin = 4.5f;
  written.shift = 0.25f;
  session.channels[7] = written;
  ASSERT_EQ(WriteChannelSettings(session, 7), LinkOk);

  session.channels[7] = ChannelRecord{};
  ASSERT_EQ(ReadChannelSettings(session, 7), LinkOk);
  const ChannelRecord& read = session.channels[7];
  EXPECT_EQ(read.dat, written.dat);
  EXPECT_EQ(read.diap_max, written.diap_max);
  EXPECT_EQ(read.diap_min, written.diap_min);
  EXPECT_EQ(read.wire, written.wire);
  EXPECT_EQ(read.flag, written.flag);
  EXPECT_EQ(read.lin, written.lin);
  EXPECT_EQ(read.shift, written.shift);
  EXPECT_TRUE(console.dialogs.empty());
}

// The read ends with the piece that brings the CR: it waits neither for the line to fall
// quiet (200 ms here) nor for its buffer to fill.
TEST_F(OnSimulatorPort, AReplyEndsTheReadAtItsCarriageReturn) {
  const std::string frame = "\xFF\xFF\xFF\xFF:1;18;0;16e;\r";
  line.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 100);
  std::uint8_t reply[64];
  const auto start = Steady::now();
  const std::size_t got = line.Read(reply, sizeof reply, {.timeoutMs = 2000, .quietMs = 200, .end = '\r'});
  const double tookMs = MsSince(start);
  const std::string text(reinterpret_cast<const char*>(reply), got);
  EXPECT_EQ(text.front(), '!') << text;
  EXPECT_EQ(text.back(), '\r') << text;
  EXPECT_LT(tookMs, 200) << text;
}

// No instrument answers address 7. A silent line waits its whole time-out; a transaction
// tries NOfReadings times, each attempt reading in pieces of 33 byte times (99 ms at
// 38400) until the 1000 ms limit is passed: 1089 ms.
TEST_F(OnSimulatorPort, AReplyThatNeverComesLastsItsTimeOut) {
  const std::string frame = "\xFF\xFF\xFF\xFF:7;18;0;16e;\r";
  line.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 100);
  std::uint8_t reply[64];
  for (int timeoutMs : {300, 1000}) {
    const auto start = Steady::now();
    EXPECT_EQ(line.Read(reply, sizeof reply, {.timeoutMs = timeoutMs, .quietMs = 3, .end = '\r'}), 0u);
    EXPECT_NEAR(MsSince(start), timeoutMs, timeoutMs * 0.1) << "read time-out " << timeoutMs;
  }

  session.link.NetAdrr = 7;
  const auto start = Steady::now();
  EXPECT_EQ(RunTransaction(session, ":7;18;0;16e;", ReplyKind::ReadInt), NoReply);
  EXPECT_NEAR(MsSince(start), 2 * 1089, 2 * 1089 * 0.1);
}

}  // namespace
}  // namespace adccal
