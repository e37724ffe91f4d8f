// Operator time with the fixed settle counts against auto_settle=1: all five
// calibrations of all twelve channels with the profile's default counts, on simulated
// benches that settle with time constants of 1, 2 and 5 s, with the simulator's noise, on a
// simulated clock. For every run it also works out the oracle moment, the first settle
// reading at which the bench's true remaining approach is below the detector's bound, and
// prints the detector's lag behind it and every constant's error against the bench's truth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "calibration/Calibration.h"
#include "calibration/Settling.h"
#include "sim/Instrument.h"
#include "support/ManualClock.h"
#include "sim/SimulatedLine.h"
#include "SettleClasses.h"
#include "SilentConsole.h"

namespace {

using namespace adccal;

constexpr double Noise = 2e-4;   // as the demo's bench
constexpr int Count = 8;         // usr_ref, usr_ku, usr_ki
constexpr int SettleRef = 90, SettleOther = 40;
const double Bound = Noise / std::sqrt(double{Count});   // one standard error of the measurement

sim::TrueConstants Truth() {
  sim::TrueConstants t;
  t.uref = 25.1, t.rref = 7800.0, t.ki05 = 17.2, t.ki020 = 19.6, t.ku = 98.7;
  return t;
}

// Answers Да, wires the bench as each prompt asks, and lets simulated time pass in Sleep.
class BenchOperator : public bench::SilentConsole {
public:
  BenchOperator(test::ManualClock& clock) : clock_(clock) {}
  std::function<void(const Dialog&)> onAsk;
  std::vector<int> settleReadings{0, 0};   // per part
  std::vector<std::vector<double>> settleSeconds{{}, {}};   // when each settle reading was taken
  std::vector<std::vector<double>> measureSeconds{{}, {}};  // and each measurement reading
  std::vector<int> settledAt{0, 0};        // settle readings when the detector said so; 0: never

