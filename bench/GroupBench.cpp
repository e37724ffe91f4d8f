// Operator time for a whole module: all five calibrations of all twelve channels with the
// profile's default counts, one channel at a time (the calibration page's runs) against
// groups of twelve (one reference wired to every channel), with fixed settle counts and
// with auto_settle=1, at 38400 and 4800 Bd, on a simulated clock. Every result is written.
// A line speed is modelled by its time per exchange: about 35 bytes on the wire and the
// program's quiet time after a reply (3 ms at 38400 Bd, 12 ms at 4800 Bd).
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "calibration/Calibration.h"
#include "calibration/GroupCalibration.h"
#include "sim/Instrument.h"
#include "sim/SimulatedLine.h"
#include "support/BenchTruth.h"
#include "support/ManualClock.h"
#include "SilentConsole.h"

namespace {

using namespace adccal;

struct Speed {
  int baud, wireMs, byteTimeoutMs;
};

class Operator : public bench::SilentConsole {
public:
  explicit Operator(test::ManualClock& clock) : clock_(clock) {}
  std::function<void(const Dialog&)> onAsk;
  Answer Ask(const Dialog& d) override {
    if (onAsk) onAsk(d);
    return Answer::Yes;
  }
  void Sleep(int ms) override { clock_.Advance(ms); }

private:
  test::ManualClock& clock_;
};

struct KindRun {
  GroupRunKind kind;
  LinkResult (*single)(Session&, std::uint32_t);
  sim::Wiring wiring;
  double value, second;
  sim::CurrentRange range;
};

const KindRun Kinds[] = {
    {GroupRunKind::UrefRref, CalibrateUrefRref, sim::Wiring::Resistance, 40, 160, sim::CurrentRange::BySensorType},
    {GroupRunKind::Ki05, CalibrateKi05, sim::Wiring::Current, 5, 0, sim::CurrentRange::Range5mA},
    {GroupRunKind::Ki020, CalibrateKi020, sim::Wiring::Current, 20, 0, sim::CurrentRange::Range20mA},
    {GroupRunKind::Ku, CalibrateKu, sim::Wiring::Voltage, 100, 0, sim::CurrentRange::BySensorType},
    {GroupRunKind::Rl, CalibrateRl, sim::Wiring::ShortedLine, 1.5, 0, sim::CurrentRange::BySensorType},
};

sim::TrueConstants TruthOf(int channel) { return test::ChannelConstants(channel); }

// Minutes for the module; `errors` counts KU, KI05 and KI020 off their truth by more than 0.1 %.
double Module(const Speed& speed, bool grouped, bool autoSettle, int& errors) {
  test::ManualClock clock;
  sim::Instrument instrument(1, 11);
  sim::SimulatedLine line(instrument, clock);
  line.turnaroundMs = speed.wireMs;
  Operator console(clock);
  Session session(console, clock);
  instrument.SetNoise(2e-4);
  instrument.SetSettling({.tauSeconds = 2});
  instrument.SetTimeSource([&clock] { return static_cast<double>(clock.MonotonicMs()) / 1000.0; });
  session.line = &line;
  session.ByteTimeoutMs = speed.byteTimeoutMs;
  session.link.NetAdrr = 1;
  session.link.NOfReadings = 2;
  session.link.TimeOutMs = 1000;
  CalibrationSettings& g = session.grad;   // the profile's defaults
  g.rref_min = 6000, g.rref_max = 9000, g.uref_min = 18, g.uref_max = 32;
  g.ku_min = 75, g.ku_max = 115, g.ki05_min = 14, g.ki05_max = 22, g.ki020_min = 14, g.ki020_max = 22;
  g.usr_ref = g.usr_ku = g.usr_ki = 8;
  g.del_ref = 90, g.del_ku = g.del_ki = 40;
  g.wr_grad_immid = 1;
  g.auto_settle = autoSettle ? 1 : 0;
  for (int channel = 0; channel < ChannelCount; ++channel) {
    ChannelRecord& r = session.channels[static_cast<std::size_t>(channel)];
    r.set_ra = 40, r.set_rb = 160, r.set_ki05 = 5, r.set_ki020 = 20, r.set_ku = 100;
    r.uref = static_cast<float>(TruthOf(channel).uref), r.rref = static_cast<float>(TruthOf(channel).rref);
  }

  const std::int64_t start = clock.MonotonicMs();
  for (const KindRun& k : Kinds) {
    auto wire = [&](int channel, const Dialog& d) {
      sim::ChannelBench bench;
      bench.wiring = k.wiring;
      bench.value = d.text.find("160.0000") != std::string::npos ? k.second : k.value;
      bench.range = k.range;
      bench.truth = TruthOf(channel);
      instrument.SetBench(channel, bench);
    };
    if (grouped) {
      console.onAsk = [&](const Dialog& d) {
        if (d.text.find("Подключите") == std::string::npos && d.text.find("замкните") == std::string::npos) return;
        for (int channel = 0; channel < ChannelCount; ++channel) wire(channel, d);
      };
      std::vector<int> all;
      for (int c = 0; c < ChannelCount; ++c) all.push_back(c);
      const GroupRunOutcome out = RunGroupCalibration(session, k.kind, all);
      StoreGroupResults(session, k.kind, out.channels, true);

    } else {
      for (int channel = 0; channel < ChannelCount; ++channel) {
        session.state.CurrentChannel = channel;
        console.onAsk = [&](const Dialog& d) {
          if (d.text.rfind("Подключите", 0) == 0 || d.text.rfind("На дальнем конце", 0) == 0) wire(channel, d);
        };
        StartCalibrationCommand(session, k.single);
      }
    }
  }
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const ChannelRecord& r = session.channels[static_cast<std::size_t>(channel)];
    const sim::TrueConstants t = TruthOf(channel);
    // UREF and RREF are left out: with eight measurements their own standard error is
    // several per cent (see the settle benchmark).
    const double pairs[][2] = {{r.ku, t.ku}, {r.ki05, t.ki05}, {r.ki020, t.ki020}};
    for (const auto& p : pairs) errors += std::abs(p[0] - p[1]) > 1e-3 * p[1];
  }
  return static_cast<double>(clock.MonotonicMs() - start) / 60000.0;
}

}  // namespace

