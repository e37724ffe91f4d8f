// Version 4 of the journal: the instruments calibrated (each run and write belongs to the one
// standing at its address), the certificates issued with numbers never given twice; a journal
// of version 3 taken over in place, also when the program is killed in the middle of it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include <sqlite3.h>

#include "JournalFixture.h"
#include "JournalVersion3.h"
#include "RawSql.h"
#include "journal/Journal.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using test::FaultVfs;
using test::Rows;
using test::Sql;

// Reads the single row of schema_version; -1 when there is no row or more than one, and atoi gives
// 0 for text that is not a number.
int VersionOf(const fs::path& path) {
  const std::vector<std::string> v = Rows(path, "SELECT version FROM schema_version");
  return v.size() == 1 ? std::atoi(v[0].c_str()) : -1;
}

// What version 3 held, table by table, in its own columns (later versions add columns).
const char* const Version3Tables[] = {
    "SELECT id, started, ended, address, channel, run, reference_unit, settle_count, measurement_count, profile, "
    "outcome, code FROM runs ORDER BY id",
    "SELECT run_id, seq, value FROM run_references ORDER BY run_id, seq",
    "SELECT run_id, seq, part, measuring, seconds, u1, u2, u3 FROM run_readings ORDER BY run_id, seq",
    "SELECT run_id, part, count, u1, u2, u3, sd1, sd2, sd3 FROM run_averages ORDER BY run_id, part",
    "SELECT run_id, seq, constant, value, min, max, within FROM run_results ORDER BY run_id, seq",
    "SELECT id, time, address, channel, constant, as_found, as_found_stored, as_found_code, as_left, code, source, "
    "run_id, rollback_of, expanded_uncertainty, coverage_factor, budget_complete FROM entries ORDER BY id",
    "SELECT entry_id, seq, source, type, value, standard_uncertainty, sensitivity, contribution, dof FROM entry_budget "
    "ORDER BY entry_id, seq",
    "SELECT id, kind, nominal, unit, certified, accuracy, expanded_uncertainty, coverage_factor, accuracy_percent, "
    "accuracy_offset, serial, certificate, calibrated_by, valid_until, retired, replaces FROM standards ORDER BY id",
    "SELECT run_id, part, standard_id FROM run_standards ORDER BY run_id, part",
    "SELECT run_id, seq, constant, expanded_uncertainty, coverage_factor, budget_complete FROM run_budgets "
    "ORDER BY run_id, seq",
    "SELECT run_id, budget_seq, seq, source, type, value, standard_uncertainty, sensitivity, contribution, dof "
    "FROM run_budget_rows ORDER BY run_id, budget_seq, seq",
    "SELECT seq, kind, row_id, link FROM chain ORDER BY seq",
};

// Maps each query to its rows, so two files compare equal only if every version-3 column of every
// table holds the same rows in the same order; columns added later are not selected, so the
// migration may add them.
std::map<std::string, std::vector<std::string>> Version3Content(const fs::path& path) {
  std::map<std::string, std::vector<std::string>> content;
  for (const char* sql : Version3Tables) content[sql] = Rows(path, sql);
  return content;
}

// Leaves asFoundStored at its default and takes the code, which defaults to 0.
ConstantWrite Write(int address, int channel, const char* constant, double found, double left, int code = 0) {
  ConstantWrite w;
  w.address = address;
  w.channel = channel;
  w.constant = constant;
  w.asFound = found;
  w.asLeft = left;
  w.code = code;
  return w;
}

class JournalInstrumentsTest : public test::FaultJournalTest {
protected:
  // Builds a version-3 journal from the stored SQL, then sets user_version to the version-3
  // identity number.
  void MakeVersion3() {
    Sql(path, std::string(test::JournalVersion3Sql) + "PRAGMA user_version = " +
                  std::to_string(test::JournalVersion3Identity) + ";");
  }
};

