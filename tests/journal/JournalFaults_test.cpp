// The journal under faults: values SQLite cannot hold as they are, reads that fail once
// while it opens, damage and what merely looks like it, another program's lock, a power loss
// and a kill in the middle of writing; and the recorder keeping what it could not write.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>

#include <sqlite3.h>

#include "JournalFixture.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using test::FaultVfs;

// Quiet NaN, used as one of the spoiled values; NaN never equals itself, so every read-back
// comparison goes through Same.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Runs on the faulting file layer that FaultJournalTest sets up, and adds one check of the test's
// temporary folder for a journal file set aside as damaged.
class JournalFaultsTest : public test::FaultJournalTest {
protected:
  // Only the test's own folder is scanned, so any name there containing ".broken-" comes from the
  // journal moving its file aside; the scan returns true at the first such name.
  bool SomethingMovedAside() const {
    for (const auto& f : fs::directory_iterator(folder.Path()))
      if (f.path().filename().string().find(".broken-") != std::string::npos) return true;
    return false;
  }
};

// Builds a write to address 7, channel 4, constant KU; as-found and stored as-found both take
// found, so passing std::nullopt leaves both unknown.
ConstantWrite Write(double left, std::optional<double> found = 1.5) {
  ConstantWrite w;
  w.address = 7;
  w.channel = 4;
  w.constant = "KU";
  w.asFound = found;
  w.asFoundStored = found;
  w.asLeft = left;
  return w;
}

// A small finished KU run on the same address and channel as Write: one reference, two readings
// (flag false, then true), one average part with three values and deviations, and one result with
// value 98.5 between 90 and 110. The spoil cases below index into exactly these elements, so
// shrinking a vector here would put them out of range.
RunRecord KuRun() {
  RunRecord r;
  r.run = "KU";
  r.address = 7;
  r.channel = 4;
  r.references = {50};
  r.referenceUnit = "mV";
  r.settleCount = 2;
  r.measurementCount = 2;
  r.readings = {{0, false, 0.5, {1, 2, 3}}, {0, true, 1.5, {1, 2, 3}}};
  r.averages = {{0, {1, 2, 3}, {0.1, 0.2, 0.3}, 2}};
  r.results = {{"KU", 98.5, 90, 110, true}};
  r.outcome = run_outcome::Written;
  return r;
}