int main() {
  std::printf("12 channels x 5 calibrations, del_ref=90 del_ku=del_ki=40 usr=8, every result written,"
              " bench tau 2 s, noise 2e-4\n\n");
  std::printf("%6s  %12s  %22s  %12s  %22s  %8s\n", "Bd", "one by one", "groups of 12 (ratio)", "one by one",
              "groups of 12 (ratio)", "off 0.1%");
  std::printf("%6s  %12s  %22s  %12s  %22s\n", "", "fixed, min", "fixed, min", "auto, min", "auto, min");
  bool met = true;
  for (const Speed& speed : {Speed{38400, 9, 3}, Speed{4800, 73, 12}}) {
    int errors = 0;
    const double singleFixed = Module(speed, false, false, errors);
    const double groupFixed = Module(speed, true, false, errors);
    const double singleAuto = Module(speed, false, true, errors);
    const double groupAuto = Module(speed, true, true, errors);
    std::printf("%6d  %12.1f  %14.1f (%5.3f)  %12.1f  %14.1f (%5.3f)  %8d\n", speed.baud, singleFixed, groupFixed,
                groupFixed / singleFixed, singleAuto, groupAuto, groupAuto / singleAuto, errors);
    if (speed.baud == 38400) met = groupFixed <= singleFixed / 8;
  }
  std::printf("\ngoal (fixed counts, 38400 Bd: groups take <= 1/8 of one by one): %s\n", met ? "met" : "NOT met");
  return 0;
}
