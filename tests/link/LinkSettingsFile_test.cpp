/*
 * Checks the link settings file dev.dat in a temporary folder, which the relative name "dev.dat"
 * resolves into, since LinkSettingsPath equals the folder's dev.dat. LoadLinkSettings reads the
 * file into session.link. It warns through the console about a large port number or time-out, and
 * writes the file back with missing keys filled in. SaveLinkSettings rewrites only the address,
 * speed and port, and SavePortDevices rewrites only the [PORTS] keys. When dev.dat cannot be
 * written, each of them throws FileError and the file keeps its bytes.
 */
#include "link/LinkSettingsFile.h"

#include <gtest/gtest.h>

#include "base/FileError.h"
#include "support/ScriptedConsole.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// The exact bytes of a freshly created dev.dat, CRLF line ends included. TimeOut is in seconds, so
// the 1 here loads as 1000 ms.
const char* const NewFile =
    "[COM_SETTINGS]\r\n"
    "Number=1\r\n"
    "Settings=4800,N,8,2\r\n"
    "[DEVICE]\r\n"
    "EnableNetAdrr=1\r\n"
    "NetAdrr=1\r\n"
    "[SETTINGS]\r\n"
    "NOfReadings=2\r\n"
    "TimeOut=1\r\n"
    "[LOG]\r\n"
    "UseLogFile=1\r\n"
    "LogFileName=COM.txt\r\n";

