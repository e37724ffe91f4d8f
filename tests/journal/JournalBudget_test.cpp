// Version 3 of the journal: each entry's budget and the standards each run used, kept in the
// chain; the register of standards; a journal of version 2 taken over in place, also when the
// program is killed in the middle of it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

#include <sqlite3.h>

#include "JournalFixture.h"
#include "JournalVersion2.h"
#include "journal/BenchStandards.h"
#include "RawSql.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using test::FaultVfs;
using test::Rows;
using test::Sql;

// Reads the schema_version table directly. It returns -1, and records a failure, unless it holds
// exactly one row.
int VersionOf(const fs::path& path) {
  const std::vector<std::string> v = Rows(path, "SELECT version FROM schema_version");
  EXPECT_EQ(v.size(), 1u) << (v.empty() ? "" : v[0]);
  return v.size() == 1 ? std::atoi(v[0].c_str()) : -1;
}

// What version 2 held, table by table, in its own columns.
const char* const Version2Tables[] = {
    "SELECT id, started, ended, address, channel, run, reference_unit, settle_count, measurement_count, profile, "
    "outcome, code FROM runs ORDER BY id",
    "SELECT run_id, seq, value FROM run_references ORDER BY run_id, seq",
    "SELECT run_id, seq, part, measuring, seconds, u1, u2, u3 FROM run_readings ORDER BY run_id, seq",
    "SELECT run_id, part, count, u1, u2, u3, sd1, sd2, sd3 FROM run_averages ORDER BY run_id, part",
    "SELECT run_id, seq, constant, value, min, max, within FROM run_results ORDER BY run_id, seq",
    "SELECT id, time, address, channel, constant, as_found, as_found_stored, as_found_code, as_left, code, source, "
    "run_id, rollback_of FROM entries ORDER BY id",
    "SELECT seq, kind, row_id, link FROM chain ORDER BY seq",
};

// Keys each table's rows by the query text in Version2Tables, so two files compare table by table
// with one map equality.
std::map<std::string, std::vector<std::string>> Version2Content(const fs::path& path) {
  std::map<std::string, std::vector<std::string>> content;
  for (const char* sql : Version2Tables) content[sql] = Rows(path, sql);
  return content;
}

class JournalBudgetTest : public test::FaultJournalTest {
protected:
  // Builds the version-2 schema in the fixture's file and stamps its user_version with the
  // version-2 identity, so opening it takes the migration path.
  void MakeVersion2() {
    Sql(path, std::string(test::JournalVersion2Sql) + "PRAGMA user_version = " +
                  std::to_string(test::JournalVersion2Identity) + ";");
  }
  // rfind with position 0 matches only at the start of the name, making this a prefix test over
  // the fixture folder.
  std::vector<fs::path> Copies(const std::string& prefix) const {
    std::vector<fs::path> copies;
    for (const auto& f : fs::directory_iterator(folder.Path()))
      if (f.path().filename().string().rfind(prefix, 0) == 0) copies.push_back(f.path());
    return copies;
  }
};

// Expanded 0.0317 with k = 2.09 gives a standard uncertainty of 0.0317 / 2.09, which the later
// tests expect back. The first row's empty degrees of freedom stands for infinite degrees of
// freedom.
RecordedBudget KuBudget(bool complete = true) {
  RecordedBudget b;
  b.constant = "KU";
  b.expanded = 0.0317;
  b.k = 2.09;
  b.complete = complete;
  b.rows = {{"U: эталон", 'B', 100, 0.01, 0.944376, 0.0094438, std::nullopt},
            {"U1: разброс показаний", 'A', 1.0589, 1.2649e-4, -89.18465, 0.0112811, 9.0}};
  return b;
}

// Every write goes to address 1, channel 3, constant KU, with as-found 94. Tests change the
// constant or budget where they need another.
ConstantWrite KuWrite(double left, std::optional<RecordedBudget> budget) {
  ConstantWrite w;
  w.address = 1;
  w.channel = 3;
  w.constant = "KU";
  w.asFound = 94.0;
  w.asLeft = left;
  w.budget = std::move(budget);
  return w;
}

ReferenceStandard Source100mV() {
  ReferenceStandard s;
  s.kind = standard_kind::Voltage;
  s.nominal = 100;
  s.unit = "mV";
  s.certified = 100.003;
  s.expanded = 0.02;
  s.k = 2;
  s.serial = "В-1187";
  s.certificate = "С-2026/0412";
  s.calibratedBy = "ЦСМ";
  s.validUntil = "2027-04-12";
  return s;
}

