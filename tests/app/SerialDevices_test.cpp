// The stable names of the ports dialog: each device gets the by-id link that leads to it
// (through a chain of links too), the first by name of two, and none where no link does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/SerialDevices.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;

TEST(SerialDevices, EachDeviceGetsTheLinkThatLeadsToIt) {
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

}  // namespace
}  // namespace adccal
