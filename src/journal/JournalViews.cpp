/*
 * Rebuilds from a recorded run what the chart showed live and what each settle phase did, and
 * picks the address, instrument and entries a certificate covers from a newest-first list of
 * journal entries. The replay functions read only the run's readings, plus settleCount for
 * settles. The certificate functions take an address, such as the one CertificateAddress picks,
 * and never change the list they are given.
 */
#include "journal/JournalViews.h"

#include <algorithm>

namespace adccal {

std::vector<ChartSample> ReplaySamples(const RunRecord& run) {
  // Running sums and counts are kept per slot. Part 1 uses slot 1, and every other part value
  // shares slot 0.
  std::array<std::array<double, 3>, 2> sums{};
  std::array<int, 2> counts{};
  std::vector<ChartSample> samples;
  samples.reserve(run.readings.size());
  for (const RecordedReading& reading : run.readings) {
    const std::size_t part = reading.part == 1 ? 1 : 0;
    // A settle reading keeps an all-zero running average. Only measuring readings feed it: values
    // 2 then 4 in part 1 give running 2, then 3.
    std::array<double, 3> running{};
    if (reading.measuring) {
      ++counts[part];
      for (std::size_t i = 0; i < 3; ++i) {
        sums[part][i] += reading.values[i];
        running[i] = sums[part][i] / counts[part];
      }
    }
    // The sample keeps the recorded part as it is, not its slot.
    samples.push_back({reading.measuring ? ChartPhase::Measure : ChartPhase::Settle, reading.part, reading.seconds,
                       reading.values, running});
  }
  return samples;
}

std::vector<ReplayedSettle> ReplaySettles(const RunRecord& run) {
  std::vector<ReplayedSettle> settles;
  for (const RecordedReading& reading : run.readings) {
    if (reading.measuring) continue;
    // Settles come out in the order each part's first settle reading appears.
    auto it = std::find_if(settles.begin(), settles.end(), [&](const ReplayedSettle& s) { return s.part == reading.part; });
    // A new settle starts at taken 0 and endedAt 0, so endedAt never ends below 0.
    if (it == settles.end()) it = settles.insert(settles.end(), {.part = reading.part});
    ++it->taken;
    it->endedAt = std::max(it->endedAt, reading.seconds);
  }
  for (ReplayedSettle& s : settles) {
    // A run stopped in its settle phase (ESC, a lost line) ended it early too, settled or not.
    const bool measured = std::any_of(run.readings.begin(), run.readings.end(), [&](const RecordedReading& r) {
      return r.measuring && r.part == s.part;
    });
    // With settleCount 10, 6 settle readings and some measuring reading in that part, early is
    // true. With no measuring reading in that part, early is false whatever was taken.
    s.early = measured && s.taken < run.settleCount;
  }
  return settles;
}

std::optional<int> CertificateAddress(std::optional<int> filtered, const std::optional<JournalEntry>& selected,
                                      const std::vector<JournalEntry>& newestFirst) {
  // An active filter wins over the selection, and the selection wins over the newest entry.
  if (filtered) return filtered;
  if (selected) return selected->write.address;
  if (!newestFirst.empty()) return newestFirst.front().write.address;
  return std::nullopt;
}

std::optional<std::int64_t> CertificateInstrument(int address, const std::optional<JournalEntry>& selected,
                                                  const std::vector<JournalEntry>& newestFirst) {
  // The selected entry counts only at this address and with a known instrument. Otherwise the
  // first match in the newest-first list is the newest one.
  if (selected && selected->write.address == address && selected->instrument) return selected->instrument;
  for (const JournalEntry& e : newestFirst)
    if (e.write.address == address && e.instrument) return e.instrument;
  return std::nullopt;
}

std::vector<JournalEntry> CertificateEntries(int address, const std::vector<JournalEntry>& newestFirst) {
  // Walking the list backwards gives oldest first. Every entry at the address is kept, whatever
  // its instrument.
  std::vector<JournalEntry> entries;
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
    if (it->write.address == address) entries.push_back(*it);
  return entries;
}

}  // namespace adccal