// Version2Tables[5] is the entries query, so the version-2 fixture holds seven entries. None of
// them may gain a budget or uncertainty through the migration.
TEST_F(JournalBudgetTest, AVersionTwoJournalOpensAsVersionThreeWithEveryRowKeptAndItsCopyBeside) {
  MakeVersion2();
  ASSERT_EQ(VersionOf(path), 2);
  const auto before = Version2Content(path);
  ASSERT_EQ(before.at(Version2Tables[5]).size(), 7u);

  {
    Journal::Opening o = Journal::Open(path.string());
    ASSERT_TRUE(o.journal) << o.error;
    EXPECT_EQ(o.how, Journal::Opened::Existing);
    EXPECT_EQ(o.journal->ChainProblem(), "") << "the version-2 links hold over the version-3 tables";
    const std::vector<JournalEntry> entries = o.journal->Entries({});
    ASSERT_EQ(entries.size(), 7u);
    for (const JournalEntry& e : entries) {
      EXPECT_FALSE(e.expandedUncertainty) << e.id << ": no run of version 2 computed one";
      EXPECT_FALSE(e.coverageFactor) << e.id;
      EXPECT_FALSE(e.budgetComplete) << e.id;
      EXPECT_FALSE(o.journal->Budget(e.id)) << e.id;
    }
    // One write after the migration must add exactly one entry and one chain link on top of the
    // version-2 rows, which the checks below rely on.
    o.journal->AddWrite(KuWrite(94.7, KuBudget()), write_source::Page, std::nullopt);
  }
  EXPECT_EQ(VersionOf(path), JournalSchemaVersion);
  const auto after = Version2Content(path);
  for (const char* sql : Version2Tables) {
    // Only entries and chain grow, and their first rows must match version 2 in order. Every other
    // version-2 table must come through unchanged.
    if (std::string(sql).find("entries") != std::string::npos || std::string(sql).find("chain") != std::string::npos) {
      // One entry and its link added after; the rows before are those of version 2.
      ASSERT_EQ(after.at(sql).size(), before.at(sql).size() + 1) << sql;
      EXPECT_TRUE(std::equal(before.at(sql).begin(), before.at(sql).end(), after.at(sql).begin())) << sql;
    } else {
      EXPECT_EQ(after.at(sql), before.at(sql)) << sql;
    }
  }
  // The migration leaves a version-2 copy beside the file under this prefix. It must still read as
  // version 2 with the same content.
  const std::vector<fs::path> copies = Copies("journal.sqlite.v2-");
  ASSERT_EQ(copies.size(), 1u) << "the version-2 file is kept beside it";
  EXPECT_EQ(VersionOf(copies[0]), 2);
  EXPECT_EQ(Version2Content(copies[0]), before);
  EXPECT_EQ(OpenJournal()->ChainProblem(), "");
}

// The child opens the version-2 journal and is killed at one write of the migration (the copy
// beside, the new tables, the version, the commit); the journal opens after it, as version 2
// or 3, with every row, and its chain holds.
TEST_F(JournalBudgetTest, AKillInTheMiddleOfTheMigrationLeavesAJournalThatOpensWithNothingLost) {
  MakeVersion2();
  // The raw bytes are kept so each kill starts from the same unmigrated file.
  const std::string version2 = test::ReadFileBytes(path);
  const auto before = Version2Content(path);
  // How many writes a migration makes, counted on a copy.
  FaultVfs::Reset();
  { OpenJournal(); }
  const int writes = FaultVfs::writes;
  ASSERT_GT(writes, 5);
  std::set<int> versionsSeen;
  // The step spreads about sixteen kill points over the migration. For 40 writes the step is 2,
  // giving 20 points; max keeps the step at least 1 when there are fewer than 16 writes.
  for (int at = 1; at <= writes; at += std::max(1, writes / 16)) {
    SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(writes));
    // Every file in the folder is removed, including the copy and any side files the killed child
    // left, before the version-2 bytes are put back.
    for (const auto& f : fs::directory_iterator(folder.Path())) fs::remove(f.path());
    test::WriteFileBytes(path, version2);
    const pid_t child = fork();
    // The child sets its own kill point and opens the journal. _exit(0) is reached only if no kill
    // came, which the parent's SIGKILL check then reports.
    if (child == 0) {
      FaultVfs::Reset();
      FaultVfs::killAt = at;
      Journal::Open(path.string());
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill came during the migration";
    FaultVfs::Reset();
    // Read before reopening: a kill before the commit leaves version 2, one after it leaves the
    // new version, and both must occur over the loop.
    const int version = VersionOf(path);
    EXPECT_TRUE(version == 2 || version == JournalSchemaVersion) << version;
    versionsSeen.insert(version);
    Journal::Opening o = Journal::Open(path.string());
    ASSERT_TRUE(o.journal) << o.error;
    EXPECT_EQ(o.how, Journal::Opened::Existing);
    EXPECT_EQ(o.journal->ChainProblem(), "");
    EXPECT_EQ(o.journal->Count({}), 7u);
    // The journal is closed before the raw reads so that they see the finished migration on disk.
    o.journal.reset();
    EXPECT_EQ(VersionOf(path), JournalSchemaVersion);
    EXPECT_EQ(Version2Content(path), before);
  }
  EXPECT_TRUE(versionsSeen.count(2)) << "some kill came before the commit";
  EXPECT_TRUE(versionsSeen.count(JournalSchemaVersion)) << "and some after it";
}

