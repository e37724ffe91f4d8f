#pragma once
// What the journal window makes of the record, as pure functions: a run replayed on the
// chart, and which instrument's entries a certificate covers.

#include <optional>
#include <vector>

#include "journal/Journal.h"
#include "session/OperatorConsole.h"

namespace adccal {

// The run's readings as the chart took them live: each in its phase and part, and in the
// measuring phase with the running average of its part so far.
std::vector<ChartSample> ReplaySamples(const RunRecord& run);

// A settle phase of a replayed run, per part: how many readings it took and the second of its
// last one. `early`: it ended before the profile's count, which the run allows only once the
// signal has settled (Enter, or the settle detector on its own), so its end is that moment.
struct ReplayedSettle {
  int part = 0;
  int taken = 0;
  double endedAt = 0;
  bool early = false;
};
std::vector<ReplayedSettle> ReplaySettles(const RunRecord& run);

// A certificate is of one instrument: the address filtered for, else the selected entry's,
// else the newest entry's; none without any of these.
std::optional<int> CertificateAddress(std::optional<int> filtered, const std::optional<JournalEntry>& selected,
                                      const std::vector<JournalEntry>& newestFirst);
// The instrument at that address a certificate is of: the selected entry's where it is at the
// address, else the newest entry's there; none where no entry there knows one.
std::optional<std::int64_t> CertificateInstrument(int address, const std::optional<JournalEntry>& selected,
                                                  const std::vector<JournalEntry>& newestFirst);
// That instrument's entries, oldest first.
std::vector<JournalEntry> CertificateEntries(int address, const std::vector<JournalEntry>& newestFirst);

}  // namespace adccal
