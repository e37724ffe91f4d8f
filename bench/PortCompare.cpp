// The measurement behind the choice of serial backend: termios against Qt SerialPort on
// a pseudo-terminal served by the unpaced simulator. Round-trip latency of a short read,
// how exactly a silent read keeps a 99 ms time-out, and what fails on a pty.
#include <QSerialPort>
#include <chrono>
#include <cstdio>
#include <string>

#include "link/PosixSerialLine.h"
#include "sim/PtyServer.h"

namespace {
using Steady = std::chrono::steady_clock;
// A fixed request sent every round; it ends in '\r', the byte both backends' reads below stop on.
const std::string Frame = "\xFF\xFF\xFF\xFF:1;20;0;0;\r";
// Elapsed time in milliseconds as a double, so sub-millisecond round trips stay visible.
double MsSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}
}  // namespace

int main() {
  adccal::sim::Instrument instrument;
  // Zero in both fields, where LinkBench passes the baud and the turnaround, so replies come
  // unpaced.
  adccal::sim::PtyServer server(instrument, {0, 0});
  if (!server.Create()) return 1;
  server.Start();
  // Both backends run the same number of rounds, so their per-round averages compare.
  const int rounds = 300;
  {
    adccal::PosixSerialLine line;
    line.Open(server.DevicePath(), 38400);
    auto start = Steady::now();
    for (int i = 0; i < rounds; ++i) {
      line.Write(reinterpret_cast<const std::uint8_t*>(Frame.data()), Frame.size(), 100);
      std::uint8_t b[32];
      line.Read(b, 32, {.timeoutMs = 99, .quietMs = 3, .end = '\r'});
    }
    const double rtt = MsSince(start) / rounds;
    std::uint8_t b[32];
    double worst = 0;
    // No request is sent here, so each read gets no data and runs to its 99 ms time-out; the
    // largest overshoot of five is kept, e.g. a read returning at 99.4 ms gives 0.4.
    for (int i = 0; i < 5; ++i) {
      start = Steady::now();
      line.Read(b, 32, {.timeoutMs = 99, .quietMs = 3});
      worst = std::max(worst, MsSince(start) - 99);
    }
    // The DTR/RTS verdict is fixed text, not measured by this block.
    std::printf("termios: round trip %.3f ms; silent 99 ms read late by at most %.2f ms; "
                "DTR/RTS on a pty: ignored (ENOTTY)\n", rtt, worst);
  }
  {
    QSerialPort port;
    port.setPortName(QString::fromStdString(server.DevicePath()));
    // The loop below checks this, so a failed open still reaches the printout.
    const bool opened = port.open(QIODevice::ReadWrite);
    port.setBaudRate(38400);
    const bool dtr = port.setDataTerminalReady(true);
    // Taken before clearError, which would otherwise erase the DTR failure the report shows.
    const auto dtrError = port.error();
    port.clearError();
    auto start = Steady::now();
    for (int i = 0; opened && i < rounds; ++i) {
      port.write(Frame.data(), static_cast<qint64>(Frame.size()));
      port.waitForBytesWritten(100);
      QByteArray reply;
      while (!reply.contains('\r') && port.waitForReadyRead(99)) reply += port.readAll();
    }
    const double rtt = MsSince(start) / rounds;
    double worst = 0;
    for (int i = 0; i < 5; ++i) {
      start = Steady::now();
      port.waitForReadyRead(99);
      worst = std::max(worst, MsSince(start) - 99);
    }
    std::printf("Qt SerialPort: opened %d; round trip %.3f ms; silent 99 ms wait late by at "
                "most %.2f ms; setDataTerminalReady %d (error %d)\n",
                opened, rtt, worst, dtr, static_cast<int>(dtrError));
  }
  server.Stop();
  return 0;
}