TEST_F(JournalBudgetTest, AnEntrysBudgetAndARunsStandardsComeBackAsWrittenAndTheChainCoversThem) {
  std::int64_t standard = 0, budgeted = 0, page = 0, run = 0;
  {
    auto journal = OpenJournal();
    standard = journal->AddStandard(Source100mV());
    RunRecord r;
    r.run = "KU";
    r.address = 1;
    r.channel = 3;
    r.references = {100};
    r.referenceUnit = "mV";
    // The pair is part then register id, as the spool test's check of standards[1].part and .id
    // shows.
    r.standards = {{0, standard}};
    run = journal->StartRun(r);
    RecordedBudget b = KuBudget(false);
    // The fields are the draw count, then values up to the high bound 94.47, and last the used
    // flag, as read back below.
    b.monteCarlo = RecordedMonteCarlo{200000, 94.44, 0.0152, 94.41, 94.47, false};
    budgeted = journal->AddWrite(KuWrite(94.44, b), write_source::Run, run);
    r.outcome = run_outcome::Written;
    // The run keeps its constants' budgets too: a result stored and not written has no entry.
    r.budgets = {KuBudget(false)};
    journal->FinishRun(run, r);
    page = journal->AddWrite(KuWrite(94.5, std::nullopt), write_source::Page, std::nullopt);

    const std::optional<RecordedBudget> back = journal->Budget(budgeted);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->constant, "KU");
    EXPECT_EQ(back->expanded, 0.0317);
    EXPECT_EQ(back->k, 2.09);
    EXPECT_FALSE(back->complete);
    ASSERT_EQ(back->rows.size(), 2u);
    EXPECT_EQ(back->rows[1].source, "U1: разброс показаний");
    EXPECT_EQ(back->rows[1].type, 'A');
    EXPECT_EQ(back->rows[1].dof, 9.0);
    // An empty degrees of freedom stands for infinite ones, as for the reference row in KuBudget.
    EXPECT_FALSE(back->rows[0].dof) << "infinite degrees of freedom";
    EXPECT_EQ(back->rows[0].contribution, 0.0094438);
    ASSERT_TRUE(back->monteCarlo);
    EXPECT_EQ(back->monteCarlo->draws, 200000);
    EXPECT_EQ(back->monteCarlo->high, 94.47);
    const JournalEntry e = *journal->Entry(budgeted);
    EXPECT_EQ(e.expandedUncertainty, 0.0317);
    EXPECT_EQ(e.coverageFactor, 2.09);
    EXPECT_EQ(e.budgetComplete, false);
    EXPECT_FALSE(journal->Entry(page)->expandedUncertainty);
    EXPECT_FALSE(journal->Budget(page));
    const JournalRun jr = *journal->Run(run);
    ASSERT_EQ(jr.record.budgets.size(), 1u);
    EXPECT_EQ(jr.record.budgets[0].constant, "KU");
    EXPECT_EQ(jr.record.budgets[0].expanded, 0.0317);
    EXPECT_FALSE(jr.record.budgets[0].complete);
    ASSERT_EQ(jr.record.budgets[0].rows.size(), 2u);
    EXPECT_EQ(jr.record.budgets[0].rows[1].dof, 9.0);
    ASSERT_EQ(jr.record.standards.size(), 1u);
    EXPECT_EQ(jr.record.standards[0].id, standard);
    // A revision is a new row: the run's standard keeps the values it was used with.
    ReferenceStandard revised = Source100mV();
    revised.certified = 100.001;
    revised.validUntil = "2028-04-12";
    // Revising adds a new row and retires the old one, which keeps its certified 100.003.
    // Standards() lists only unretired rows; Standards(true) lists both.
    const std::int64_t next = journal->ReviseStandard(standard, revised);
    EXPECT_TRUE(journal->Standard(standard)->retired);
    EXPECT_EQ(journal->Standard(standard)->certified, 100.003);
    ASSERT_EQ(journal->Standards().size(), 1u);
    EXPECT_EQ(journal->Standards()[0].id, next);
    EXPECT_EQ(journal->Standards(true).size(), 2u);
    EXPECT_EQ(journal->Standards()[0].serial, "В-1187");
  }
  EXPECT_EQ(OpenJournal()->ChainProblem(), "") << "retiring and revising standards changes no record";
  // Each tampering below starts from this known-good file, so one case cannot hide or cause
  // another's finding.
  const std::string sound = test::ReadFileBytes(path);
  struct Case {
    std::string sql;
    std::string told;
  } const cases[] = {
      {"UPDATE entry_budget SET contribution = 0.001 WHERE entry_id = " + std::to_string(budgeted) + " AND seq = 1",
       "запись № " + std::to_string(budgeted)},
      {"DELETE FROM entry_budget WHERE entry_id = " + std::to_string(budgeted), "запись № " + std::to_string(budgeted)},
      {"UPDATE entries SET expanded_uncertainty = 0.01 WHERE id = " + std::to_string(budgeted),
       "запись № " + std::to_string(budgeted)},
      {"UPDATE entries SET budget_complete = 1 WHERE id = " + std::to_string(page), "запись № " + std::to_string(page)},
      {"DELETE FROM entry_monte_carlo", "запись № " + std::to_string(budgeted)},
      {"UPDATE standards SET certified = 100.0 WHERE id = " + std::to_string(standard),
       "градуировка № " + std::to_string(run) + " (начало)"},
      {"DELETE FROM run_standards", "градуировка № " + std::to_string(run) + " (начало)"},
      {"UPDATE run_budgets SET expanded_uncertainty = 0.001", "градуировка № " + std::to_string(run) + " (итог)"},
      {"DELETE FROM run_budget_rows WHERE seq = 0", "градуировка № " + std::to_string(run) + " (итог)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    for (const auto& f : fs::directory_iterator(folder.Path())) fs::remove(f.path());
    test::WriteFileBytes(path, sound);
    // With foreign keys off, SQLite does not enforce them, so rows others refer to can be deleted
    // or changed behind the journal's back.
    Sql(path, "PRAGMA foreign_keys = OFF; " + c.sql);
    // Each change must be reported against the record whose link covers it. Budgets point to their
    // entry. A standard's values and the run's standards point to the run's start, and run budgets
    // to its end.
    EXPECT_NE(OpenJournal()->ChainProblem().find(c.told), std::string::npos);
  }
}