TEST_F(JournalInstrumentsTest, AVersionThreeJournalOpensAsVersionFourWithItsRowsKeptAndEachAddressAnInstrument) {
  MakeVersion3();
  ASSERT_EQ(VersionOf(path), 3);
  const auto before = Version3Content(path);
  // Index 5 is the entries query: the version-3 SQL holds eight entries.
  ASSERT_EQ(before.at(Version3Tables[5]).size(), 8u);
  {
    auto journal = OpenJournal();
    EXPECT_EQ(journal->ChainProblem(), "") << "the version-3 links hold over the version-4 columns";
    const std::vector<Instrument> instruments = journal->Instruments();
    ASSERT_EQ(instruments.size(), 1u) << "the journal saw one address";
    EXPECT_EQ(instruments[0].address, 1);
    EXPECT_EQ(instruments[0].serial, "") << "nobody has told its serial number yet";
    EXPECT_EQ(instruments[0].model, "ЗУРМАКС-7Ф1");
    EXPECT_EQ(instruments[0].lastCalibration, "2026-12-16T09:00:01.000Z") << "the KU run's write";
    for (const JournalEntry& e : journal->Entries({})) EXPECT_EQ(e.instrument, instruments[0].id) << e.id;
    EXPECT_EQ(journal->Run(7)->instrument, instruments[0].id);
  }
  // After the open the file is at the current schema version, with every version-3 column
  // unchanged.
  EXPECT_EQ(VersionOf(path), JournalSchemaVersion);
  EXPECT_EQ(Version3Content(path), before);
  std::vector<fs::path> copies;
  for (const auto& f : fs::directory_iterator(folder.Path()))
    if (f.path().filename().string().rfind("journal.sqlite.v3-", 0) == 0) copies.push_back(f.path());
  ASSERT_EQ(copies.size(), 1u) << "the version-3 file is kept beside it";
  EXPECT_EQ(VersionOf(copies[0]), 3);
  EXPECT_EQ(Version3Content(copies[0]), before);
}

TEST_F(JournalInstrumentsTest, AKillInTheMiddleOfTheMigrationToVersionFourLeavesAJournalThatOpensWithNothingLost) {
  MakeVersion3();
  const std::string version3 = test::ReadFileBytes(path);
  const auto before = Version3Content(path);
  // One clean open of a version-3 file counts the writes the migration makes; kills are then
  // placed across that range.
  FaultVfs::Reset();
  { OpenJournal(); }
  const int writes = FaultVfs::writes;
  ASSERT_GT(writes, 5);
  std::set<int> versionsSeen;
  // About twelve kill points, stride writes/12 but at least 1; with 60 writes, for example, the
  // kills fall at 1, 6, 11 and on up to 56.
  for (int at = 1; at <= writes; at += std::max(1, writes / 12)) {
    SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(writes));
    // Each pass starts from the same version-3 bytes with nothing else in the folder.
    for (const auto& f : fs::directory_iterator(folder.Path())) fs::remove(f.path());
    test::WriteFileBytes(path, version3);
    const pid_t child = fork();
    if (child == 0) {
      FaultVfs::Reset();
      // The faulting layer kills the child at that write of its open; the _exit after Open is
      // reached only if no kill came.
      FaultVfs::killAt = at;
      Journal::Open(path.string());
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill came during the migration";
    FaultVfs::Reset();
    const int version = VersionOf(path);
    // The file is either still version 3 or fully migrated, never in between.
    EXPECT_TRUE(version == 3 || version == JournalSchemaVersion) << version;
    versionsSeen.insert(version);
    {
      // Either way the next open finishes the job: a sound chain, all eight entries, one
      // instrument.
      auto journal = OpenJournal();
      ASSERT_TRUE(journal);
      EXPECT_EQ(journal->ChainProblem(), "");
      EXPECT_EQ(journal->Count({}), 8u);
      EXPECT_EQ(journal->Instruments().size(), 1u);
    }
    EXPECT_EQ(VersionOf(path), JournalSchemaVersion);
    EXPECT_EQ(Version3Content(path), before);
  }
  EXPECT_TRUE(versionsSeen.count(3)) << "some kill came before the commit";
  EXPECT_TRUE(versionsSeen.count(JournalSchemaVersion)) << "and some after it";
}

