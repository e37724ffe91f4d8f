// adccal-sim as the demo runs it: it serves the instrument on a pty behind the link it was
// given, and SIGTERM or SIGINT ends it cleanly with the link removed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "link/PosixSerialLine.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;

// The program's exit status, or -1 when it is still running after five seconds.
int WaitForExit(pid_t child) {
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

// Starts adccal-sim with its output on a pipe and `args` after "--link LINK --speed 0";
// returns once it has printed its device (returned in `device`).
pid_t StartSim(const std::string& link, std::vector<const char*> args, std::string& device) {
  int output[2];
  if (::pipe(output) != 0) return -1;
  std::vector<const char*> argv = {"adccal-sim", "--link", link.c_str(), "--speed", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::execv(ADCCAL_SIM_PROGRAM, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(output[1]);
  device.clear();   // the first line: the pty's path, printed once it serves
  for (char c; ::read(output[0], &c, 1) == 1 && c != '\n';) device += c;
  ::close(output[0]);
  return child;
}

TEST(SimProgram, ServesOnItsLinkAndStopsCleanlyOnTermAndInt) {
  for (int stopSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stopSignal);
    const std::string link = ::testing::TempDir() + "adccal-sim-" + std::to_string(::getpid());
    std::string device;
    const pid_t child = StartSim(link, {}, device);
    ASSERT_GE(child, 0);
    ASSERT_FALSE(device.empty()) << ADCCAL_SIM_PROGRAM " printed no device";
    EXPECT_EQ(fs::read_symlink(link).string(), device);

    PosixSerialLine line;
    ASSERT_TRUE(line.Open(link, 38400));
    const std::string frame = "\xFF\xFF\xFF\xFF:1;18;0;16e;\r";
    line.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 100);
    std::uint8_t reply[32];
    const std::size_t got = line.Read(reply, sizeof reply, {.timeoutMs = 2000, .quietMs = 50, .end = '\r'});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), got), "!11;\r");
    line.Close();

    ASSERT_EQ(::kill(child, stopSignal), 0);
    const int status = WaitForExit(child);
    ASSERT_NE(status, -1) << "still running five seconds after the signal";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::error_code ignored;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link, ignored))) << "the link stays behind";
  }
}

// One reference wired to a list of channels, each with its own hidden KU: U1 = U / KU.
TEST(SimProgram, WiresOneReferenceToManyChannelsWithTheirOwnConstants) {
  const std::string link = ::testing::TempDir() + "adccal-sim-group-" + std::to_string(::getpid());
  std::string device;
  const pid_t child = StartSim(link, {"--tau", "0", "--wire", "1-3,5:u:100", "--truth", "2:ku:98", "--truth", "5:ku:97"},
                               device);
  ASSERT_GE(child, 0);
  ASSERT_FALSE(device.empty());

  PosixSerialLine line;
  ASSERT_TRUE(line.Open(link, 38400));
  auto u1 = [&](int channel) {   // channels 1..6: module 0, U1 at 0x10E + 4 k
    const std::string frame = "\xFF\xFF\xFF\xFF:1;26;0;" + (std::stringstream() << std::hex << 0x10E + 4 * (channel - 1)).str() + ";\r";
    line.Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 100);
    std::uint8_t reply[32];
    const std::size_t got = line.Read(reply, sizeof reply, {.timeoutMs = 2000, .quietMs = 50, .end = '\r'});
    const std::string text(reinterpret_cast<char*>(reply), got);
    return text.size() > 2 ? std::atof(text.c_str() + 1) : -1.0;
  };
  EXPECT_NEAR(u1(2), 100 / 98.0, 1e-4);
  EXPECT_NEAR(u1(5), 100 / 97.0, 1e-4);
  EXPECT_NEAR(u1(1), u1(3), 1e-6) << "the same reference and constant";
  EXPECT_NEAR(u1(4), 0.0, 1e-3) << "not wired";
  line.Close();
  ::kill(child, SIGTERM);
  EXPECT_NE(WaitForExit(child), -1);
}

}  // namespace
}  // namespace adccal