TEST_F(JournalBudgetTest, TheLastBudgetedWriteOfAChannelsConstantGivesItsStandardUncertainty) {
  auto journal = OpenJournal();
  // Nothing has been written yet, so no budgeted write exists.
  EXPECT_FALSE(journal->LastBudgeted(1, 3, "KU"));
  journal->AddWrite(KuWrite(94.4, KuBudget()), write_source::Run, std::nullopt);
  journal->AddWrite(KuWrite(94.5, std::nullopt), write_source::Page, std::nullopt);   // no budget: passed over
  const auto last = journal->LastBudgeted(1, 3, "KU");
  ASSERT_TRUE(last);
  // Only the first write has a budget, so its 0.0317 / 2.09 is the standard uncertainty, not
  // anything from the later page write.
  EXPECT_DOUBLE_EQ(last->uncertainty, 0.0317 / 2.09);
  EXPECT_FALSE(journal->LastBudgeted(1, 4, "KU")) << "another channel";
  EXPECT_FALSE(journal->LastBudgeted(2, 3, "KU")) << "another instrument";
}

// RL's budget needs the covariance of UREF and RREF, known only where one run wrote both: the
// journal gives their budgets then, and nothing where the last of each came from different runs.
TEST_F(JournalBudgetTest, TheLastUrefAndRrefBudgetsComeAsAPairOnlyFromOneRun) {
  auto journal = OpenJournal();
  // Each write copies KuBudget and renames both the write's constant and its budget's constant,
  // changing only the expanded value.
  auto write = [&](const char* constant, std::optional<std::int64_t> run, double expanded) {
    ConstantWrite w = KuWrite(7491, KuBudget());
    w.constant = constant;
    w.budget->constant = constant;
    w.budget->expanded = expanded;
    journal->AddWrite(w, write_source::Run, run);
  };
  RunRecord reference;
  reference.run = "UREF/RREF";
  reference.address = 1;
  reference.channel = 3;
  EXPECT_FALSE(journal->LastReferenceBudgets(1, 3));
  const std::int64_t first = journal->StartRun(reference);
  write("UREF", first, 0.25);
  write("RREF", first, 70);
  auto pair = journal->LastReferenceBudgets(1, 3);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first.constant, "UREF");
  EXPECT_EQ(pair->first.expanded, 0.25);
  EXPECT_EQ(pair->second.constant, "RREF");
  EXPECT_EQ(pair->second.rows.size(), 2u);
  journal->AddWrite(KuWrite(1, std::nullopt), write_source::Page, std::nullopt);   // no budget: passed over
  // A write without a budget does not break the pair from the first run.
  EXPECT_TRUE(journal->LastReferenceBudgets(1, 3));
  EXPECT_FALSE(journal->LastReferenceBudgets(1, 4)) << "another channel";

  // A later run wrote UREF alone: the last UREF and RREF are no longer one solution.
  const std::int64_t second = journal->StartRun(reference);
  write("UREF", second, 0.3);
  // The last UREF is now from the second run while the last RREF is still from the first, so no
  // pair is given until the second run writes RREF too.
  EXPECT_FALSE(journal->LastReferenceBudgets(1, 3));
  write("RREF", second, 71);
  pair = journal->LastReferenceBudgets(1, 3);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->second.expanded, 71);
}