// An instrument is known by the address it stands at until the operator says another one
// stands there: what went before stays with the first, what comes after is the new one's.
TEST_F(JournalInstrumentsTest, RunsAndWritesBelongToTheInstrumentStandingAtTheirAddressAtTheirTime) {
  // The clock returns whatever clock holds, so each step sets its own time.
  std::string clock = "2026-12-01T08:00:00.000Z";
  auto journal = OpenJournal([&clock] { return clock; });
  RunRecord run;
  run.run = "KU";
  run.address = 5;
  run.channel = 2;
  const std::int64_t firstRun = journal->StartRun(run);
  const std::int64_t first = journal->AddWrite(Write(5, 2, "KU", 94.0, 94.3), write_source::Run, firstRun);
  const std::int64_t elsewhere = journal->AddWrite(Write(6, 2, "KU", 94.0, 94.3), write_source::Page, std::nullopt);
  ASSERT_EQ(journal->Instruments().size(), 2u) << "each address its own, made as it was first met";
  const std::int64_t old = *journal->Entry(first)->instrument;
  EXPECT_EQ(journal->Run(firstRun)->instrument, old);
  EXPECT_NE(journal->Entry(elsewhere)->instrument, old);

  clock = "2026-12-02T08:00:00.000Z";
  Instrument replacement;
  replacement.address = 5;
  replacement.serial = "7Ф1-0442";
  replacement.owner = "ООО «Заказчик»";
  replacement.intervalMonths = 6;
  // A new instrument at address 5 from the clock's current time; later records there belong to it.
  const std::int64_t next = journal->AddInstrument(replacement);
  clock = "2026-12-02T09:00:00.000Z";
  const std::int64_t later = journal->AddWrite(Write(5, 2, "KU", 94.3, 94.5), write_source::Run, std::nullopt);
  EXPECT_EQ(journal->Entry(later)->instrument, next);
  EXPECT_EQ(journal->Entry(first)->instrument, old) << "the earlier write stays with the earlier instrument";
  // A record that waited and goes in late keeps the instrument of its own time.
  const std::int64_t late =
      journal->AddWrite(Write(5, 3, "KU", 94.0, 94.1), write_source::Run, std::nullopt, std::nullopt,
                        "2026-12-01T09:00:00.000Z");
  // The late write carries an explicit time from before the replacement, so it is filed under the
  // old instrument though it goes in after.
  EXPECT_EQ(journal->Entry(late)->instrument, old);

  // The serial number is told after the fact and corrected: no record's link depends on it.
  Instrument told = *journal->InstrumentById(old);
  told.serial = "7Ф1-0101";
  journal->UpdateInstrument(told);
  told.serial = "7Ф1-0110";
  journal->UpdateInstrument(told);
  EXPECT_EQ(journal->InstrumentById(old)->serial, "7Ф1-0110");
  EXPECT_EQ(journal->InstrumentById(next)->intervalMonths, 6);
  EXPECT_FALSE(journal->InstrumentById(old)->intervalMonths) << "the laboratory's default";
  journal.reset();
  // With only the serial edited, the chain still checks out.
  EXPECT_EQ(OpenJournal()->ChainProblem(), "");
  // Repointing an entry to the other instrument outside the journal breaks that entry's link.
  Sql(path, "UPDATE entries SET instrument_id = " + std::to_string(next) + " WHERE id = " + std::to_string(first));
  EXPECT_NE(OpenJournal()->ChainProblem().find("запись № " + std::to_string(first)), std::string::npos)
      << "which instrument a write was made on is in its link";
}

// Only a constant a calibration run wrote makes a calibration: not a failed write, not a page
// write, not a rollback.
TEST_F(JournalInstrumentsTest, TheLastCalibrationIsTheLastConstantACalibrationRunWrote) {
  std::string clock = "2026-12-01T08:00:00.000Z";
  auto journal = OpenJournal([&clock] { return clock; });
  // An instrument at address 1 with nothing written yet has an empty last calibration.
  EXPECT_EQ(journal->InstrumentById(journal->InstrumentAt(1))->lastCalibration, "");
  // The run write with code 0, the only one that counts.
  journal->AddWrite(Write(1, 1, "KU", 94.0, 94.3), write_source::Run, std::nullopt);
  const struct {
    const char* time;
    const char* source;
    int code;
  } after[] = {{"2026-12-03T08:00:00.000Z", write_source::Run, 2},
               {"2026-12-04T08:00:00.000Z", write_source::Page, 0},
               {"2026-12-05T08:00:00.000Z", write_source::Rollback, 0}};
  for (const auto& a : after) {
    clock = a.time;
    journal->AddWrite(Write(1, 1, "KU", 94.0, 94.3, a.code), a.source, std::nullopt);
  }
  ASSERT_EQ(journal->Instruments().size(), 1u);
  EXPECT_EQ(journal->Instruments()[0].lastCalibration, "2026-12-01T08:00:00.000Z");
}

TEST_F(JournalInstrumentsTest, CertificatesAreNumberedOnByYearKeepWhatTheyCoveredAndTheirContentIsChained) {
  auto journal = OpenJournal();
  const std::int64_t entry = journal->AddWrite(Write(1, 1, "KU", 94.0, 94.3), write_source::Run, std::nullopt);
  const std::int64_t instrument = *journal->Entry(entry)->instrument;
  // compose builds the content from the number it is given.
  const auto compose = [](const std::string& number, const std::string&) { return "содержание " + number; };
  const IssuedCertificate a = journal->IssueCertificate(instrument, {entry}, "ЛК", 2026, compose);
  const IssuedCertificate b = journal->IssueCertificate(instrument, {entry}, "ЛК", 2026, compose);
  const IssuedCertificate c = journal->IssueCertificate(instrument, {entry}, "ЛК", 2027, compose);
  // A new prefix does not start the count again: a number is never given twice.
  const IssuedCertificate d = journal->IssueCertificate(instrument, {entry}, "КЛ", 2026, compose);
  // Numbers run on per year across prefixes: 2026 gives 0001, 0002, then 0003 under the new
  // prefix, while 2027 starts again at 0001.
  EXPECT_EQ(a.number, "ЛК-2026-0001");
  EXPECT_EQ(b.number, "ЛК-2026-0002");
  EXPECT_EQ(c.number, "ЛК-2027-0001");
  EXPECT_EQ(d.number, "КЛ-2026-0003");
  const std::optional<IssuedCertificate> back = journal->CertificateByNumber("ЛК-2026-0002");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->content, "содержание ЛК-2026-0002");
  EXPECT_EQ(back->entries, std::vector<std::int64_t>{entry});
  EXPECT_EQ(back->instrument, instrument);
  EXPECT_EQ(journal->Certificates(instrument).size(), 4u);
  journal.reset();
  EXPECT_EQ(OpenJournal()->ChainProblem(), "");
  Sql(path, "UPDATE certificates SET content = 'другое' WHERE id = " + std::to_string(b.id));
  // Edited content breaks the chain, reported under the certificate's id.
  EXPECT_NE(OpenJournal()->ChainProblem().find("сертификат № " + std::to_string(b.id)), std::string::npos);
}

