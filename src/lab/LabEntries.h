#pragma once
// The laboratory server's entries of every bench, as the journal window's "Все стенды" shows
// them: newest first, with the bench's filters, a page at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace adccal {

class PgConnection;

struct LabEntry {
  std::string bench;
  JournalEntry entry;   // with its run's name and outcome where it has a run
};

// Where a page ended: the next page starts after it (newest first: time, bench, id).
struct LabPageEnd {
  std::string time;
  std::string bench;
  std::int64_t id = 0;
};

// The statement LabEntries runs, with its bound values (a benchmark asks the server how it
// plans it).
struct LabQuery {
  std::string sql;
  std::vector<std::optional<std::string>> values;
};
LabQuery LabEntriesQuery(const JournalFilter& filter, std::size_t limit, const std::optional<LabPageEnd>& after);

// Up to `limit` entries the filter lets through (its runsWithoutWrites is not for the server:
// entries alone), after `after` or from the newest. Throws LabError.
std::vector<LabEntry> LabEntries(PgConnection& db, const JournalFilter& filter, std::size_t limit,
                                 const std::optional<LabPageEnd>& after = std::nullopt);

}  // namespace adccal