// Counts two NaNs as equal; the infinities go through == as usual, so Inf matches Inf and never
// -Inf.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A non-finite value is what the instrument or the arithmetic gave: every column keeps it as
// it was (NaN as text, the infinities as numbers), and no value keeps a run from ending.
TEST_F(JournalFaultsTest, NaNAndTheInfinitiesGoThroughEveryRecordPathAndReadBackAsTheyWere) {
  auto journal = OpenJournal();
  // Each case names one field and a function that puts a value into it, in the run or in the
  // write; ten cases times three values gives thirty start, write and end cycles through one
  // recorder.
  struct Case {
    const char* what;
    void (*spoil)(RunRecord&, ConstantWrite&, double);
  };
  const Case cases[] = {
      {"reference", [](RunRecord& r, ConstantWrite&, double v) { r.references[0] = v; }},
      {"reading seconds", [](RunRecord& r, ConstantWrite&, double v) { r.readings[1].seconds = v; }},
      {"reading", [](RunRecord& r, ConstantWrite&, double v) { r.readings[1].values[2] = v; }},
      {"average", [](RunRecord& r, ConstantWrite&, double v) { r.averages[0].averages[0] = v; }},
      {"deviation", [](RunRecord& r, ConstantWrite&, double v) { r.averages[0].deviations[1] = v; }},
      {"result", [](RunRecord& r, ConstantWrite&, double v) { r.results[0].value = v; }},
      {"limit", [](RunRecord& r, ConstantWrite&, double v) { r.results[0].min = v; }},
      {"as-found", [](RunRecord&, ConstantWrite& w, double v) { w.asFound = v; }},
      {"as-found stored", [](RunRecord&, ConstantWrite& w, double v) { w.asFoundStored = v; }},
      {"as-left", [](RunRecord&, ConstantWrite& w, double v) { w.asLeft = v; }},
  };
  // Collects every warning the recorder raises; none may come, since a non-finite value must not
  // make a record wait or fail.
  std::vector<std::string> warnings;
  JournalRecorder recorder(journal.get(), "", [&](const std::string& w) { warnings.push_back(w); });
  for (const Case& c : cases)
    for (double value : {NaN, Inf, -Inf}) {
      // Names the field and the value in any failure; std::to_string prints the non-finite values
      // in a form such as nan or -inf.
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(value));
      RunRecord run = KuRun();
      ConstantWrite write = Write(98.5);
      // Only one field is spoiled per pass and the rest keep KuRun's finite values, so a mismatch
      // points at that field.
      c.spoil(run, write, value);
      // Start, write and end in this order file the write under the run; the spool tests below
      // hold back this same sequence.
      recorder.RunStarted(run);
      recorder.ConstantWritten(write);
      recorder.RunEnded(run);
      // Nothing may be held back: every record of this pass must already be in the journal before
      // it is read back below.
      ASSERT_EQ(recorder.Waiting(), 0u);

      // LastEntry is the id of the entry the recorder wrote last, this pass's constant write; its
      // runId leads to the run row, whose every spoiled field is compared with the value put in.
      const JournalEntry e = *journal->Entry(*recorder.LastEntry());
      ASSERT_TRUE(e.runId);
      const RunRecord back = journal->Run(*e.runId)->record;
      EXPECT_EQ(back.outcome, run_outcome::Written);
      EXPECT_TRUE(Same(back.references[0], run.references[0]));
      EXPECT_TRUE(Same(back.readings[1].seconds, run.readings[1].seconds));
      EXPECT_TRUE(Same(back.readings[1].values[2], run.readings[1].values[2]));
      EXPECT_TRUE(Same(back.averages[0].averages[0], run.averages[0].averages[0]));
      EXPECT_TRUE(Same(back.averages[0].deviations[1], run.averages[0].deviations[1]));
      EXPECT_TRUE(Same(back.results[0].value, run.results[0].value));
      EXPECT_TRUE(Same(back.results[0].min, run.results[0].min));
      ASSERT_TRUE(e.write.asFound) << "a NaN found is a value, not an unknown";
      EXPECT_TRUE(Same(*e.write.asFound, *write.asFound));
      ASSERT_TRUE(e.write.asFoundStored);
      EXPECT_TRUE(Same(*e.write.asFoundStored, *write.asFoundStored));
      EXPECT_TRUE(Same(e.write.asLeft, write.asLeft));
    }
  // The message after << is evaluated only when the expectation fails, so front() is taken only
  // from a non-empty vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  // An unknown stays unknown beside them.
  const std::int64_t unknown = journal->AddWrite(Write(1.0, std::nullopt), write_source::Page, std::nullopt);
  EXPECT_FALSE(journal->Entry(unknown)->write.asFound);
}

