// The real backend on a pseudo-terminal, against the simulated instrument served by a
// thread. Needs /dev/ptmx: without it these tests fail, they never pass quietly.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "link/LinkPort.h"
#include "link/ParamAccess.h"
#include "link/PosixSerialLine.h"
#include "sim/PtyServer.h"
#include "support/ProtocolCheck.h"
#include "support/RunCommand.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

// The open as a user without root's rights: tests run this program again under setpriv or
// runuser with ADCCAL_OPEN_PROBE naming the device. It opens the port as the window does
// (with ADCCAL_PROBE_REOPEN set: opens, closes and opens again), prints "probe <uid>" and the
// last box text, and exits before any test runs.
[[maybe_unused]] const bool openProbeRan = [] {
  // Runs during static initialisation, before any test is registered to run; without
  // ADCCAL_OPEN_PROBE it returns false and the program goes on as a normal test run.
  const char* device = std::getenv("ADCCAL_OPEN_PROBE");
  if (device == nullptr) return false;
  test::ScriptedConsole console;
  Session session{console};
  PosixSerialLine line;
  session.line = &line;
  // PortNumber counts from one, so PortNumber 1 selects PortDevices[0]; the fixture below pairs 2
  // with PortDevices[1] the same way.
  session.link.PortNumber = 1;
  session.link.PortDevices[0] = device;
  OpenLinkPort(session);
  if (std::getenv("ADCCAL_PROBE_REOPEN") != nullptr) {
    CloseLinkPort(session);
    OpenLinkPort(session);
  }
  // The effective uid comes first so the parent can tell whether root's rights were really
  // dropped; "opened" stands for an open that showed no box.
  std::printf("probe %u\n%s", static_cast<unsigned>(::geteuid()),
              console.dialogs.empty() ? "opened" : console.dialogs.back().text.c_str());
  std::fflush(stdout);
  // _Exit ends the process at once, skipping static destructors and the test main, so the output
  // holds only the probe's two parts.
  std::_Exit(0);
}();

using Steady = std::chrono::steady_clock;

// Whole milliseconds elapsed since start, truncated toward zero by duration_cast.
long long MsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

// Each test gets a running pty server and a port already opened through OpenLinkPort, the same
// path the program uses, with two attempts of 1000 ms each at 38400 baud.
class PtyLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    // ASSERT in SetUp ends the test before its body; the server must exist first because its
    // DevicePath is what the port opens.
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
    // A port that did not open is reported with its device path rather than letting every exchange
    // fail later.
    ASSERT_TRUE(line.IsOpen()) << server.DevicePath();
  }
  // Runs after every test, so each test also proves the program sent only frames the strict
  // instrument accepts.
  void TearDown() override { test::ExpectOnlyWellFormedFrames(instrument); }

  // Members are built in declaration order: the instrument exists before the server that takes it,
  // and the console before the session that takes it.
  sim::Instrument instrument;
  sim::PtyServer server{instrument, {38400, 1}};
  test::ScriptedConsole console;
  Session session{console};
  PosixSerialLine line;
};

// No box means the open succeeded on a pty that has no modem lines; 3 ms is the quiet gap the open
// set for 38400 baud.
TEST_F(PtyLinkTest, OpensThePtyAndIgnoresTheMissingModemLines) {
  EXPECT_TRUE(console.dialogs.empty());
  EXPECT_EQ(session.ByteTimeoutMs, 3);
}

TEST_F(PtyLinkTest, ReadsAValue) {
  instrument.SetInt(3, 1, 0x16f, 18);
  std::int32_t type = 0;
  // Space 3 is read with command 18 in the module from session.state.AdcModule, 1 here, giving
  // ":1;18;1;16f;" with the address in lower-case hex.
  EXPECT_EQ(ReadParamInt(session, 3, 0x16f, type), 0);
  EXPECT_EQ(type, 18);
  float rref = 0;
  // 534 + 4 = 538 = 0x21a, read as a float with command 26; 7491 is the instrument's factory value
  // there.
  EXPECT_EQ(ReadParamFloat(session, 3, 534 + 4, rref), 0);
  EXPECT_FLOAT_EQ(rref, 7491.0f);
  EXPECT_EQ(instrument.Commands(), (std::vector<std::string>{":1;18;1;16f;", ":1;26;1;21a;"}));
}

