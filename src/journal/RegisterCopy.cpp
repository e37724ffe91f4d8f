#include "journal/RegisterCopy.h"

#include <map>
#include <set>

namespace adccal {

bool SameStandard(const ReferenceStandard& a, const ReferenceStandard& b) {
  return a.kind == b.kind && a.nominal == b.nominal && a.unit == b.unit && a.certified == b.certified &&
         a.accuracy == b.accuracy && a.expanded == b.expanded && a.k == b.k && a.percent == b.percent &&
         a.offset == b.offset && a.serial == b.serial && a.certificate == b.certificate &&
         a.calibratedBy == b.calibratedBy && a.validUntil == b.validUntil;
}

namespace {

// The journal's row with these values: one in force first, else the newest.
std::optional<ReferenceStandard> LocalCopy(const std::vector<ReferenceStandard>& local, const ReferenceStandard& s) {
  std::optional<ReferenceStandard> found;
  for (const ReferenceStandard& r : local) {
    if (!SameStandard(r, s)) continue;
    if (!found || (found->retired && !r.retired) || (found->retired == r.retired && r.id > found->id)) found = r;
  }
  return found;
}

}  // namespace

RegisterCopyOutcome CopyLabStandards(Journal& journal, const std::vector<LabStandard>& lab) {
  RegisterCopyOutcome outcome;
  std::map<std::int64_t, const LabStandard*> byId;
  for (const LabStandard& s : lab) byId[s.id] = &s;
  std::set<std::int64_t> keep;   // the journal's rows that copy one in force
  for (const auto& [id, s] : byId) {   // by id: a row's revision comes after it
    if (s->standard.retired) continue;
    const std::vector<ReferenceStandard> local = journal.Standards(true);
    if (const auto copy = LocalCopy(local, s->standard); copy && !copy->retired) {
      keep.insert(copy->id);
      continue;
    }
    // A revision of a standard the bench has: the bench's choice of it follows to this one.
    std::optional<ReferenceStandard> before;
    for (auto r = s->replaces; r && !before;) {
      const auto older = byId.find(*r);
      if (older == byId.end()) break;
      before = LocalCopy(local, older->second->standard);
      r = older->second->replaces;
    }
    if (before) {
      keep.insert(journal.ReviseStandard(before->id, s->standard));
      ++outcome.revised;
    } else {
      keep.insert(journal.AddStandard(s->standard));
      ++outcome.added;
    }
  }
  for (const ReferenceStandard& r : journal.Standards(false))
    if (!keep.count(r.id)) {
      journal.RetireStandard(r.id);
      ++outcome.retired;
    }
  return outcome;
}

std::optional<std::int64_t> LabIdOf(const ReferenceStandard& local, const std::vector<LabStandard>& lab) {
  std::optional<std::int64_t> found;
  for (const LabStandard& s : lab)
    if (!s.standard.retired && SameStandard(s.standard, local)) found = s.id;
  return found;
}

}  // namespace adccal
