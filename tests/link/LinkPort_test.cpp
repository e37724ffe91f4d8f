// Opening, closing and reopening the port from the link settings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "link/LinkPort.h"
#include "link/ParamAccess.h"
#include "link/Transaction.h"
#include "sim/SimulatedLine.h"
#include "support/ManualClock.h"
#include "support/ScriptedConsole.h"
#include "support/ScriptedLine.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

// Fixture with a scripted line that starts closed and four devices behind COM1..COM4. The clock
// and console are declared before the session because its initializer takes them. The line comes
// after the session, so its address is handed over only in the constructor body.
class LinkPortTest : public ::testing::Test {
protected:
  LinkPortTest() {
    session.line = &line;
    line.SetOpen(false);
    session.link.PortDevices = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/pts/7"};
  }
  test::ManualClock clock;
  test::ScriptedConsole console;
  Session session{console, clock};
  test::ScriptedLine line{clock};
};

// Each listed speed has a line definition and a per-byte time-out, for example 9600 gives 9 ms.
// Opening at that speed copies the time-out into session.ByteTimeoutMs and opens the line at that
// baud.
TEST_F(LinkPortTest, LineDefinitionsAndByteTimeOutsBySpeed) {
  const struct {
    int baud;
    const char* text;
    int byteMs;
  } cases[] = {{4800, "baud=4800 parity=N data=8 stop=1", 12},
               {9600, "baud=9600 parity=N data=8 stop=1", 9},
               {19200, "baud=19200 parity=N data=8 stop=1", 5},
               {38400, "baud=38400 parity=N data=8 stop=1", 3}};
  for (const auto& c : cases) {
    const char* text = nullptr;
    int byteMs = 0;
    ASSERT_TRUE(LineDefinitionForSpeed(c.baud, &text, &byteMs));
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(byteMs, c.byteMs);
    session.link.BaudRate = c.baud;
    OpenLinkPort(session);
    EXPECT_EQ(session.ByteTimeoutMs, c.byteMs);
    EXPECT_EQ(line.openedBaud, c.baud);
  }
  // 57600 has no entry, so the lookup returns false.
  EXPECT_FALSE(LineDefinitionForSpeed(57600, nullptr, nullptr));
}

// A speed without an entry still opens the line but leaves ByteTimeoutMs alone. It is 20 before
// any listed speed, 5 after the reopen at 19200, and still 5 after the next reopen at 57600.
TEST_F(LinkPortTest, OtherSpeedKeepsTheLastByteTimeOut) {
  session.link.BaudRate = 57600;
  OpenLinkPort(session);
  EXPECT_EQ(session.ByteTimeoutMs, 20);
  EXPECT_TRUE(line.IsOpen());
  session.link.BaudRate = 19200;
  ReopenLinkPort(session);
  session.link.BaudRate = 57600;
  ReopenLinkPort(session);
  EXPECT_EQ(session.ByteTimeoutMs, 5);
}

// PortNumber n opens PortDevices[n - 1]. Each successful reopen records one refresh event and no
// dialog, so four ports give four events.
TEST_F(LinkPortTest, PortNumberPicksTheMappedDevice) {
  for (int port = 1; port <= 4; ++port) {
    session.link.PortNumber = port;
    ReopenLinkPort(session);
    EXPECT_EQ(line.openedDevice, session.link.PortDevices[static_cast<std::size_t>(port - 1)]);
    EXPECT_TRUE(line.IsOpen());
  }
  EXPECT_TRUE(console.dialogs.empty());
  EXPECT_EQ(console.EventsStartingWith("refresh").size(), 4u);
}

// A failed open shows one error box naming the device, here port 3's /dev/ttyS2. A transaction on
// this never-opened port then fails with code 2.
TEST_F(LinkPortTest, FailedOpenIsReportedOnceAndTransactionsGive2) {
  line.openSucceeds = false;
  session.link.PortNumber = 3;
  OpenLinkPort(session);
  ASSERT_EQ(console.dialogs.size(), 1u);
  EXPECT_EQ(console.dialogs[0].caption, "Ошибка");
  EXPECT_EQ(console.dialogs[0].text, "Невозможно открыть последовательный порт\n/dev/ttyS2");
  EXPECT_EQ(console.dialogs[0].buttons, Buttons::Ok);
  EXPECT_EQ(console.dialogs[0].icon, Icon::Error);
  session.link.NOfReadings = 2;
  EXPECT_EQ(RunTransaction(session, ":1;18;0;0;", ReplyKind::ReadInt), 2);
}