TEST_F(JournalBudgetTest, TheRecorderPutsARunsStandardsAndItsWritesBudgetsInTheJournal) {
  auto journal = OpenJournal();
  const std::int64_t standard = journal->AddStandard(Source100mV());
  JournalRecorder recorder(journal.get(), "", nullptr);
  RunRecord run;
  run.run = "KU";
  run.address = 1;
  run.channel = 3;
  run.standards = {{0, standard}};
  recorder.RunStarted(run);
  recorder.ConstantWritten(KuWrite(94.44, KuBudget()));
  run.outcome = run_outcome::Written;
  recorder.RunEnded(run);
  // LastEntry gives the id of the entry the recorder's write produced. Through it the test reaches
  // the budget and the run with its standards.
  ASSERT_TRUE(recorder.LastEntry());
  const std::optional<RecordedBudget> b = journal->Budget(*recorder.LastEntry());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->rows.size(), 2u);
  const JournalEntry e = *journal->Entry(*recorder.LastEntry());
  ASSERT_TRUE(e.runId);
  ASSERT_EQ(journal->Run(*e.runId)->record.standards.size(), 1u);
  EXPECT_EQ(journal->Run(*e.runId)->record.standards[0].id, standard);
}

// The program hands in the register id it keeps per reference; the journal resolves it.
TEST_F(JournalBudgetTest, ABenchChoiceFollowsItsStandardsRevisionsAndARetiredOneIsNoChoice) {
  auto journal = OpenJournal();
  const std::int64_t first = journal->AddStandard(Source100mV());
  ReferenceStandard resistor = Source100mV();
  resistor.kind = standard_kind::Resistor;
  resistor.nominal = 40;
  resistor.unit = "Ом";
  const std::int64_t ra = journal->AddStandard(resistor);
  std::map<std::string, std::int64_t> kept = {{bench_reference::U, first}, {bench_reference::RA, ra}};
  // The lookup stands for the program's own per-reference store: it gives a register id or
  // nothing.
  JournalBenchStandards bench(*journal, [&kept](const std::string& reference) {
    const auto it = kept.find(reference);
    return it == kept.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
  });
  EXPECT_EQ(bench.ChosenFor(bench_reference::U)->id, first);
  EXPECT_FALSE(bench.ChosenFor(bench_reference::RB)) << "nothing chosen";
  ReferenceStandard later = Source100mV();
  later.validUntil = "2028-04-12";
  const std::int64_t second = journal->ReviseStandard(first, later);
  const std::int64_t third = journal->ReviseStandard(second, later);
  // The kept id still names the first row, yet the choice follows two revisions to the latest row.
  EXPECT_EQ(bench.ChosenFor(bench_reference::U)->id, third);
  journal->RetireStandard(ra);
  EXPECT_FALSE(bench.ChosenFor(bench_reference::RA));
  kept[bench_reference::RB] = 999;
  // An id the register lacks yields nothing rather than a standard.
  EXPECT_FALSE(bench.ChosenFor(bench_reference::RB)) << "an id the register does not have";
  EXPECT_FALSE(bench.LastUncertainty(1, 3, "KU"));
  journal->AddWrite(KuWrite(94.4, KuBudget()), write_source::Run, std::nullopt);
  // The bench gives the same standard uncertainty as LastBudgeted, 0.0317 / 2.09.
  EXPECT_DOUBLE_EQ(*bench.LastUncertainty(1, 3, "KU"), 0.0317 / 2.09);
}