TEST_F(PtyLinkTest, CheckedWritesOfBothKinds) {
  // A checked write is the write (19 for integers, 27 for floats in space 4) followed by a
  // read-back (20, 28) that must match.
  EXPECT_EQ(WriteParamIntChecked(session, 4, 0x201, 2), 0);
  EXPECT_EQ(instrument.Int(4, 1, 0x201), 2);
  EXPECT_EQ(WriteParamFloatChecked(session, 4, 0x424, 250.125f), 0);
  EXPECT_FLOAT_EQ(instrument.Float(4, 1, 0x424), 250.125f);
  // The float goes out with four decimals, so 250.125 becomes "250.1250".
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
  // One request means the pieced reply was collected within a single attempt, not pieced together
  // by a retry.
  EXPECT_EQ(instrument.RequestCount(), 1);
}

TEST_F(PtyLinkTest, SilentLineGives2AfterEveryAttemptsLimit) {
  instrument.AddFault({sim::FaultKind::NoReply});
  const auto start = Steady::now();
  float value = 0;
  // Result 2 is what a silent line gives once all NOfReadings attempts have timed out.
  EXPECT_EQ(ReadParamFloat(session, 3, 0x10e, value), 2);
  const long long ms = MsSince(start);
  // Two attempts of TimeOutMs 1000 each cannot end before 2000 ms; the upper bound is 2 × 1099 +
  // 400 = 2598 ms.
  EXPECT_GE(ms, 2 * 1000);
  EXPECT_LT(ms, 2 * (1000 + 99) + 400);   // at most one more read per attempt, and slack
  // Exactly NOfReadings requests: each attempt sends the frame once.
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
  // Nothing was sent, so no bytes come and the read lasts its whole 297 ms time-out, allowing up
  // to 150 ms of scheduling slack.
  EXPECT_EQ(line.Read(buffer, 32, {.timeoutMs = 297, .quietMs = 9}), 0u);
  EXPECT_GE(MsSince(start), 297);
  EXPECT_LT(MsSince(start), 297 + 150);

  // Four 0xFF bytes, then the frame, ended by CR; command 20 reads the integer at space 4, module
  // 0, address 0.
  const std::string frame = "\xFF\xFF\xFF\xFF:1;20;0;0;\r";
  line.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 100);
  start = Steady::now();
  const std::size_t got = line.Read(buffer, 32, {.timeoutMs = 297, .quietMs = 9});
  // 0x11 is 17, the instrument's default integer in that cell.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "!11;\r");
  EXPECT_LT(MsSince(start), 150) << "returns once the line is quiet, not at the time-out";
  // Without the fixture the frame check has to be called here.
  test::ExpectOnlyWellFormedFrames(instrument);
}

TEST(PtyLine, MissingDeviceAndSecondOpenAreRefused) {
  PosixSerialLine line;
  // A path that does not exist fails to open and leaves the line closed.
  EXPECT_FALSE(line.Open("/dev/adccal-no-such-port", 9600));
  EXPECT_FALSE(line.IsOpen());
  sim::Instrument instrument;
  sim::PtyServer server(instrument);
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  ASSERT_TRUE(line.Open(server.DevicePath(), 9600));
  PosixSerialLine other;
  // While the first line holds the device, a second line cannot open it; once the first closes,
  // the second one can.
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
  // TermiosCalls takes the get call, then the set call; this one keeps the real tcgetattr and
  // fails tcsetattr with EIO.
  const TermiosCalls refusingSet{::tcgetattr, [](int, int, const termios*) {
                                   errno = EIO;
                                   return -1;
                                 }};
  // The opposite case: reading the settings fails, setting them would work.
  const TermiosCalls refusingGet{[](int, termios*) {
                                   errno = EIO;
                                   return -1;
                                 },
                                 ::tcsetattr};
  // Either refusal must give Refused, a closed line and exactly one box.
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
    EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::Refused);
    ASSERT_EQ(console.dialogs.size(), 1u);
    EXPECT_EQ(console.dialogs[0].text, "Невозможно открыть последовательный порт\n" + server.DevicePath() +
                                           ": устройство не принимает настройки линии");
  }
  PosixSerialLine line;
  // After both refused opens the device opens again, so neither left it held.
  EXPECT_TRUE(line.Open(server.DevicePath(), 38400)) << "a refused open keeps no lock";
}

// Runs the command and gives what it printed; empty when it could not be run.
std::string Output(const std::string& command) { return test::RunCommand(command).output; }

