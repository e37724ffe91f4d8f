// The journal on files in a temporary folder: what goes in comes out, field by field; the
// file's life (made, reopened, damaged, read-only, of another version); two writers at once.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <sqlite3.h>

#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;

// Times that the tests choose: one second apart from a given start.
struct SteppedClock {
  // Counts calls from 0; minutes are next/60 and seconds next%60 after 10:00, e.g. call 61 gives
  // 10:01:01.
  int next = 0;
  std::string operator()() {
    char text[40];
    std::snprintf(text, sizeof text, "2026-12-16T10:%02d:%02d.000Z", next / 60, next % 60);
    ++next;
    return text;
  }
};

class JournalTest : public testing::Test {
protected:
  test::TempFolder folder;
  // Each test gets its own temporary folder, so every journal starts absent.
  fs::path path = folder.Path() / JournalFileName;

  // Uses the stepped clock so that entry times are predictable; if opening fails, the test is
  // marked failed and null is returned.
  std::unique_ptr<Journal> OpenFresh() {
    Journal::Opening o = Journal::Open(path.string(), SteppedClock{});
    EXPECT_TRUE(o.journal) << o.error;
    return std::move(o.journal);
  }
};

// With no as-found value the code is 3 and nothing is stored; otherwise the code is 0 and the
// stored value is found + 0.5, e.g. 98.7 is stored as 99.2, checked below.
ConstantWrite Write(int channel, const char* constant, std::optional<double> found, double left) {
  ConstantWrite w;
  w.address = 7;
  w.channel = channel;
  w.constant = constant;
  w.asFound = found;
  w.asFoundStored = found ? std::optional<double>(*found + 0.5) : std::nullopt;
  w.asFoundCode = found ? 0 : 3;
  w.asLeft = left;
  return w;
}