// The devices behind COM1..COM4 when dev.dat names none: the system's own port names.
#ifdef _WIN32
const char* const DefaultDevices[] = {"COM1", "COM2", "COM3", "COM4"};
#else
const char* const DefaultDevices[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
#endif

// The caption both load warnings carry, as the console records it.
const char* const Caption = "Проверьте параметры установления связи с прибором";

class LinkSettingsFileTest : public ::testing::Test {
protected:
  // dev.dat as a hand-edited file: the new file with one line replaced.
  void WriteDevDat(const std::string& from, const std::string& to) {
    std::string text = NewFile;
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    // Only the first match is replaced, so a pattern must be unique in NewFile, such as
    // "Number=1".
    text.replace(at, from.size(), to);
    WriteFileBytes("dev.dat", text);
  }

  test::TempFolder folder;
  test::ScriptedConsole console;
  Session session{console};
};

// With no dev.dat, the load writes NewFile byte for byte at LinkSettingsPath and loads its
// defaults, COM1 mapped to the system's first port, and shows no dialog.
TEST_F(LinkSettingsFileTest, AStartWithoutDevDatCreatesItWithTheDefaults) {
  LoadLinkSettings(session);
  EXPECT_EQ(ReadFileBytes(folder.Path() / "dev.dat"), NewFile);
  EXPECT_EQ(LinkSettingsPath(), folder.Path() / "dev.dat");
  const LinkSettings& link = session.link;
  EXPECT_EQ(link.PortNumber, 1);
  EXPECT_EQ(link.BaudRate, 4800);
  EXPECT_EQ(link.NetAdrr, 1);
  EXPECT_EQ(link.NOfReadings, 2);
  EXPECT_EQ(link.TimeOutMs, 1000);
  EXPECT_EQ(link.UseLogFile, 1);
  EXPECT_EQ(link.LogFileName, "COM.txt");
  EXPECT_EQ(link.PortDevices[0], DefaultDevices[0]);
  EXPECT_TRUE(console.dialogs.empty());
}

// NOfReadings=4 is used for this run, yet the write-back restores 2, so the next run reads 2
// again.
TEST_F(LinkSettingsFileTest, AHandSetNumberOfAttemptsLastsOneRun) {
  WriteDevDat("NOfReadings=2", "NOfReadings=4");
  LoadLinkSettings(session);
  EXPECT_EQ(session.link.NOfReadings, 4);
  EXPECT_EQ(ReadFileBytes("dev.dat"), NewFile);
}

// The speed is picked out of the Settings text. A speed such as 57600 or 9600 counts wherever it
// stands, and 38400 wins over 9600 in either order. Text without one (115200, empty, 96OO) gives
// 4800. The Settings line itself is written back as it was.
TEST_F(LinkSettingsFileTest, TheSpeedComesFromPiecesOfTheSettingsText) {
  const struct {
    const char* settings;
    std::int32_t baud;
  } cases[] = {
      {"57600,N,8,1", 57600}, {"9600", 9600},       {"19200,N,8,2", 19200}, {"38400,N,8,2", 38400},
      {"115200,N,8,1", 4800}, {"", 4800},           {"9600 then 38400", 38400},
      {"38400 then 9600", 38400}, {"96OO", 4800},
  };
  for (const auto& c : cases) {
    WriteDevDat("Settings=4800,N,8,2", std::string("Settings=") + c.settings);
    LoadLinkSettings(session);
    EXPECT_EQ(session.link.BaudRate, c.baud) << c.settings;
    EXPECT_NE(ReadFileBytes("dev.dat").find(std::string("Settings=") + c.settings + "\r\n"), std::string::npos);
  }
}

// Number 5 or -1 brings a warning and 4 does not. TimeOut 5 or -1 brings an information box, while
// 4 and 0 pass quietly. Each case has a fresh console and session, so only its own dialogs are
// compared.
TEST_F(LinkSettingsFileTest, WarnsAboutALargePortNumberOrTimeOut) {
  const struct {
    const char* from;
    const char* to;
    std::vector<std::string> dialogs;
  } cases[] = {
      {"Number=1", "Number=5",
       {std::string("ask ") + Caption + " | Слишком большой номер COM порта. | OK | Warning -> Ok"}},
      {"Number=1", "Number=-1",
       {std::string("ask ") + Caption + " | Слишком большой номер COM порта. | OK | Warning -> Ok"}},
      {"Number=1", "Number=4", {}},
      {"TimeOut=1", "TimeOut=5",
       {std::string("ask ") + Caption +
        " | Задан большой тайм аут. Работать будет можно, но неудобно. | OK | Information -> Ok"}},
      {"TimeOut=1", "TimeOut=-1",
       {std::string("ask ") + Caption +
        " | Задан большой тайм аут. Работать будет можно, но неудобно. | OK | Information -> Ok"}},
      {"TimeOut=1", "TimeOut=4", {}},
      {"TimeOut=1", "TimeOut=0", {}},
  };
  for (const auto& c : cases) {
    test::ScriptedConsole fresh;
    Session run{fresh};
    WriteDevDat(c.from, c.to);
    LoadLinkSettings(run);
    EXPECT_EQ(fresh.EventsStartingWith("ask"), c.dialogs) << c.to;
  }
}

// An LF-only file with both values out of range. The port warning comes first, then the time-out
// one, and both values are kept, 9 s becoming 9000 ms.
TEST_F(LinkSettingsFileTest, BothWarningsComeInOrder) {
  WriteFileBytes("dev.dat", "[COM_SETTINGS]\nNumber=7\n[SETTINGS]\nTimeOut=9\n");
  LoadLinkSettings(session);
  ASSERT_EQ(console.dialogs.size(), 2u);
  EXPECT_EQ(console.dialogs[0].text, "Слишком большой номер COM порта.");
  EXPECT_EQ(console.dialogs[1].text, "Задан большой тайм аут. Работать будет можно, но неудобно.");
  EXPECT_EQ(session.link.PortNumber, 7);
  EXPECT_EQ(session.link.TimeOutMs, 9000);
}

// Present keys are normalized in place: 0x10 becomes 16 and the padded log name is trimmed. The
// comment line is kept. The missing sections follow, [SETTINGS] before [COM_SETTINGS], with the
// file's own LF line ends.
TEST_F(LinkSettingsFileTest, MissingKeysAreReadAsDefaultsAndWrittenBack) {
  WriteFileBytes("dev.dat", "[DEVICE]\nNetAdrr=0x10\n; bench 3\n[LOG]\nUseLogFile=0\nLogFileName= bench.log \n");
  LoadLinkSettings(session);
  EXPECT_EQ(session.link.NetAdrr, 16);
  EXPECT_EQ(session.link.UseLogFile, 0);
  EXPECT_EQ(session.link.LogFileName, "bench.log");
  EXPECT_EQ(session.link.NOfReadings, 2);
  EXPECT_EQ(ReadFileBytes("dev.dat"),
            "[DEVICE]\nNetAdrr=16\n; bench 3\n[LOG]\nUseLogFile=0\nLogFileName=bench.log\n"
            "[SETTINGS]\nNOfReadings=2\nTimeOut=1\n"
            "[COM_SETTINGS]\nNumber=1\nSettings=4800,N,8,2\n");
}

// [PORTS] entries override the matching COM devices, with outer spaces trimmed and inner ones
// kept. The settings save leaves the section as it was. After deletion, the recreated file and a
// save contain no [PORTS].
TEST_F(LinkSettingsFileTest, PortDevicesComeFromAnOptionalSectionThatTheSettingsSaveNeverWrites) {
  std::string text = std::string(NewFile) + "[PORTS]\r\nCOM2=/dev/ttyUSB0\r\nCOM4= /tmp/bench pty \r\n";
  WriteFileBytes("dev.dat", text);
  LoadLinkSettings(session);
  EXPECT_EQ(session.link.PortDevices[0], DefaultDevices[0]);
  EXPECT_EQ(session.link.PortDevices[1], "/dev/ttyUSB0");
  EXPECT_EQ(session.link.PortDevices[2], DefaultDevices[2]);
  EXPECT_EQ(session.link.PortDevices[3], "/tmp/bench pty");
  SaveLinkSettings(session);
  EXPECT_EQ(ReadFileBytes("dev.dat"), text);

  ::unlink("dev.dat");
  LoadLinkSettings(session);
  SaveLinkSettings(session);
  EXPECT_EQ(ReadFileBytes("dev.dat").find("PORTS"), std::string::npos);
}

// The save changes Number, the speed inside Settings (its ",N,8,2" tail stays) and NetAdrr only.
// NOfReadings keeps the file's 3 and TimeOut its 1, despite 5 and 7000 ms in the session.
TEST_F(LinkSettingsFileTest, SaveWritesAddressSpeedAndPortOnly) {
  WriteDevDat("NOfReadings=2", "NOfReadings=3");
  session.link = LinkSettings{};
  session.link.NetAdrr = 12;
  session.link.BaudRate = 19200;
  session.link.PortNumber = 3;
  session.link.NOfReadings = 5;
  session.link.TimeOutMs = 7000;
  SaveLinkSettings(session);
  std::string expected = NewFile;
  expected.replace(expected.find("Number=1"), 8, "Number=3");
  expected.replace(expected.find("Settings=4800"), 13, "Settings=19200");
  // The leading newline keeps the search off EnableNetAdrr=1, which comes first in the file.
  expected.replace(expected.find("\nNetAdrr=1"), 10, "\nNetAdrr=12");
  expected.replace(expected.find("NOfReadings=2"), 13, "NOfReadings=3");
  EXPECT_EQ(ReadFileBytes("dev.dat"), expected);
}

// The speed reads as 57600, and the save writes back the file's own Settings text, parity and stop
// bits included.
TEST_F(LinkSettingsFileTest, ASpeedOutsideTheListKeepsTheFilesText) {
  WriteDevDat("Settings=4800,N,8,2", "Settings=57600,N,8,1");
  LoadLinkSettings(session);
  SaveLinkSettings(session);
  EXPECT_NE(ReadFileBytes("dev.dat").find("Settings=57600,N,8,1\r\n"), std::string::npos);
}

TEST_F(LinkSettingsFileTest, AReadOnlyDevDatIsAnErrorAndStaysAsItWas) {
  WriteDevDat("NOfReadings=2", "NOfReadings=4");
  const std::string original = ReadFileBytes("dev.dat");
  test::MakeReadOnly("dev.dat");
  const std::string message = "Unable to write to " + (folder.Path() / "dev.dat").string();
  try {
    LoadLinkSettings(session);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), message);
  }
  // The first write-back fails: only the number of attempts was read.
  EXPECT_EQ(session.link.NOfReadings, 4);
  // BaudRate is still the session's value from before the load, not the file's 4800, because the
  // speed was never read.
  EXPECT_EQ(session.link.BaudRate, 38400);
  try {
    SaveLinkSettings(session);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), message);
  }
  EXPECT_EQ(ReadFileBytes("dev.dat"), original);
  EXPECT_TRUE(console.dialogs.empty());
}