// A lock held by another program (here: a transaction open on a second connection).
class Locker {
public:
  // A connection of its own, apart from the journal; BEGIN IMMEDIATE takes the database's write
  // lock at once, so while this object lives every write the journal tries finds the database
  // busy.
  explicit Locker(const fs::path& path) {
    sqlite3_open(path.string().c_str(), &db_);
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  // Destruction ends the lock with the scope; Release clears db_, so an early Release followed by
  // destruction does nothing the second time.
  ~Locker() { Release(); }
  void Release() {
    if (!db_) return;
    // COMMIT of a transaction that changed nothing writes nothing; it only ends the lock before
    // the connection closes.
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

private:
  sqlite3* db_ = nullptr;
};

TEST_F(JournalFaultsTest, WhatCannotBeWrittenNowWaitsInItsOrderAndARunStartedLateStillOwnsItsWrite) {
  // Each call of the clock gives a time one second later than the call before, so a run's start
  // and the write made after it get different, ordered times.
  int tick = 0;
  auto journal = std::move(Journal::Open(path.string(), [&tick] { return "2026-12-17T10:00:" + std::to_string(10 + tick++) + ".000Z"; }).journal);
  ASSERT_TRUE(journal);
  // With no wait on a busy database, each write tried while Locker holds the lock fails at once
  // and is held back instead.
  journal->SetBusyWait(0);
  std::vector<std::string> warnings;
  std::vector<std::size_t> counts;
  // The spool file is the journal path with JournalSpoolSuffix added; the recorder keeps the
  // records that wait there.
  const std::string spool = path.string() + JournalSpoolSuffix;
  {
    JournalRecorder recorder(journal.get(), "", [&](const std::string& w) { warnings.push_back(w); }, spool);
    // Records each new count of waiting records, so the last element is always the current count.
    recorder.WaitingChanged = [&](std::size_t n) { counts.push_back(n); };
    Locker lock(path);
    recorder.RunStarted(KuRun());   // its row cannot go in now
    recorder.ConstantWritten(Write(98.5));
    recorder.RunEnded(KuRun());
    recorder.ConstantWritten(Write(11.0));   // a page write after the run
    // Four held back in the order they came: the run's start, its write, its end and the page
    // write.
    EXPECT_EQ(recorder.Waiting(), 4u);
    EXPECT_EQ(counts.back(), 4u);
    ASSERT_EQ(warnings.size(), 1u) << "told once, not at each write";
    EXPECT_NE(warnings[0].find("отложена"), std::string::npos) << warnings[0];
    EXPECT_TRUE(fs::exists(spool));
    // Flushing fails while the lock is still held, and it raises no second warning.
    EXPECT_FALSE(recorder.Flush());
    EXPECT_EQ(warnings.size(), 1u);
    lock.Release();
    // After Release the same Flush writes all four, the count drops to zero and the spool file
    // goes away.
    EXPECT_TRUE(recorder.Flush());
    EXPECT_EQ(counts.back(), 0u);
    EXPECT_FALSE(fs::exists(spool)) << "nothing waits, nothing is kept";
  }
  // Entries come back newest first: index 0 is the page write made last, index 1 the run's write.
  const std::vector<JournalEntry> all = journal->Entries({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].source, write_source::Run);
  ASSERT_TRUE(all[1].runId) << "the run's write is filed under its run";
  EXPECT_EQ(all[1].outcome, run_outcome::Written);
  EXPECT_EQ(all[0].source, write_source::Page);
  EXPECT_FALSE(all[0].runId);
  // Both went in during the same Flush, yet the start is earlier than the write: each record keeps
  // the clock value of when it was made, not of when it reached the journal.
  EXPECT_LT(journal->Run(*all[1].runId)->started, all[1].time) << "the times are when it happened";
}

// The settle judgement learns the bench from its earlier runs: those still waiting to go in
// are this bench's latest, so they count, newest first, and once in they are not counted twice.
TEST_F(JournalFaultsTest, RunsThatWaitToGoInAreEarlierRunsToo) {
  auto journal = OpenJournal();
  journal->SetBusyWait(0);
  JournalRecorder recorder(journal.get(), "", [](const std::string&) {});
  // Starts a run, then ends it with a single reading whose first value is u1; that value tags the
  // run when EarlierRuns gives it back.
  const auto runWith = [&](double u1) {
    RunRecord r = KuRun();
    recorder.RunStarted(r);
    r.readings = {{0, false, 0.5, {u1, 0, 0}}};
    recorder.RunEnded(r);
  };
  // The first value of the first reading of each earlier KU run on address 7, channel 4, at most
  // limit runs, in the order EarlierRuns gives them.
  const auto firstU1s = [&](std::size_t limit) {
    std::vector<double> u1;
    for (const RunRecord& r : recorder.EarlierRuns("KU", 7, 4, limit)) u1.push_back(r.readings.at(0).values[0]);
    return u1;
  };
  // Written at once: no lock is held yet.
  runWith(1);   // in the journal
  {
    Locker lock(path);
    runWith(2);   // waits whole
    runWith(3);
    ASSERT_GT(recorder.Waiting(), 0u);
    // Waiting runs come first, newest first, then the one already in the journal: 3, 2, 1.
    EXPECT_EQ(firstU1s(10), (std::vector<double>{3, 2, 1}));
  }
  {
    Locker lock(path);
    RunRecord r = KuRun();
    // Only this run's start waits; the Flush after Release puts its row in, so the run is in the
    // journal while its end, made under the second lock, is the single waiting record.
    recorder.RunStarted(r);
    lock.Release();
    ASSERT_TRUE(recorder.Flush());   // its row is in, its end not yet
    Locker again(path);
    r.readings = {{0, false, 0.5, {4, 0, 0}}};
    recorder.RunEnded(r);
    ASSERT_EQ(recorder.Waiting(), 1u);
    // The half-written run counts once, with the reading 4 of its waiting end, and not a second
    // time as its bare row in the journal.
    EXPECT_EQ(firstU1s(10), (std::vector<double>{4, 3, 2, 1}));
    // A limit of 2 keeps the two newest runs.
    EXPECT_EQ(firstU1s(2), (std::vector<double>{4, 3}));
    // Another run name on the same address and channel matches none of them.
    EXPECT_TRUE(recorder.EarlierRuns("RL", 7, 4, 10).empty());
  }
  ASSERT_TRUE(recorder.Flush());
  // After everything goes in, the list is the same: no run appears twice.
  EXPECT_EQ(firstU1s(10), (std::vector<double>{4, 3, 2, 1}));
}

TEST_F(JournalFaultsTest, WhatWaitsWhenTheProgramClosesIsInTheSpoolAndTheNextOneWritesIt) {
  auto journal = OpenJournal();
  journal->SetBusyWait(0);
  const std::string spool = path.string() + JournalSpoolSuffix;
  {
    Locker lock(path);
    JournalRecorder recorder(journal.get(), "", nullptr, spool);
    recorder.RunStarted(KuRun());
    ConstantWrite odd = Write(NaN);
    // The constant must come back from the spool unchanged, together with the NaN as-left.
    odd.constant = "K\tU\n%";   // the spool's own separators in a field
    recorder.ConstantWritten(odd);
    recorder.RunEnded(KuRun());
    // Three waiting: the start, the write and the end.
    EXPECT_EQ(recorder.Waiting(), 3u);
  }   // closed with the lock still held: the spool keeps them
  ASSERT_TRUE(fs::exists(spool));
  // Nothing reached the journal before the recorder closed.
  EXPECT_TRUE(journal->Entries({}).empty());
  {
    // With the lock gone, a new recorder on the same spool writes what it finds there as it is
    // built, so nothing waits right after construction.
    JournalRecorder next(journal.get(), "", nullptr, spool);
    EXPECT_EQ(next.Waiting(), 0u);
  }
  const std::vector<JournalEntry> all = journal->Entries({});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].write.constant, "K\tU\n%");
  EXPECT_TRUE(std::isnan(all[0].write.asLeft));
  ASSERT_TRUE(all[0].runId);
  EXPECT_EQ(journal->Run(*all[0].runId)->record.outcome, run_outcome::Written);
  EXPECT_FALSE(fs::exists(spool));
}

