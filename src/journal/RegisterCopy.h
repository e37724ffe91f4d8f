#pragma once
// The bench's copy of the laboratory's register of reference standards, kept in the journal's
// own register: the runs name the journal's rows, so the laboratory's standards become rows
// there. A row's values never change once a run may have used them, so a standard is known by
// its values: a revision on the server becomes a revision here (the bench's choice follows
// it), a standard the laboratory no longer has in force is retired here.

#include <cstdint>
#include <optional>
#include <vector>

#include "journal/Journal.h"

namespace adccal {

// A standard of the laboratory's register as its server has it.
struct LabStandard {
  std::int64_t id = 0;                      // the server's
  std::optional<std::int64_t> replaces{};   // the server's row this one revised
  ReferenceStandard standard{};             // its id is ignored
};

// Whether two standards have the same values (ids and retirement aside).
bool SameStandard(const ReferenceStandard& a, const ReferenceStandard& b);

struct RegisterCopyOutcome {
  int added = 0, revised = 0, retired = 0;
};

// Brings the journal's register to `lab` (every server row, retired ones included, by id): a
// standard in force there is in force here, nothing else is. One transaction per change; a
// failure throws what the journal throws and a second call finishes the work.
RegisterCopyOutcome CopyLabStandards(Journal& journal, const std::vector<LabStandard>& lab);

// The server's row in force that `local` (a row of the journal) is the copy of.
std::optional<std::int64_t> LabIdOf(const ReferenceStandard& local, const std::vector<LabStandard>& lab);

}  // namespace adccal
