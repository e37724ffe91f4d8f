#include "link/PosixSerialLine.h"
#include "link/SystemSerialLine.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "base/Clock.h"
#include "link/LineSpeeds.h"

namespace adccal {

namespace {

using Steady = std::chrono::steady_clock;

// The termios code of each entry of LineSpeeds, in its order.
constexpr speed_t SpeedCodes[] = {B4800, B9600, B19200, B38400};
static_assert(std::size(SpeedCodes) == LineSpeeds.size());

bool SpeedOf(int baud, speed_t& speed) {
  const int entry = LineSpeedIndex(baud);
  if (entry < 0) return false;
  speed = SpeedCodes[entry];
  return true;
}

// What an errno of open() means to the operator.
OpenProblem ProblemOfOpen(int error) {
  switch (error) {
    case ENOENT: case ENODEV: case ENXIO: case ENOTDIR: return OpenProblem::NoDevice;
    case EACCES: case EPERM: case EROFS: return OpenProblem::NoPermission;
    case EBUSY: return OpenProblem::Busy;
    case EISDIR: return OpenProblem::NotSerial;
    default: return OpenProblem::Other;
  }
}

bool IsDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

std::string ProgramName(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : name;
}

// Whether the process has the character device rdev open.
bool HoldsDevice(const std::string& pid, dev_t rdev) {
  const std::string folder = "/proc/" + pid + "/fd";
  DIR* fds = ::opendir(folder.c_str());
  if (fds == nullptr) return false;   // gone, or another user's
  bool holds = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (!IsDigits(entry->d_name)) continue;
    struct stat info {};
    // stat() follows the fd's link to the open file itself.
    if (::stat((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
        info.st_rdev == rdev) {
      holds = true;
      break;
    }
  }
  ::closedir(fds);
  return holds;
}

}  // namespace

std::string DeviceHolders(const std::string& device) {
  struct stat target {};
  if (::stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return {};
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  const std::string self = std::to_string(::getpid());
  std::string holders;
  while (const dirent* entry = ::readdir(proc)) {
    if (!IsDigits(entry->d_name) || entry->d_name == self) continue;
    if (!HoldsDevice(entry->d_name, target.st_rdev)) continue;
    if (!holders.empty()) holders += "; ";
    holders += ProgramName(entry->d_name) + ", PID " + entry->d_name;
  }
  ::closedir(proc);
  return holders;
}

PosixSerialLine::PosixSerialLine() : termios_{::tcgetattr, ::tcsetattr} {}

// 8N1, binary, no flow control, no special characters, zero bytes kept. A line left in its
// old settings would turn CR into LF or stop at XOFF bytes: better not open at all.
bool PosixSerialLine::ConfigureLine(int fd, int baud) const {
  termios tio{};
  if (termios_.get(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNBRK | INPCK);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  speed_t speed;
  if (SpeedOf(baud, speed)) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  return termios_.set(fd, TCSANOW, &tio) == 0;
}

PosixSerialLine::~PosixSerialLine() { Close(); }

bool PosixSerialLine::Fail(int fd, OpenProblem problem, std::string detail) {
  if (fd >= 0) ::close(fd);
  failure_ = {problem, std::move(detail)};
  return false;
}

bool PosixSerialLine::Open(const std::string& device, int baud) {
  Close();
  failure_ = {};
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const OpenProblem problem = ProblemOfOpen(error);
    if (problem == OpenProblem::Busy) return Fail(-1, problem, DeviceHolders(device));
    return Fail(-1, problem, problem == OpenProblem::Other ? std::strerror(error) : "");
  }
  // Not shared: a port another program holds is refused, as the operator expects.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(fd, OpenProblem::Busy, DeviceHolders(device));
  if (!::isatty(fd)) return Fail(fd, OpenProblem::NotSerial);
  ioctl(fd, TIOCEXCL);
  if (!ConfigureLine(fd, baud)) {
    ioctl(fd, TIOCNXCL);   // ours to take back; a busy device's mark is its holder's
    return Fail(fd, OpenProblem::Refused);
  }
  tcflush(fd, TCIOFLUSH);
  // A pseudo-terminal has no modem lines and refuses this (ENOTTY): nothing to do then.
  int lines = TIOCM_DTR;
  ioctl(fd, TIOCMBIS, &lines);
  lines = TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);
  fd_ = fd;
  return true;
}

bool SerialDevicePresent(const std::string& device) {
  struct stat info {};
  return !device.empty() && ::stat(device.c_str(), &info) == 0;
}

void PosixSerialLine::Close() {
  if (fd_ < 0) return;
  // The exclusive mark belongs to the device, not to this descriptor: a pseudo-terminal whose
  // other end stays open would keep it, and refuse our own next open as busy.
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

void PosixSerialLine::Write(const std::uint8_t* data, std::size_t size, int timeoutMs) {
  if (fd_ < 0) return;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, MillisecondsUntil(deadline)) <= 0) return;
  }
}

void PosixSerialLine::DiscardInput() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

std::size_t PosixSerialLine::Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) {
  const int quietMs = rule.quietMs;
  const int end = rule.end;
  const auto deadline = Steady::now() + std::chrono::milliseconds(rule.timeoutMs);
  if (fd_ < 0) {
    std::this_thread::sleep_until(deadline);
    return 0;
  }
  std::size_t got = 0;
  while (got < capacity) {
    const int waitMs = got == 0 ? MillisecondsUntil(deadline) : std::min(quietMs, MillisecondsUntil(deadline));
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd_, buffer + got, capacity - got);
    if (n > 0) {
      const bool ended = end >= 0 && std::memchr(buffer + got, end, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      if (ended) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // The device is gone (a USB adapter pulled, the far end of a pty closed): nothing more
    // will come, but the read still lasts its time-out rather than spin the caller.
    std::this_thread::sleep_until(got == 0 ? deadline
                                           : std::min(deadline, Steady::now() +
                                                                    std::chrono::milliseconds(quietMs)));
    break;
  }
  return got;
}

}  // namespace adccal