// Skipped where a read-only folder still accepts new files. Otherwise the load cannot create
// dev.dat and throws, leaving no file behind.
TEST_F(LinkSettingsFileTest, AReadOnlyFolderWithoutDevDatIsAnError) {
  if (!test::ReadOnlyFoldersRefuseNewFiles) GTEST_SKIP() << test::NoReadOnlyFolders;
  test::MakeReadOnly(folder.Path());
  EXPECT_THROW(LoadLinkSettings(session), FileError);
  EXPECT_FALSE(std::filesystem::exists("dev.dat"));
}

// The system's own devices behind COM1..COM4 (ttyS0..3 here, COM1..COM4 on Windows): a port
// set to its own is left out of [PORTS].
const std::array<std::string, PortCount> Defaults = LinkSettings{}.PortDevices;

// The ports dialog's write: [PORTS] only, every other byte of a file written by hand kept.
TEST_F(LinkSettingsFileTest, PortsWriteKeepsEveryOtherLineOfAHandWrittenFile) {
  // The input has a case-insensitive [Ports] header, a padded lowercase com2 key, a commented-out
  // COM1 and no final line end.
  const std::string handWritten =
      "; bench 3, set up by hand\r\n"
      "[COM_SETTINGS]\r\n"
      "Number = 2   \r\n"
      "  Settings=38400,N,8,2\r\n"
      "\r\n"
      "[Ports]\r\n"
      ";COM1=/dev/ttyUSB9 the old adapter\r\n"
      "  com2 =  /dev/ttyUSB0\r\n"
      "COM3=/dev/ttyACM0\r\n"
      "\r\n"
      "[LOG]\r\n"
      "UseLogFile=1\r\n"
      "LogFileName=COM.txt";   // no line end at the very end
  WriteFileBytes("dev.dat", handWritten);
  SavePortDevices({"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-Prolific-port0",
                   Defaults[2], Defaults[3]});
  // com2's line is rewritten in place as COM2=..., and COM3 is dropped because its new value is
  // the default. COM1 is added after the section's last key, and the commented line and every
  // other byte stay.
  EXPECT_EQ(ReadFileBytes("dev.dat"),
            "; bench 3, set up by hand\r\n"
            "[COM_SETTINGS]\r\n"
            "Number = 2   \r\n"
            "  Settings=38400,N,8,2\r\n"
            "\r\n"
            "[Ports]\r\n"
            ";COM1=/dev/ttyUSB9 the old adapter\r\n"
            "COM2=/dev/serial/by-id/usb-Prolific-port0\r\n"
            "COM1=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\r\n"
            "\r\n"
            "[LOG]\r\n"
            "UseLogFile=1\r\n"
            "LogFileName=COM.txt");
  // Loading the result gives the two new devices and the defaults for COM3 and COM4.
  LoadLinkSettings(session);
  EXPECT_EQ(session.link.PortDevices,
            (std::array<std::string, PortCount>{"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
                                                "/dev/serial/by-id/usb-Prolific-port0", Defaults[2],
                                                Defaults[3]}));
}