// Each call opens through a fresh console and session; the line belongs to the caller so
// LastOpenFailure can be checked afterwards.
std::string BoxText(PosixSerialLine& line, const std::string& device) {
  test::ScriptedConsole console;
  Session session{console};
  session.line = &line;
  session.link.PortNumber = 1;
  session.link.PortDevices[0] = device;
  OpenLinkPort(session);
  // Only the first box is returned; "opened" stands for no box at all.
  return console.dialogs.empty() ? "opened" : console.dialogs[0].text;
}

// The first line shared by every open-failure box.
constexpr const char* Failed = "Невозможно открыть последовательный порт\n";

TEST(OpenFailure, MissingDeviceSaysSo) {
  PosixSerialLine line;
  EXPECT_EQ(BoxText(line, "/dev/adccal-no-such-port"),
            std::string(Failed) + "/dev/adccal-no-such-port: нет такого устройства (адаптер не подключён?)");
  EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::NoDevice);
  // A by-id name whose adapter is gone is a link to nothing.
  const std::string link = ::testing::TempDir() + "adccal-usb-gone";
  // symlink fails if the path already exists, so a link left by an earlier run is removed first.
  std::remove(link.c_str());
  ASSERT_EQ(::symlink("/dev/adccal-no-such-port", link.c_str()), 0);
  // A dangling link counts as NoDevice, just like a missing path.
  EXPECT_FALSE(line.Open(link, 9600));
  EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::NoDevice);
  std::remove(link.c_str());
}

TEST(OpenFailure, WhatIsNoTerminalSaysSo) {
  PosixSerialLine line;
  // /dev/null and the directory "/" both exist but are not terminals, so both give NotSerial.
  EXPECT_EQ(BoxText(line, "/dev/null"), std::string(Failed) + "/dev/null: это не последовательный порт");
  EXPECT_FALSE(line.Open("/", 9600));
  EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::NotSerial);
}

TEST(OpenFailure, SuccessClearsTheReason) {
  sim::Instrument instrument;
  sim::PtyServer server(instrument);
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  PosixSerialLine line;
  EXPECT_FALSE(line.Open("/dev/adccal-no-such-port", 9600));
  ASSERT_TRUE(line.Open(server.DevicePath(), 9600));
  // A successful open resets the reason left by the failed one before it.
  EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::None);
}

// Another program holds the port: the box names it, from /proc.
TEST(OpenFailure, BusyPortNamesTheProgramHoldingIt) {
  sim::Instrument instrument;
  sim::PtyServer server(instrument);
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  // The pipe lets the parent wait until the child really holds the port before trying its own
  // open.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::prctl(PR_SET_NAME, "adccal-holder");
    PosixSerialLine held;
    const char answer = held.Open(server.DevicePath(), 9600) ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    ::pause();
    std::_Exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, '1') << "the other program opens the port";

  PosixSerialLine line;
  const std::string text = BoxText(line, server.DevicePath());
  EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::Busy);
  EXPECT_EQ(text, std::string(Failed) + server.DevicePath() +
                      ": порт занят другой программой (adccal-holder, PID " +
                      std::to_string(holder) + ")");
  // DeviceHolders gives "name, PID n" for each other process holding the device.
  EXPECT_EQ(DeviceHolders(server.DevicePath()), "adccal-holder, PID " + std::to_string(holder));

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Once the holder is killed and reaped, only this test process may still have the device open,
  // and that must leave the result empty.
  EXPECT_EQ(DeviceHolders(server.DevicePath()), "") << "this program itself is never named";
}

// Runs the open probe as nobody; what it showed, or nothing when no way to drop root's
// rights worked (then `tried` says why).
std::optional<std::string> ProbeAsNobody(const std::string& device, const std::string& environment,
                                         std::string& tried) {
  // readlink writes no terminating zero; the zeroed buffer and size - 1 keep one.
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return std::nullopt;
  // The shell line is the environment assignments, then the dropper, then the quoted program path,
  // with stderr merged into stdout.
  const std::string run = environment + "ADCCAL_OPEN_PROBE='" + device + "' ";
  const std::string program = std::string("'") + self + "' 2>&1";
  const std::string droppers[] = {
      "setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all ",
      "runuser -u nobody -- ",
  };
  // setpriv is tried first, then runuser; output that lacks the "probe " line is treated as a
  // dropper that did not work, and its text is kept in tried.
  for (const std::string& dropper : droppers) {
    const std::string output = Output(run + dropper + program);
    const auto newline = output.find('\n');
    if (output.rfind("probe ", 0) != 0 || newline == std::string::npos) {
      tried += "\n" + dropper + ": " + output;
      continue;
    }
    // "probe 0" means the probe still ran with uid 0, so the open would succeed for the wrong
    // reason.
    if (output.substr(0, newline) == "probe 0") {
      ADD_FAILURE() << "the probe kept root's rights under " << dropper;
      return std::nullopt;
    }
    // Everything after the uid line: the box text, or "opened".
    return output.substr(newline + 1);
  }
  return std::nullopt;
}

