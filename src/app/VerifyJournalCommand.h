#pragma once
// adccal --verify-journal [--lab]: the journal in the working folder checked against its own
// chain, and with --lab the laboratory server's copy of this bench's records against the
// journal. Without a window; reads, never writes.

#include <optional>
#include <string>

namespace adccal {

struct VerifyJournalOutcome {
  int exitStatus = 1;   // 0: all agree; 1: a difference, or nothing to compare with
  std::string out;
  std::string err;
};

// `lab`: the connection string when --lab was given (none: not configured); `refused`: why the
// program does not take it (then nothing connects); `bench`: the name this bench's rows carry there.
VerifyJournalOutcome VerifyJournal(const std::string& journalPath, bool withLab,
                                   const std::optional<std::string>& lab, const std::string& bench,
                                   const std::string& refused = {});

}  // namespace adccal
