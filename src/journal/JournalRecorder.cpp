#include "journal/JournalRecorder.h"

#include <exception>
#include <utility>

namespace adccal {

JournalRecorder::JournalRecorder(Journal* journal, std::string offReason,
                                 std::function<void(const std::string&)> warn)
    : journal_(journal), offReason_(std::move(offReason)), warn_(std::move(warn)) {}

void JournalRecorder::Failed(const std::string& why) {
  if (std::exchange(warned_, true) || !warn_) return;
  warn_("Журнал градуировок не ведётся: " + why + ". Запись в прибор выполняется как обычно.");
}

std::string JournalRecorder::Now() { return journal_ ? journal_->Now() : std::string(); }

void JournalRecorder::RunStarted(const RunRecord& run) {
  runId_.reset();
  if (!journal_) return;   // told at the first write, as the operator cares about those
  try {
    RunRecord r = run;
    r.profile = profile_;
    runId_ = journal_->StartRun(r);
  } catch (const std::exception& e) {
    Failed(e.what());
  }
}

void JournalRecorder::ConstantWritten(const ConstantWrite& write) {
  if (!journal_) {
    Failed(offReason_);
    return;
  }
  const char* source = rollbackOf_ ? write_source::Rollback : runId_ ? write_source::Run : write_source::Page;
  try {
    lastEntry_ = journal_->AddWrite(write, source, runId_, rollbackOf_);
  } catch (const std::exception& e) {
    Failed(e.what());
  }
}

void JournalRecorder::RunEnded(const RunRecord& run) {
  const std::optional<std::int64_t> id = std::exchange(runId_, std::nullopt);
  if (!journal_ || !id) return;
  try {
    journal_->FinishRun(*id, run);
  } catch (const std::exception& e) {
    Failed(e.what());
  }
}

}  // namespace adccal