TEST_F(JournalTest, AnEntryKeepsEveryFieldAndTheListIsNewestFirstAndFiltered) {
  auto journal = OpenFresh();
  // The three writes take clock times :00, :01 and :02, which the from/to cases below rely on.
  const std::int64_t a = journal->AddWrite(Write(8, "KU", 98.25, 98.7), write_source::Page, std::nullopt);
  ConstantWrite failed = Write(3, "RREF", std::nullopt, 7800.5);
  failed.code = 5;
  const std::int64_t b = journal->AddWrite(failed, write_source::Page, std::nullopt);
  const std::int64_t c = journal->AddWrite(Write(8, "KU", 98.7, 98.25), write_source::Rollback, std::nullopt, a);

  const std::vector<JournalEntry> all = journal->Entries({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, c);
  EXPECT_EQ(all[2].id, a);
  EXPECT_EQ(all[2].time, "2026-12-16T10:00:00.000Z");

  const JournalEntry& e = all[1];
  EXPECT_EQ(e.id, b);
  EXPECT_EQ(e.write.address, 7);
  EXPECT_EQ(e.write.channel, 3);
  EXPECT_EQ(e.write.constant, "RREF");
  EXPECT_FALSE(e.write.asFound);
  EXPECT_FALSE(e.write.asFoundStored);
  EXPECT_EQ(e.write.asFoundCode, 3);
  EXPECT_EQ(e.write.asLeft, 7800.5);
  EXPECT_EQ(e.write.code, 5);
  EXPECT_EQ(e.source, write_source::Page);
  EXPECT_FALSE(e.runId);

  const JournalEntry& rollback = all[0];
  EXPECT_EQ(rollback.write.asFound, 98.7);
  EXPECT_EQ(rollback.write.asFoundStored, 99.2);
  EXPECT_EQ(rollback.rollbackOf, a);
  EXPECT_EQ(rollback.source, write_source::Rollback);

  struct Case {
    JournalFilter filter;
    std::vector<std::int64_t> ids;
  };
  // "from" includes its own second (:01 keeps b), while "to" excludes its own (:02 drops c),
  // leaving b alone in the last case.
  const Case cases[] = {
      {{.channel = 8}, {c, a}},
      {{.constant = "RREF"}, {b}},
      {{.address = 8}, {}},
      {{.from = "2026-12-16T10:00:01.000Z"}, {c, b}},
      {{.from = "2026-12-16T10:00:01.000Z", .to = "2026-12-16T10:00:02.000Z"}, {b}},
  };
  for (const Case& k : cases) {
    std::vector<std::int64_t> ids;
    for (const JournalEntry& x : journal->Entries(k.filter)) ids.push_back(x.id);
    EXPECT_EQ(ids, k.ids);
  }
  // In pages, as the window reads a long journal.
  EXPECT_EQ(journal->Count({}), 3u);
  EXPECT_EQ(journal->Count({.channel = 8}), 2u);
  // The second argument caps the count and the third skips newest-first rows: offset 2 gives a,
  // and offset 3 is past the end.
  ASSERT_EQ(journal->Entries({}, 2).size(), 2u);
  EXPECT_EQ(journal->Entries({}, 2, 2).front().id, a);
  EXPECT_TRUE(journal->Entries({}, 2, 3).empty());
  EXPECT_EQ(journal->Entry(b)->write.asLeft, 7800.5);
  EXPECT_FALSE(journal->Entry(99));
}

// The runs that wrote nothing stand among the entries when asked for, at their end, under the
// same filters (a run's constants are its name's parts), and page by page like the entries.
TEST_F(JournalTest, RunsThatWroteNothingAreListedAmongTheEntriesWhenAskedFor) {
  // Each run takes two clock ticks, start and end, and a write takes one, which gives the times
  // noted on the lines below.
  auto journal = OpenFresh();
  const auto run = [&](const char* name, int channel, const char* outcome) {
    RunRecord r{.run = name, .address = 7, .channel = channel};
    const std::int64_t id = journal->StartRun(r);
    r.outcome = outcome;
    journal->FinishRun(id, r);
    return id;
  };
  const std::int64_t before = journal->Stamp();
  // Runs that wrote nothing are listed at their end time with id 0 and their run id, while the
  // written run shows only through its entry.
  const std::int64_t refused = run("UREF/RREF", 2, run_outcome::Refused);                 // 10:00:00 .. :01
  const std::int64_t written = run("KU", 8, run_outcome::Written);                        // :02 .. :03
  const std::int64_t entry = journal->AddWrite(Write(8, "KU", 98.0, 98.5), write_source::Run, written);   // :04
  const std::int64_t ended = run("KU", 8, run_outcome::Ended);                            // :05 .. :06
  EXPECT_GT(journal->Stamp(), before);

  struct Case {
    JournalFilter filter;
    std::vector<std::int64_t> runIds;   // newest first; 0: the entry
  };
  const Case cases[] = {
      {{}, {0}},
      {{.runsWithoutWrites = true}, {ended, 0, refused}},
      {{.channel = 8, .runsWithoutWrites = true}, {ended, 0}},
      {{.constant = "RREF", .runsWithoutWrites = true}, {refused}},
      {{.constant = "REF", .runsWithoutWrites = true}, {}},
      {{.from = "2026-12-16T10:00:04.000Z", .runsWithoutWrites = true}, {ended, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runIds.size());
    std::vector<std::int64_t> got;
    for (const JournalEntry& e : journal->Entries(c.filter)) {
      EXPECT_EQ(e.runWithoutWrite, e.id == 0);
      got.push_back(e.runWithoutWrite ? *e.runId : 0);
      if (e.id == entry) {
        EXPECT_EQ(e.outcome, run_outcome::Written);
      }
    }
    EXPECT_EQ(got, c.runIds);
    // Count must agree with the listing for every filter, runs included.
    EXPECT_EQ(journal->Count(c.filter), c.runIds.size());
  }
  const JournalFilter all{.runsWithoutWrites = true};
  // Offset 1 with limit 1 picks the second newest row; offset 2 gives the refused run, whose time
  // is its end and whose channel is carried in write.channel.
  const std::vector<JournalEntry> second = journal->Entries(all, 1, 1);   // the second row: the entry
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].id, entry);
  const std::vector<JournalEntry> third = journal->Entries(all, 2, 2);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].runId, refused);
  EXPECT_EQ(third[0].time, "2026-12-16T10:00:01.000Z");
  EXPECT_EQ(third[0].outcome, run_outcome::Refused);
  EXPECT_EQ(third[0].write.channel, 2);
}