// The box's second line names the device and the reason, so the engineer at a Linux bench
// knows what to do without a terminal.
TEST_F(LinkPortTest, FailedOpenNamesTheDeviceAndTheReason) {
  line.openSucceeds = false;
  session.link.PortNumber = 2;
  const struct {
    OpenFailure failure;
    const char* second;
  } cases[] = {
      {{OpenProblem::NoDevice, ""}, "/dev/ttyUSB0: нет такого устройства (адаптер не подключён?)"},
      {{OpenProblem::NoPermission, ""},
       "/dev/ttyUSB0: нет прав доступа.\nНужно членство в группе dialout (sudo usermod -aG dialout "
       "$USER), затем войти в систему заново."},
      {{OpenProblem::Busy, "minicom, PID 4242"},
       "/dev/ttyUSB0: порт занят другой программой (minicom, PID 4242)"},
      {{OpenProblem::Busy, ""}, "/dev/ttyUSB0: порт занят другой программой"},
      {{OpenProblem::NotSerial, ""}, "/dev/ttyUSB0: это не последовательный порт"},
      {{OpenProblem::Refused, ""}, "/dev/ttyUSB0: устройство не принимает настройки линии"},
      {{OpenProblem::Other, "Input/output error"}, "/dev/ttyUSB0: Input/output error"},
      {{OpenProblem::None, ""}, "/dev/ttyUSB0"},
  };
  // Dialogs are cleared each round so that dialogs[0] is this case's box. A Busy detail goes in
  // parentheses, an Other detail replaces the reason, and None leaves the device alone on the
  // second line.
  for (const auto& c : cases) {
    console.dialogs.clear();
    line.failure = c.failure;
    OpenLinkPort(session);
    ASSERT_EQ(console.dialogs.size(), 1u);
    EXPECT_EQ(console.dialogs[0].text, std::string("Невозможно открыть последовательный порт\n") + c.second);
  }
}

// Port numbers outside 1..4 make reopen do nothing: no open attempt (opens stays 0) and no dialog.
TEST_F(LinkPortTest, PortNumberOutsideOneToFourOpensNothingAndSaysNothing) {
  for (int port : {0, 5, -1}) {
    session.link.PortNumber = port;
    ReopenLinkPort(session);
  }
  EXPECT_EQ(line.opens, 0);
  EXPECT_FALSE(line.IsOpen());
  EXPECT_TRUE(console.dialogs.empty());
}

// Reopen closes the old line before trying the new one, so a failed reopen leaves nothing open.
// Closing an already closed port again has no further effect.
TEST_F(LinkPortTest, ReopenClosesFirst) {
  OpenLinkPort(session);
  line.openSucceeds = false;
  ReopenLinkPort(session);
  EXPECT_FALSE(line.IsOpen()) << "the old port is closed even when the new one fails";
  CloseLinkPort(session);
  CloseLinkPort(session);
  EXPECT_FALSE(line.IsOpen());
}

// Hot-plug, with plain files standing in for device nodes: the watch only asks whether the
// node is there, and the scripted line opens whatever it is told.
class PortWatchTest : public LinkPortTest {
protected:
  // COM2 points at a plain file in the temp folder, created and opened here, so every test starts
  // with the device present and opens at 1. The folder member exists before this body runs.
  PortWatchTest() {
    session.link.PortNumber = 2;
    session.link.PortDevices[1] = (folder.Path() / "usb-FTDI-port0").string();
    Plug();
    OpenLinkPort(session);
  }
  // Plug creates the empty file and Unplug deletes it. Device reads COM2's entry afresh from the
  // settings.
  void Plug() { test::WriteFileBytes(Device(), ""); }
  void Unplug() { std::filesystem::remove(Device()); }
  std::string Device() const { return session.link.PortDevices[1]; }