TEST_F(JournalFaultsTest, ARollbackEndsWithItsScopeEvenWhenLeftByAnException) {
  auto journal = OpenJournal();
  JournalRecorder recorder(journal.get(), "", nullptr);
  recorder.ConstantWritten(Write(2.0));
  const std::int64_t first = *recorder.LastEntry();
  try {
    // While this scope lives, writes the recorder makes are filed as a rollback of first; its
    // destructor ends that, here as the exception leaves the block.
    const JournalRecorder::RollbackScope rollback(recorder, first);
    recorder.ConstantWritten(Write(1.5));
    throw std::runtime_error("the line went away");
  } catch (const std::runtime_error&) {
  }
  // Made after the scope has ended: an ordinary page write with no rollback reference.
  recorder.ConstantWritten(Write(3.0));
  const std::vector<JournalEntry> all = journal->Entries({});
  // Three entries, newest first: the later page write, the write made inside the scope, and the
  // first write.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].source, write_source::Rollback);
  EXPECT_EQ(all[1].rollbackOf, first);
  EXPECT_EQ(all[0].source, write_source::Page);
  EXPECT_FALSE(all[0].rollbackOf);
}

TEST_F(JournalFaultsTest, WarningsHeldDuringAnOperationAreShownWhenItEnds) {
  std::vector<std::string> warnings;
  // No journal, so the recorder writes nothing, and the text it is given is what its warning
  // carries.
  JournalRecorder off(nullptr, "файл journal.sqlite только для чтения", [&](const std::string& w) { warnings.push_back(w); });
  // While warnings are held, each write's warning is kept back rather than shown.
  off.HoldWarnings(true);
  off.ConstantWritten(Write(1.0));   // UREF
  off.ConstantWritten(Write(2.0));   // RREF: no box between the two
  EXPECT_TRUE(warnings.empty());
  // Ending the hold shows what was held, once, though both writes had cause to warn.
  off.HoldWarnings(false);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("только для чтения"), std::string::npos);
}

TEST_F(JournalFaultsTest, TheJournalSetsAndChecksWhatItsDurabilityRestsOn) {
  auto journal = OpenJournal();
  EXPECT_EQ(journal->Setting("synchronous"), "2");   // FULL
  EXPECT_EQ(journal->Setting("journal_mode"), "wal");
}

TEST_F(JournalFaultsTest, AJournalThatIsALinkToAFileElsewhereIsNotWrittenThrough) {
  const fs::path elsewhere = folder.Path() / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path target = elsewhere / "target.sqlite";
  // An empty target file; its size must still be zero afterwards, so nothing was written through
  // the link.
  test::WriteFileBytes(target, "");
  // The journal path itself is the link.
  fs::create_symlink(target, path);
  Journal::Opening o = Journal::Open(path.string());
  EXPECT_FALSE(o.journal);
  // The error is searched for a word stem, so the word's ending does not matter.
  EXPECT_NE(o.error.find("ссылк"), std::string::npos) << o.error;
  EXPECT_EQ(fs::file_size(target), 0u);
  // The link is neither replaced nor followed.
  EXPECT_TRUE(fs::is_symlink(path));
}