// The run is stored at start with outcome Running and completed by FinishRun; the write between
// them takes :01, so the end is :02.
TEST_F(JournalTest, ARunKeepsItsReadingsAveragesAndResultsAndItsWritesPointToIt) {
  auto journal = OpenFresh();
  RunRecord run;
  run.run = "UREF/RREF";
  run.address = 7;
  run.channel = 2;
  run.references = {40, 160};
  run.referenceUnit = "Ом";
  run.settleCount = 90;
  run.measurementCount = 8;
  run.profile = "/home/bench/стенд 2.prf";
  const std::int64_t id = journal->StartRun(run);
  EXPECT_EQ(journal->Run(id)->record.outcome, run_outcome::Running);

  run.readings = {{0, false, 0.25, {0.1, 0.2, 0.3}}, {1, true, 12.5, {1.5, 2.5, 3.5}}};
  run.averages = {{1, {1.5, 2.5, 3.5}, {1e-4, 2e-4, 0}, 8}};
  run.results = {{"UREF", 25.1, 18, 32, true},
                 {"RL", 101, -std::numeric_limits<double>::infinity(), 100, false}};
  run.outcome = run_outcome::Written;
  const std::int64_t entry = journal->AddWrite(Write(2, "UREF", 25.0, 25.1), write_source::Run, id);
  journal->FinishRun(id, run);

  const JournalRun back = *journal->Run(id);
  EXPECT_EQ(back.started, "2026-12-16T10:00:00.000Z");
  EXPECT_EQ(back.ended, "2026-12-16T10:00:02.000Z");
  const RunRecord& r = back.record;
  EXPECT_EQ(r.run, "UREF/RREF");
  EXPECT_EQ(r.address, 7);
  EXPECT_EQ(r.channel, 2);
  EXPECT_EQ(r.references, (std::vector<double>{40, 160}));
  EXPECT_EQ(r.referenceUnit, "Ом");
  EXPECT_EQ(r.settleCount, 90);
  EXPECT_EQ(r.measurementCount, 8);
  EXPECT_EQ(r.profile, "/home/bench/стенд 2.prf");
  EXPECT_EQ(r.outcome, run_outcome::Written);
  ASSERT_EQ(r.readings.size(), 2u);
  EXPECT_EQ(r.readings[1].part, 1);
  EXPECT_TRUE(r.readings[1].measuring);
  EXPECT_EQ(r.readings[1].seconds, 12.5);
  EXPECT_EQ(r.readings[1].values[2], 3.5);
  ASSERT_EQ(r.averages.size(), 1u);
  EXPECT_EQ(r.averages[0].count, 8);
  EXPECT_EQ(r.averages[0].deviations[1], 2e-4);
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[1].min, -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(r.results[1].within);

  const JournalEntry e = *journal->Entry(entry);
  EXPECT_EQ(e.runId, id);
  EXPECT_EQ(e.run, "UREF/RREF");
  EXPECT_EQ(e.outcome, run_outcome::Written);
}

TEST_F(JournalTest, ANewJournalIsMadeAndReopenedWithWhatItHolds) {
  {
    // No clock is given, so real times are used and the check below looks only at their shape.
    Journal::Opening o = Journal::Open(path.string());
    ASSERT_TRUE(o.journal);
    EXPECT_EQ(o.how, Journal::Opened::Created);
    o.journal->AddWrite(Write(1, "KI05", 17.0, 17.2), write_source::Page, std::nullopt);
  }
  Journal::Opening o = Journal::Open(path.string());
  ASSERT_TRUE(o.journal) << o.error;
  EXPECT_EQ(o.how, Journal::Opened::Existing);
  ASSERT_EQ(o.journal->Entries({}).size(), 1u);
  // The times are UTC with milliseconds, as documented.
  EXPECT_EQ(o.journal->Entries({})[0].time.size(), std::string("2026-12-16T10:00:00.000Z").size());
  EXPECT_EQ(o.journal->Entries({})[0].time.back(), 'Z');
}

