// Each record row's UUID and the outbox of records not yet on the laboratory's server: kept
// by the journal in the transaction that writes the record, read back by the sender's own
// connection with every row that goes with each record, values exact.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>
#include <set>

#include "JournalFixture.h"
#include "JournalVersion3.h"
#include "RawSql.h"
#include "journal/Journal.h"
#include "journal/JournalOutbox.h"
#include "journal/Sqlite.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using test::Rows;

// Builds a write at address 7 whose as-found value is 0.25 below its as-left and is stored the
// same, e.g. left 7800.5 gives found 7800.25.
ConstantWrite Write(int channel, const char* constant, double left) {
  ConstantWrite w;
  w.address = 7;
  w.channel = channel;
  w.constant = constant;
  w.asFound = left - 0.25;
  w.asFoundStored = left - 0.25;
  w.asLeft = left;
  return w;
}

// A finished KU run on address 7 with one reference, two settle and two measure readings, one
// average and one result within its limits; the measure reading's 2e-300 lets the outbox test
// check that a very small real comes back exact.
RunRecord KuRun(int channel) {
  RunRecord r;
  r.run = "KU";
  r.address = 7;
  r.channel = channel;
  r.references = {50};
  r.referenceUnit = "mV";
  r.settleCount = 2;
  r.measurementCount = 2;
  r.readings = {{0, false, 0.5, {1, 2, 3}}, {0, true, 1.5, {0.1, 2e-300, 3}}};
  r.averages = {{0, {1, 2, 3}, {0.1, 0.2, 0.3}, 2}};
  r.results = {{"KU", 98.5, 90, 110, true}};
  r.outcome = run_outcome::Written;
  return r;
}

class JournalOutboxTest : public test::JournalFileTest {
protected:
  // Rows joins each row's columns with '|' and ends it with one, so each element reads like
  // "entry|12|".
  std::vector<std::string> Outbox() { return Rows(path, "SELECT kind, row_id FROM outbox ORDER BY seq"); }
  // Every row's uuid in every record table, with the table's name.
  std::vector<std::pair<std::string, std::string>> Uuids() {
    std::vector<std::pair<std::string, std::string>> all;
    for (const char* table : JournalRecordTables)
      for (const std::string& row : Rows(path, std::string("SELECT uuid FROM ") + table))
        all.emplace_back(table, row.substr(0, row.size() - 1));
    return all;
  }
};

// Each uuid must be lowercase version-4 text (version digit 4, variant digit 8 to b), and no uuid
// may appear twice, even in different tables.
void ExpectDistinctVersion4(const std::vector<std::pair<std::string, std::string>>& uuids) {
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (const auto& [table, uuid] : uuids) {
    EXPECT_TRUE(std::regex_match(uuid, v4)) << table << ": '" << uuid << "'";
    EXPECT_TRUE(seen.insert(uuid).second) << table << ": " << uuid << " twice";
  }
}

// Order of steps matters: the page write comes after the run starts but lands in the outbox alone,
// and the run's write lands before the run itself, because a run is queued only when FinishRun
// ends it.
TEST_F(JournalOutboxTest, EveryRecordRowGetsItsOwnUuidOnceAndRecordsWaitInJournalOrderARunOnlyOnceEnded) {
  auto journal = OpenJournal();
  const std::int64_t standard = journal->AddStandard({});
  RunRecord run = KuRun(4);
  run.standards = {{0, standard}};
  const std::int64_t runId = journal->StartRun(run);
  const std::int64_t page = journal->AddWrite(Write(3, "RREF", 7800.5), write_source::Page, std::nullopt);
  EXPECT_EQ(Outbox(), (std::vector<std::string>{"entry|" + std::to_string(page) + "|"}))
      << "a run still going is not sent: its row changes when it ends";
  // The uuid is read while the run is still going, so the later check proves that FinishRun, which
  // rewrites the run's row, keeps the uuid it got at insert.
  const std::string runUuid = Rows(path, "SELECT uuid FROM runs")[0];
  const std::int64_t written = journal->AddWrite(Write(4, "KU", 98.5), write_source::Run, runId);
  journal->FinishRun(runId, run);
  EXPECT_EQ(Rows(path, "SELECT uuid FROM runs")[0], runUuid) << "made once, when the row went in";
  const std::int64_t instrument = journal->InstrumentAt(7);
  // The certificate is the journal's first, so its row id is 1 in the outbox list below.
  journal->IssueCertificate(instrument, {written}, "ЛК", 2026, [](const std::string&, const std::string&) { return "x"; });
  // Expected order: the page entry, the run's entry, the run at its end, then the certificate.
  EXPECT_EQ(Outbox(), (std::vector<std::string>{"entry|" + std::to_string(page) + "|",
                                                "entry|" + std::to_string(written) + "|",
                                                "run|" + std::to_string(runId) + "|", "certificate|1|"}));

  // Only the tables named in the list below must show up, since some record tables may have no
  // rows in this short journal.
  const auto uuids = Uuids();
  std::set<std::string> tables;
  for (const auto& [table, uuid] : uuids) tables.insert(table);
  for (const char* table : {"runs", "run_references", "run_readings", "run_averages", "run_results", "entries",
                            "chain", "standards", "run_standards", "instruments", "certificates",
                            "certificate_entries"})
    EXPECT_TRUE(tables.count(table)) << table << " has rows in this journal, each must have its uuid";
  // Covers every uuid gathered above, across all the record tables at once, not just those in the
  // list.
  ExpectDistinctVersion4(uuids);
}

