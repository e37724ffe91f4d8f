#pragma once
// The laboratory server's copy of one bench's records against the bench journal they came
// from: every record there once, with the values the bench has. Read only, on both sides.

#include <cstdint>
#include <string>

namespace adccal {

struct LabComparison {
  // Empty when the two agree; else the first difference: the table, the row's key, the
  // column and both values, or the row that one side lacks.
  std::string difference;
  std::int64_t compared = 0;   // records found on both sides and equal
  std::int64_t waiting = 0;    // records of the journal not sent yet: no difference
};

// Throws LabError when the server cannot be asked (its text without the password) and
// JournalError when the journal cannot be read.
LabComparison CompareWithLab(const std::string& journalPath, const std::string& conninfo, const std::string& bench);

}  // namespace adccal
