#pragma once
// The journal behind the calibration operations: each run and each constant write goes in
// as it happens. Journaling never stops an operation: when the journal is off or a write to
// it fails, the operator is told once, and the instrument work goes on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "journal/Journal.h"
#include "session/CalibrationRecord.h"

namespace adccal {

class JournalRecorder : public CalibrationRecorder {
public:
  // `journal` may be none; then `offReason` says why, and the first write is told so.
  // `warn` shows the operator a warning (once per recorder).
  JournalRecorder(Journal* journal, std::string offReason, std::function<void(const std::string&)> warn);

  void SetProfile(std::string profile) { profile_ = std::move(profile); }
  // The writes until the next call put back the as-found of this entry.
  void SetRollbackOf(std::optional<std::int64_t> entry) { rollbackOf_ = entry; }
  // The id of the last entry written, if any.
  std::optional<std::int64_t> LastEntry() const { return lastEntry_; }

  void RunStarted(const RunRecord& run) override;
  void ConstantWritten(const ConstantWrite& write) override;
  void RunEnded(const RunRecord& run) override;
  std::string Now() override;

private:
  void Failed(const std::string& why);

  Journal* journal_;
  std::string offReason_;
  std::function<void(const std::string&)> warn_;
  bool warned_ = false;
  std::string profile_;
  std::optional<std::int64_t> runId_;
  std::optional<std::int64_t> rollbackOf_;
  std::optional<std::int64_t> lastEntry_;
};

}  // namespace adccal
