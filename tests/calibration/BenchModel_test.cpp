// The bench model learnt from earlier phases, and the settle judgement that uses it: a model
// that could leave more of an approach than it says is the fault that matters, so each fit is
// held against the truth of the bench it came from; then a noisy bench with a model moves on
// early and unbiased, and readings that do not follow the model are judged on their own.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration/BenchModel.h"
#include "calibration/Settling.h"
#include "support/PortableNoise.h"

namespace adccal {
namespace {

constexpr int N = 8;
constexpr int Count = 40;
constexpr double Final = 0.75;
constexpr double KuResolution = 5e-7;

using Noise = test::PortableNoise;

struct Bench {
  double dead = 0, tau = 1, slowTau = 0, slowShare = 0, sigma = 2e-4;
};

BenchModel Truth(const Bench& b) { return {true, b.dead, b.tau, b.slowTau, b.slowShare, 0, {}}; }

// Readings 1..n of a phase whose approach has size `amplitude`, as single-precision numbers.
std::vector<double> Phase(const Bench& b, double amplitude, int n, std::uint64_t seed) {
  Noise noise(seed);
  std::vector<double> x;
  for (int k = 1; k <= n; ++k)
    x.push_back(static_cast<float>(Final + amplitude * ModelShape(Truth(b), k) + noise.Next(b.sigma)));
  return x;
}

// Three fixed-count runs of the bench (settle count and measurement), changes of different size.
std::vector<EarlierPhase> History(const Bench& b, int length = Count + N) {
  return {{"2026-12-14T09:12:00.000Z", Phase(b, 0.5, length, 101)},
          {"2026-12-15T15:40:00.000Z", Phase(b, -0.3, length, 102)},
          {"2026-12-15T16:02:00.000Z", Phase(b, 0.4, length, 103)}};
}

// The mean of g over the measurement after settle reading k: its first reading follows that
// one at once, the rest a cycle apart.
double Ahead(const BenchModel& m, int k) {
  double sum = 0;
  for (int i = 0; i < N; ++i) sum += ModelShape(m, k + i);
  return sum / N;
}

TEST(BenchModel, NeverLeavesLessOfTheApproachThanTheBenchBeyondItsNoise) {
  const Bench benches[] = {
      {0, 1, 0, 0, 2e-4},        // the simulator's default bench
      {0, 1, 0, 0, 1e-5},        // a quiet one
      {7, 1, 0, 0, 2e-5},        // a dead time of 7 readings
      {0, 1, 8 * 2.5, 0.01, 2e-4},   // a 1 % tail of 20 readings
      {0, 0.5, 30, 0.002, 1e-5},     // a 0.2 % tail of 30
      {3, 3, 0, 0, 1e-3},        // slow and noisy
  };
  for (const Bench& b : benches) {
    SCOPED_TRACE(testing::Message() << "dead " << b.dead << " tau " << b.tau << " slow " << b.slowTau << " share "
                                    << b.slowShare << " sigma " << b.sigma);
    const std::vector<EarlierPhase> history = History(b);
    const BenchModel model = FitBenchModel(history);
    ASSERT_TRUE(model.known);
    EXPECT_EQ(model.phases, 3);
    EXPECT_EQ(model.dates, (std::vector<std::string>{"2026-12-14", "2026-12-15"}));
    // At any moment the model may leave less than the bench only by what the smallest of the
    // changes (0.3) hides in one standard error of the measurement.
    for (int k = 8; k <= Count; ++k)
      EXPECT_LE(0.3 * (Ahead(Truth(b), k) - Ahead(model, k)), b.sigma / std::sqrt(double{N})) << "at reading " << k;
  }
}

TEST(BenchModel, UnknownWithoutAnApproachToLearnFrom) {
  const Bench still{0, 1, 0, 0, 2e-4};
  const struct {
    const char* what;
    std::vector<EarlierPhase> phases;
  } cases[] = {
      {"no earlier run", {}},
      {"phases cut short by the detector", History(still, 20)},
      {"a reading that never moved", {{"2026-12-15T10:00:00.000Z", Phase(still, 0, 48, 7)},
                                      {"2026-12-15T11:00:00.000Z", Phase(still, 1e-3, 48, 8)}}},
  };
  for (const auto& c : cases) {
    const BenchModel m = FitBenchModel(c.phases);
    EXPECT_FALSE(m.known) << c.what << ": dead " << m.dead << " tau " << m.tau << " phases " << m.phases;
  }
}

// The first reading at which the judgement says settled, if any before the count.
std::optional<int> SettledAt(const std::vector<double>& x, const BenchModel* model, SettleBasis* basis = nullptr) {
  for (std::size_t k = 1; k <= x.size() && k <= Count; ++k) {
    const SettleJudgement j = JudgeSettling(std::span(x).first(k), N, KuResolution, model);
    if (basis) *basis = j.basis;
    if (j.settled) return static_cast<int>(k);
  }
  return std::nullopt;
}

TEST(BenchModel, ANoisyBenchWithAModelMovesOnEarlyAndUnbiased) {
  const Bench b{0, 1, 0, 0, 2e-4};
  const BenchModel model = FitBenchModel(History(b));
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const double amplitude = seed % 2 ? 0.45 : -0.2;
    const std::vector<double> x = Phase(b, amplitude, Count, 500 + seed);
    SettleBasis basis{};
    const std::optional<int> at = SettledAt(x, &model, &basis);
    ASSERT_TRUE(at) << "seed " << seed;
    EXPECT_LE(*at, 20) << "seed " << seed;
    EXPECT_EQ(basis, SettleBasis::Model);
    // What is truly left within one standard error of the measurement.
    EXPECT_LE(std::abs(amplitude * Ahead(Truth(b), *at)), b.sigma / std::sqrt(double{N})) << "seed " << seed;
    // The readings alone cannot show it so soon on this bench.
    const std::optional<int> alone = SettledAt(x, nullptr);
    EXPECT_TRUE(!alone || *alone > *at + 10) << "seed " << seed;
  }
}

// The operator wires at the prompt and answers it when he does, so a run's approach may begin
// cycles before its first reading (or after it, wired late), and each cycle's length wavers
// by some milliseconds with the reads and the window's work. The model learnt from runs
// answered at once still moves on early with such readings, and never before what is truly
// left is within one standard error.
TEST(BenchModel, TheRunsOwnStartOfTheApproachIsFoundFromItsReadings) {
  const struct {
    Bench bench;
    double delay;   // cycles the approach began before the first reading
    std::optional<int> by;   // it moves on by this reading in every trial
  } cases[] = {
      {{0, 1, 0, 0, 2e-4}, 0, 20}, {{0, 1, 0, 0, 2e-4}, 2, 20},
      // Five time constants gone before the first reading: what is left of a small change may
      // not stand out of the noise, and then nothing shows that it has come (safety only).
      {{0, 1, 0, 0, 2e-4}, 5, std::nullopt},
      {{3, 1, 0, 0, 2e-4}, 0, 22}, {{3, 1, 0, 0, 2e-4}, 2, 22}, {{3, 1, 0, 0, 2e-4}, 5, 22},
      {{3, 1, 0, 0, 2e-4}, -2, 24},
      {{0, 1, 20, 0.01, 2e-4}, 2, std::nullopt},   // a tail: safety only
  };
  for (const auto& c : cases) {
    const BenchModel model = FitBenchModel(History(c.bench));
    ASSERT_TRUE(model.known);
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(testing::Message() << "dead " << c.bench.dead << " share " << c.bench.slowShare << " delay "
                                      << c.delay << " seed " << seed);
      const double amplitude = seed % 2 ? 0.45 : -0.25;
      Noise noise(1300 + seed), wavering(1700 + seed);
      const BenchModel truth = Truth(c.bench);
      std::vector<double> x;
      for (int k = 1; k <= Count; ++k) {
        const double moment = k + c.delay + wavering.Next(0.005);
        x.push_back(static_cast<float>(Final + amplitude * ModelShape(truth, moment) + noise.Next(c.bench.sigma)));
      }
      const std::optional<int> at = SettledAt(x, &model);
      if (at) {
        double left = 0;
        for (int i = 0; i < N; ++i) left += ModelShape(truth, *at + i + c.delay) / N;
        EXPECT_LE(std::abs(amplitude * left), c.bench.sigma / std::sqrt(double{N})) << "moved on at " << *at;
      }
      if (c.by) {
        ASSERT_TRUE(at);
        EXPECT_LE(*at, *c.by);
      }
    }
  }
}