// Each read Open makes fails once in its turn: a sound journal is opened, or left where it is
// with journaling off; it is never moved aside, and nothing in it is lost.
TEST_F(JournalFaultsTest, AReadFailingAnywhereInOpenNeverMovesASoundJournal) {
  {
    // A sound journal: one run with 60 writes filed under it.
    auto journal = OpenJournal();
    RunRecord run = KuRun();
    const std::int64_t id = journal->StartRun(run);
    for (int i = 0; i < 60; ++i) journal->AddWrite(Write(i), write_source::Run, id);
    journal->FinishRun(id, run);
  }
  // Counts the reads of one clean open; each of them is made to fail in turn below.
  FaultVfs::Reset();
  { OpenJournal(); }
  const int reads = FaultVfs::reads;
  ASSERT_GT(reads, 5);
  int refused = 0;
  for (int n = 1; n <= reads; ++n) {
    SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads));
    FaultVfs::Reset();
    // Only the n-th read fails; all the others succeed.
    FaultVfs::failRead = n;
    Journal::Opening o = Journal::Open(path.string());
    // Whatever read fails, the journal must never be taken as damaged and replaced.
    EXPECT_NE(o.how, Journal::Opened::Replaced) << o.error;
    // Either it opened with all 60 entries, or it was refused, which is counted and must have left
    // the file where it is.
    if (o.journal)
      EXPECT_EQ(o.journal->Count({}), 60u);
    else
      ++refused;
    // Closed and with faults cleared before the folder is checked, so the next pass starts clean.
    o.journal.reset();
    FaultVfs::Reset();
    ASSERT_FALSE(SomethingMovedAside());
  }
  EXPECT_EQ(OpenJournal()->Count({}), 60u);
  // Refusals are recorded as a test property, not asserted, since a refusal is an allowed outcome.
  RecordProperty("refused", refused);
}

TEST_F(JournalFaultsTest, ADamagedJournalStillOpenInAnotherProgramIsLeftInPlace) {
  {
    auto journal = OpenJournal();
    // 400 page writes make the file span many 4096-byte blocks, so the damage below reaches well
    // past the first.
    for (int i = 0; i < 400; ++i) journal->AddWrite(Write(i), write_source::Page, std::nullopt);
  }
  std::string bytes = test::ReadFileBytes(path);
  // From offset 4096 on, at every 4096 bytes, 64 bytes are overwritten with a fixed byte; the
  // first 4096 bytes stay as they were.
  for (std::size_t i = 4096; i < bytes.size(); i += 4096) bytes.replace(i, 64, std::string(64, '\x5a'));
  test::WriteFileBytes(path, bytes);

  // The pipe tells the parent when the child holds its lock, so Open runs only once the lock is in
  // place.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {   // holds SQLite's shared lock on the file, as an open connection does
    const int fd = ::open(path.c_str(), O_RDWR);
    // A POSIX read lock set with fcntl, held by the child until it is killed; pause keeps it alive
    // without using the CPU.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000002;
    lock.l_len = 510;
    ::fcntl(fd, F_SETLK, &lock);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    // _exit skips atexit handlers and static destructors, which belong to the parent's test run.
    _exit(0);
  }
  char c;
  // Blocks until the child has taken its lock.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  Journal::Opening o = Journal::Open(path.string());
  // Killing the child drops its lock before the file is compared.
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // With another holder, the damaged journal is refused with a message about another program,
  // nothing is moved aside and every byte of the file is untouched.
  EXPECT_FALSE(o.journal);
  EXPECT_NE(o.error.find("another program"), std::string::npos) << o.error;
  EXPECT_FALSE(SomethingMovedAside());
  EXPECT_EQ(test::ReadFileBytes(path), bytes);

  // Once it is closed there, it is moved aside as before.
  o = Journal::Open(path.string());
  // Opened again once no other process holds the lock: the damage is found and the journal
  // replaced.
  EXPECT_EQ(o.how, Journal::Opened::Replaced) << o.error;
}

// A child writes entries, telling the parent of each AddWrite that returned; then it dies.
// Every entry it was told of must be in the journal afterwards.
struct WriterRun {
  std::set<int> returned;
  int status = 0;
};

