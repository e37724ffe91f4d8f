// The settle detector on curves with a known answer: exponential approaches, noise alone,
// drifts, an outlier, readings with an error. The oracle is the bench's truth: the first
// cycle after which the measurement phase's average lies within the bound of the final value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration/Settling.h"

namespace adccal {
namespace {

constexpr int N = 8;   // measurement readings after the settle phase
constexpr double Final = 0.75;
constexpr std::size_t W = SettleWindow;

// Gaussian noise that is the same on every platform (Box-Muller over a 64-bit LCG).
class Noise {
public:
  explicit Noise(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double Next(double sigma) {
    const double u1 = Uniform(), u2 = Uniform();
    return sigma * std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

private:
  double Uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  std::uint64_t state_;
};

std::vector<double> Exponential(double amplitude, double tau, int cycles, double sigma = 0,
                                std::uint64_t seed = 1) {
  Noise noise(seed);
  std::vector<double> x;
  for (int t = 0; t < cycles; ++t) x.push_back(Final + amplitude * std::exp(-(t + 1) / tau) + noise.Next(sigma));
  return x;
}

// Readings taken before the detector first says settled (the settle phase's length), if ever.
std::optional<int> SettledAfter(const std::vector<double>& x) {
  for (std::size_t k = 1; k <= x.size(); ++k)
    if (JudgeSettling(std::span(x).first(k), N).settled) return static_cast<int>(k);
  return std::nullopt;
}

// Readings after which the measurement phase's true average lies within `bound` of Final.
int Oracle(double amplitude, double tau, double bound) {
  for (int k = 1;; ++k) {
    double sum = 0;
    for (int i = k + 1; i <= k + N; ++i) sum += amplitude * std::exp(-i / tau);
    if (std::abs(sum / N) < bound) return k;
  }
}

struct Approach {
  double amplitude, tau;
};

TEST(Settling, CleanExponentialSettlesSoonAfterTheOracleAndNeverBefore) {
  const Approach cases[] = {{0.5, 1}, {0.5, 2}, {0.5, 5}, {-0.3, 2}, {2.0, 3}, {0.01, 1}};
  for (const Approach& c : cases) {
    SCOPED_TRACE(testing::Message() << "A=" << c.amplitude << " tau=" << c.tau);
    const std::vector<double> x = Exponential(c.amplitude, c.tau, 200);
    const std::optional<int> settled = SettledAfter(x);
    ASSERT_TRUE(settled);
    const int oracle = std::max<int>(Oracle(c.amplitude, c.tau, SettleResolution), W);
    EXPECT_GE(*settled, oracle);
    EXPECT_LE(*settled, oracle + static_cast<int>(W) + 3);
  }
}

// With the noise of a real bench: a slow approach whose slope has sunk below what W readings
// can see must not pass for settled, and a fast one must not wait for its bend to leave the
// window.
TEST(Settling, NoisyApproachesMoveOnUnbiasedAndWithoutWaitingLong) {
  constexpr double Sigma = 2e-4;
  const double bound = std::max(Sigma / std::sqrt(double{N}), SettleResolution);
  for (const Approach& c : {Approach{1.0, 1}, Approach{1.0, 2}, Approach{0.3, 5}, Approach{-1.0, 5}, Approach{1.0, 8}}) {
    std::vector<int> lags;
    for (std::uint64_t seed = 1; seed <= 21; ++seed) {
      SCOPED_TRACE(testing::Message() << "A=" << c.amplitude << " tau=" << c.tau << " seed " << seed);
      const std::vector<double> x = Exponential(c.amplitude, c.tau, 200, Sigma, seed);
      const std::optional<int> settled = SettledAfter(x);
      ASSERT_TRUE(settled);
      // What is left of the approach in the measurement's average, which may start at once.
      double left = 0;
      for (int i = *settled; i < *settled + N; ++i) left += c.amplitude * std::exp(-(i + 1) / c.tau);
      EXPECT_LT(std::abs(left / N), bound);
      lags.push_back(*settled - Oracle(c.amplitude, c.tau, bound));
    }
    std::nth_element(lags.begin(), lags.begin() + 10, lags.end());
    EXPECT_LE(lags[10], static_cast<int>(W) + 2) << "A=" << c.amplitude << " tau=" << c.tau << ": median lag behind the oracle";
  }
}

TEST(Settling, NoiseAloneSettlesAtTheWindow) {
  std::vector<int> settledAfter;
  for (std::uint64_t seed = 1; seed <= 41; ++seed) {
    Noise noise(seed);
    std::vector<double> x;
    for (int t = 0; t < 60; ++t) x.push_back(Final + noise.Next(2e-4));
    const std::optional<int> settled = SettledAfter(x);
    ASSERT_TRUE(settled) << seed;
    EXPECT_LE(*settled, static_cast<int>(W) + 6) << seed;
    settledAfter.push_back(*settled);
  }
  std::nth_element(settledAfter.begin(), settledAfter.begin() + 20, settledAfter.end());
  EXPECT_EQ(settledAfter[20], static_cast<int>(W));   // the median run moves on at once
}

TEST(Settling, ASteadyDriftAboveTheBoundNeverSettles) {
  struct Drift {
    double perCycle, sigma;
  };
  // Projected over (W - 1) / 2 + N cycles each moves well beyond the bound and its scatter.
  for (const Drift& d : {Drift{2e-5, 0}, Drift{-1e-5, 0}, Drift{2e-4, 2e-5}, Drift{1e-3, 2e-4}}) {
    SCOPED_TRACE(d.perCycle);
    Noise noise(7);
    std::vector<double> x;
    for (int t = 0; t < 300; ++t) x.push_back(Final + d.perCycle * t + noise.Next(d.sigma));
    EXPECT_FALSE(SettledAfter(x));
  }
}

TEST(Settling, AFlatSignalWithinTheResolutionSettlesAtTheWindow) {
  std::vector<double> x(W - 1, Final);
  EXPECT_FALSE(JudgeSettling(x, N).settled) << "fewer readings than the window";
  x.push_back(Final);
  EXPECT_TRUE(JudgeSettling(x, N).settled);
  for (double& v : x) v += 1e-6 * (&v - x.data());   // a drift far below the resolution
  EXPECT_TRUE(JudgeSettling(x, N).settled);
}

TEST(Settling, OneOutlierNeitherHurriesNorHoldsThePhaseForLong) {
  const double amplitude = 0.5, tau = 2;
  const std::vector<double> clean = Exponential(amplitude, tau, 120, 1e-5, 3);
  const int cleanSettled = SettledAfter(clean).value();
  const int oracle = Oracle(amplitude, tau, SettleResolution);
  for (int at = 2; at < cleanSettled + 10; ++at) {
    for (double spike : {0.2, -0.05}) {
      SCOPED_TRACE(testing::Message() << "outlier " << spike << " at reading " << at);
      std::vector<double> x = clean;
      x[static_cast<std::size_t>(at - 1)] += spike;
      const int settled = SettledAfter(x).value();
      EXPECT_GE(settled, std::min(oracle, cleanSettled));
      EXPECT_LE(settled, std::max(cleanSettled, at) + static_cast<int>(W));
    }
  }
}

TEST(Settling, TrackerWaitsForEverySeriesAndRestartsOnAnError) {
  SettleTracker tracker(SeriesU1 | SeriesU2, N);
  LiveValues reading{};
  for (std::size_t i = 0; i < W; ++i) {
    reading.U1 = 0.001f;
    reading.U2 = 0.3f + 0.01f * static_cast<float>(i);   // U2 still climbing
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
  for (std::size_t i = 1; i < W; ++i) {
    tracker.Add(reading);
    EXPECT_FALSE(tracker.Settled()) << i;
  }
  tracker.Add(reading);
  EXPECT_TRUE(tracker.Settled());

  reading.U1 = std::nanf("");
  tracker.Add(reading);
  EXPECT_FALSE(tracker.Settled()) << "a reading that is no number restarts too";
  EXPECT_EQ(tracker.ReadingsSinceRestart(), 0u);
}

}  // namespace
}  // namespace adccal