// Benches that changed since the history: the readings disagree with the model, and the
// judgement waits as the readings alone need (never moving on with the approach unfinished).
TEST(BenchModel, ReadingsThatDisagreeWithTheModelAreJudgedAlone) {
  const BenchModel model = FitBenchModel(History({0, 1, 0, 0, 2e-4}));
  const Bench now[] = {
      {8, 1, 0, 0, 2e-4},          // a dead time the history did not have
      {0, 1, 20, 0.02, 2e-4},      // a slow tail it did not have
      {0, 4, 0, 0, 2e-4},          // a slower approach
  };
  for (const Bench& b : now) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(testing::Message() << "dead " << b.dead << " tau " << b.tau << " share " << b.slowShare << " seed "
                                      << seed);
      const double amplitude = 0.4;
      const std::vector<double> x = Phase(b, amplitude, Count, 900 + seed);
      const std::optional<int> at = SettledAt(x, &model);
      if (at) {
        EXPECT_LE(std::abs(amplitude * Ahead(Truth(b), *at)), b.sigma / std::sqrt(double{N}));
      }
    }
  }
}

// Through the tracker, as the runs use it: the model times the approach from the phase's
// first reading, so a reading with an error (which loses that timing) leaves the rest of the
// phase to the readings alone.
TEST(BenchModel, AnErrorReadingLeavesThePhaseToTheReadingsAlone) {
  const Bench b{0, 1, 0, 0, 2e-4};
  const BenchModel model = FitBenchModel(History(b));
  const std::vector<double> x = Phase(b, 0.45, Count, 77);
  for (const int errorAt : {0, 3}) {
    SettleTracker tracker(SeriesU1, N, KuResolution);
    tracker.SetBenchModels({model});
    std::optional<int> at;
    for (int k = 1; k <= Count && !at; ++k) {
      LiveValues live{};
      live.U1 = static_cast<float>(x[static_cast<std::size_t>(k - 1)]);
      live.ERR = k == errorAt ? 1 : 0;
      tracker.Add(live);
      if (tracker.Settled()) at = k;
    }
    if (errorAt == 0) {
      ASSERT_TRUE(at);
      EXPECT_LE(*at, 20);
      EXPECT_EQ(tracker.Basis(), SettleBasis::Model);
    } else {
      EXPECT_TRUE(!at || *at > 30) << *at;
    }
  }
}

