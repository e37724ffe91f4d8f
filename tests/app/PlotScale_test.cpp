// The chart's axes: round ticks of 1, 2 or 5 times a power of ten over any span the readings
// take, labels with the decimals the step needs, and the range shown for the data.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "app/PlotScale.h"

namespace adccal::plot {
namespace {

struct TickCase {
  Range range;
  int most;
  double step;
  std::vector<double> ticks;   // empty: only the count and bounds are checked
  int decimals;
};

void PrintTo(const TickCase& c, std::ostream* out) { *out << c.range.low << " to " << c.range.high << ", " << c.most; }

class TicksOf : public ::testing::TestWithParam<TickCase> {};

TEST_P(TicksOf, AreRoundAndInside) {
  const TickCase& c = GetParam();
  const double step = TickStep(c.range.high - c.range.low, c.most);
  EXPECT_NEAR(step, c.step, c.step * 1e-12);
  const std::vector<double> ticks = Ticks(c.range, c.most);
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_LE(static_cast<int>(ticks.size()), c.most + 1);
  for (const double t : ticks) {
    EXPECT_GE(t, c.range.low - step * 1e-9);
    EXPECT_LE(t, c.range.high + step * 1e-9);
    const double multiple = t / step;   // each tick a whole multiple of the step
    EXPECT_NEAR(multiple, std::round(multiple), 1e-9) << t;
  }
  // No room for another tick at either end.
  EXPECT_LT(ticks.front() - step, c.range.low);
  EXPECT_GT(ticks.back() + step, c.range.high);
  if (!c.ticks.empty()) {
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], step * 1e-9);
  }
  EXPECT_EQ(TickDecimals(step), c.decimals);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, TicksOf,
    ::testing::Values(
        // The time axis of a run of 31 s: not "0 8 16 23 31".
        TickCase{{0, 31}, 8, 5, {0, 5, 10, 15, 20, 25, 30}, 0},
        TickCase{{0, 10}, 8, 2, {0, 2, 4, 6, 8, 10}, 0},
        TickCase{{0, 10}, 10, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0},   // exactly `most` steps
        TickCase{{0, 210}, 8, 50, {0, 50, 100, 150, 200}, 0},
        TickCase{{0, 1e4}, 6, 2000, {0, 2000, 4000, 6000, 8000, 10000}, 0},
        TickCase{{-1e4, 1e4}, 6, 5000, {-10000, -5000, 0, 5000, 10000}, 0},
        // A flat reading near 1 at the smallest span: four decimals and more.
        TickCase{{1.0121, 1.0143}, 5, 5e-4, {1.0125, 1.0130, 1.0135, 1.0140}, 4},
        TickCase{{0.5, 0.6}, 5, 0.02, {0.5, 0.52, 0.54, 0.56, 0.58, 0.6}, 2},
        TickCase{{0, 1e-6}, 5, 2e-7, {0, 2e-7, 4e-7, 6e-7, 8e-7, 1e-6}, 7},
        TickCase{{-3.3e-6, -1.1e-6}, 4, 1e-6, {-3e-6, -2e-6}, 6},
        // Negative ranges, and ranges across zero: zero is a tick of its own.
        TickCase{{-0.0011, 0.0011}, 4, 1e-3, {-1e-3, 0, 1e-3}, 3},
        TickCase{{-7.3, -2.1}, 5, 2, {-6, -4}, 0},
        TickCase{{-0.58, -0.52}, 6, 0.01, {-0.58, -0.57, -0.56, -0.55, -0.54, -0.53, -0.52}, 2},
        TickCase{{-250, 1250}, 6, 500, {0, 500, 1000}, 0},
        TickCase{{123456.7, 123478.9}, 5, 5, {123460, 123465, 123470, 123475}, 0}));

TEST(TicksOf, ZeroIsExactlyZero) {
  for (const double t : Ticks({-0.3, 0.3}, 6)) {
    if (std::abs(t) < 1e-3) {
      EXPECT_EQ(t, 0.0);
    }
  }
}

TEST(TicksOf, ASpanThatIsNoSpanHasNone) {
  EXPECT_EQ(TickStep(0, 5), 0);
  EXPECT_EQ(TickStep(-1, 5), 0);
  EXPECT_EQ(TickStep(NAN, 5), 0);
  EXPECT_EQ(TickStep(INFINITY, 5), 0);
  EXPECT_TRUE(Ticks({1, 1}, 5).empty());
  EXPECT_TRUE(Ticks({0, 1}, 0).empty());
}

struct ValueCase {
  double low, high;
  Range shown;
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.low << " to " << c.high; }

class ValueRangeOf : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueRangeOf, CentresTheDataWithTheMinimumSpan) {
  const ValueCase& c = GetParam();
  const Range r = ValueRange(c.low, c.high);
  const double tolerance = (c.shown.high - c.shown.low) * 1e-12;
  EXPECT_NEAR(r.low, c.shown.low, tolerance);
  EXPECT_NEAR(r.high, c.shown.high, tolerance);
  EXPECT_LE(r.low, c.low);
  EXPECT_GE(r.high, c.high);
}

INSTANTIATE_TEST_SUITE_P(
    Data, ValueRangeOf,
    ::testing::Values(
        // A single value: the minimum span around it, 2e-3 absolute near zero ...
        ValueCase{0, 0, {-1.1e-3, 1.1e-3}},
        ValueCase{1e-6, 1e-6, {1e-6 - 1.1e-3, 1e-6 + 1.1e-3}},
        // ... and 2e-3 of the value away from it: noise of 1e-4 on 1.0132 stays small.
        ValueCase{1.0131, 1.0133, {1.0132 - 1.0132 * 1.1e-3, 1.0132 + 1.0132 * 1.1e-3}},
        ValueCase{-5, -5, {-5 - 5.5e-3, -5 + 5.5e-3}},
        // Wider data: a tenth to spare.
        ValueCase{0, 0.55, {-0.0275, 0.5775}},
        ValueCase{-0.55, 0, {-0.5775, 0.0275}},
        ValueCase{-1e4, 1e4, {-1.1e4, 1.1e4}},
        ValueCase{2.1e-6, 3.3e-6, {2.7e-6 - 1.1e-3, 2.7e-6 + 1.1e-3}}));

TEST(MinimumSpan, IsTwoThousandthsOfTheValueAndNeverLessThanTwoThousandths) {
  EXPECT_DOUBLE_EQ(MinimumSpan(0), 2e-3);
  EXPECT_DOUBLE_EQ(MinimumSpan(0.5), 2e-3);
  EXPECT_DOUBLE_EQ(MinimumSpan(1), 2e-3);
  EXPECT_DOUBLE_EQ(MinimumSpan(-10), 2e-2);
  EXPECT_DOUBLE_EQ(MinimumSpan(1e4), 20);
}

TEST(TimeRange, RunsFromZeroToAWholeSecondPastTheLastReading) {
  EXPECT_EQ(TimeRange(0), (Range{0, 10}));
  EXPECT_EQ(TimeRange(9.5), (Range{0, 10}));
  EXPECT_EQ(TimeRange(25), (Range{0, 27}));     // 26.25 up
  EXPECT_EQ(TimeRange(200), (Range{0, 210}));
}

}  // namespace
}  // namespace adccal::plot