// Two rules at once: a failed write leaves neither its row nor its outbox row behind, and the
// database queues and stamps rows however they were inserted.
TEST_F(JournalOutboxTest, AWriteThatFailsLeavesNoRecordWaitingAndNoRecordGoesInWithoutWaiting) {
  auto journal = OpenJournal();
  journal->AddWrite(Write(1, "KU", 1), write_source::Page, std::nullopt);
  // Run id 999 does not exist, so the insert fails inside its transaction; the counts that follow
  // prove both the entry and its outbox row were rolled back.
  EXPECT_THROW(journal->AddWrite(Write(2, "KU", 2), write_source::Run, 999), sqlite::Error)
      << "a run that is not there";
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM entries"), std::vector<std::string>{"1|"});
  EXPECT_EQ(Outbox().size(), 1u);
  // Another program's insert, bypassing this code, waits all the same.
  test::Sql(path, "INSERT INTO entries (time, address, channel, constant, as_found_code, as_left, code, source) "
                  "VALUES ('2026-12-17T10:00:00.000Z', 7, 5, 'KU', 0, 1.5, 0, 'page')");
  EXPECT_EQ(Outbox().size(), 2u);
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM entries WHERE uuid IS NULL"), std::vector<std::string>{"0|"});
}

// Builds a version-3 journal by raw SQL, lets OpenJournal upgrade it, and checks that the outbox
// replays history in chain order.
TEST_F(JournalOutboxTest, AnOlderJournalGetsItsUuidsAndSendsItsWholeHistoryInTheOrderItWasJournaled) {
  test::Sql(path, std::string(test::JournalVersion3Sql) + "PRAGMA user_version = " +
                      std::to_string(test::JournalVersion3Identity) + ";");
  // What the chain says happened, in order: each ended run at its end, each entry, as records.
  std::vector<std::string> expected;
  // A chain 'end' row marks a run's end and becomes a run record, e.g. "end|12|" turns into
  // "run|12|"; 'entry' rows pass through unchanged.
  for (const std::string& row : Rows(path, "SELECT kind, row_id FROM chain WHERE kind IN ('end', 'entry') ORDER BY seq"))
    expected.push_back(row.rfind("end|", 0) == 0 ? "run|" + row.substr(4) : row);
  // More than ten records, so the order check below is not trivial.
  ASSERT_GT(expected.size(), 10u);
  { OpenJournal(); }
  EXPECT_EQ(Rows(path, "SELECT version FROM schema_version"), std::vector<std::string>{"5|"});
  EXPECT_EQ(Outbox(), expected);
  const auto uuids = Uuids();
  // Every row of all sixteen record tables must have exactly one uuid, including the budget and
  // Monte Carlo tables the first test does not touch.
  EXPECT_EQ(uuids.size(), static_cast<std::size_t>(std::atoi(Rows(path,
      "SELECT (SELECT count(*) FROM runs) + (SELECT count(*) FROM run_references) + "
      "(SELECT count(*) FROM run_readings) + (SELECT count(*) FROM run_averages) + (SELECT count(*) FROM run_results) + "
      "(SELECT count(*) FROM entries) + (SELECT count(*) FROM chain) + (SELECT count(*) FROM entry_budget) + "
      "(SELECT count(*) FROM entry_monte_carlo) + (SELECT count(*) FROM standards) + (SELECT count(*) FROM run_budgets) + "
      "(SELECT count(*) FROM run_budget_rows) + (SELECT count(*) FROM run_standards) + (SELECT count(*) FROM instruments) + "
      "(SELECT count(*) FROM certificates) + (SELECT count(*) FROM certificate_entries)")[0].c_str())));
  ExpectDistinctVersion4(uuids);
  // Opened again: nothing made twice.
  { OpenJournal(); }
  EXPECT_EQ(Outbox(), expected);
}

