// Link throughput against the paced simulator on a pty, at the four line speeds: each
// workload's time and its ratio to the wire-time bound (bytes each way at 10 bits a byte,
// plus the simulator's turnaround per reply). Also what the same work costs when every
// read waits its whole total time-out, as a port without the quiet rule does.
#include <chrono>
#include <cstdio>
#include <functional>

#include "link/LinkPort.h"
#include "link/ParamAccess.h"
#include "link/PosixSerialLine.h"
#include "sim/PtyServer.h"
#include "support/ScriptedConsole.h"

namespace {

using namespace adccal;
constexpr int TurnaroundMs = 2;

// Reads that always wait for their whole time-out unless the buffer fills.
class WholeTimeOutLine : public SerialLine {
public:
  explicit WholeTimeOutLine(SerialLine& line) : line_(line) {}
  bool Open(const std::string& d, int b) override { return line_.Open(d, b); }
  void Close() override { line_.Close(); }
  bool IsOpen() const override { return line_.IsOpen(); }
  void Write(const std::uint8_t* d, std::size_t n, int t) override { line_.Write(d, n, t); }
  std::size_t Read(std::uint8_t* b, std::size_t n, int t, int) override {
    return line_.Read(b, n, t, t);
  }

private:
  SerialLine& line_;
};

// Channel 8 (module 1, k = 1): stored first copy, working address, float or not.
struct Param {
  std::uint32_t stored, working;
  bool isFloat;
  float value;
};
const Param Settings[] = {{1, 367, false, 20}, {36, 418, true, 150}, {12, 394, true, -10},
                          {180, 562, true, 0.4f}, {225, 607, false, 2}, {231, 613, false, 1},
                          {240, 1016, true, 0.5f}};
const std::uint32_t ReadInts[] = {367, 607, 613};
const std::uint32_t ReadFloats[] = {418, 394, 562, 1016, 514, 538, 442, 466, 490};

LinkResult WriteSettings(Session& s) {   // 7 × (4 checked + 1 plain) = 63 transactions
  for (const Param& p : Settings) {
    for (std::uint32_t copy = 0; copy < 4; ++copy) {
      const std::uint32_t at = p.stored + copy * 0x200;
      LinkResult r = p.isFloat ? WriteParamFloatChecked(s, 4, at, p.value)
                               : WriteParamIntChecked(s, 4, at, static_cast<int>(p.value));
      if (r != 0) return r;
    }
    LinkResult r = p.isFloat ? WriteParamFloat(s, 3, p.working, p.value)
                             : WriteParamInt(s, 3, p.working, static_cast<int>(p.value));
    if (r != 0) return r;
  }
  return 0;
}

LinkResult ReadSettings(Session& s) {   // 12 reads
  std::int32_t i;
  float f;
  for (auto at : ReadInts)
    if (LinkResult r = ReadParamInt(s, 3, at, i)) return r;
  for (auto at : ReadFloats)
    if (LinkResult r = ReadParamFloat(s, 3, at, f)) return r;
  return 0;
}

LinkResult ReadLive(Session& s) {   // U1, U2, U3, measured, ERR
  float f;
  std::int32_t i;
  for (std::uint32_t at : {274u, 298u, 322u, 243u})
    if (LinkResult r = ReadParamFloat(s, 3, at, f)) return r;
  return ReadParamInt(s, 3, 343, i);
}

double Seconds(const std::function<LinkResult(Session&)>& work, Session& s, int times) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i)
    if (work(s) != 0) std::fprintf(stderr, "a workload failed\n");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / times;
}

}  // namespace

int main(int argc, char** argv) {
  const bool measureWhole = argc > 1 && std::string(argv[1]) == "--measure-whole";
  const struct {
    const char* name;
    std::function<LinkResult(Session&)> work;
    int times;
    int transactions;
  } workloads[] = {{"settings write", WriteSettings, 1, 63},
                   {"settings read", ReadSettings, 3, 12},
                   {"live values", ReadLive, 5, 5}};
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
    test::ScriptedConsole console;
    Session session(console);
    PosixSerialLine line;
    session.line = &line;
    session.link.PortDevices[0] = server.DevicePath();
    session.link.PortNumber = 1;
    session.link.BaudRate = baud;
    session.link.NOfReadings = 2;
    session.link.TimeOutMs = 1000;
    session.state.AdcModule = 1;
    OpenLinkPort(session);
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
    server.Stop();
  }
  return 0;
}