// A channel's series move with one wiring. A series the change moved little (here 15 σ, U1 of
// a reference run) cannot rule out a slow tail on its own, and waited for one nearly to the
// count; it takes the shape of the series that showed it clearly, unless its own runs rule
// that shape out.
TEST(BenchModel, AWeaklyMovedSeriesTakesTheShapeOfTheChannelsClearestOne) {
  const struct {
    const char* what;
    Bench weak;
    double weakChange;
    bool shares;
  } cases[] = {
      {"same bench, small change", {0, 1, 0, 0, 2e-4}, 6e-3, true},
      {"same bench, no visible change", {0, 1, 0, 0, 2e-4}, 5e-4, true},
      {"a slower series its runs show", {0, 6.5, 0, 0, 2e-4}, 0.05, false},
      {"a tail its runs show", {0, 1, 30, 0.1, 2e-4}, 0.1, false},
      {"a series off the form", {0, 6, 0, 0, 2e-4}, 0.05, false},
  };
  const Bench clear{0, 1, 0, 0, 2e-4};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<EarlierPhase> weak = {{"2026-12-15T10:00:00.000Z", Phase(c.weak, c.weakChange, 98, 31)},
                                            {"2026-12-15T11:00:00.000Z", Phase(c.weak, c.weakChange, 98, 32)}};
    const std::vector<EarlierPhase> strong = {{"2026-12-15T10:00:00.000Z", Phase(clear, 0.13, 98, 41)},
                                              {"2026-12-15T11:00:00.000Z", Phase(clear, 0.13, 98, 42)}};
    const std::vector<std::vector<EarlierPhase>> series = {weak, strong};
    const std::vector<BenchModel> models = FitChannelModels(series);
    ASSERT_EQ(models.size(), 2u);
    const BenchModel alone = FitBenchModel(strong);
    EXPECT_EQ(models[1].tau, alone.tau);
    EXPECT_EQ(models[1].slowShare, alone.slowShare);
    const bool same = models[0].known && models[0].dead == alone.dead && models[0].tau == alone.tau &&
                      models[0].slowTau == alone.slowTau && models[0].slowShare == alone.slowShare;
    EXPECT_EQ(same, c.shares) << "weak: dead " << models[0].dead << " tau " << models[0].tau << " slow "
                              << models[0].slowTau << " share " << models[0].slowShare;
    // Not shared: its own model, which leaves at least what the bench leaves, or none.
    if (!c.shares && models[0].known) {
      EXPECT_GE(Ahead(models[0], 20) + 1e-3, Ahead(Truth(c.weak), 20));
    }
  }
}