// Forks a child that opens the journal and writes page entries with as-left 0, 1, 2 and on,
// sending each index through the pipe after its AddWrite returns. powerLossAt above zero arms the
// faulting layer that many writes after the open; killAfter above zero makes the parent SIGKILL
// the child once that many indexes have arrived. Returns an empty WriterRun if the pipe cannot be
// made.
WriterRun WriteUntilKilled(const fs::path& path, int powerLossAt, int killAfter) {
  int told[2];
  if (pipe(told) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(told[0]);
    FaultVfs::Reset();
    // keepUndo is set only for the power-loss case.
    FaultVfs::keepUndo = powerLossAt > 0;
    Journal::Opening o = Journal::Open(path.string());
    if (!o.journal) _exit(2);
    // Counted from the writes the open already made, so the loss falls among the entry writes and
    // not inside Open.
    FaultVfs::powerLossAt = powerLossAt > 0 ? FaultVfs::writes + powerLossAt : 0;
    for (int i = 0; i < 100000; ++i) {
      o.journal->AddWrite(Write(i), write_source::Page, std::nullopt);
      // Each index is sent only after AddWrite returned, so every index the parent gets is an
      // entry the journal reported done; a short pipe write ends the child with status 3, a failed
      // open with 2.
      if (::write(told[1], &i, sizeof i) != sizeof i) _exit(3);
    }
    _exit(0);
  }
  // The parent must close its own write end, or read would never see end-of-file once the child
  // has gone.
  close(told[1]);
  WriterRun run;
  int i = 0;
  // Reads until the pipe closes, when the child exits or is killed.
  while (::read(told[0], &i, sizeof i) == sizeof i) {
    run.returned.insert(i);
    // Kills once, when the set reaches killAfter; indexes already in the pipe are still read and
    // kept.
    if (killAfter > 0 && static_cast<int>(run.returned.size()) == killAfter) kill(child, SIGKILL);
  }
  close(told[0]);
  waitpid(child, &run.status, 0);
  return run;
}

// Reads every entry's as-left back as an int; the writes used whole numbers, so the cast gives
// back each index.
std::set<int> Stored(Journal& journal) {
  std::set<int> values;
  for (const JournalEntry& e : journal.Entries({})) values.insert(static_cast<int>(e.write.asLeft));
  return values;
}

// A file layer that undoes every write not yet synced, at a random write: what the journal
// returned from was synced, because it sets synchronous=FULL itself.
TEST_F(JournalFaultsTest, APowerLossAtAnyWriteLosesNoEntryThatWasReturned) {
  // A fixed seed gives the same fifteen loss points on every run.
  std::mt19937 random(20261217);
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Removes the database with its -wal and -shm files so each round starts from a fresh journal.
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    { OpenJournal(); }
    // The loss falls at one of the first 600 writes after the open.
    const int at = std::uniform_int_distribution<int>(1, 600)(random);
    const WriterRun run = WriteUntilKilled(path, at, 0);
    // The child must have run its whole loop and exited with 0.
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    // Reset before reopening, so the parent's open sees the file as the loss left it, with no
    // fault of its own.
    FaultVfs::Reset();
    Journal::Opening o = Journal::Open(path.string());
    ASSERT_TRUE(o.journal) << o.error;
    // Existing: after the loss the journal was neither refused nor replaced.
    ASSERT_EQ(o.how, Journal::Opened::Existing);
    const std::set<int> stored = Stored(*o.journal);
    // Every index the child heard back about must be among the stored values.
    for (int i : run.returned) ASSERT_TRUE(stored.count(i)) << "entry " << i << " of " << run.returned.size();
  }
}

TEST_F(JournalFaultsTest, KillNineInTheMiddleOfThousandsOfEntriesLosesNoneThatWasReturned) {
  { OpenJournal(); }
  std::mt19937 random(17);
  // The kill comes after 1500 to 2500 reported entries, fixed by the seed.
  const int after = std::uniform_int_distribution<int>(1500, 2500)(random);
  const WriterRun run = WriteUntilKilled(path, 0, after);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  // At least as many were reported as the kill waited for, more if the child got further before
  // the signal landed.
  ASSERT_GE(run.returned.size(), static_cast<std::size_t>(after));
  Journal::Opening o = Journal::Open(path.string());
  ASSERT_TRUE(o.journal) << o.error;
  EXPECT_EQ(o.how, Journal::Opened::Existing);
  const std::set<int> stored = Stored(*o.journal);
  for (int i : run.returned) ASSERT_TRUE(stored.count(i)) << "entry " << i;
}

}  // namespace
}  // namespace adccal

