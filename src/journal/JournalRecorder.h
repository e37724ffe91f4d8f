#pragma once
// The journal behind the calibration operations: each run and each constant write goes in
// as it happens. Journaling never stops an operation. What cannot be written now (the journal
// locked by another program, an error) waits, in memory and in a spool file beside the
// journal, in its order, and is written when the journal takes it; the operator is told
// once per such spell, and never inside an operation's writes while warnings are held.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "journal/Journal.h"
#include "session/CalibrationRecord.h"

namespace adccal {

// One thing for the journal that has not gone in yet. `run` numbers the recorder's runs (0:
// none); `runId` is the journal's id of that run once its row is in.
struct PendingRecord {
  enum class Kind { Start, Write, Finish };
  Kind kind = Kind::Write;
  std::string time;
  std::uint64_t run = 0;
  std::optional<std::int64_t> runId;
  RunRecord record;            // Start, Finish
  ConstantWrite write;         // Write
  std::string source;          // Write: write_source
  std::optional<std::int64_t> rollbackOf;
};

// The spool file's text: one line a record, fields by tabs, numbers exact.
std::string SpoolText(const std::deque<PendingRecord>& records);
// Nothing when the text is not a spool.
std::optional<std::deque<PendingRecord>> ParseSpool(const std::string& text);

class JournalRecorder : public CalibrationRecorder {
public:
  // `journal` may be none; then `offReason` says why, and the first write is told so.
  // `warn` shows the operator a warning. `spool`: the file where waiting records are kept
  // (empty: in memory only); what an earlier program left there is taken up first.
  JournalRecorder(Journal* journal, std::string offReason, std::function<void(const std::string&)> warn,
                  std::string spool = {});
  ~JournalRecorder() override;

  void SetProfile(std::string profile) { profile_ = std::move(profile); }

  // While it lives, the writes put back the as-found of `entry`; it ends however its scope
  // is left, so that no later write is taken for a rollback.
  class RollbackScope {
  public:
    RollbackScope(JournalRecorder& recorder, std::int64_t entry);
    ~RollbackScope();
    RollbackScope(const RollbackScope&) = delete;
    RollbackScope& operator=(const RollbackScope&) = delete;

  private:
    JournalRecorder& recorder_;
    std::optional<std::int64_t> before_;
  };

  // While held, warnings wait (an operation's writes are under way); released, they are shown.
  void HoldWarnings(bool hold);

  // The id of the last entry written, if any.
  std::optional<std::int64_t> LastEntry() const { return lastEntry_; }
  // How many records wait to go in.
  std::size_t Waiting() const { return pending_.size(); }
  // Tries to write what waits; true when nothing waits any more.
  bool Flush();
  // Told whenever the number waiting changes.
  std::function<void(std::size_t)> WaitingChanged;

  void RunStarted(const RunRecord& run) override;
  void ConstantWritten(const ConstantWrite& write) override;
  void RunEnded(const RunRecord& run) override;
  std::string Now() override;
  // The runs that wait to go in (newest) and then the journal's. A journal that cannot be
  // read now gives only those that wait: with none, the judgement rests on the readings alone.
  std::vector<RunRecord> EarlierRuns(const std::string& run, int address, int channel, std::size_t limit) override;

private:
  void Add(PendingRecord record);
  void Apply(PendingRecord& record);
  void Warn(const std::string& text);
  void SaveSpool();

  Journal* journal_;
  std::string offReason_;
  std::function<void(const std::string&)> warn_;
  std::string spool_;
  bool toldOff_ = false;
  bool toldWaiting_ = false;
  bool toldSpool_ = false;
  bool holdWarnings_ = false;
  std::deque<std::string> heldWarnings_;
  std::string profile_;
  std::uint64_t currentRun_ = 0;
  std::uint64_t nextRun_ = 1;
  std::map<std::uint64_t, std::int64_t> runIds_;
  std::optional<std::int64_t> rollbackOf_;
  std::optional<std::int64_t> lastEntry_;
  std::deque<PendingRecord> pending_;
};

}  // namespace adccal