  std::string judgement;                   // of the last settle phase
  void ChartJudgement(const std::string& text) override { judgement = text; }
  Answer Ask(const Dialog& d) override {
    if (onAsk) onAsk(d);
    return Answer::Yes;
  }
  void Sleep(int ms) override { clock_.Advance(ms); }
  void ChartBegin(const std::string&, bool) override {
    settleReadings = {0, 0};
    settledAt = {0, 0};
    settleSeconds = {{}, {}};
    measureSeconds = {{}, {}};
  }
  void ChartAdd(const ChartSample& s) override {
    if (s.phase != ChartPhase::Settle) {
      measureSeconds[static_cast<std::size_t>(s.part)].push_back(s.seconds);
      return;
    }
    ++settleReadings[static_cast<std::size_t>(s.part)];
    settleSeconds[static_cast<std::size_t>(s.part)].push_back(s.seconds);
  }
  void ChartSettled(int part, double) override {
    settledAt[static_cast<std::size_t>(part)] = settleReadings[static_cast<std::size_t>(part)];
  }

private:
  test::ManualClock& clock_;
};

struct RunKind {
  const char* name;
  LinkResult (*run)(Session&, std::uint32_t);
  sim::Wiring wiring;
  double value, secondValue;   // the reference run's RB as the second
  sim::CurrentRange range;
  int settleCount;
  unsigned series;   // what the run averages: only their approach matters
};

const RunKind Kinds[] = {
    {"UREF/RREF", CalibrateUrefRref, sim::Wiring::Resistance, 40, 160, sim::CurrentRange::BySensorType, SettleRef, SeriesU1 | SeriesU2},
    {"KI05", CalibrateKi05, sim::Wiring::Current, 5, 0, sim::CurrentRange::Range5mA, SettleOther, SeriesU3},
    {"KI020", CalibrateKi020, sim::Wiring::Current, 20, 0, sim::CurrentRange::Range20mA, SettleOther, SeriesU3},
    {"KU", CalibrateKu, sim::Wiring::Voltage, 100, 0, sim::CurrentRange::BySensorType, SettleOther, SeriesU1},
    {"RL", CalibrateRl, sim::Wiring::ShortedLine, 1.5, 0, sim::CurrentRange::BySensorType, SettleOther, SeriesU1 | SeriesU2},
};

// The constants as functions of the averages, in double, for their sensitivity to noise.
double RrefOf(const std::array<double, 4>& a) {
  const double ra = 40, rb = 160;
  return ra * rb * (a[3] - a[1]) / (rb * (a[1] - 2 * a[0]) - ra * (a[3] - 2 * a[2]));
}
double UrefOf(const std::array<double, 4>& a) {
  const double ra = 40;
  return ((a[1] - 2 * a[0]) * RrefOf(a) + a[1] * ra) / ra;
}

// Two standard errors of a constant, from those of its averages (2σ/√N each).
template <std::size_t K>
double Tolerance(const std::function<double(const std::array<double, K>&)>& f, std::array<double, K> at) {
  const double e = 2 * Noise / std::sqrt(double{Count});
  double sum = 0;
  for (std::size_t i = 0; i < K; ++i) {
    auto up = at, down = at;
    up[i] += 1e-6, down[i] -= 1e-6;
    const double slope = (f(up) - f(down)) / 2e-6;
    sum += slope * e * slope * e;
  }
  return std::sqrt(sum);
}

struct Outcome {
  double seconds = 0;
  std::vector<int> lags;                 // settle readings after the oracle (auto, where the
                                         // count reaches the oracle)
  int early = 0, earlyBiased = 0;        // phases the detector ended before the oracle; of
                                         // them, those the approach biased by over σ/√N
  int cutShort = 0;                      // phases whose count ends before the oracle
  int outside = 0, constants = 0;        // constants outside two standard errors
  double worst = 0;                      // largest |error| / tolerance
  int refused = 0;                       // runs whose result fell outside the limits
  std::vector<std::string> findings;     // fixed counts shorter than the oracle
  int falseAlarms = 0;                   // plausibility questions with the right reference
};

// The gap the approach has to close on the series the run averages.
double Gap(const sim::Instrument::Readings& from, const sim::Instrument::Readings& to, unsigned series) {
  double gap = 0;
  if (series & SeriesU1) gap = std::max(gap, std::abs(from.U1 - to.U1));
  if (series & SeriesU2) gap = std::max(gap, std::abs(from.U2 - to.U2));
  if (series & SeriesU3) gap = std::max(gap, std::abs(from.U3 - to.U3));
  return gap;
}

// The first settle reading k (from 1) after which what is left of the approach,
// gap·exp(−t/τ) with t the time since the phase's first reading, is within the bound. The
// readings' own times count (a cycle is a second and the line's time); past the last
// reading taken, cycles of the phase's mean length are assumed.
int Oracle(double gap, double tau, const std::vector<double>& seconds) {
  const double period = seconds.size() > 1 ? (seconds.back() - seconds.front()) / double(seconds.size() - 1) : 1.0;
  for (int k = 1;; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    const double t = i < seconds.size() ? seconds[i] - seconds.front() : period * (k - 1);
    if (gap * std::exp(-t / tau) < Bound) return k;
  }
}

// What is left of the approach in the measurement phase's average: its share of the error.
double ApproachBias(double gap, double tau, const std::vector<double>& settle, const std::vector<double>& measure) {
  if (settle.empty() || measure.empty()) return 0;
  double sum = 0;
  for (double t : measure) sum += gap * std::exp(-(t - settle.front()) / tau);
  return sum / static_cast<double>(measure.size());
}

bool printPhases = false;

// Keeps every run in memory as the journal would: what the bench model of later runs on the
// same channel is learnt from.
class MemoryRecorder : public CalibrationRecorder {
public:
  void RunStarted(const RunRecord&) override {}
  void ConstantWritten(const ConstantWrite&) override {}
  void RunEnded(const RunRecord& run) override {
    runs_.push_back(run);
    if (runs_.back().started.empty()) runs_.back().started = Now();
  }
  std::string Now() override { return "2026-12-15T10:00:00.000Z"; }
  std::vector<RunRecord> EarlierRuns(const std::string& run, int address, int channel, std::size_t limit) override {
    std::vector<RunRecord> found;
    for (auto r = runs_.rbegin(); r != runs_.rend() && found.size() < limit; ++r)
      if (r->run == run && r->address == address && r->channel == channel) found.push_back(*r);
    return found;
  }

private:
  std::vector<RunRecord> runs_;
};

// `recorder`: keeps the runs, and gives the detector the bench's earlier runs; none: nothing
// is kept, the detector has the readings alone.
Outcome RunModule(double tau, bool autoSettle, CalibrationRecorder* recorder, std::uint32_t seed) {
  test::ManualClock clock;
  sim::Instrument instrument(1, seed);
  sim::SimulatedLine line(instrument, clock);
  BenchOperator console(clock);
  Session session(console, clock);
  instrument.SetNoise(Noise);
  instrument.SetSettling({.tauSeconds = tau});
  instrument.SetTimeSource([&clock] { return static_cast<double>(clock.MonotonicMs()) / 1000.0; });
  session.line = &line;
  session.recorder = recorder;
  session.link.NetAdrr = 1;
  session.link.NOfReadings = 2;
  session.link.TimeOutMs = 1000;
  CalibrationSettings& g = session.grad;
  g.rref_min = 6000, g.rref_max = 9000, g.uref_min = 18, g.uref_max = 32;
  g.ku_min = 75, g.ku_max = 115, g.ki05_min = 14, g.ki05_max = 22, g.ki020_min = 14, g.ki020_max = 22;
  g.usr_ref = g.usr_ku = g.usr_ki = Count;
  g.del_ref = SettleRef, g.del_ku = g.del_ki = SettleOther;
  g.wr_grad_immid = 0;
  g.auto_settle = autoSettle ? 1 : 0;
  const sim::TrueConstants truth = Truth();

  Outcome out;
  for (int channel = 0; channel < ChannelCount; ++channel) {
    session.state.CurrentChannel = channel;
    ChannelRecord& r = session.channels[static_cast<std::size_t>(channel)];
    r.set_ra = 40, r.set_rb = 160, r.set_ki05 = 5, r.set_ki020 = 20, r.set_ku = 100;
    sim::ChannelBench bench;
    bench.truth = truth;
    instrument.SetBench(channel, bench);
    for (const RunKind& kind : Kinds) {
      // The line run works with the reference constants the channel really has.
      if (kind.run == CalibrateRl) r.uref = static_cast<float>(truth.uref), r.rref = static_cast<float>(truth.rref);
      std::vector<double> gaps;
      sim::Instrument::Readings finals[2];
      bool refused = false;
      console.onAsk = [&](const Dialog& d) {
        // A result outside the limits is not stored: noise alone does that now and then to
        // RREF, whose standard error is several per cent.
        if (d.text.find("выходит за границы") != std::string::npos) refused = true;
        if (d.text.rfind("Показания не соответствуют", 0) == 0) {   // the reference is right: a false alarm
          ++out.falseAlarms;
          std::fprintf(stderr, "false alarm: %s channel %d: %s\n", kind.name, channel + 1, d.text.c_str());
          return;
        }
        const bool prompt = d.text.rfind("Подключите", 0) == 0 || d.text.rfind("На дальнем конце", 0) == 0;
        if (!prompt) return;   // a result, a refusal: nothing to wire
        const bool second = d.text.find("160.0000") != std::string::npos;
        const auto from = instrument.NoiselessReadings(channel);
        sim::ChannelBench wired = bench;
        wired.wiring = kind.wiring;
        wired.value = second ? kind.secondValue : kind.value;
        wired.range = kind.range;
        instrument.SetBench(channel, wired);
        finals[second] = instrument.NoiselessReadings(channel);
        gaps.push_back(Gap(from, finals[second], kind.series));
      };
      const std::int64_t start = clock.MonotonicMs();
      StartCalibrationCommand(session, kind.run);
      out.seconds += static_cast<double>(clock.MonotonicMs() - start) / 1000.0;

      // Errors against the truth, in units of two standard errors.
      std::vector<std::pair<double, double>> errors;   // error, tolerance
      const double i5 = 5, i20 = 20, u = 100;
      switch (kind.run == CalibrateKi05 ? 1 : kind.run == CalibrateKi020 ? 2 : kind.run == CalibrateKu ? 3
                                                                                : kind.run == CalibrateRl ? 4 : 0) {
        case 0: {
          const std::array<double, 4> a = {finals[0].U1, finals[0].U2, finals[1].U1, finals[1].U2};
          errors.push_back({r.rref - truth.rref, Tolerance<4>(RrefOf, a)});
          errors.push_back({r.uref - truth.uref, Tolerance<4>(UrefOf, a)});
          break;
        }
        case 1: errors.push_back({r.ki05 - truth.ki05, Tolerance<1>([&](auto& a) { return i5 / a[0]; }, {finals[0].U3})}); break;
        case 2: errors.push_back({r.ki020 - truth.ki020, Tolerance<1>([&](auto& a) { return i20 / a[0]; }, {finals[0].U3})}); break;
        case 3: errors.push_back({r.ku - truth.ku, Tolerance<1>([&](auto& a) { return u / a[0]; }, {finals[0].U1})}); break;
        case 4: {
          auto rl = [&](const std::array<double, 2>& a) { return truth.rref * (a[1] - 2 * a[0]) / (truth.uref - a[1]); };
          errors.push_back({r.lin - 1.5, Tolerance<2>(rl, {finals[0].U1, finals[0].U2})});
          break;
        }
      }
      if (refused) {
        ++out.refused;
        errors.clear();
      }
      for (auto [error, tolerance] : errors) {
        ++out.constants;
        const double ratio = std::abs(error) / tolerance;
        out.worst = std::max(out.worst, ratio);
        if (ratio > 1) ++out.outside;
      }
      for (std::size_t part = 0; part < gaps.size(); ++part) {
        const int oracle = Oracle(gaps[part], tau, console.settleSeconds[part]);
        const int taken = console.settleReadings[part];
        if (printPhases)
          std::printf("  tau %.0f %s %s channel %2d part %zu: gap %.3f, oracle %2d, settle readings %2d, left %.2f SE  %s\n",
                      tau, autoSettle ? "auto " : "fixed", kind.name, channel + 1, part, gaps[part], oracle, taken,
                      ApproachBias(gaps[part], tau, console.settleSeconds[part], console.measureSeconds[part]) / Bound,
                      console.judgement.c_str());
        if (!autoSettle && kind.settleCount < oracle)
          out.findings.push_back(std::string(kind.name) + " channel " + std::to_string(channel + 1) +
                                 ": the fixed count " + std::to_string(kind.settleCount) +
                                 " is shorter than the oracle moment " + std::to_string(oracle));
        if (!autoSettle) continue;
        if (kind.settleCount < oracle) {   // the count runs out first: the fixed run is as early
          ++out.cutShort;
          continue;
        }
        out.lags.push_back(taken - oracle);
        if (taken >= oracle) continue;
        ++out.early;
        const double share = ApproachBias(gaps[part], tau, console.settleSeconds[part], console.measureSeconds[part]);
        if (share > Noise / std::sqrt(double{Count})) ++out.earlyBiased;
      }
    }
  }
  return out;
}

int Median(std::vector<int> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // --classes [TEXT]: the signal classes only (those whose name holds TEXT); --modules: the
  // module table only; --phases: with it every phase of the module table.
  const std::string option = argc > 1 ? argv[1] : "";
  const std::string only = option == "--classes" && argc > 2 ? argv[2] : "";
  printPhases = option == "--phases";
  bool classesPass = true;
  if (option != "--modules" && option != "--phases") {
    classesPass = adccal::bench::RunSignalClasses(false, only);
    classesPass = adccal::bench::RunSignalClasses(true, only) && classesPass;
  }
  if (option == "--classes") return classesPass ? 0 : 1;
  std::printf("12 channels x 5 calibrations, counts del_ref=%d del_ku=del_ki=%d usr=%d, noise %.0e,"
              " detector window W=%zu, bound %.2e\n\n",
              SettleRef, SettleOther, Count, Noise, SettleWindow, Bound);
  std::printf("%5s  %10s  %10s  %6s  %10s  %7s  %14s  %15s  %10s\n", "tau,s", "fixed, min", "auto, min",
              "ratio", "median lag", "max lag", "early (biased)", "outside 2SE f/a", "cut short");
  bool allGoalsMet = true;
  double modelRatio = 1;   // τ = 1 s with the bench model
  // Each τ twice: the detector on the readings alone, then with the bench model learnt from
  // the fixed-count runs of the same module just before (two earlier runs per channel and
  // kind: a module calibrated before, and its fixed-count run here).
  for (double tau : {1.0, 2.0, 5.0})
    for (bool withHistory : {false, true}) {
      MemoryRecorder journal;
      if (withHistory)
        for (std::uint32_t earlier : {21u, 31u}) RunModule(tau, false, &journal, earlier);
      const Outcome fixed = RunModule(tau, false, nullptr, 11);
      const Outcome automatic = RunModule(tau, true, withHistory ? &journal : nullptr, 11);
      std::printf("%s\n", withHistory ? "  with the bench model from the fixed-count runs:" : "  readings alone:");
      const double ratio = automatic.seconds / fixed.seconds;
      const int medianLag = Median(automatic.lags);
      const int maxLag = automatic.lags.empty() ? 0 : *std::max_element(automatic.lags.begin(), automatic.lags.end());
      std::printf("%5.0f  %10.1f  %10.1f  %6.2f  %10d  %7d  %6d (%5d)  %7d / %5d  %10d\n", tau, fixed.seconds / 60,
                  automatic.seconds / 60, ratio, medianLag, maxLag, automatic.early, automatic.earlyBiased,
                  fixed.outside, automatic.outside, automatic.cutShort);
      std::printf("       worst |error| / 2SE: fixed %.2f, auto %.2f over %d / %d constants;"
                  " results outside the limits: fixed %d, auto %d;"
                  " plausibility questions with the right reference: fixed %d, auto %d\n",
                  fixed.worst, automatic.worst, fixed.constants, automatic.constants, fixed.refused,
                  automatic.refused, fixed.falseAlarms, automatic.falseAlarms);
      if (!fixed.findings.empty())
        std::printf("       finding: %zu of the fixed settle phases end before the oracle moment, e.g. %s\n",
                    fixed.findings.size(), fixed.findings.front().c_str());
      // Safety is the goal; at this noise the readings alone cannot show a settled signal
      // much before the count, so the ratio is reported, not required.
      allGoalsMet = allGoalsMet && automatic.earlyBiased == 0;
      if (tau == 1.0 && withHistory) modelRatio = ratio;
    }
  std::printf("\nLag and early count only phases whose count reaches the oracle moment; \"cut short\" counts\n"
              "the others, which end where the fixed run ends. Biased: what is left of the approach moves\n"
              "the measurement's average by more than one standard error (noise / sqrt(N)). Noise alone\n"
              "puts about 5%% of constants outside two standard errors (3.6 of 72).\n"
              "goal (no phase early and biased): %s\n"
              "goal (tau = 1 s with the bench model: auto at most half the fixed time): %s (%.2f)\n",
              allGoalsMet ? "met" : "NOT met", modelRatio <= 0.5 ? "met" : "NOT met", modelRatio);
  return classesPass && allGoalsMet && modelRatio <= 0.5 ? 0 : 1;
}