// Numbered from elsewhere (the laboratory's server): its number is taken as given, one behind
// what the journal already gave is refused, and a failure to number issues nothing.
TEST_F(JournalInstrumentsTest, ACertificateNumberedElsewhereIsTakenOnlyWhenTheJournalHasNotGivenIt) {
  auto journal = OpenJournal();
  const std::int64_t entry = journal->AddWrite(Write(1, 1, "KU", 94.0, 94.3), write_source::Run, std::nullopt);
  const std::int64_t instrument = *journal->Entry(entry)->instrument;
  const auto compose = [](const std::string& number, const std::string&) { return number; };
  journal->IssueCertificate(instrument, {entry}, "ЛК", 2026, compose);   // its own: 0001
  std::vector<int> asked;
  // lab(given) returns a numbering callback that records the next number the journal offers and
  // answers given, or throws when given is negative.
  const auto lab = [&asked](int given) {
    return [&asked, given](int, int next) {
      asked.push_back(next);
      if (given < 0) throw std::runtime_error("нет связи");
      return given;
    };
  };
  // 17 is ahead of the journal's next, 2, so it is taken as given.
  EXPECT_EQ(journal->IssueCertificate(instrument, {entry}, "ЛК", 2026, compose, lab(17)).number, "ЛК-2026-0017");
  // 5 is behind 18, a range the journal has already passed, so it is refused with JournalError.
  EXPECT_THROW(journal->IssueCertificate(instrument, {entry}, "ЛК", 2026, compose, lab(5)), JournalError);
  // A throwing numberer issues nothing, and its exception comes through.
  EXPECT_THROW(journal->IssueCertificate(instrument, {entry}, "ЛК", 2026, compose, lab(-1)), std::runtime_error);
  // The journal's next was 2, then 18 once 17 was taken, and still 18 after the refusal and the
  // failure.
  EXPECT_EQ(asked, (std::vector<int>{2, 18, 18})) << "asked with the journal's own next";
  // Only the journal's own 0001 and the 17 were issued.
  EXPECT_EQ(journal->Certificates().size(), 2u);
  EXPECT_EQ(journal->IssueCertificate(instrument, {entry}, "ЛК", 2026, compose).number, "ЛК-2026-0018");
}

TEST_F(JournalInstrumentsTest, TwoProgramsIssuingAtOnceNeverGetTheSameNumber) {
  std::int64_t entry = 0, instrument = 0;
  {
    auto journal = OpenJournal();
    entry = journal->AddWrite(Write(1, 1, "KU", 94.0, 94.3), write_source::Run, std::nullopt);
    instrument = *journal->Entry(entry)->instrument;
  }
  constexpr int PerProgram = 20;
  pid_t children[2];
  // Two child processes each issue 20 certificates on the same file at the same time.
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        Journal::Opening o = Journal::Open(path.string());
        if (!o.journal) _exit(2);
        for (int i = 0; i < PerProgram; ++i)
          o.journal->IssueCertificate(instrument, {entry}, "ЛК", 2026,
                                      [](const std::string& number, const std::string&) { return number; });
      } catch (...) {
        // Any exception ends the child with 1, which the parent reports as a failure.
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
  const std::vector<IssuedCertificate> issued = OpenJournal()->Certificates();
  // Forty certificates with distinct numbers; the content equals the number because compose
  // returns it.
  ASSERT_EQ(issued.size(), 2u * PerProgram);
  std::set<std::string> numbers;
  for (const IssuedCertificate& c : issued) {
    numbers.insert(c.number);
    EXPECT_EQ(c.content, c.number) << "each composed with the number it got";
  }
  EXPECT_EQ(numbers.size(), issued.size());
  // 0040 is among them.
  EXPECT_TRUE(numbers.count("ЛК-2026-0040"));
}

}  // namespace
}  // namespace adccal
