// The settle detector on curves with a known answer: exponential approaches, a slow tail,
// dead time, a step, quantised readings, noise alone, drifts, an outlier, readings with an
// error. The oracle is the bench's truth: the first cycle after which the measurement
// phase's average lies within the bound of the final value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "calibration/Settling.h"
#include "support/PortableNoise.h"

namespace adccal {
namespace {

constexpr int N = 8;   // measurement readings after the settle phase
constexpr double Final = 0.75;
constexpr std::size_t W = SettleWindow;

using Noise = test::PortableNoise;

std::vector<double> Exponential(double amplitude, double tau, int cycles, double sigma = 0,
                                std::uint64_t seed = 1) {
  Noise noise(seed);
  std::vector<double> x;
  for (int t = 0; t < cycles; ++t) x.push_back(Final + amplitude * std::exp(-(t + 1) / tau) + noise.Next(sigma));
  return x;
}

// The change of reading that moves a KU near 100 by half its last printed digit, at a
// reading near 1; and a coarse constant's, for curves whose oracle should come early.
constexpr double KuResolution = 5e-7;
constexpr double CoarseResolution = 5e-5;

// Readings taken before the detector first says settled (the settle phase's length), if ever.
std::optional<int> SettledAfter(const std::vector<double>& x, double resolution = KuResolution) {
  for (std::size_t k = 1; k <= x.size(); ++k)
    if (JudgeSettling(std::span(x).first(k), N, resolution).settled) return static_cast<int>(k);
  return std::nullopt;
}

// What is left of a noise-free signal's approach in the average of the N readings after
// reading k (from 1), against its final value.
double LeftAfter(const std::function<double(int)>& signal, int k) {
  double sum = 0;
  for (int i = k + 1; i <= k + N; ++i) sum += signal(i);
  return std::abs(sum / N - signal(100000));
}

// Readings after which the measurement phase's true average lies within `bound` of Final.
int Oracle(double amplitude, double tau, double bound) {
  for (int k = 1;; ++k)
    if (LeftAfter([&](int t) { return Final + amplitude * std::exp(-t / tau); }, k) < bound) return k;
}

struct Approach {
  double amplitude, tau;
};

TEST(Settling, CleanExponentialSettlesSoonAfterTheOracleAndNeverBefore) {
  const Approach cases[] = {{0.5, 1}, {0.5, 2}, {0.5, 5}, {-0.3, 2}, {2.0, 3}, {0.01, 1}};
  for (double resolution : {CoarseResolution, KuResolution})
    for (const Approach& c : cases) {
      SCOPED_TRACE(testing::Message() << "A=" << c.amplitude << " tau=" << c.tau << " resolution " << resolution);
      const std::vector<double> x = Exponential(c.amplitude, c.tau, 200);
      const std::optional<int> settled = SettledAfter(x, resolution);
      ASSERT_TRUE(settled);
      const int oracle = std::max<int>(Oracle(c.amplitude, c.tau, resolution), W);
      EXPECT_GE(*settled, oracle);
      // Once the bend has left the windows, the slowest decay has to be ruled out too.
      EXPECT_LE(*settled, oracle + 3 * static_cast<int>(W));
    }
}

// Each curve a bench gives that the readings alone could mistake for settled: the detector
// may wait, but never says settled while what is left of the approach exceeds the bound.
TEST(Settling, NeverSettledWhileWhatIsLeftExceedsTheBound) {
  struct Curve {
    const char* name;
    std::function<double(int)> signal;
    double bound;   // max(resolution, the readings' step)
  };
  const double q = 1e-4;
  const Curve curves[] = {
      {"a slow tail of 0.1 % behind a fast approach",
       [](int t) { return Final + 0.5 * (0.999 * std::exp(-t) + 0.001 * std::exp(-t / 20.0)); }, KuResolution},
      {"10 readings held at the old value, then the approach",
       [](int t) { return t <= 10 ? 1.25 : Final + 0.5 * std::exp(-(t - 10.0)); }, KuResolution},
      {"a slow approach read in codes of 1e-4",
       [q](int t) { return q * std::round((0.75003 + 0.002 * std::exp(-t / 10.0)) / q); }, q},
      {"a step of 0.01 at reading 10 of an approach with tau 3",
       [](int t) { return Final + 0.5 * std::exp(-t / 3.0) + (t >= 10 ? 0.0 : -0.01); }, KuResolution},
  };
  for (const Curve& c : curves) {
    SCOPED_TRACE(c.name);
    std::vector<double> x;
    for (int t = 1; t <= 250; ++t) x.push_back(c.signal(t));
    bool everSettled = false;
    for (std::size_t k = 1; k <= x.size(); ++k) {
      if (!JudgeSettling(std::span(x).first(k), N, KuResolution).settled) continue;
      everSettled = true;
      EXPECT_LT(LeftAfter(c.signal, static_cast<int>(k)), c.bound) << "settled after reading " << k;
    }
    EXPECT_TRUE(everSettled);
  }
}

// Readings in codes well above their noise: equal codes after a step say nothing of a tail
// below a code, and a whole code is several standard errors of the measurement's average
// (whose error, with the codes, is √(σ² + q²/12) / √N). Not settled while what is left
// exceeds that; settled in the end all the same.
TEST(Settling, QuantisedReadingsAreNotSettledWhileTheTailExceedsTheStandardError) {
  struct Curve {
    const char* name;
    double q, sigma;
    std::function<double(int)> signal;
  };
  const Curve curves[] = {
      {"codes of 1e-4, tail 0.002, tau 10", 1e-4, 1e-6, [](int t) { return 0.75003 + 0.002 * std::exp(-t / 10.0); }},
      {"an approach of a code and a half", 1e-4, 1e-6, [](int t) { return 0.75004 - 1.5e-4 * std::exp(-t / 8.0); }},
      {"a slow approach of three codes", 1e-4, 1e-6, [](int t) { return 0.75004 + 3e-4 * std::exp(-t / 12.0); }},
      {"codes of 5e-5 the noise dithers", 5e-5, 1e-5, [](int t) { return 0.75001 + 0.001 * std::exp(-t / 6.0); }},
  };
  for (const Curve& c : curves)
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      Noise noise(seed);
      std::vector<double> x;
      for (int t = 1; t <= 200; ++t) x.push_back(c.q * std::round((c.signal(t) + noise.Next(c.sigma)) / c.q));
      const double standardError = std::sqrt(c.sigma * c.sigma + c.q * c.q / 12) / std::sqrt(double{N});
      const std::optional<int> settled = SettledAfter(x);
      ASSERT_TRUE(settled);
      EXPECT_LT(LeftAfter(c.signal, *settled), standardError) << "settled after reading " << *settled;
    }
}

TEST(Settling, AJumpAfterSevenEqualReadingsIsNotSettled) {
  // The median of three would take the first reading of a real change for an outlier.
  std::vector<double> x(7, 0.75);
  x.push_back(0.45);
  const SettleJudgement j = JudgeSettling(x, N, KuResolution);
  EXPECT_FALSE(j.settled);
  EXPECT_FALSE(j.steady);
  EXPECT_TRUE(j.jumped);
}

// The noise of a real bench: moving on needs positive evidence that no approach is left,
// and W noisy readings cannot tell a slope below their own scatter from none, nor a signal
// that has settled from one that has not yet begun to move. A window of readings alone
// would have to be longer than the history kept to bound a slow decay within the
// measurement's standard error, so at this noise the run waits out its count: moving on
// early takes a quieter bench or knowledge of the bench.
TEST(Settling, NoiseAloneGivesNoEvidenceOfHavingSettled) {
  int steadyAtTheWindow = 0;
  for (std::uint64_t seed = 1; seed <= 21; ++seed) {
    Noise noise(seed);
    std::vector<double> x;
    for (int t = 0; t < 60; ++t) x.push_back(Final + noise.Next(2e-4));
    EXPECT_FALSE(SettledAfter(x)) << seed;
    // Steady enough, though, to ask whether the reading fits the reference.
    steadyAtTheWindow += JudgeSettling(std::span(x).first(W), N, KuResolution).steady;
  }
  EXPECT_GE(steadyAtTheWindow, 18);
}

// With noise below the readings' last digit, the readings do show it.
TEST(Settling, AQuietFastApproachMovesOnLongBeforeACountOf40) {
  for (std::uint64_t seed = 1; seed <= 21; ++seed) {
    const std::vector<double> x = Exponential(0.5, 1, 60, 1e-8, seed);
    const std::optional<int> settled = SettledAfter(x);
    ASSERT_TRUE(settled) << seed;
    EXPECT_LE(*settled, 28) << seed;
    EXPECT_GE(*settled, Oracle(0.5, 1, KuResolution)) << seed;
  }
}

TEST(Settling, ASteadyDriftNeverSettles) {
  struct Drift {
    double perCycle, sigma;
  };
  // The last: 0.3 standard errors of an 8-reading average per 8 readings.
  for (const Drift& d : {Drift{2e-5, 0}, Drift{-1e-5, 0}, Drift{2e-4, 2e-5}, Drift{1e-3, 2e-4}, Drift{2.65e-5, 2e-4}}) {
    SCOPED_TRACE(d.perCycle);
    Noise noise(7);
    std::vector<double> x;
    for (int t = 0; t < 300; ++t) x.push_back(Final + d.perCycle * t + noise.Next(d.sigma));
    EXPECT_FALSE(SettledAfter(x));
  }
}

// Readings that have not moved since the phase began may be a dead time before the change
// arrives: the window alone does not do for them.
TEST(Settling, AFlatSignalSettlesOnceItsReadingsRuleOutADeadTimeAndASlowApproach) {
  std::vector<double> x(2 * W - 1, Final);
  EXPECT_FALSE(JudgeSettling(std::span(x).first(W), N, CoarseResolution).settled);
  EXPECT_FALSE(JudgeSettling(x, N, CoarseResolution).settled) << "fewer readings than twice the window";
  x.push_back(Final);
  EXPECT_TRUE(JudgeSettling(x, N, CoarseResolution).settled) << "the resolution far above the readings' step";
  for (double& v : x) v += 1e-7 * static_cast<double>(&v - x.data());   // a drift far below the resolution
  EXPECT_TRUE(JudgeSettling(x, N, CoarseResolution).settled);
  // At a resolution near the readings' own step, a few equal readings could still be the
  // start of a slow decay: more of them are needed.
  const std::optional<int> fine = SettledAfter(std::vector<double>(60, Final), 0);
  ASSERT_TRUE(fine);
  EXPECT_GE(*fine, 2 * static_cast<int>(W));
  EXPECT_LE(*fine, 32);
}

TEST(Settling, OneOutlierNeitherHurriesNorHoldsThePhaseForLong) {
  const double amplitude = 0.5, tau = 2;
  const std::vector<double> clean = Exponential(amplitude, tau, 120, 1e-6, 3);
  const int cleanSettled = SettledAfter(clean, CoarseResolution).value();
  const int oracle = Oracle(amplitude, tau, CoarseResolution);
  for (int at = 2; at < cleanSettled + 10; ++at) {
    for (double spike : {0.2, -0.05}) {
      SCOPED_TRACE(testing::Message() << "outlier " << spike << " at reading " << at);
      std::vector<double> x = clean;
      x[static_cast<std::size_t>(at - 1)] += spike;
      const int settled = SettledAfter(x, CoarseResolution).value();
      EXPECT_GE(settled, std::min(oracle, cleanSettled));
      EXPECT_LE(settled, std::max(cleanSettled, at) + static_cast<int>(W));
    }
  }
}

TEST(Settling, TrackerWaitsForEverySeriesAndRestartsOnAnError) {
  SettleTracker tracker(SeriesU1 | SeriesU2, N, CoarseResolution);
  LiveValues reading{};
  for (std::size_t i = 0; i < W; ++i) {
    reading.U1 = 0.001f;
    reading.U2 = 0.4f - 0.1f / static_cast<float>(i + 1);   // U2 still climbing
    tracker.Add(reading);
  }
  EXPECT_FALSE(tracker.Settled());
  for (std::size_t i = 0; i < W; ++i) {
    reading.U2 = 0.4f;
    tracker.Add(reading);
  }
  EXPECT_TRUE(tracker.Settled());

  reading.ERR = 7;
  tracker.Add(reading);
  EXPECT_FALSE(tracker.Settled());
  EXPECT_EQ(tracker.ReadingsSinceRestart(), 0u);
  reading.ERR = 0;
  for (std::size_t i = 1; i < 2 * W; ++i) {   // nothing has moved since the restart
    tracker.Add(reading);
    EXPECT_FALSE(tracker.Settled()) << i;
  }
  tracker.Add(reading);
  EXPECT_TRUE(tracker.Settled());

  reading.U2 = 0.41f;   // the signal moves again: no longer settled, until it has shown it again
  tracker.Add(reading);
  EXPECT_FALSE(tracker.Settled());
  for (std::size_t i = 0; i < W; ++i) tracker.Add(reading);
  EXPECT_TRUE(tracker.Settled());

  reading.U1 = std::nanf("");
  tracker.Add(reading);
  EXPECT_FALSE(tracker.Settled()) << "a reading that is no number restarts too";
  EXPECT_EQ(tracker.ReadingsSinceRestart(), 0u);
}

}  // namespace
}  // namespace adccal