// What the run's budget takes as left of the approach is what the judgement moved on with:
// a series too little moved to show its approach settles by the one that showed it arriving,
// and its share left is that judgement's, not a fresh one without it (which could not tell).
TEST(BenchModel, WhatIsLeftIsTheJudgementTheTrackerMovedOnWith) {
  const Bench b{0, 1, 0, 0, 2e-4};
  const BenchModel model = FitBenchModel(History(b));
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<double> shows = Phase(b, 0.45, Count, 1900 + seed);
    const std::vector<double> hardly = Phase(b, 2e-4, Count, 2900 + seed);
    SettleTracker tracker(SeriesU1 | SeriesU2, N, KuResolution);
    tracker.SetBenchModels({model, model});
    std::optional<int> at;
    for (int k = 1; k <= Count && !at; ++k) {
      LiveValues live{};
      live.U1 = static_cast<float>(shows[static_cast<std::size_t>(k - 1)]);
      live.U2 = static_cast<float>(hardly[static_cast<std::size_t>(k - 1)]);
      tracker.Add(live);
      if (tracker.Settled()) at = k;
    }
    ASSERT_TRUE(at);
    const std::array<double, 3> left = tracker.LeftOfApproach();
    for (std::size_t series : {0u, 1u}) {
      EXPECT_TRUE(std::isfinite(left[series])) << "series " << series;
      EXPECT_LT(left[series], b.sigma / std::sqrt(double{N})) << "series " << series;
    }
    EXPECT_EQ(left[2], 0);
  }
}

TEST(BenchModel, TheChartSaysOnWhatTheJudgementRested) {
  BenchModel model = FitBenchModel(History({0, 1, 0, 0, 2e-4}));
  EXPECT_EQ(JudgementText({}, SettleBasis::Readings), "Установление: по показаниям");
  EXPECT_EQ(JudgementText(model, SettleBasis::ReadingsNotModel),
            "Установление: по показаниям (они не согласуются с моделью стенда)");
  EXPECT_EQ(JudgementText(model, SettleBasis::Model),
            "Установление: по модели стенда из прошлых прогонов (3: 2026-12-14, 2026-12-15)");
}

}  // namespace
}  // namespace adccal
