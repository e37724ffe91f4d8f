#pragma once
// The standards on the bench as the journal knows them: the operator's choice per reference
// (which the program keeps in its own settings and hands in), resolved in the register, and
// the uncertainty of a channel's last journaled UREF and RREF.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "journal/Journal.h"
#include "session/CalibrationRecord.h"

namespace adccal {

class JournalBenchStandards : public BenchStandards {
public:
  // `choice`: the register id chosen for a bench reference (bench_reference), if any.
  using Choice = std::function<std::optional<std::int64_t>(const std::string& reference)>;
  JournalBenchStandards(const Journal& journal, Choice choice) : journal_(journal), choice_(std::move(choice)) {}

  // A choice of a standard since revised follows it to its revision in force; a retired one
  // with none is no choice.
  std::optional<ReferenceStandard> ChosenFor(const std::string& reference) override;
  std::optional<double> LastUncertainty(int address, int channel, const std::string& constant) override;
  std::optional<std::pair<RecordedBudget, RecordedBudget>> LastReferenceBudgets(int address, int channel) override;
  std::string Today() override;   // the local date

private:
  const Journal& journal_;
  Choice choice_;
};

}  // namespace adccal