TEST(JournalSpool, AWaitingWriteKeepsItsBudgetAndARunItsStandardsAndTheFirstFormStillReads) {
  PendingRecord write;
  write.kind = PendingRecord::Kind::Write;
  write.time = "2026-12-17T08:00:00.000Z";
  write.run = 1;
  write.source = write_source::Run;
  RecordedBudget b = KuBudget();
  // A NaN value must survive the spool text round trip, checked with isnan below since NaN never
  // compares equal.
  b.rows[0].value = std::nan("");
  b.monteCarlo = RecordedMonteCarlo{100000, 1.5, 0.25, 1.0, 2.5, true};
  write.write = KuWrite(94.4, b);
  PendingRecord start;
  start.kind = PendingRecord::Kind::Start;
  start.run = 1;
  start.record.run = "UREF/RREF";
  start.record.standards = {{0, 4}, {1, 9}};
  PendingRecord finish;
  finish.kind = PendingRecord::Kind::Finish;
  finish.run = 1;
  finish.record.run = "KU";
  // Budgets of a finish record must come back even when the record lists no standards.
  finish.record.budgets = {b, KuBudget(false)};   // no standards: the budgets still come back
  const std::optional<std::deque<PendingRecord>> back = ParseSpool(SpoolText({start, write, finish}));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  ASSERT_EQ(back->at(2).record.budgets.size(), 2u);
  EXPECT_TRUE(back->at(2).record.standards.empty());
  EXPECT_FALSE(back->at(2).record.budgets[1].complete);
  EXPECT_TRUE(back->at(2).record.budgets[0].monteCarlo);
  ASSERT_EQ(back->at(0).record.standards.size(), 2u);
  EXPECT_EQ(back->at(0).record.standards[1].id, 9);
  EXPECT_EQ(back->at(0).record.standards[1].part, 1);
  const std::optional<RecordedBudget>& got = back->at(1).write.budget;
  ASSERT_TRUE(got);
  EXPECT_EQ(got->expanded, b.expanded);
  EXPECT_TRUE(std::isnan(got->rows[0].value));
  EXPECT_EQ(got->rows[1].dof, 9.0);
  EXPECT_EQ(got->rows[1].source, "U1: разброс показаний");
  ASSERT_TRUE(got->monteCarlo);
  EXPECT_TRUE(got->monteCarlo->used);
  EXPECT_EQ(got->monteCarlo->low, 1.0);

  // A spool written before budgets: a page write, its fields only.
  const auto old = ParseSpool("adccal journal spool 1\nW\t2026-12-17T08:00:00.000Z\t0\t\t1\t3\tKU\t0x1.78p+6\t\t0\t"
                              "0x1.79p+6\t0\tpage\t\n");
  // A line in the first spool format, with no budget fields, must still parse as a write with no
  // budget and its hexadecimal as-left read as 94.25.
  ASSERT_TRUE(old);
  ASSERT_EQ(old->size(), 1u);
  EXPECT_FALSE(old->front().write.budget);
  EXPECT_EQ(old->front().write.asLeft, 94.25);
}

}  // namespace
}  // namespace adccal