  test::TempFolder folder;
  PortWatch watch;
};

// While the file exists, Check reports None every time and opens nothing new.
TEST_F(PortWatchTest, NothingHappensWhileTheDeviceStays) {
  ASSERT_TRUE(line.IsOpen());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(watch.Check(session), PortChange::None);
  EXPECT_EQ(line.opens, 1);
  EXPECT_TRUE(line.IsOpen());
}

// Lost closes the line and remembers the device as awaited, and a Check while it is still gone
// changes nothing. On Back the line reopens at the baud set meanwhile, 9600, and takes its 9 ms
// byte time-out.
TEST_F(PortWatchTest, GoneClosesAndBackReopensTheSameDevice) {
  Unplug();
  EXPECT_EQ(watch.Check(session), PortChange::Lost);
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(watch.Awaited(), Device());
  EXPECT_EQ(PortChangeText(session, PortChange::Lost),
            "COM2: устройство " + Device() + " отключено, порт закрыт");
  EXPECT_EQ(watch.Check(session), PortChange::None) << "still gone: nothing to do";
  EXPECT_EQ(line.opens, 1);

  Plug();
  session.link.BaudRate = 9600;
  EXPECT_EQ(watch.Check(session), PortChange::Back);
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(line.openedDevice, Device());
  EXPECT_EQ(line.openedBaud, 9600);
  EXPECT_EQ(session.ByteTimeoutMs, 9);
  EXPECT_EQ(PortChangeText(session, PortChange::Back),
            "COM2: устройство " + Device() + " подключено, порт открыт");
  EXPECT_EQ(watch.Check(session), PortChange::None);
  EXPECT_TRUE(console.dialogs.empty()) << "no box, ever";
}

// After the device returns, each failed reopen is counted but reported as None with no box. Opens
// is 1 from the fixture plus two failed tries, 3, and the next successful try reports Back.
TEST_F(PortWatchTest, AReopenThatFailsIsTriedAgainQuietly) {
  Unplug();
  ASSERT_EQ(watch.Check(session), PortChange::Lost);
  Plug();
  line.openSucceeds = false;   // udev has not given the node its group yet
  line.failure = {OpenProblem::NoPermission, ""};
  EXPECT_EQ(watch.Check(session), PortChange::None);
  EXPECT_EQ(watch.Check(session), PortChange::None);
  EXPECT_EQ(line.opens, 3);
  line.openSucceeds = true;
  EXPECT_EQ(watch.Check(session), PortChange::Back);
  EXPECT_TRUE(console.dialogs.empty());
}

// Opening another port after the loss drops the awaited device, even though COM1's open fails.
// Plugging COM2's device back then reopens nothing.
TEST_F(PortWatchTest, AnotherPortChosenMeanwhileIsNotAwaited) {
  Unplug();
  ASSERT_EQ(watch.Check(session), PortChange::Lost);
  session.link.PortNumber = 1;   // the operator moved to COM1, which does not open
  line.openSucceeds = false;
  line.failure = {OpenProblem::Busy, ""};
  OpenLinkPort(session);
  line.openSucceeds = true;
  Plug();
  EXPECT_EQ(watch.Check(session), PortChange::None);
  EXPECT_EQ(watch.Awaited(), "");
  EXPECT_FALSE(line.IsOpen());
}

// A NoDevice failure at open shows its box once and makes the watch wait for that device. Check
// gives None while it is missing and Back as soon as the file appears.
TEST_F(PortWatchTest, ADeviceMissingAtOpenIsOpenedWhenItAppears) {
  line.Close();
  Unplug();
  line.openSucceeds = false;
  line.failure = {OpenProblem::NoDevice, ""};
  OpenLinkPort(session);
  ASSERT_EQ(console.dialogs.size(), 1u);
  line.openSucceeds = true;
  EXPECT_EQ(watch.Check(session), PortChange::None);
  Plug();
  EXPECT_EQ(watch.Check(session), PortChange::Back);
  EXPECT_TRUE(line.IsOpen());
}