// Without [PORTS], the section is appended at the end with the file's LF ends, holding only the
// non-default COM4. Setting all four back to defaults removes the key but keeps the header.
TEST_F(LinkSettingsFileTest, PortsSectionIsAddedAtTheEndWhereMissing) {
  const std::string lf = "[COM_SETTINGS]\nNumber=1\n\n[LOG]\nUseLogFile=0\n";
  WriteFileBytes("dev.dat", lf);
  SavePortDevices({Defaults[0], Defaults[1], Defaults[2], "/dev/ttyUSB1"});
  EXPECT_EQ(ReadFileBytes("dev.dat"), lf + "[PORTS]\nCOM4=/dev/ttyUSB1\n");
  // All back to their defaults: the keys go, the section stays, nothing else moves.
  SavePortDevices(Defaults);
  EXPECT_EQ(ReadFileBytes("dev.dat"), lf + "[PORTS]\n");
}

// All four at their defaults and no [PORTS] in the file: the file is left exactly as it was.
TEST_F(LinkSettingsFileTest, AllDefaultsWriteNoPortsSection) {
  WriteFileBytes("dev.dat", NewFile);
  SavePortDevices(Defaults);
  EXPECT_EQ(ReadFileBytes("dev.dat"), NewFile);
}

// A read-only file refuses the ports write with FileError naming LinkSettingsPath, and keeps its
// bytes.
TEST_F(LinkSettingsFileTest, ReadOnlyDevDatRefusesThePortsAndStaysAsItWas) {
  const std::string original = std::string(NewFile) + "[PORTS]\r\nCOM1=/dev/ttyUSB0\r\n";
  WriteFileBytes("dev.dat", original);
  test::MakeReadOnly("dev.dat");
  try {
    SavePortDevices({"/dev/ttyACM0", "/dev/ttyUSB3", "/dev/ttyS2", "/dev/ttyS3"});
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + LinkSettingsPath().string());
  }
  EXPECT_EQ(ReadFileBytes("dev.dat"), original);
}

// Ports 1 to 4 map to the system's own names; 0 and 5 lie outside and give an empty string.
TEST_F(LinkSettingsFileTest, DefaultDevicesAreTheSystemsOwnFour) {
#ifdef _WIN32
  EXPECT_EQ(DefaultPortDevice(1), "COM1");
  EXPECT_EQ(DefaultPortDevice(4), "COM4");
#else
  EXPECT_EQ(DefaultPortDevice(1), "/dev/ttyS0");
  EXPECT_EQ(DefaultPortDevice(4), "/dev/ttyS3");
#endif
  EXPECT_EQ(DefaultPortDevice(0), "");
  EXPECT_EQ(DefaultPortDevice(5), "");
}

}  // namespace
}  // namespace adccal