namespace adccal {
namespace {

// Runs SQL on the file through a plain SQLite connection, outside the journal, as another program
// editing it would; an ASSERT failing here only returns from this helper.
void Sql(const fs::path& path, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // sqlite3_free accepts null, so this runs whether or not an error message was set.
  sqlite3_free(error);
  sqlite3_close(raw);
}

// Adds Fill, which builds a journal whose chain checks out to start from.
class JournalChainTest : public JournalFaultsTest {
protected:
  static constexpr int Entries = 100;
  // A run and entries with as-left 0..99.
  void Fill() {
    // Odd indexes are run writes filed under the run, even ones page writes with no run.
    auto journal = OpenJournal();
    RunRecord run = KuRun();
    const std::int64_t id = journal->StartRun(run);
    for (int i = 0; i < Entries; ++i)
      journal->AddWrite(Write(i), i % 2 ? write_source::Run : write_source::Page,
                        i % 2 ? std::optional<std::int64_t>(id) : std::nullopt);
    journal->FinishRun(id, run);
    // An empty ChainProblem means the chain checks out.
    EXPECT_EQ(journal->ChainProblem(), "");
  }
};

TEST_F(JournalChainTest, AChangedOrSlippedInRowIsFoundAtStartAndNamedAndNewEntriesGoOnBeingChained) {
  Fill();
  struct Case {
    const char* sql;
    const char* told;
  };
  // Each case changes the file behind the journal's back and gives the text the chain check must
  // report: an edited entry, the run's end, the run's start through its references, a row inserted
  // without a link, which gets id 101 after Fill's 100, and a deleted entry, which is reported as
  // changed under its own number.
  const Case cases[] = {
      {"UPDATE entries SET as_left = -42.0 WHERE id = 43", "запись № 43 изменена"},
      {"UPDATE runs SET outcome = 'written', code = 5 WHERE id = 1", "градуировка № 1 (итог) изменена"},
      {"UPDATE run_references SET value = 51 WHERE run_id = 1", "градуировка № 1 (начало) изменена"},
      {"INSERT INTO entries (time, address, channel, constant, as_found_code, as_left, code, source) "
       "VALUES ('2026-12-17T00:00:00.000Z', 7, 4, 'KU', 0, 1.0, 0, 'page')",
       "запись № 101 внесена в обход цепочки"},
      {"DELETE FROM entries WHERE id = 7", "запись № 7 изменена"},
  };
  // The sound bytes, restored before each case so that the cases do not add up.
  const std::string sound = test::ReadFileBytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    test::WriteFileBytes(path, sound);
    Sql(path, c.sql);
    Journal::Opening o = Journal::Open(path.string());
    ASSERT_TRUE(o.journal) << o.error;
    EXPECT_NE(o.journal->ChainProblem().find(c.told), std::string::npos) << o.journal->ChainProblem();
    // A write made after the problem is found still goes in and is chained.
    o.journal->AddWrite(Write(500), write_source::Page, std::nullopt);
    o.journal.reset();
    // The next open still reports the same problem: the new write does not cover it.
    EXPECT_NE(OpenJournal()->ChainProblem().find(c.told), std::string::npos) << "still told at the next start";
  }
}

// One-byte flips through the file, the header's version byte, a cut: each is found as damage
// (moved aside), or as a broken chain, or it changed nothing that is read.
TEST_F(JournalChainTest, DamageIsFoundOrHarmlessNeverSilentlyChangedValues) {
  Fill();
  const std::string sound = test::ReadFileBytes(path);
  // Larger than two 4096-byte blocks, so the flips and the cut reach past the first.
  ASSERT_GT(sound.size(), 8192u);
  struct Case {
    std::string name;
    std::string bytes;
    std::string wal{};   // a -wal beside it
  };
  std::vector<Case> cases;
  // About 120 flips spread over every page, an odd stride apart so that each lands elsewhere in its page.
  const std::size_t stride = sound.size() / 120 | 1;
  for (std::size_t at = 100; at < sound.size(); at += stride) {
    std::string b = sound;
    // XOR with a nonzero mask always changes the byte.
    b[at] = static_cast<char>(b[at] ^ 0x41);
    cases.push_back({"flip at " + std::to_string(at), b});
  }
  // Sets each of header bytes 18 and 19 to 3, one per case.
  for (int at : {18, 19}) {
    std::string b = sound;
    b[static_cast<std::size_t>(at)] = 3;
    cases.push_back({"version byte " + std::to_string(at), b});
  }
  cases.push_back({"cut in half", sound.substr(0, sound.size() / 2)});
  {
    // The -wal of another journal, left beside this one.
    const fs::path other = folder.Path() / "other";
    fs::create_directory(other);
    // A second journal in a folder of its own, written to so that it has a -wal beside it.
    Journal::Opening o = Journal::Open((other / JournalFileName).string());
    ASSERT_TRUE(o.journal) << o.error;
    // Few enough that the -wal has not been checkpointed and begun again: it still holds the
    // other journal's first page.
    for (int i = 0; i < Entries; ++i) o.journal->AddWrite(Write(1000 + i), write_source::Page, std::nullopt);
    const std::string wal = test::ReadFileBytes(other / (std::string(JournalFileName) + "-wal"));
    // Longer than the 32-byte WAL header, so it holds at least one frame.
    ASSERT_GT(wal.size(), 32u);
    // The sound file paired with the other journal's -wal.
    cases.push_back({"another journal's -wal", sound, wal});
    o.journal.reset();
    fs::remove_all(other);
  }
  int found = 0, harmless = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the folder so no -wal, -shm or moved-aside file left by the case before is seen.
    for (const auto& f : fs::directory_iterator(folder.Path())) fs::remove(f.path());
    test::WriteFileBytes(path, c.bytes);
    if (!c.wal.empty()) test::WriteFileBytes(path.string() + "-wal", c.wal);
    Journal::Opening o = Journal::Open(path.string());
    if (!c.wal.empty()) {
      // The foreign -wal is moved aside under a name containing -wal.foreign-, its bytes kept
      // unchanged.
      EXPECT_NE(o.walMovedTo.find("-wal.foreign-"), std::string::npos) << "never applied";
      EXPECT_EQ(test::ReadFileBytes(o.walMovedTo), c.wal);
    }
    // Found: replaced as damaged, refused, or opened with a chain problem.
    if (o.how == Journal::Opened::Replaced || !o.journal || !o.journal->ChainProblem().empty()) {
      ++found;
      if (o.journal && o.how == Journal::Opened::Replaced) {
        // A replaced journal starts empty.
        EXPECT_EQ(o.journal->Count({}), 0u);
      }
      if (o.journal) o.journal->AddWrite(Write(1), write_source::Page, std::nullopt);   // writes work on
      continue;
    }
    // Otherwise the change must not show in anything read: all 100 entries, 100 distinct as-left
    // values, the largest 99.
    ++harmless;
    const std::vector<JournalEntry> all = o.journal->Entries({});
    ASSERT_EQ(all.size(), static_cast<std::size_t>(Entries));
    std::set<int> values;
    for (const JournalEntry& e : all) values.insert(static_cast<int>(e.write.asLeft));
    EXPECT_EQ(values.size(), static_cast<std::size_t>(Entries));
    EXPECT_EQ(*values.rbegin(), Entries - 1);
    // Every date-filtered view sees every entry: an index flip hides none.
    EXPECT_EQ(o.journal->Count({.from = "2000-01-01T00:00:00.000Z"}), static_cast<std::size_t>(Entries));
  }
  RecordProperty("found", found);
  RecordProperty("harmless", harmless);
  // Both counts are recorded; at least one case must be found.
  EXPECT_GT(found, 0);
}

