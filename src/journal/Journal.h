#pragma once
// The calibration journal: every calibration run and every constant written to the
// instrument, with the value found there and the value left, kept in an SQLite file beside
// dev.dat (journal.sqlite). The schema is written out in docs/journal.md.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/CalibrationRecord.h"

namespace adccal {

namespace sqlite {
class Database;
}

inline constexpr int JournalSchemaVersion = 4;
inline constexpr const char* JournalFileName = "journal.sqlite";
// Beside the journal: the records that wait to go in (see JournalRecorder).
inline constexpr const char* JournalSpoolSuffix = ".spool";

// Where a write came from.
namespace write_source {
inline constexpr const char* Run = "run";            // a calibration run's Да
inline constexpr const char* Page = "page";          // the calibration page's write
inline constexpr const char* Rollback = "rollback";  // an earlier entry's as-found put back
}  // namespace write_source

struct JournalEntry {
  std::int64_t id = 0;
  std::string time;         // UTC, "2026-12-16T20:31:07.412Z"
  ConstantWrite write;
  std::string source;       // write_source
  std::optional<std::int64_t> runId;
  std::optional<std::int64_t> rollbackOf;
  std::string run;          // the run's name, empty without one
  std::string outcome;      // the run's outcome
  // A run that wrote nothing (refused, stored only, ended, stopped), listed in its own row:
  // `runId` and `time` (its end, else its start) are the run's, `write` holds only its
  // address and channel, `id` is 0.
  bool runWithoutWrite = false;
  // From the run's budget of the constant; none where no run computed it (page writes, rollbacks).
  std::optional<double> expandedUncertainty;
  std::optional<double> coverageFactor;
  std::optional<bool> budgetComplete;
  // The instrument the write (or the run) was made on; none only where the journal has none.
  std::optional<std::int64_t> instrument;
};

struct JournalRun {
  std::int64_t id = 0;
  std::string started, ended;   // UTC as in JournalEntry; ended empty while running
  RunRecord record;
  std::optional<std::int64_t> instrument;
};

// An instrument the journal has calibrated. It does not report a serial number: the operator
// enters it (and may correct it); until then it is known by the network address it stood at.
inline constexpr const char* InstrumentModel = "ЗУРМАКС-7Ф1";
struct Instrument {
  std::int64_t id = 0;
  std::string model = InstrumentModel;
  std::string serial{};                 // empty: not known yet
  std::string owner{};                  // owner or customer
  std::optional<int> intervalMonths{};  // none: the laboratory's default
  int address = 0;                      // the network address it is calibrated at
  // From when the runs and writes at its address are its ('' : from the first); UTC.
  std::string added{};
  std::string lastCalibration{};        // UTC time of its last constant written; empty: none
};

// A certificate as issued: its number and what it covered, its content frozen as composed.
struct IssuedCertificate {
  std::int64_t id = 0;
  std::string number;       // "ЛК-2026-0007"
  int year = 0;
  int sequence = 0;
  std::int64_t instrument = 0;
  std::string issued;       // UTC
  std::vector<std::int64_t> entries;
  std::string content;      // report/Certificate's text form
};

// What the journal window asks for; an empty field lets everything through.
struct JournalFilter {
  std::optional<int> address{};
  std::optional<int> channel{};
  std::string constant{};
  std::string from{}, to{};   // UTC times as stored; from inclusive, to exclusive
  bool runsWithoutWrites = false;   // list the runs that wrote nothing among the entries
};

class JournalError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The time now, UTC, in the journal's form.
std::string JournalNow();

class Journal {
public:
  enum class Opened {
    Existing,   // a journal of this version
    Created,    // none was there
    Replaced,   // the file was no journal or damaged: moved aside, a new one started
  };
  struct Opening {
    std::unique_ptr<Journal> journal;   // none: journaling is off, `error` says why
    Opened how = Opened::Existing;
    std::string movedTo;                 // Replaced: where the old file went
    std::string walMovedTo;              // another journal's -wal found beside it went there, unused
    std::string error;
  };
  // `now` gives the journal's times (tests pass their own).
  static Opening Open(const std::string& path, std::function<std::string()> now = JournalNow);
  // The journal's clock, as its moments are kept.
  std::string Now() const { return now_(); }
  ~Journal();

  // `time`: when it happened, in the journal's form; empty: now. Each throws what SQLite
  // reports (sqlite::Error) and leaves the journal as it was.
  std::int64_t StartRun(const RunRecord& run, const std::string& time = {});
  void FinishRun(std::int64_t id, const RunRecord& run, const std::string& time = {});
  std::int64_t AddWrite(const ConstantWrite& write, const char* source, std::optional<std::int64_t> runId,
                        std::optional<std::int64_t> rollbackOf = std::nullopt, const std::string& time = {});
  // A setting of the open connection as SQLite reports it ("synchronous", "journal_mode").
  std::string Setting(const std::string& pragma) const;
  // How long a write waits for another program's lock before it fails (5 s from Open).
  void SetBusyWait(int ms);