constexpr const char* NoNobody =
    "running as root, and neither setpriv nor runuser could run this program as nobody:";

// A user without rights to the device: the box names the fix. Root opens anything, so as
// root the probe runs as nobody under setpriv (or runuser); a normal user takes the
// rights off its own pty instead.
TEST(OpenFailure, NoPermissionNamesTheDialoutFix) {
  sim::Instrument instrument;
  sim::PtyServer server(instrument);
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  const std::string device = server.DevicePath();
  const std::string expected = std::string(Failed) + device +
                               ": нет прав доступа.\nНужно членство в группе dialout (sudo usermod "
                               "-aG dialout $USER), затем войти в систему заново.";
  if (::geteuid() != 0) {
    // Mode 0 takes every right off the pty, including the owner's, so a non-root open is refused.
    ASSERT_EQ(::chmod(device.c_str(), 0), 0);
    PosixSerialLine line;
    EXPECT_EQ(BoxText(line, device), expected);
    EXPECT_EQ(line.LastOpenFailure().problem, OpenProblem::NoPermission);
    return;
  }
  // Mode 0600 leaves rights to the owner alone, so the probe running as nobody is refused.
  ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
  std::string tried;
  const std::optional<std::string> shown = ProbeAsNobody(device, "", tried);
  // Skipped, not failed, when neither dropper worked; the message carries what each one printed.
  if (!shown) GTEST_SKIP() << NoNobody << tried;
  EXPECT_EQ(*shown, expected);
}

// Exclusive use is for the time the port is open: a port closed by the program (a new speed,
// a device that went and came back) opens again for a user without root's rights, which
// the device's lingering exclusive mark would refuse as busy.
TEST(PtyLine, AClosedPortOpensAgainWithoutRootsRights) {
  sim::Instrument instrument;
  sim::PtyServer server(instrument);
  ASSERT_TRUE(server.Create()) << server.ErrorText();
  const std::string device = server.DevicePath();
  if (::geteuid() != 0) {
    PosixSerialLine line;
    ASSERT_TRUE(line.Open(device, 9600));
    line.Close();
    // On failure the stream prints the box a second open produces, showing why the reopen was
    // refused.
    EXPECT_TRUE(line.Open(device, 9600)) << BoxText(line, device);
    return;
  }
  // 0666 lets nobody open the device, so only a mark left by the first open could refuse the
  // second.
  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  std::string tried;
  const std::optional<std::string> shown = ProbeAsNobody(device, "ADCCAL_PROBE_REOPEN=1 ", tried);
  if (!shown) GTEST_SKIP() << NoNobody << tried;
  EXPECT_EQ(*shown, "opened");
}

TEST(PtyLine, DeviceThatIsNoTerminalDoesNotOpen) {
  PosixSerialLine line;
  EXPECT_FALSE(line.Open("/dev/null", 9600));
  EXPECT_FALSE(line.IsOpen());
  const std::string file = ::testing::TempDir() + "adccal-not-a-port";
  // Opening with "w" creates an empty regular file, which is not a terminal.
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  EXPECT_FALSE(line.Open(file, 9600));
  std::remove(file.c_str());
}

TEST(PtyLine, VanishedPortEndsReadsWithNothing) {
  sim::Instrument instrument;
  // The port goes away after the instrument hears this request.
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
  // Both reads return nothing, yet each still lasts its time-out; 300 ms is below the 400 ms of
  // both reads, to leave slack.
  EXPECT_EQ(line.Read(buffer, 32, {.timeoutMs = 200, .quietMs = 3}), 0u);
  EXPECT_EQ(line.Read(buffer, 32, {.timeoutMs = 200, .quietMs = 3}), 0u);
  EXPECT_GE(MsSince(start), 300) << "a dead port still waits out its reads";
  test::ExpectOnlyWellFormedFrames(instrument);
}

}  // namespace
}  // namespace adccal