TEST_F(JournalChainTest, AVersionOneJournalIsCopiedBesideAndChainedInPlace) {
  Fill();
  // A version-1 journal knew no instruments: its rows have none.
  Sql(path, "DROP TABLE chain; UPDATE runs SET instrument_id = NULL; UPDATE entries SET instrument_id = NULL; "
            "UPDATE schema_version SET version = 1");
  const std::string v1 = test::ReadFileBytes(path);
  // Opening migrates in place: Existing, not Replaced, with a sound chain and all 100 entries.
  Journal::Opening o = Journal::Open(path.string());
  ASSERT_TRUE(o.journal) << o.error;
  EXPECT_EQ(o.how, Journal::Opened::Existing);
  EXPECT_EQ(o.journal->ChainProblem(), "");
  EXPECT_EQ(o.journal->Count({}), static_cast<std::size_t>(Entries));
  EXPECT_NE(o.journal->Setting("user_version"), "0") << "the journal's own number, for its -wal";
  fs::path copy;
  // rfind from position 0 matches the prefix journal.sqlite.v1- only at the start of the name.
  for (const auto& f : fs::directory_iterator(folder.Path()))
    if (f.path().filename().string().rfind("journal.sqlite.v1-", 0) == 0) copy = f.path();
  ASSERT_FALSE(copy.empty()) << "the version-1 file is kept beside it";
  {
    sqlite3* raw = nullptr;
    // Opened read-only, so checking the copy cannot change it.
    ASSERT_EQ(sqlite3_open_v2(copy.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // One row with the copy's schema version and its entry count: still version 1, with all 100
    // entries.
    sqlite3_prepare_v2(raw, "SELECT (SELECT version FROM schema_version), (SELECT count(*) FROM entries)", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    EXPECT_EQ(sqlite3_column_int(s, 1), Entries);
    sqlite3_finalize(s);
    sqlite3_close(raw);
  }
  o.journal.reset();
  // Changed after the migration: found like any other change.
  Sql(path, "UPDATE entries SET as_left = 7.5 WHERE id = 12");
  // An edit made after the migration is reported against entry 12.
  EXPECT_NE(OpenJournal()->ChainProblem().find("запись № 12"), std::string::npos);
}

}  // namespace
}  // namespace adccal