TEST_F(JournalTest, AFileThatIsNoJournalOrDamagedIsMovedAsideAndANewOneStarted) {
  std::string damaged;
  {
    auto journal = OpenFresh();
    // 400 writes make the file long enough that the damage below lands in its later parts.
    for (int i = 0; i < 400; ++i) journal->AddWrite(Write(1, "KU", 1.0 * i, 2.0), write_source::Page, std::nullopt);
  }
  damaged = test::ReadFileBytes(path);
  // Overwrites 64 bytes at every 4096-byte step past the first, keeping the start of the file
  // intact.
  for (std::size_t i = 4096; i < damaged.size(); i += 4096) damaged.replace(i, 64, std::string(64, '\x5a'));
  const std::string cases[] = {"this is a text file, not a database\n", damaged};
  for (const std::string& bytes : cases) {
    // Clears the folder, including the file moved aside by the previous case, before each case.
    for (const auto& f : fs::directory_iterator(folder.Path())) fs::remove(f.path());
    test::WriteFileBytes(path, bytes);
    Journal::Opening o = Journal::Open(path.string());
    ASSERT_TRUE(o.journal) << o.error;
    EXPECT_EQ(o.how, Journal::Opened::Replaced);
    EXPECT_EQ(fs::path(o.movedTo).parent_path(), folder.Path());
    EXPECT_EQ(fs::path(o.movedTo).filename().string().rfind("journal.sqlite.broken-", 0), 0u) << o.movedTo;
    // The moved file must hold the exact bytes written, and the new journal must be empty and
    // writable.
    EXPECT_EQ(test::ReadFileBytes(o.movedTo), bytes) << "moved, not changed";
    EXPECT_TRUE(o.journal->Entries({}).empty());
    o.journal->AddWrite(Write(1, "KU", 1.0, 2.0), write_source::Page, std::nullopt);
  }
}

TEST_F(JournalTest, AReadOnlyJournalOrFolderOrAnotherVersionTurnsJournalingOffAndIsLeftAlone) {
  { OpenFresh(); }
  const std::string before = test::ReadFileBytes(path);

  // The error is checked for a fixed text; write access is given back afterwards so later steps
  // can reopen the file.
  test::MakeReadOnly(path);
  Journal::Opening o = Journal::Open(path.string());
  EXPECT_FALSE(o.journal);
  EXPECT_NE(o.error.find("только для чтения"), std::string::npos) << o.error;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);

  const fs::path locked = folder.Path() / "locked";
  fs::create_directory(locked);
  test::MakeReadOnly(locked);
  o = Journal::Open((locked / JournalFileName).string());
  EXPECT_FALSE(o.journal);
  // A folder that cannot be written to leaves no file behind.
  EXPECT_FALSE(fs::exists(locked / JournalFileName));

  {
    auto journal = OpenFresh();
  }
  {
    sqlite3* raw = nullptr;   // a journal from a later program
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &raw), SQLITE_OK);
    // Raises the stored schema version by one, as a later program's journal would.
    sqlite3_exec(raw, ("UPDATE schema_version SET version = " + std::to_string(JournalSchemaVersion + 1)).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  o = Journal::Open(path.string());
  EXPECT_FALSE(o.journal);
  EXPECT_NE(o.error.find("version " + std::to_string(JournalSchemaVersion + 1)), std::string::npos) << o.error;
  // A newer version is refused but kept in place, unlike a damaged file.
  EXPECT_TRUE(fs::exists(path)) << "never moved aside: it is sound";
}