// The first batch covers the page entry and the run, while the later entry waits; reading is
// separate from removing, so a batch can be re-read until it is confirmed.
TEST_F(JournalOutboxTest, TheSenderReadsEachRecordWithItsRowsInOrderAndRemovesOnlyWhatWasConfirmed) {
  auto journal = OpenJournal();
  const std::int64_t first = journal->AddWrite(Write(1, "KU", 0.1), write_source::Page, std::nullopt);
  const std::int64_t run = journal->StartRun(KuRun(2));
  journal->FinishRun(run, KuRun(2));
  journal->AddWrite(Write(3, "KU", 3), write_source::Page, std::nullopt);

  JournalOutbox outbox(path.string());
  EXPECT_EQ(outbox.Waiting(), 3u);
  // At most 2 records and a row limit of 1000; the run's rows come with it, e.g. 2 readings and
  // the chain's start and end links.
  OutboxBatch batch = outbox.Next(2, 1000);
  EXPECT_EQ(batch.records, 2u);
  std::map<std::string, const OutboxTable*> tables;
  for (const OutboxTable& t : batch.tables) tables[t.name] = &t;
  ASSERT_TRUE(tables.count("entries") && tables.count("runs") && tables.count("run_readings") && tables.count("chain"));
  EXPECT_EQ(tables["entries"]->rows.size(), 1u);
  EXPECT_EQ(tables["run_readings"]->rows.size(), 2u);
  EXPECT_EQ(tables["chain"]->rows.size(), 3u) << "the entry's link and the run's start and end";
  const OutboxTable& readings = *tables["run_readings"];
  // The index of a column by name; rows are vectors of optional text, so NULL shows as an empty
  // optional.
  const auto column = [&](const std::string& name) {
    return std::find(readings.columns.begin(), readings.columns.end(), name) - readings.columns.begin();
  };
  EXPECT_EQ(*readings.rows[1][column("u1")], "0.1");
  // The text is parsed back, so this checks the exact value, not just the printed form.
  EXPECT_EQ(std::strtod(readings.rows[1][column("u2")]->c_str(), nullptr), 2e-300) << "reals exact";
  EXPECT_EQ(readings.rows[1][column("uuid")]->size(), 36u);
  const auto entryAs = [&](const std::string& name) {
    const OutboxTable& e = *tables["entries"];
    return e.rows[0][std::find(e.columns.begin(), e.columns.end(), name) - e.columns.begin()];
  };
  EXPECT_EQ(*entryAs("id"), std::to_string(first));
  EXPECT_FALSE(entryAs("run_id")) << "NULL stays NULL";

  // Passing the first batch's lastSeq reads past it without removing it; here the seqs are
  // consecutive, so the next record is lastSeq + 1.
  const OutboxBatch following = outbox.Next(2, 1000, batch.lastSeq);
  EXPECT_EQ(following.records, 1u) << "read ahead, past the batch still being sent";
  EXPECT_EQ(following.lastSeq, batch.lastSeq + 1);
  EXPECT_EQ(outbox.Waiting(), 3u) << "reading takes nothing out";
  // Removes the two records of the first batch through its lastSeq, leaving the one read ahead: 3
  // waiting become 1.
  outbox.Remove(batch.lastSeq);
  EXPECT_EQ(outbox.Waiting(), 1u);
  journal->AddWrite(Write(4, "KU", 4), write_source::Page, std::nullopt);
  // With a row limit of 1 the first record alone fills the batch, yet it is still returned rather
  // than an empty batch.
  batch = outbox.Next(100, 1);
  EXPECT_EQ(batch.records, 1u) << "a batch ends past its row limit, but holds at least one record";
  // Both waiting records come back, since the Next call above removed nothing.
  EXPECT_EQ(outbox.Next(100, 1000).records, 2u);
}

// Each case must parse back to the same double: the smallest subnormal, the largest finite value,
// a value near the normal limit, and an integer above 2^53.
TEST(JournalOutboxText, RealsGoAsTheShortestTextThatReadsBackExactly) {
  const double cases[] = {0.1, 1.0 / 3, -2.5e-308, 4.9e-324, 1.7976931348623157e308, 98.7, -0.0, 123456789012345678.0};
  for (double v : cases) {
    const std::string text = JournalOutbox::RealText(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    // -0.0 compares equal to 0.0, so the sign bit is checked on its own.
    EXPECT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(v)) << text;
  }
  EXPECT_EQ(JournalOutbox::RealText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(JournalOutbox::RealText(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(JournalOutbox::RealText(-std::numeric_limits<double>::infinity()), "-Infinity");
}

}  // namespace
}  // namespace adccal
