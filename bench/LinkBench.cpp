// Link throughput against the paced simulator on a pty, at the four line speeds: the real
// channel operations (a settings write, a settings read, one live-values reading) timed and
// compared with the wire-time bound (bytes each way at 10 bits a byte, plus the simulator's
// turnaround per reply). Also what the same work costs when every read waits its whole
// total time-out, as a port without the quiet rule does.
#include <chrono>
#include <cstdio>
#include <string>

#include "channel/ChannelSettings.h"
#include "channel/LiveValues.h"
#include "link/LinkPort.h"
#include "link/PosixSerialLine.h"
#include "sim/PtyServer.h"
#include "SilentConsole.h"

namespace {

using namespace adccal;
constexpr int TurnaroundMs = 2;
constexpr std::uint32_t Channel = 7;   // shown as 8: module 1, k = 1

using bench::SilentConsole;   // only the link is measured

// Reads that always wait for their whole time-out unless the buffer fills.
class WholeTimeOutLine : public SerialLine {
public:
  explicit WholeTimeOutLine(SerialLine& line) : line_(line) {}
  bool Open(const std::string& d, int b) override { return line_.Open(d, b); }
  void Close() override { line_.Close(); }
  bool IsOpen() const override { return line_.IsOpen(); }
  void Write(const std::uint8_t* d, std::size_t n, int t) override { line_.Write(d, n, t); }
  std::size_t Read(std::uint8_t* b, std::size_t n, const ReadRule& rule) override {
    return line_.Read(b, n, {.timeoutMs = rule.timeoutMs, .quietMs = rule.timeoutMs});
  }
  void DiscardInput() override { line_.DiscardInput(); }

private:
  SerialLine& line_;
};

// Settings that differ from the simulator's factory values, so every write changes memory.
void FillRecord(ChannelRecord& r) {
  r.dat = 20;
  r.diap_max = 150;
  r.diap_min = -10;
  r.wire = 2;
  r.flag = 1;
  r.lin = 0.4f;
  r.shift = 0.5f;
}

LinkResult WriteSettings(Session& s) { return WriteChannelSettings(s, Channel); }   // 63 tr.
LinkResult ReadSettings(Session& s) { return ReadChannelSettings(s, Channel); }     // 12 tr.
LinkResult ReadLive(Session& s) { return ReadLiveValues(s, Channel, 1); }          // 5 tr.

double Seconds(LinkResult (*work)(Session&), Session& s, int times) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i)
    if (LinkResult r = work(s); r != LinkOk) std::fprintf(stderr, "a workload failed: %d\n", r);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / times;
}

}  // namespace

int main(int argc, char** argv) {
  const bool measureWhole = argc > 1 && std::string(argv[1]) == "--measure-whole";
  const struct {
    const char* name;
    LinkResult (*work)(Session&);
    int times;
    int transactions;
  } workloads[] = {{"settings write", WriteSettings, 3, 63},
                   {"settings read", ReadSettings, 5, 12},
                   {"live values", ReadLive, 10, 5}};
  std::printf("%-6s %-15s %10s %10s %7s %16s\n", "baud", "workload", "time ms", "wire ms",
              "ratio", "whole-t/o ms");
  for (int baud : {4800, 9600, 19200, 38400}) {
    sim::Instrument instrument;
    sim::PtyServer server(instrument, {baud, TurnaroundMs});
    if (!server.Create()) {
      std::fprintf(stderr, "%s\n", server.ErrorText().c_str());
      return 1;
    }
    server.Start();
    SilentConsole console;
    Session session(console);
    PosixSerialLine line;
    session.line = &line;
    session.link.PortDevices[0] = server.DevicePath();
    session.link.PortNumber = 1;
    session.link.BaudRate = baud;
    session.link.NOfReadings = 2;
    session.link.TimeOutMs = 1000;
    session.link.UseLogFile = 0;
    FillRecord(session.channels[Channel]);
    OpenLinkPort(session);
    if (!line.IsOpen()) {
      std::fprintf(stderr, "cannot open %s\n", server.DevicePath().c_str());
      return 1;
    }
    const double readTimeOutMs = 33.0 * session.ByteTimeoutMs;
    for (const auto& w : workloads) {
      server.ResetCounts();
      const double ms = 1000 * Seconds(w.work, session, w.times);
      const double wireMs = (1000.0 * 10 * (server.BytesIn() + server.BytesOut()) / baud +
                             TurnaroundMs * server.Replies()) / w.times;
      // A reply shorter than 32 bytes costs each read its whole total time-out.
      double wholeMs = w.transactions * readTimeOutMs + (ms - wireMs);
      if (measureWhole) {
        WholeTimeOutLine whole(line);
        session.line = &whole;
        wholeMs = 1000 * Seconds(w.work, session, 1);
        session.line = &line;
      }
      std::printf("%-6d %-15s %10.1f %10.1f %7.3f %16.1f%s\n", baud, w.name, ms, wireMs,
                  ms / wireMs, wholeMs, measureWhole ? "" : " (est.)");
    }
    CloseLinkPort(session);
    server.Stop();
  }
  return 0;
}