// Any other failure, here NotSerial, is not awaited. Check stays None and does not open the line,
// although an open would now succeed.
TEST_F(PortWatchTest, APortThatDidNotOpenForAnotherReasonIsLeftAlone) {
  line.Close();
  line.openSucceeds = false;
  line.failure = {OpenProblem::NotSerial, ""};
  OpenLinkPort(session);
  line.openSucceeds = true;
  EXPECT_EQ(watch.Check(session), PortChange::None);
  EXPECT_FALSE(line.IsOpen());
}

// With a port number outside the mapping there is nothing to watch, and the Lost text is empty.
// With no line at all, even a removed device yields None.
TEST_F(PortWatchTest, NoPortNoLineNoWatch) {
  session.link.PortNumber = 7;
  EXPECT_EQ(watch.Check(session), PortChange::None);
  EXPECT_EQ(PortChangeText(session, PortChange::Lost), "");
  session.link.PortNumber = 2;
  session.line = nullptr;
  Unplug();
  EXPECT_EQ(watch.Check(session), PortChange::None);
}

// A read or write once hot-plug has closed the port (the status bar says so) is told at once
// that the port is not open, with nothing sent and no reply time-out waited; once the device
// is back and the port open again, it works. A port that never opened keeps its own rule
// (code 2 after the time-out, above).
TEST(PortLostByHotPlug, AnExchangeSaysAtOnceThatThePortIsNotOpen) {
  test::ManualClock clock;
  test::ScriptedConsole console;
  Session session(console, clock);
  sim::Instrument instrument;
  // Gives the simulated instrument a float for the reads at 0x24 in space 3 to return.
  instrument.SetFloat(3, 1, 0x24, 26.32f);
  sim::SimulatedLine line(instrument, clock);
  session.line = &line;
  session.link.NOfReadings = 3;
  // A 3000 ms reply time-out, so any wait would show on the manual clock.
  session.link.TimeOutMs = 3000;
  session.state.AdcModule = 1;
  test::TempFolder folder;
  session.link.PortNumber = 2;
  session.link.PortDevices = {"/dev/ttyS0", (folder.Path() / "usb-FTDI-port0").string(), "/dev/ttyS2", "/dev/ttyS3"};
  const std::string device = session.link.PortDevices[1];
  test::WriteFileBytes(device, "");
  OpenLinkPort(session);
  ASSERT_TRUE(line.IsOpen());
  PortWatch watch;

  float value = 0;
  // The read works before the unplug, so the failures below come from the loss alone.
  ASSERT_EQ(ReadParamFloat(session, 3, 0x24, value), LinkOk);
  std::filesystem::remove(device);
  ASSERT_EQ(watch.Check(session), PortChange::Lost);
  // Clearing the instrument's command record lets each exchange below show that it sent nothing.
  instrument.ClearCommands();
  const std::int64_t before = clock.MonotonicMs();

  const struct {
    const char* what;
    std::function<LinkResult()> exchange;
  } exchanges[] = {
      {"read", [&] { return ReadParamFloat(session, 3, 0x24, value); }},
      {"write", [&] { return WriteParamFloatChecked(session, 4, 0x24, 1.5f); }},
      {"transaction", [&] { return RunTransaction(session, ":1;18;0;16e;", ReplyKind::ReadInt); }},
  };
  for (const auto& e : exchanges) {
    SCOPED_TRACE(e.what);
    // Each exchange fails with FileNotOpened at once, rather than with code 2 after the time-out
    // as a never-opened port does.
    EXPECT_EQ(e.exchange(), FileNotOpened);
    EXPECT_EQ(clock.MonotonicMs(), before) << "waited for a reply that cannot come";
    EXPECT_TRUE(instrument.Commands().empty());
  }
  EXPECT_EQ(LinkResultDialog(FileNotOpened).text, "Файл не открывается (ERR 14)");

  // Recreating the file brings Back on the next Check, after which the same read returns 26.32
  // again.
  test::WriteFileBytes(device, "");
  ASSERT_EQ(watch.Check(session), PortChange::Back);
  value = 0;
  EXPECT_EQ(ReadParamFloat(session, 3, 0x24, value), LinkOk);
  EXPECT_EQ(value, 26.32f);
}

}  // namespace
}  // namespace adccal