TEST_F(JournalTest, TwoProgramsWritingAtOnceLoseNothing) {
  { OpenFresh(); }
  constexpr int PerWriter = 150;
  pid_t children[2];
  for (pid_t& child : children) {
    // Each child opens its own connection; it leaves by _exit, which skips the test framework's
    // teardown, with status 2 if opening failed and 1 if any write threw.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        Journal::Opening o = Journal::Open(path.string());
        if (!o.journal) _exit(2);
        for (int i = 0; i < PerWriter; ++i)
          o.journal->AddWrite(Write(1 + i % 12, "KU", 1.0, 2.0), write_source::Page, std::nullopt);
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
  }
  for (pid_t child : children) {
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Two writers of 150 each must give exactly 300 entries.
  EXPECT_EQ(OpenFresh()->Entries({}).size(), 2u * PerWriter);
}

// What the settle judgement learns a bench from: the last runs of one kind on one channel of
// one instrument, newest first, with their readings and when they began.
TEST_F(JournalTest, TheRecorderGivesTheEarlierRunsOfAKindOnAChannelNewestFirst) {
  auto journal = OpenFresh();
  JournalRecorder recorder(journal.get(), "", [](const std::string&) {});
  const struct {
    const char* run;
    int address, channel;
    double first;   // the first reading's U1, to tell the runs apart
  } runs[] = {{"KU", 7, 3, 1}, {"KU", 7, 3, 2}, {"KU", 7, 4, 3}, {"KI05", 7, 3, 4}, {"KU", 8, 3, 5}, {"KU", 7, 3, 6}};
  for (const auto& r : runs) {
    RunRecord run;
    run.run = r.run;
    run.address = r.address;
    run.channel = r.channel;
    recorder.RunStarted(run);
    run.readings = {{0, false, 1.0, {r.first, 0, 0}}, {0, true, 2.0, {r.first + 0.5, 0, 0}}};
    run.outcome = run_outcome::Stored;
    recorder.RunEnded(run);
  }

  const std::vector<RunRecord> earlier = recorder.EarlierRuns("KU", 7, 3, 2);
  ASSERT_EQ(earlier.size(), 2u);
  EXPECT_EQ(earlier[0].readings.at(0).values[0], 6);
  EXPECT_EQ(earlier[1].readings.at(1).values[0], 2.5);
  EXPECT_TRUE(earlier[1].readings.at(1).measuring);
  EXPECT_LT(earlier[1].started, earlier[0].started);
  EXPECT_EQ(earlier[0].started.substr(0, 11), "2026-12-16T");
  // Without a tighter limit all three matching runs come back.
  EXPECT_EQ(recorder.EarlierRuns("KU", 7, 3, 10).size(), 3u);
  EXPECT_TRUE(recorder.EarlierRuns("RL", 7, 3, 10).empty());
  // A recorder with no journal answers with nothing instead of failing.
  JournalRecorder off(nullptr, "нет журнала", [](const std::string&) {});
  EXPECT_TRUE(off.EarlierRuns("KU", 7, 3, 10).empty());
}

// A write outside a run is a page write, one during a run belongs to that run and carries the
// profile set earlier, and a write inside RollbackScope is a rollback of the entry passed to it.
TEST_F(JournalTest, TheRecorderSortsWritesByWhereTheyCameFromAndWarnsOnceWhenOff) {
  auto journal = OpenFresh();
  std::vector<std::string> warnings;
  JournalRecorder recorder(journal.get(), "", [&](const std::string& w) { warnings.push_back(w); });
  recorder.SetProfile("bench.prf");
  recorder.ConstantWritten(Write(1, "KU", 1.0, 2.0));
  RunRecord run;
  run.run = "KU";
  recorder.RunStarted(run);
  recorder.ConstantWritten(Write(1, "KU", 2.0, 3.0));
  run.outcome = run_outcome::Written;
  recorder.RunEnded(run);
  {
    // LastEntry here is the run's write, so the rollback must point to all[1].
    const JournalRecorder::RollbackScope rollback(recorder, *recorder.LastEntry());
    recorder.ConstantWritten(Write(1, "KU", 3.0, 2.0));
  }

  const std::vector<JournalEntry> all = journal->Entries({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].source, write_source::Page);
  EXPECT_EQ(all[1].source, write_source::Run);
  EXPECT_EQ(journal->Run(*all[1].runId)->record.profile, "bench.prf");
  EXPECT_EQ(all[0].source, write_source::Rollback);
  EXPECT_EQ(all[0].rollbackOf, all[1].id);
  EXPECT_TRUE(warnings.empty());

  // A recorder with no journal holds its reason and warns only at the first constant write; the
  // second write and the run's end add no more warnings.
  JournalRecorder off(nullptr, "файл journal.sqlite только для чтения", [&](const std::string& w) { warnings.push_back(w); });
  off.RunStarted(run);
  EXPECT_TRUE(warnings.empty()) << "told at the first write, not before";
  off.ConstantWritten(Write(1, "KU", 1.0, 2.0));
  off.ConstantWritten(Write(1, "KU", 1.0, 2.0));
  off.RunEnded(run);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("только для чтения"), std::string::npos);
}

}  // namespace
}  // namespace adccal
