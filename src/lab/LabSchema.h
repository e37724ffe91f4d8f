#pragma once
// The laboratory database's schema `adccal`: the bench journal's records from every bench,
// each row keyed by the UUID its bench gave it, so that a row sent twice is stored once.
// Made and upgraded by `adccal --init-lab CONNINFO`.

#include <string>
#include <vector>

namespace adccal {

inline constexpr int LabSchemaVersion = 3;

// The statements of each upgrade, as docs/lab.md gives them to a DBA: element i takes the
// schema from version i to i + 1 (0: no schema yet).
std::vector<std::string> LabSchemaSteps();

struct InitLabOutcome {
  int exitStatus = 1;
  std::string out;   // for standard output
  std::string err;   // for standard error
};

// Makes the schema where the database has none, upgrades an older one, leaves a current one
// and a later one as they are. Two at once on one database are safe. No text of it holds the
// connection string's password.
InitLabOutcome InitLab(const std::string& conninfo);

}  // namespace adccal