  // Newest first; `limit` entries from the `offset`-th (none: all).
  std::vector<JournalEntry> Entries(const JournalFilter& filter, std::optional<std::size_t> limit = std::nullopt,
                                    std::size_t offset = 0) const;
  std::size_t Count(const JournalFilter& filter) const;
  std::optional<JournalEntry> Entry(std::int64_t id) const;
  // Changes whenever a run starts or ends or an entry is added, by this program or another:
  // a window polls it to stay current without reading the journal again.
  std::int64_t Stamp() const;
  // With its readings, averages, results and the standards it used.
  std::optional<JournalRun> Run(std::int64_t id) const;
  // The entry's budget, rows and Monte Carlo included; none for an entry without one.
  std::optional<RecordedBudget> Budget(std::int64_t entry) const;
  // The Monte Carlo made beside the budget of `constant` in run `run`, where an entry the run
  // wrote keeps one (a run's own budgets keep none).
  std::optional<RecordedMonteCarlo> RunMonteCarlo(std::int64_t run, const std::string& constant) const;
  // The standard uncertainty (U / k) of the last entry of `constant` on this channel that has
  // one, with its coverage factor; none where no entry has one.
  struct LastUncertainty {
    double uncertainty = 0;
    double k = 0;
  };
  std::optional<LastUncertainty> LastBudgeted(int address, int channel, const std::string& constant) const;
  // The budgets of UREF and RREF of the entries LastBudgeted reads, where one run wrote both
  // (their covariance is known only then); none otherwise.
  std::optional<std::pair<RecordedBudget, RecordedBudget>> LastReferenceBudgets(int address, int channel) const;

  // The register of reference standards. A standard's values are never changed once a run
  // may have used them: a revision is a new row, the old one retired with it.
  std::int64_t AddStandard(const ReferenceStandard& standard);
  std::int64_t ReviseStandard(std::int64_t id, const ReferenceStandard& standard);
  void RetireStandard(std::int64_t id);
  std::vector<ReferenceStandard> Standards(bool withRetired = false) const;
  std::optional<ReferenceStandard> Standard(std::int64_t id) const;
  // The row that revised `id`, if one did.
  std::optional<std::int64_t> RevisionOf(std::int64_t id) const;

  // The last `limit` runs named `run` on this address and channel, newest first, whole.
  std::vector<JournalRun> RecentRuns(const std::string& run, int address, int channel, std::size_t limit) const;

  // The instruments, by address then as they came; each with its last calibration.
  std::vector<Instrument> Instruments() const;
  std::optional<Instrument> InstrumentById(std::int64_t id) const;
  // An instrument put on the bench at its address now (or at `added`): the runs and writes at
  // that address from then on are its.
  std::int64_t AddInstrument(const Instrument& instrument);
  // Model, serial number, owner and interval of an instrument already there.
  void UpdateInstrument(const Instrument& instrument);
  // The instrument the next run or write at this address belongs to (made where none is known).
  std::int64_t InstrumentAt(int address, const std::string& time = {});

  // Issues a certificate of `entries` of `instrument`: the next number of `year` (never one
  // given before, also by another program at the same moment) as `prefix`-year-sequence, the
  // content `compose` makes for that number and issue time, kept as it is. Throws
  // sqlite::Error with nothing issued when it cannot go in.
  // `sequence`, where given, numbers it instead (the laboratory's server): it is asked with
  // the year and the journal's own next sequence, and what it throws issues nothing.
  using CertificateSequence = std::function<int(int year, int next)>;
  IssuedCertificate IssueCertificate(std::int64_t instrument, const std::vector<std::int64_t>& entries,
                                     const std::string& prefix, int year,
                                     const std::function<std::string(const std::string& number,
                                                                     const std::string& issued)>& compose,
                                     const CertificateSequence& sequence = {});
  std::vector<IssuedCertificate> Certificates(std::optional<std::int64_t> instrument = std::nullopt) const;
  std::optional<IssuedCertificate> CertificateByNumber(const std::string& number) const;

  const std::string& path() const { return path_; }
  // Where the chain of checksums found at the start breaks ("запись № 42 изменена …"); empty
  // when it holds. New entries continue the chain from its last link; the break stays told.
  const std::string& ChainProblem() const { return chainProblem_; }

private:
  Journal(std::unique_ptr<sqlite::Database> db, std::string path, std::function<std::string()> now);

  std::unique_ptr<sqlite::Database> db_;
  std::string path_;
  std::function<std::string()> now_;
  std::string chainProblem_;
};

}  // namespace adccal
