// The settle detector against the signals real benches give, trial by trial: single and
// double exponentials, dead time, a step during the approach, quantised readings, outliers,
// heavy-tailed noise, noise from 1e-5 to 1e-3. Each class draws its parameters per trial
// from a band, so that the fixed count, which always measures at the same reading, is biased
// in some trials of a class and not in others. The detector is fed through SettleTracker as
// the runs feed it (a float reading a cycle) and is capped at the fixed count.
//
// A trial is biased when the measurement phase's noise-free average lies more than one
// standard error (the readings' scatter / √N) from the final value.
#include "SettleClasses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calibration/BenchModel.h"
#include "calibration/Settling.h"

namespace adccal::bench {

namespace {

constexpr int Count = 40;          // del_ku, del_ki
constexpr int Measure = 8;         // usr_ku, usr_ki
constexpr int Seeds = 200;
constexpr double Final = 0.75;
// The change of a KU reading (U1 ≈ 1 at 100 mV) that moves KU ≈ 100 by half its last
// printed digit: the resolution a KU run gives the detector.
constexpr double KuResolution = 5e-5 / 100;

// One trial: the noise-free signal at reading k (from 1), its final value, the noise.
struct Trial {
  std::function<double(int)> signal;
  double sigma = 0;          // Gaussian, or the scale of Student-t with 3 degrees of freedom
  bool studentT = false;
  double quantum = 0;        // 0: not quantised
  int outlierAt = 0;         // 0: none
  double outlierSize = 0;
};

struct Class {
  std::string name;
  std::function<Trial(std::mt19937_64&)> draw;
};

double Uniform(std::mt19937_64& g, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(g);
}
double LogUniform(std::mt19937_64& g, double lo, double hi) { return std::exp(Uniform(g, std::log(lo), std::log(hi))); }
double Sign(std::mt19937_64& g) { return Uniform(g, 0, 1) < 0.5 ? -1 : 1; }

std::function<double(int)> Exponential(double amplitude, double tau, double dead = 0) {
  return [=](int k) { return Final + amplitude * (k <= dead ? 1.0 : std::exp(-(k - dead) / tau)); };
}

// Small (2.5σ to 30σ), middle (30σ to 0.01) and large (to 0.5) approaches. On a bench so
// noisy that 30σ is past 0.01 there is no middle band: the large one starts at 30σ.
std::vector<std::pair<double, double>> AmplitudeBands(double sigma) {
  std::vector<double> edges{2.5 * sigma, 30 * sigma};
  if (0.01 > edges.back()) edges.push_back(0.01);
  edges.push_back(0.5);
  std::vector<std::pair<double, double>> bands;
  for (std::size_t i = 1; i < edges.size(); ++i) bands.emplace_back(edges[i - 1], edges[i]);
  return bands;
}

std::vector<Class> Classes() {
  std::vector<Class> classes;
  char name[160];
  for (double sigma : {1e-5, 1e-4, 2e-4, 1e-3}) {
    for (auto [lo, hi] : {std::pair{0.5, 1.0}, std::pair{1.0, 2.0}, std::pair{2.0, 3.0}, std::pair{3.0, 5.0},
                          std::pair{5.0, 7.0}, std::pair{7.0, 10.0}, std::pair{10.0, 15.0}, std::pair{15.0, 30.0}})
      for (auto [alo, ahi] : AmplitudeBands(sigma)) {
        std::snprintf(name, sizeof name, "exp tau %g-%g, A %.1e-%.1e, s %.0e", lo, hi, alo, ahi, sigma);
        classes.push_back({name, [=](std::mt19937_64& g) {
                             return Trial{Exponential(Sign(g) * LogUniform(g, alo, ahi), Uniform(g, lo, hi)), sigma};
                           }});
      }
    for (auto [slo, shi] : {std::pair{0.001, 0.01}, std::pair{0.01, 0.1}})
      for (auto [tlo, thi] : {std::pair{20.0, 40.0}, std::pair{40.0, 60.0}}) {
        std::snprintf(name, sizeof name, "two tau: fast 0.5-3, slow %g-%g share %g-%g%%, s %.0e", tlo, thi, 100 * slo,
                      100 * shi, sigma);
        classes.push_back({name, [=](std::mt19937_64& g) {
                             const double a = Sign(g) * LogUniform(g, 2.5 * sigma, 0.5), tf = Uniform(g, 0.5, 3);
                             const double ts = Uniform(g, tlo, thi), share = LogUniform(g, slo, shi);
                             return Trial{[=](int k) {
                                            return Final + a * ((1 - share) * std::exp(-k / tf) + share * std::exp(-k / ts));
                                          },
                                          sigma};
                           }});
      }
    std::snprintf(name, sizeof name, "dead time 0-10, tau 0.5-3, s %.0e", sigma);
    classes.push_back({name, [=](std::mt19937_64& g) {
                         return Trial{Exponential(Sign(g) * LogUniform(g, 2.5 * sigma, 0.5), Uniform(g, 0.5, 3),
                                                  std::floor(Uniform(g, 0, 11))),
                                      sigma};
                       }});
    std::snprintf(name, sizeof name, "step 5s-0.01 at 5-20 during tau 1-5, s %.0e", sigma);
    classes.push_back({name, [=](std::mt19937_64& g) {
                         const auto approach = Exponential(Sign(g) * LogUniform(g, 2.5 * sigma, 0.5), Uniform(g, 1, 5));
                         const double step = Sign(g) * LogUniform(g, 5 * sigma, 0.01);
                         const int at = static_cast<int>(Uniform(g, 5, 21));
                         // The step is part of the final value: a reading that moved for good.
                         return Trial{[=](int k) { return approach(k) + (k >= at ? step : 0.0) - step; }, sigma};
                       }});
    std::snprintf(name, sizeof name, "one outlier of 50s at 1-40, tau 0.5-3, s %.0e", sigma);
    classes.push_back({name, [=](std::mt19937_64& g) {
                         Trial t{Exponential(Sign(g) * LogUniform(g, 2.5 * sigma, 0.5), Uniform(g, 0.5, 3)), sigma};
                         t.outlierAt = static_cast<int>(Uniform(g, 1, 41));
                         t.outlierSize = 50 * sigma * Sign(g);
                         return t;
                       }});
    std::snprintf(name, sizeof name, "Student-t 3, tau 0.5-3, s %.0e", sigma);
    classes.push_back({name, [=](std::mt19937_64& g) {
                         Trial t{Exponential(Sign(g) * LogUniform(g, 2.5 * sigma, 0.5), Uniform(g, 0.5, 3)), sigma};
                         t.studentT = true;
                         return t;
                       }});
    std::snprintf(name, sizeof name, "noise alone, s %.0e", sigma);
    classes.push_back({name, [=](std::mt19937_64&) { return Trial{[](int) { return Final; }, sigma}; }});
  }
  for (double q : {5e-5, 1e-4})
    for (double sigma : {1e-6, 1e-5}) {
      for (auto [lo, hi] : {std::pair{0.5, 3.0}, std::pair{3.0, 12.0}}) {
        std::snprintf(name, sizeof name, "quantised q %.0e, tau %g-%g, A q-0.01, s %.0e", q, lo, hi, sigma);
        classes.push_back({name, [=](std::mt19937_64& g) {
                             const double offset = Uniform(g, 0, q);   // where the final value lies between codes
                             const auto e = Exponential(Sign(g) * LogUniform(g, q, 0.01), Uniform(g, lo, hi));
                             Trial t{[=](int k) { return e(k) + offset; }, sigma};
                             t.quantum = q;
                             return t;
                           }});
      }
    }
  return classes;
}

struct Result {
  int biasedDetector = 0, biasedFixed = 0, trials = 0;
  std::vector<int> lags;
  double settleReadings = 0;
  int modelled = 0;   // trials with a bench model learnt
};

double Quantise(double v, double q) { return q > 0 ? q * std::round(v / q) : v; }

// The earlier fixed-count runs of a trial's bench that its model is learnt from: the same
// signal with changes of other sizes and signs (an outlier belongs to one phase only).
constexpr double EarlierChanges[] = {1.0, -0.6, 0.8};

Result RunClass(const Class& c, std::uint64_t classSeed, bool withHistory) {
  Result r;
  for (int seed = 0; seed < Seeds; ++seed) {
    std::mt19937_64 g(classSeed * 1000003 + static_cast<std::uint64_t>(seed));
    const Trial t = c.draw(g);
    std::normal_distribution<double> gauss(0, 1);
    std::student_t_distribution<double> student(3);
    const int total = Count + Measure;
    std::vector<double> readings(static_cast<std::size_t>(total) + 1);
    for (int k = 1; k <= total; ++k) {
      double v = t.signal(k) + t.sigma * (t.studentT ? student(g) : gauss(g));
      if (k == t.outlierAt) v += t.outlierSize;
      readings[static_cast<std::size_t>(k)] = Quantise(v, t.quantum);
    }
    // The final value: the noise-free signal long after.
    const double final = t.signal(100000);
    std::vector<BenchModel> models;
    if (withHistory) {
      // Drawn after the trial's own readings, so that both modes judge the same readings.
      std::vector<EarlierPhase> phases;
      for (double change : EarlierChanges) {
        EarlierPhase phase{"2026-12-15T10:00:00.000Z", {}};
        for (int k = 1; k <= total; ++k) {
          const double v = final + change * (t.signal(k) - final) + t.sigma * (t.studentT ? student(g) : gauss(g));
          phase.readings.push_back(static_cast<float>(Quantise(v, t.quantum)));
        }
        phases.push_back(std::move(phase));
      }
      models.push_back(FitBenchModel(phases));
      r.modelled += models.back().known;
    }
    // One standard error of the measurement's average, from what scatters the readings.
    const double scatter = std::sqrt(t.sigma * t.sigma * (t.studentT ? 3 : 1) + t.quantum * t.quantum / 12);
    const double se = scatter / std::sqrt(double{Measure});
    const auto bias = [&](int settled) {   // measurement readings settled+1 .. settled+N
      double sum = 0;
      for (int k = settled + 1; k <= settled + Measure; ++k) sum += t.signal(k);
      return std::abs(sum / Measure - final);
    };
    int oracle = 1;
    while (oracle < Count && bias(oracle) > se) ++oracle;
    SettleTracker tracker(SeriesU1, Measure, KuResolution);
    tracker.SetBenchModels(models);
    int settled = Count;
    for (int k = 1; k <= Count; ++k) {
      LiveValues live{};
      live.U1 = static_cast<float>(readings[static_cast<std::size_t>(k)]);
      tracker.Add(live);
      if (tracker.Settled()) {
        settled = k;
        break;
      }
    }
    ++r.trials;
    r.biasedDetector += bias(settled) > se;
    r.biasedFixed += bias(Count) > se;
    r.lags.push_back(settled - oracle);
    r.settleReadings += settled;
  }
  r.settleReadings /= r.trials;
  return r;
}

int Percentile(std::vector<int> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

bool RunSignalClasses(bool withHistory, const std::string& only) {
  std::printf("Signal classes: %d trials each, fixed count %d, N = %d, detector capped at the count, %s\n", Seeds,
              Count, Measure,
              withHistory ? "with a bench model from three earlier fixed-count phases of each trial's bench"
                          : "readings alone (no bench history)");
  std::printf("%-64s %8s %8s %6s %6s %8s %7s  %s\n", "class", "biased f", "biased d", "lag50", "lag90", "readings",
              "model", "");
  const std::vector<Class> classes = Classes();
  int judged = 0, failed = 0, worseUnjudged = 0;
  std::uint64_t classSeed = 1;
  for (const Class& c : classes) {
    // Seeded by the class's place in the whole list, so that a chosen few draw as in a full run.
    const std::uint64_t seed = classSeed++;
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    const Result r = RunClass(c, seed, withHistory);
    const double fixedShare = 100.0 * r.biasedFixed / r.trials, detectorShare = 100.0 * r.biasedDetector / r.trials;
    const bool counts = fixedShare < 1;
    const bool worse = detectorShare > fixedShare + 2;
    judged += counts;
    failed += counts && worse;
    worseUnjudged += !counts && worse;
    std::printf("%-64s %7.1f%% %7.1f%% %6d %6d %8.1f %6.0f%%  %s\n", c.name.c_str(), fixedShare, detectorShare,
                Percentile(r.lags, 0.5), Percentile(r.lags, 0.9), r.settleReadings, 100.0 * r.modelled / r.trials,
                counts ? (worse ? "WORSE" : "ok") : (worse ? "WORSE (fixed biased)" : "(fixed biased)"));
  }
  std::printf("classes where the fixed count is biased in under 1%% of trials: %d; the detector worse by more "
              "than 2 points in: %d\n"
              "where the fixed count is biased itself, the detector worse by more than 2 points in: %d\n\n",
              judged, failed, worseUnjudged);
  // A calibration tool must never be less safe than waiting the count, judged or not.
  return failed == 0 && worseUnjudged == 0;
}

}  // namespace adccal::bench
