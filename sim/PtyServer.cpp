/*
 * Serves the simulated instrument over a pseudo-terminal. Create opens the master and slave ends
 * and makes the slave raw. Start runs Serve on a thread; Serve polls the master, gathers frames
 * with a FrameReader and answers each one in turn. Answer writes the reply byte by byte at the
 * configured baud rate. wireFreeNs_, the moment the bytes already received would have finished
 * crossing the wire, links incoming and outgoing timing. Stop sets stop_ and joins; Vanish closes
 * both ends.
 */
#include "sim/PtyServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace adccal::sim {

namespace {

using Steady = std::chrono::steady_clock;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
      .count();
}

void SleepUntilNs(long long ns) {
  std::this_thread::sleep_until(Steady::time_point(std::chrono::nanoseconds(ns)));
}

}  // namespace

PtyServer::PtyServer(Instrument& instrument, PtyOptions options)
    : instrument_(instrument), options_(options) {}

PtyServer::~PtyServer() {
  // Joining first keeps the server thread from using descriptors being closed.
  Stop();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

bool PtyServer::Create() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    // On failure errorText_ explains it; descriptors already opened are closed by the destructor.
    errorText_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) {
    errorText_ = std::string("no pseudo-terminal name: ") + std::strerror(errno);
    return false;
  }
  devicePath_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    errorText_ = std::string("cannot open ") + name + ": " + std::strerror(errno);
    return false;
  }
  // Raw, or the line discipline turns the CR of every frame into LF.
  termios tio{};
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  return true;
}

void PtyServer::Start() {
  stop_ = false;
  thread_ = std::thread([this] { Serve(); });
}

void PtyServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void PtyServer::Serve() {
  FrameReader frames;
  // Ten bit-times per byte (start, 8 data, stop): at 9600 baud, 10e9/9600 ≈ 1,041,666 ns per byte.
  // Baud 0 disables pacing.
  const long long byteNs = options_.baud > 0 ? 10'000'000'000LL / options_.baud : 0;
  while (!stop_ && master_ >= 0) {
    pollfd p{master_, POLLIN, 0};
    // The 20 ms poll time-out bounds how long stop_ goes unchecked.
    if (::poll(&p, 1, 20) <= 0) continue;
    char bytes[512];
    const ssize_t n = ::read(master_, bytes, sizeof bytes);
    if (n <= 0) continue;
    bytesIn_ += n;
    // The bytes were written at once; on a wire they would still be coming in.
    wireFreeNs_ = std::max(wireFreeNs_, NowNs()) + n * byteNs;
    for (const RequestFrame& frame : frames.Feed({bytes, static_cast<std::size_t>(n)}))
      Answer(frame);
  }
}

void PtyServer::Answer(const RequestFrame& frame) {
  Response response = instrument_.Answer(frame);
  if (response.portVanishes) {
    Vanish();
    return;
  }
  if (response.pieces.empty()) return;
  ++replies_;
  const long long byteNs = options_.baud > 0 ? 10'000'000'000LL / options_.baud : 0;
  // A reply starts once the request bytes would have arrived, plus the turnaround. Answer sleeps
  // on the server thread, so bytes sent meanwhile wait in the pty.
  long long atNs = std::max(wireFreeNs_, NowNs()) + options_.turnaroundMs * 1'000'000LL;
  for (const ReplyPiece& piece : response.pieces) {
    atNs += piece.delayMs * 1'000'000LL;
    // Each byte is handed over once it would have fully crossed the wire.
    for (char c : piece.bytes) {
      atNs += byteNs;
      SleepUntilNs(atNs);
      if (::write(master_, &c, 1) == 1) ++bytesOut_;
    }
    // If writing fell behind, the next piece's delay counts from now rather than from the late
    // schedule.
    atNs = std::max(atNs, NowNs());
  }
}

void PtyServer::Vanish() {
  // Hang up: the program's reads end with nothing, and the path disappears.
  ::close(master_);
  // With master_ at -1, Serve's loop ends and no further writes happen.
  master_ = -1;
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

}  // namespace adccal::sim
