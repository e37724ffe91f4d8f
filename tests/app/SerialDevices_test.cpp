// The stable names of the ports dialog: each device gets the by-id link that leads to it
// (through a chain of links too), the first by name of two, and none where no link does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/SerialDevices.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;

TEST(SerialDevices, EachDeviceGetsTheLinkThatLeadsToIt) {
#ifdef _WIN32
  GTEST_SKIP() << "the by-id links are Linux's; Wine makes no symbolic links";
#endif
  test::TempFolder folder;
  for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyACM0"}) std::ofstream(folder.Path() / node) << "";
  fs::create_directory(folder.Path() / "by-id");
  const fs::path byId = folder.Path() / "by-id";
  fs::create_symlink("../ttyUSB0", byId / "usb-FTDI_FT232R-if00-port0");
  fs::create_symlink("../ttyACM0", byId / "usb-b-second-if00");
  fs::create_symlink("../ttyACM0", byId / "usb-a-first-if00");   // two links: the first by name
  fs::create_symlink(folder.Path() / "ttyUSB1", folder.Path() / "adapter");
  fs::create_symlink("../adapter", byId / "usb-Prolific-port0");   // a link to a link
  fs::create_symlink("../gone", byId / "usb-unplugged");           // leads nowhere

  std::vector<SerialDevice> devices = {{.systemLocation = (folder.Path() / "ttyUSB0").string()},
                                       {.systemLocation = (folder.Path() / "ttyUSB1").string()},
                                       {.systemLocation = (folder.Path() / "ttyACM0").string()},
                                       {.systemLocation = "/dev/ttyS0"}};
  AddStableNames(devices, byId);
  EXPECT_EQ(devices[0].byIdPath, (byId / "usb-FTDI_FT232R-if00-port0").string());
  EXPECT_EQ(devices[1].byIdPath, (byId / "usb-Prolific-port0").string());
  EXPECT_EQ(devices[2].byIdPath, (byId / "usb-a-first-if00").string());
  EXPECT_EQ(devices[3].byIdPath, "");
  EXPECT_EQ(devices[0].PreferredName(), devices[0].byIdPath);
  EXPECT_EQ(devices[3].PreferredName(), "/dev/ttyS0");
}

TEST(SerialDevices, NoByIdFolderLeavesEveryDeviceWithoutOne) {
  std::vector<SerialDevice> devices = {{.systemLocation = "/dev/ttyS0"}};
  AddStableNames(devices, "/nonexistent/by-id");
  EXPECT_EQ(devices[0].byIdPath, "");
}

// Instance IDs as Windows gives them for common adapters, the port's own first.
TEST(SerialDevices, UsbIdentityFromTheInstanceIdsOfAPortAndItsParents) {
  struct Case {
    std::vector<std::string> chain;
    UsbIdentity expected;
  };
  const Case cases[] = {
      // FTDI's own driver: its bus names vendor and product with '+'; the serial number is the
      // USB device's (without the port letter FTDIBUS appends).
      {{R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", R"(USB\VID_0403&PID_6001\A50285BI)", R"(USB\ROOT_HUB30\4&1B2C3D&0&0)"},
       {0x0403, 0x6001, "A50285BI"}},
      // usbser on a board's own USB device.
      {{R"(USB\VID_2341&PID_0043\75735353038351D0C1C1)"}, {0x2341, 0x0043, "75735353038351D0C1C1"}},
      // A Prolific adapter with no serial number: Windows makes an ID up, with '&' in it.
      {{R"(USB\VID_067B&PID_2303\5&2A8B0C3&0&2)", R"(USB\ROOT_HUB30\4&1B2C3D&0&0)"}, {0x067b, 0x2303, ""}},
      // One function of a composite device: the serial number is the device's, above it.
      {{R"(USB\VID_1A86&PID_55D4&MI_00\6&3A1B5C2&0&0000)", R"(USB\VID_1A86&PID_55D4\5434012345)"},
       {0x1a86, 0x55d4, "5434012345"}},
      // Lower-case hex digits, as some drivers write them.
      {{R"(usb\vid_10c4&pid_ea60\0001)"}, {0x10c4, 0xea60, "0001"}},
      // A port on the board: no USB at all.
      {{R"(ACPI\PNP0501\1)", R"(ACPI\PNP0A03\0)"}, {}},
      // A mangled vendor (not four hex digits) is no vendor; nothing given, nothing found.
      {{R"(USB\VID_04G3&PID_6001\X1)"}, {-1, -1, "X1"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain.empty() ? std::string("(none)") : c.chain.front());
    const UsbIdentity found = UsbIdentityOf(c.chain);
    EXPECT_EQ(found.vendorId, c.expected.vendorId);
    EXPECT_EQ(found.productId, c.expected.productId);
    EXPECT_EQ(found.serialNumber, c.expected.serialNumber);
  }
}

TEST(SerialDevices, PortsAreCountedAsNumbers) {
  std::vector<std::string> names = {"COM10", "COM2", "COM1", "/dev/ttyUSB10", "/dev/ttyUSB2", "COM02", "CNCA0", "COM", "COM1A"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return PortNameBefore(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10", "CNCA0", "COM", "COM1", "COM1A", "COM02",
                                             "COM2", "COM10"}));
}

}  // namespace
}  // namespace adccal
