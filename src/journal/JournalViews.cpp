#include "journal/JournalViews.h"

namespace adccal {

std::vector<ChartSample> ReplaySamples(const RunRecord& run) {
  std::array<std::array<double, 3>, 2> sums{};
  std::array<int, 2> counts{};
  std::vector<ChartSample> samples;
  samples.reserve(run.readings.size());
  for (const RecordedReading& reading : run.readings) {
    const std::size_t part = reading.part == 1 ? 1 : 0;
    std::array<double, 3> running{};
    if (reading.measuring) {
      ++counts[part];
      for (std::size_t i = 0; i < 3; ++i) {
        sums[part][i] += reading.values[i];
        running[i] = sums[part][i] / counts[part];
      }
    }
    samples.push_back({reading.measuring ? ChartPhase::Measure : ChartPhase::Settle, reading.part, reading.seconds,
                       reading.values, running});
  }
  return samples;
}

std::optional<int> CertificateAddress(std::optional<int> filtered, const std::optional<JournalEntry>& selected,
                                      const std::vector<JournalEntry>& newestFirst) {
  if (filtered) return filtered;
  if (selected) return selected->write.address;
  if (!newestFirst.empty()) return newestFirst.front().write.address;
  return std::nullopt;
}

std::vector<JournalEntry> CertificateEntries(int address, const std::vector<JournalEntry>& newestFirst) {
  std::vector<JournalEntry> entries;
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
    if (it->write.address == address) entries.push_back(*it);
  return entries;
}

}  // namespace adccal
