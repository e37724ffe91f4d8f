/*
 * Adapts the Journal to the BenchStandards interface. The chosen register id comes from the
 * handed-in callback and is resolved through the standards' revision chain. The uncertainty
 * queries pass straight to the journal, and the date comes from the local clock.
 */
#include "journal/BenchStandards.h"

#include <ctime>

#include "base/Platform.h"

namespace adccal {

std::optional<ReferenceStandard> JournalBenchStandards::ChosenFor(const std::string& reference) {
  // No callback, or no choice for this reference, means no standard.
  const std::optional<std::int64_t> id = choice_ ? choice_(reference) : std::nullopt;
  if (!id) return std::nullopt;
  std::optional<ReferenceStandard> standard = journal_.Standard(*id);
  // Revisions form a chain through `replaces`; it ends at the one in force.
  for (int hops = 0; standard && standard->retired && hops < 1000; ++hops) {
    const std::optional<std::int64_t> next = journal_.RevisionOf(standard->id);
    standard = next ? journal_.Standard(*next) : std::nullopt;
  }
  // After 1000 hops, or at a retired standard with no revision, there is no standard in force.
  if (standard && standard->retired) return std::nullopt;
  return standard;
}

std::optional<double> JournalBenchStandards::LastUncertainty(int address, int channel, const std::string& constant) {
  const auto last = journal_.LastBudgeted(address, channel, constant);
  if (!last) return std::nullopt;
  return last->uncertainty;
}

std::optional<std::pair<RecordedBudget, RecordedBudget>> JournalBenchStandards::LastReferenceBudgets(int address,
                                                                                                   int channel) {
  return journal_.LastReferenceBudgets(address, channel);
}

std::string JournalBenchStandards::Today() {
  const std::tm local = LocalTimeOf(std::time(nullptr));
  char date[16];
  // YYYY-MM-DD takes 11 bytes of the 16.
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

}  // namespace adccal
