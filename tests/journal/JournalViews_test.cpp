// The journal window's rules, without the window: a run replayed on the chart, and which
// instrument's entries a certificate covers.

#include <gtest/gtest.h>

#include "journal/JournalViews.h"

namespace adccal {
namespace {

// Settle samples carry zero averages, and measure samples carry the running mean of their part:
// part 0 goes {1,2,3}, then ({1,2,3}+{3,4,5})/2 = {2,3,4}, while part 1 restarts at {10,20,30}.
TEST(JournalViews, AReplayedRunHasEachReadingInItsPhaseWithTheRunningAverageOfItsPart) {
  RunRecord run;
  run.readings = {{0, false, 0.5, {9, 9, 9}},  {0, true, 1.0, {1, 2, 3}}, {0, true, 1.5, {3, 4, 5}},
                  {1, false, 2.0, {7, 7, 7}},  {1, true, 2.5, {10, 20, 30}}};
  const std::vector<ChartSample> samples = ReplaySamples(run);
  struct Row {
    ChartPhase phase;
    int part;
    double seconds;
    std::array<double, 3> averages;
  };
  const Row expected[] = {{ChartPhase::Settle, 0, 0.5, {0, 0, 0}},
                          {ChartPhase::Measure, 0, 1.0, {1, 2, 3}},
                          {ChartPhase::Measure, 0, 1.5, {2, 3, 4}},
                          {ChartPhase::Settle, 1, 2.0, {0, 0, 0}},
                          {ChartPhase::Measure, 1, 2.5, {10, 20, 30}}};   // the second resistor starts afresh
  ASSERT_EQ(samples.size(), std::size(expected));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].phase, expected[i].phase);
    EXPECT_EQ(samples[i].part, expected[i].part);
    EXPECT_EQ(samples[i].seconds, expected[i].seconds);
    EXPECT_EQ(samples[i].values, run.readings[i].values);
    EXPECT_EQ(samples[i].averages, expected[i].averages);
  }
  // A run with no readings gives no samples.
  EXPECT_TRUE(ReplaySamples({}).empty());
}

// What the replay says of each settle phase: the readings it took, and where it ended before
// the profile's count (Enter or the detector: the signal had settled) the moment it ended.
TEST(JournalViews, TheReplayTellsTheSettleReadingsTakenAndWhereThePhaseEndedEarly) {
  const auto settle = [](int part, double s) { return RecordedReading{part, false, s, {}}; };
  const auto measure = [](int part, double s) { return RecordedReading{part, true, s, {}}; };
  // In each case, taken is the number of settle readings in the part and endedAt is the seconds of
  // the last one.
  struct Case {
    const char* what;
    int count;
    std::vector<RecordedReading> readings;
    std::vector<ReplayedSettle> expected;
  };
  // A phase counts as early only when a measure reading follows before the count is reached: 3 of
  // 5 then measuring is early, but 2 of 5 with the run stopped is not, and a settle count of 0
  // with no settle readings gives no entry.
  const Case cases[] = {
      {"Enter after 3 of 5", 5, {settle(0, 1), settle(0, 2), settle(0, 3), measure(0, 4)}, {{0, 3, 3.0, true}}},
      {"the full count", 2, {settle(0, 1), settle(0, 2), measure(0, 3)}, {{0, 2, 2.0, false}}},
      {"stopped while settling", 5, {settle(0, 1), settle(0, 2)}, {{0, 2, 2.0, false}}},
      {"two resistors, the second ended early", 3,
       {settle(0, 1), settle(0, 2), settle(0, 3), measure(0, 4), settle(1, 9), measure(1, 10)},
       {{0, 3, 3.0, false}, {1, 1, 9.0, true}}},
      {"no settle phase", 0, {measure(0, 1)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunRecord run;
    run.settleCount = c.count;
    run.readings = c.readings;
    const std::vector<ReplayedSettle> got = ReplaySettles(run);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].part, c.expected[i].part);
      EXPECT_EQ(got[i].taken, c.expected[i].taken);
      EXPECT_EQ(got[i].endedAt, c.expected[i].endedAt);
      EXPECT_EQ(got[i].early, c.expected[i].early);
    }
  }
}

// An entry with only its id and address set, enough for the certificate rules.
JournalEntry At(std::int64_t id, int address) {
  JournalEntry e;
  e.id = id;
  e.write.address = address;
  return e;
}

// The filtered address wins over the selection, the selection over the newest entry, and an empty
// list gives no address; CertificateEntries then returns that address's ids oldest first.
TEST(JournalViews, ACertificateCoversTheAddressFilteredForElseTheSelectedElseTheNewest) {
  const std::vector<JournalEntry> newestFirst = {At(5, 3), At(4, 9), At(3, 3), At(2, 9)};
  struct Case {
    std::optional<int> filtered;
    std::optional<JournalEntry> selected;
    std::vector<JournalEntry> entries;
    std::optional<int> address;
    std::vector<std::int64_t> ids;   // oldest first
  };
  // The fifth case filters for address 7, where no entry is, so the address stays 7 but the
  // entries are empty.
  const Case cases[] = {
      {9, At(5, 3), newestFirst, 9, {2, 4}},
      {std::nullopt, At(4, 9), newestFirst, 9, {2, 4}},
      {std::nullopt, std::nullopt, newestFirst, 3, {3, 5}},
      {std::nullopt, std::nullopt, {}, std::nullopt, {}},
      {7, std::nullopt, newestFirst, 7, {}},
  };
  for (const Case& c : cases) {
    const std::optional<int> address = CertificateAddress(c.filtered, c.selected, c.entries);
    EXPECT_EQ(address, c.address);
    std::vector<std::int64_t> ids;
    // value_or(-1) stands for "no address" when CertificateAddress returns none.
    for (const JournalEntry& e : CertificateEntries(address.value_or(-1), c.entries)) ids.push_back(e.id);
    EXPECT_EQ(ids, c.ids);
  }
}

// With no selection the newest entry at the address decides, so address 3 gives instrument 2 from
// entry 6, not 1.
TEST(JournalViews, ACertificateIsOfTheSelectedEntrysInstrumentElseOfTheNewestAtTheAddress) {
  const auto on = [](std::int64_t id, int address, std::optional<std::int64_t> instrument) {
    JournalEntry e = At(id, address);
    e.instrument = instrument;
    return e;
  };
  // Address 3 had instrument 1, then another one (2) was put there.
  const std::vector<JournalEntry> newestFirst = {on(6, 3, 2), on(5, 9, 4), on(4, 3, 1), on(3, 3, std::nullopt)};
  // A selected entry is used only when it is at the address; entry 5 sits at 9, so address 3 falls
  // back to its newest entry, and address 7 has no entries and so no instrument.
  const struct {
    int address;
    std::optional<JournalEntry> selected;
    std::optional<std::int64_t> instrument;
  } cases[] = {
      {3, std::nullopt, 2},
      {3, on(4, 3, 1), 1},
      {3, on(5, 9, 4), 2},   // selected at another address than the one filtered for
      {9, std::nullopt, 4},
      {7, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CertificateInstrument(c.address, c.selected, newestFirst), c.instrument) << c.address;
}

}  // namespace
}  // namespace adccal
