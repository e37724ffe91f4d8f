// Due dates and the interval an instrument's history recommends, on made-up histories.

#include <gtest/gtest.h>

#include <cmath>

#include "journal/InstrumentDue.h"

namespace adccal {
namespace {

// AddMonths keeps the day of the month and clamps it to the target month's last day. For example,
// 2026-08-31 plus 6 months lands in February 2027, which has 28 days, so the result is 2027-02-28.
// From 2027-08-31 it lands in leap-year 2028 and gives 2028-02-29. Zero months returns the date
// unchanged. A month of 13 or an empty date gives an empty string.
TEST(InstrumentDue, TheDueDateIsTheIntervalAfterTheLastCalibrationOnTheSameDayOrTheMonthsLast) {
  const struct {
    const char* last;
    int months;
    const char* due;
  } cases[] = {{"2026-12-16", 12, "2027-12-16"}, {"2026-08-31", 6, "2027-02-28"}, {"2027-08-31", 6, "2028-02-29"},
               {"2026-01-31", 1, "2026-02-28"},  {"2026-11-30", 3, "2027-02-28"}, {"2026-12-16", 0, "2026-12-16"},
               {"2026-13-01", 12, ""},           {"", 12, ""}};
  for (const auto& c : cases) EXPECT_EQ(AddMonths(c.last, c.months), c.due) << c.last << " + " << c.months;
}

// The due date for 2025-12-16 plus 12 months is 2026-12-16. On 2026-11-15, 31 days before it, the
// instrument is still Valid. From 2026-11-16, 30 days before, through the due day itself, it is
// DueSoon. From 2026-12-17 it is Overdue. An empty last date is NeverCalibrated whatever the
// interval.
TEST(InstrumentDue, AnInstrumentIsDueSoonWithinThirtyDaysAndOverdueFromTheDayAfter) {
  const struct {
    const char* last;
    int months;
    const char* today;
    DueState state;
  } cases[] = {{"", 12, "2026-12-17", DueState::NeverCalibrated},
               {"2026-12-16", 12, "2026-12-17", DueState::Valid},
               {"2025-12-16", 12, "2026-11-15", DueState::Valid},
               {"2025-12-16", 12, "2026-11-16", DueState::DueSoon},
               {"2025-12-16", 12, "2026-12-16", DueState::DueSoon},
               {"2025-12-16", 12, "2026-12-17", DueState::Overdue},
               {"2026-06-16", 6, "2026-12-17", DueState::Overdue}};
  for (const auto& c : cases) {
    const DueStatus s = DueOf(c.last, c.months, c.today);
    EXPECT_EQ(s.state, c.state) << c.last << " " << c.months << " " << c.today;
  }
  // The returned status carries the due date itself as well as the state, here the AddMonths
  // result for the last calibration.
  EXPECT_EQ(DueOf("2025-12-16", 12, "2026-12-17").due, "2026-12-16");
}

// Address 1 holds three instruments in turn, and the one expected is the latest whose added time
// is not after the asked time. Id 1, with an empty added time, counts from the start. Address 2
// holds only id 3, and the test expects it even at a time before it was added. Address 3 never
// held one, so nothing is expected.
TEST(InstrumentDue, TheInstrumentStandingAtAnAddressIsTheOneLastPutThereByThen) {
  std::vector<Instrument> all(4);
  all[0] = {.id = 1, .address = 1, .added = ""};
  all[1] = {.id = 2, .address = 1, .added = "2026-12-10T00:00:00.000Z"};
  all[2] = {.id = 3, .address = 2, .added = "2026-12-12T00:00:00.000Z"};
  all[3] = {.id = 4, .address = 1, .added = "2026-12-20T00:00:00.000Z"};
  const struct {
    int address;
    const char* time;
    std::optional<std::int64_t> id;
  } cases[] = {{1, "2026-12-01T00:00:00.000Z", 1}, {1, "2026-12-15T00:00:00.000Z", 2},
               {1, "2026-12-21T00:00:00.000Z", 4}, {2, "2026-12-01T00:00:00.000Z", 3},
               {3, "2026-12-01T00:00:00.000Z", std::nullopt}};
  for (const auto& c : cases) {
    const std::optional<Instrument> i = InstrumentStandingAt(all, c.address, c.time);
    EXPECT_EQ(i ? std::optional<std::int64_t>(i->id) : std::nullopt, c.id) << c.address << " " << c.time;
  }
}

// A history of calibrations every `every` months: each found `drift(i)` (relative) away from
// what the one before left, and adjusted back to 100.
ConstantHistory Made(const char* name, int calibrations, double every, const std::function<double(int)>& drift,
                     double u = 0) {
  // Every history is of kind KU; a caller that needs another kind changes it afterwards. Point i
  // lies at i*every months. The first point's as-found is a fixed 99, since the value before it
  // has no earlier calibration to drift from.
  ConstantHistory h{.name = name, .kind = "KU", .points = {}};
  for (int i = 0; i < calibrations; ++i)
    h.points.push_back({.months = i * every,
                        .asFound = i == 0 ? std::optional<double>(99.0) : 100 * (1 + drift(i)),
                        .asLeft = 100,
                        .relativeUncertainty = u});
  return h;
}

// Samples counts the intervals between calibrations, one fewer than the calibrations; a single one
// gives none and no months to the limit. Steady drift of 0.0012 per 12-month step is a rate of
// 0.0001 a month. Against the 0.001 tolerance that reaches the limit at 10 months. A relative
// uncertainty equal to the tolerance uses it all up at once, giving 0 months.
TEST(RecommendedInterval, MadeUpHistoriesGiveTheIntervalTheirDriftAndScatterAllow) {
  // Tolerance 0.1 %.
  const double noise[] = {0, +0.00012, -0.00010, +0.00008, -0.00012, +0.00011, -0.00009};
  const struct {
    const char* name;
    ConstantHistory history;
    int samples;
    double rate;                    // per month
    std::optional<double> low, high;   // the months to the limit lie between
  } cases[] = {
      {"no drift, exact determinations", Made("a", 5, 12, [](int) { return 0.0; }), 4, 0, 120, 120},
      {"no drift, determinations known to 0.01 %", Made("b", 5, 12, [](int) { return 0.0; }, 0.0001), 4, 0, 60, 120},
      // 0.01 % a month: the tolerance is reached after 10 months; the bound comes a little sooner.
      {"steady drift", Made("c", 5, 12, [](int) { return 0.0012; }, 0.000001), 4, 0.0001, 9.5, 10},
      {"noisy drift", Made("d", 7, 6, [&](int i) { return 0.0006 + noise[i]; }), 6, 0.0001, 3, 8},
      {"drift downwards", Made("e", 5, 12, [](int) { return -0.0012; }, 0.000001), 4, -0.0001, 9.5, 10},
      {"a single calibration", Made("f", 1, 12, [](int) { return 0.0; }), 0, 0, std::nullopt, std::nullopt},
      // Two calibrations: the rate from one interval, the scatter from the determinations alone.
      {"two calibrations", Made("g", 2, 12, [](int) { return 0.0006; }, 0.00005), 1, 0.00005, 10, 20},
      {"out of tolerance at once", Made("h", 3, 12, [](int) { return 0.0; }, 0.001), 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance is passed as a fraction, 0.001 being 0.1 %.
    const DriftEstimate e = EstimateDrift(c.history, 0.001);
    EXPECT_EQ(e.samples, c.samples);
    EXPECT_NEAR(e.ratePerMonth, c.rate, 1e-9);
    ASSERT_EQ(e.monthsToLimit.has_value(), c.low.has_value());
    if (c.low) {
      EXPECT_GE(*e.monthsToLimit, *c.low);
      EXPECT_LE(*e.monthsToLimit, *c.high);
    }
  }
  // The noisy history drifts as fast on average as the steady one would at 6 months a step, yet
  // its scatter brings its limit in sooner.
  const DriftEstimate steady = EstimateDrift(Made("s", 7, 6, [](int) { return 0.0006; }, 0.000001), 0.001);
  // Both histories share the mean drift of 0.0006 per 6-month step. Only the noise terms, read
  // from the captured array by step index, differ.
  const DriftEstimate noisy = EstimateDrift(Made("n", 7, 6, [&](int i) { return 0.0006 + noise[i]; }), 0.001);
  EXPECT_LT(*noisy.monthsToLimit, *steady.monthsToLimit);
  EXPECT_GT(noisy.scatter, 0.00005);
}

// Channel 1 drifts 0.0006 a year, so it takes about 20 months to the limit. Channel 2 drifts
// 0.0012 a year and reaches it between 9.5 and 10 months, as in the steady case, so 9 whole months
// are expected and it is named as the limit. RL drifts fastest but has no tolerance, so it is
// ignored. Channel 3 has a single calibration and gives no estimate.
TEST(RecommendedInterval, TheShortestOverTheConstantsWithAToleranceIsRecommendedWithItsConstant) {
  std::vector<ConstantHistory> histories = {
      Made("KU, канал 1", 4, 12, [](int) { return 0.0006; }, 0.000001),
      Made("KU, канал 2", 4, 12, [](int) { return 0.0012; }, 0.000001),
      Made("RL, канал 2", 4, 12, [](int) { return 0.005; }, 0.000001),
      Made("KU, канал 3", 1, 12, [](int) { return 0.0; }),
  };
  // Made always sets the kind to KU, so the RL history is relabelled here to take it out of the
  // tolerance lookup.
  histories[2].kind = "RL";
  const auto tolerance = [](const std::string& kind) -> std::optional<double> {
    if (kind == "KU") return 0.1;
    return std::nullopt;   // RL has none: it recommends nothing
  };
  const IntervalRecommendation r = RecommendInterval(histories, tolerance);
  ASSERT_TRUE(r.months);
  EXPECT_EQ(*r.months, 9);
  EXPECT_EQ(r.limitedBy, "KU, канал 2");
  EXPECT_FALSE(RecommendInterval({histories[3]}, tolerance).months) << "a single calibration recommends nothing";
}

// Only run writes with code 0 make calibrations. Entries on the same day merge into one point: the
// first entry's as-found and the last good entry's as-left. The points' spacing is in mean months:
// 2026-01-10 to 2026-08-10 is 212 days over 365.2425/12. The relative uncertainty is 0.02 / 2 /
// 100 = 0.0001.
TEST(RecommendedInterval, TheHistoryOfAConstantIsItsCalibrationDaysFirstFoundAndLastGoodLeft) {
  const auto entry = [](std::int64_t id, const char* time, std::optional<double> found, double left, int code,
                        const char* source = write_source::Run) {
    JournalEntry e;
    e.id = id;
    e.time = time;
    e.source = source;
    e.write.channel = 3;
    e.write.constant = "KU";
    e.write.asFound = found;
    e.write.asLeft = left;
    e.write.code = code;
    e.expandedUncertainty = 0.02;
    e.coverageFactor = 2;
    return e;
  };
  const std::vector<JournalEntry> entries = {
      entry(1, "2026-01-10T09:00:00.000Z", 99.0, 100.0, 0),
      entry(2, "2026-01-10T10:00:00.000Z", 100.0, 100.5, 0),   // a second run that day: left 100.5
      entry(3, "2026-07-10T09:00:00.000Z", 100.6, 100.9, 2),   // its write failed: no calibration
      entry(4, "2026-08-10T09:00:00.000Z", 100.7, 100.0, 0),
      entry(5, "2026-08-11T09:00:00.000Z", 100.0, 90.0, 0, write_source::Page),   // no run: not counted
  };
  // The day of an entry is the first ten characters of its time, the date part of the ISO text.
  const std::vector<ConstantHistory> h = HistoriesOf(entries, [](const std::string& t) { return t.substr(0, 10); });
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].name, "KU, канал 3");
  ASSERT_EQ(h[0].points.size(), 2u);
  EXPECT_EQ(h[0].points[0].asFound, 99.0);
  EXPECT_EQ(h[0].points[0].asLeft, 100.5);
  EXPECT_EQ(h[0].points[1].asFound, 100.7);
  EXPECT_EQ(h[0].points[1].asLeft, 100.0);
  EXPECT_NEAR(h[0].points[1].months - h[0].points[0].months, 212 / (365.2425 / 12), 1e-9);
  EXPECT_NEAR(h[0].points[1].relativeUncertainty, 0.0001, 1e-12);
}

}  // namespace
}  // namespace adccal
