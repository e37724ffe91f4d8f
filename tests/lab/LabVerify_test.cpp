// --verify-journal --lab against a real server: a journal and the server's copy of its records
// agree; a value changed on the server (the trigger disabled by its owner), a row missing, a
// row the bench never made, another bench's rows in the way: each is found and named.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "PgServer.h"
#include "app/VerifyJournalCommand.h"
#include "journal/Journal.h"
#include "journal/Sqlite.h"
#include "LabFixture.h"
#include "lab/LabSchema.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

using test::Server;

std::string FreshLab() { return Server().ConnInfo(test::FreshLabDatabase()); }

ConstantWrite Write(int channel, const char* constant, std::optional<double> found, double left) {
  ConstantWrite w;
  w.address = 7;
  w.channel = channel;
  w.constant = constant;
  w.asFound = found;
  w.asFoundStored = found;
  w.asLeft = left;
  return w;
}

// A bench's day: a run with its readings, averages and results (an infinite limit among them)
// and its write, a page write whose as-found could not be read, a rollback, and a run still
// going when the comparison is made.
void MakeJournal(const std::string& path) {
  auto opening = Journal::Open(path);
  Journal& journal = *opening.journal;
  RunRecord run;
  run.run = "UREF/RREF";
  run.address = 7;
  run.channel = 2;
  run.references = {40, 160};
  run.referenceUnit = "Ом";
  run.settleCount = 90;
  run.measurementCount = 8;
  run.profile = "/home/bench/стенд 2.prf";
  const std::int64_t id = journal.StartRun(run);
  run.readings = {{0, false, 0.25, {0.1, 0.2, 0.3}}, {1, true, 12.5, {1.5, 2.5, 1.0 / 3}}};
  run.averages = {{1, {1.5, 2.5, 3.5}, {1e-4, 2e-4, 0}, 8}};
  run.results = {{"UREF", 25.1, 18, 32, true}, {"RL", 101, -std::numeric_limits<double>::infinity(), 100, false}};
  run.outcome = run_outcome::Written;
  const std::int64_t entry = journal.AddWrite(Write(2, "UREF", 25.0, 25.1), write_source::Run, id);
  journal.FinishRun(id, run);
  journal.AddWrite(Write(3, "KU", std::nullopt, 0.1), write_source::Page, std::nullopt);
  journal.AddWrite(Write(2, "UREF", 25.1, 25.0), write_source::Rollback, std::nullopt, entry);
  RunRecord going;
  going.run = "KU";
  going.address = 7;
  going.channel = 5;
  going.references = {10};
  going.referenceUnit = "mV";
  journal.StartRun(going);
}

// What the bench's sender puts on the server: each record of an ended run and every other
// record, under the bench's name, with its values as the journal holds them (a real exactly).
void CopyToServer(const std::string& path, const std::string& conninfo, const std::string& bench) {
  sqlite::Database journal(path, false, true);
  PGconn* server = PQconnectdb(conninfo.c_str());
  ASSERT_EQ(PQstatus(server), CONNECTION_OK) << PQerrorMessage(server);
  for (const std::string table : JournalRecordTables) {
    if (table == "standards" || table == "instruments") continue;   // the registers: the laboratory's own
    const std::string due = table == "runs"                 ? " WHERE ended IS NOT NULL"
                            : table.rfind("run_", 0) == 0   ? " WHERE run_id IN (SELECT id FROM runs WHERE ended IS NOT NULL)"
                                                            : "";
    sqlite::Statement rows(journal, "SELECT * FROM " + table + due);
    sqlite3_stmt* s = rows.handle();
    while (rows.Step()) {
      std::string names = "bench", places = "$1";
      std::vector<std::string> texts{bench};
      std::vector<bool> isNull{false};
      bool hasUuid = false;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const std::string name = sqlite3_column_name(s, i);
        hasUuid = hasUuid || name == "uuid";
        names += ", " + name;
        places += ", $" + std::to_string(texts.size() + 1);
        char real[40];
        std::snprintf(real, sizeof real, "%.17g", sqlite3_column_double(s, i));
        const int type = sqlite3_column_type(s, i);
        isNull.push_back(type == SQLITE_NULL);
        texts.push_back(type == SQLITE_NULL    ? ""
                        : type == SQLITE_FLOAT ? real
                                               : reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
      }
      if (!hasUuid) {
        names += ", uuid";
        places += ", gen_random_uuid()";
      }
      std::vector<const char*> values;
      for (std::size_t i = 0; i < texts.size(); ++i) values.push_back(isNull[i] ? nullptr : texts[i].c_str());
      const std::string insert = "INSERT INTO adccal." + table + " (" + names + ") VALUES (" + places + ")";
      PGresult* result = PQexecParams(server, insert.c_str(), static_cast<int>(values.size()), nullptr,
                                      values.data(), nullptr, nullptr, 0);
      EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << insert << ": " << PQresultErrorMessage(result);
      PQclear(result);
    }
  }
  PQfinish(server);
  // The sender takes what the server committed out of the outbox.
  sqlite::Database(path, false).Exec("DELETE FROM outbox");
}

// A change made as the laboratory's owner would make a repair: the trigger off for it.
void ChangeOnServer(const std::string& conninfo, const std::string& table, const std::string& sql) {
  PGconn* server = PQconnectdb(conninfo.c_str());
  const std::string repair = "BEGIN; ALTER TABLE adccal." + table + " DISABLE TRIGGER append_only; " + sql +
                             "; ALTER TABLE adccal." + table + " ENABLE TRIGGER append_only; COMMIT";
  PGresult* result = PQexec(server, repair.c_str());
  EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << repair << ": " << PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(server);
}

TEST(LabVerify, TheServersCopyAgreesOrItsFirstDifferenceIsNamed) {
  test::TempFolder folder;
  struct Case {
    const char* what;
    const char* table;
    const char* change;
    const char* difference;   // empty: they agree
  };
  const Case cases[] = {
      {"as sent", "entries", "SELECT 1", ""},
      {"a value", "entries", "UPDATE adccal.entries SET as_left = 25.5 WHERE bench = 'bench-2' AND id = 1",
       "таблица entries, id = 1, столбец as_left: в журнале стенда 25.100000000000001, на сервере 25.5"},
      {"a real's last bit", "run_readings",
       "UPDATE adccal.run_readings SET u3 = 0.33333333333333337 WHERE bench = 'bench-2' AND u3 > 0.3 AND u3 < 0.34",
       "таблица run_readings, run_id = 1, seq = 1, столбец u3: в журнале стенда 0.33333333333333331, на сервере "
       "0.33333333333333337"},
      {"a NULL filled in", "entries", "UPDATE adccal.entries SET as_found = 0 WHERE bench = 'bench-2' AND id = 2",
       "таблица entries, id = 2, столбец as_found: в журнале стенда NULL, на сервере 0"},
      {"an infinite limit", "run_results",
       "UPDATE adccal.run_results SET min = -1e308 WHERE bench = 'bench-2' AND constant = 'RL'",
       "таблица run_results, run_id = 1, seq = 1, столбец min: в журнале стенда -inf, на сервере -1e+308"},
      {"a text", "runs", "UPDATE adccal.runs SET profile = 'other.prf' WHERE bench = 'bench-2'",
       "таблица runs, id = 1, столбец profile: в журнале стенда «/home/bench/стенд 2.prf», на сервере «other.prf»"},
      {"a link of the chain", "chain", "UPDATE adccal.chain SET link = 'ff' WHERE bench = 'bench-2' AND seq = 3",
       "таблица chain, seq = 3, столбец link: в журнале стенда «"},
      {"a row missing", "run_readings", "DELETE FROM adccal.run_readings WHERE bench = 'bench-2' AND seq = 0",
       "таблица run_readings, run_id = 1, seq = 0: строка есть в журнале стенда, но её нет на сервере"},
      {"a row the bench never made", "entries",
       "INSERT INTO adccal.entries SELECT gen_random_uuid(), bench, 9, time, address, channel, constant, as_found, "
       "as_found_stored, as_found_code, as_left, code, source, run_id, rollback_of, expanded_uncertainty, "
       "coverage_factor, budget_complete, instrument_id FROM adccal.entries WHERE bench = 'bench-2' AND id = 3",
       "таблица entries, id = 9: строка есть на сервере, но её нет в журнале стенда"},
  };
  // One laboratory; each case is a journal of its own (its rows' uuids are its own), sent under
  // a bench name of its own ('bench-2' in the changes stands for it).
  const std::string lab = FreshLab();
  // Another bench's rows, as they differ, are no concern of a bench's comparison.
  MakeJournal("journal-9.sqlite");
  CopyToServer("journal-9.sqlite", lab, "bench-9");
  ChangeOnServer(lab, "entries", "UPDATE adccal.entries SET as_left = 1 WHERE bench = 'bench-9'");
  int count = 0;
  for (const Case& c : cases) {
    const std::string bench = "bench-2." + std::to_string(++count);
    const std::string path = "journal-2." + std::to_string(count) + ".sqlite";
    MakeJournal(path);
    CopyToServer(path, lab, bench);
    std::string change = c.change;
    for (std::size_t at = change.find("'bench-2'"); at != std::string::npos; at = change.find("'bench-2'", at))
      change.replace(at, 9, "'" + bench + "'");
    ChangeOnServer(lab, c.table, change);
    const VerifyJournalOutcome outcome = VerifyJournal(path, true, lab, bench);
    if (*c.difference == 0) {
      EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      // Six links, three entries, one ended run of eight rows; the run still going waits.
      EXPECT_NE(outcome.out.find("adccal: записи стенда «" + bench + "» в лабораторной базе совпадают с журналом: "
                                 "сверено 17, ждут отправки 2.\n"),
                std::string::npos)
          << outcome.out;
      continue;
    }
    EXPECT_EQ(outcome.exitStatus, 1) << c.what;
    EXPECT_NE(outcome.err.find("adccal: записи стенда «" + bench + "» в лабораторной базе расходятся с журналом: " +
                               std::string(c.difference)),
              std::string::npos)
        << c.what << ": " << outcome.err;
    // The journal itself holds: what differs is the server's.
    EXPECT_NE(outcome.out.find("adccal: журнал " + path + " цел"), std::string::npos) << c.what;
  }

  // A record journaled since waits in the outbox: not yet on the server, and no difference.
  Journal::Open("journal-2.1.sqlite").journal->AddWrite(Write(4, "KU", 1.0, 2.0), write_source::Page, std::nullopt);
  const VerifyJournalOutcome later = VerifyJournal("journal-2.1.sqlite", true, lab, "bench-2.1");
  EXPECT_EQ(later.exitStatus, 0) << later.err;
  EXPECT_NE(later.out.find("сверено 17, ждут отправки 4.\n"), std::string::npos) << later.out;
}

// Nothing is there to compare with: said so, and never taken for agreement.
TEST(LabVerify, WithoutALabOrItsSchemaNothingIsTakenForAgreement) {
  test::TempFolder folder;
  MakeJournal("journal.sqlite");
  const VerifyJournalOutcome unset = VerifyJournal("journal.sqlite", true, std::nullopt, "bench-2");
  EXPECT_EQ(unset.exitStatus, 1);
  EXPECT_NE(unset.err.find("лабораторная база не задана"), std::string::npos) << unset.err;

  Server().CreateDatabase("bare");
  const VerifyJournalOutcome bare = VerifyJournal("journal.sqlite", true, Server().ConnInfo("bare"), "bench-2");
  EXPECT_EQ(bare.exitStatus, 1);
  EXPECT_NE(bare.err.find("в лабораторной базе нет схемы adccal"), std::string::npos) << bare.err;

  // A server that has none of this bench's records yet: while they wait in the outbox nothing
  // is compared and nothing differs; once the outbox says they were sent, the first is missing.
  const std::string lab = FreshLab();
  const VerifyJournalOutcome waiting = VerifyJournal("journal.sqlite", true, lab, "bench-2");
  EXPECT_EQ(waiting.exitStatus, 0) << waiting.err;
  EXPECT_NE(waiting.out.find("сверено 0, ждут отправки 19."), std::string::npos) << waiting.out;
  sqlite::Database("journal.sqlite", false).Exec("DELETE FROM outbox");
  const VerifyJournalOutcome empty = VerifyJournal("journal.sqlite", true, lab, "bench-2");
  EXPECT_EQ(empty.exitStatus, 1);
  EXPECT_NE(empty.err.find("таблица runs, id = 1: строка есть в журнале стенда, но её нет на сервере"),
            std::string::npos)
      << empty.err;
}

#ifdef ADCCAL_PROGRAM
std::string FileBytes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::string bytes;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// The program without a display: its exit status, and a journal it only reads. A record
// changed in the journal file itself breaks its chain, and differs from the server's copy.
TEST(LabVerify, TheProgramChecksTheJournalAndTheServerAndWritesNothing) {
  test::TempFolder folder;
  std::filesystem::create_directory("work");
  MakeJournal("work/journal.sqlite");
  const std::string lab = FreshLab();
  CopyToServer("work/journal.sqlite", lab, "bench-2");
  const std::string bytes = FileBytes("work/journal.sqlite");
  const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" +
                              (folder.Path() / "config").string() + "' '" + std::string(ADCCAL_PROGRAM) +
                              "' --workdir work --verify-journal";
  const std::string withLab = "ADCCAL_LAB='" + lab + "' " + program + " --lab";
  // The bench's name on the server is the one its settings give.
  std::filesystem::create_directories(folder.Path() / "config" / "adccal");
  std::ofstream(folder.Path() / "config" / "adccal" / "adccal.conf") << "[lab]\nbench=bench-2\n";

  const test::CommandRun agreeing = test::RunCommand(withLab + " 2>&1");
  EXPECT_EQ(agreeing.status, 0) << agreeing.output;
  EXPECT_EQ(agreeing.output,
            "adccal: журнал journal.sqlite цел: звеньев цепочки 6, градуировок 2, записей 3, сертификатов 0.\n"
            "adccal: записи стенда «bench-2» в лабораторной базе совпадают с журналом: сверено 17, ждут отправки 2.\n");
  EXPECT_EQ(FileBytes("work/journal.sqlite"), bytes);

  {
    sqlite::Database journal("work/journal.sqlite", false);
    journal.Exec("UPDATE entries SET as_left = 25.2 WHERE id = 1");
  }
  const test::CommandRun alone = test::RunCommand(program + " 2>&1");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.output,
            "adccal: журнал journal.sqlite не выдержал проверки: запись № 1 изменена после того, как была внесена "
            "(звено 2).\n");
  const test::CommandRun both = test::RunCommand(withLab + " 2>&1");
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.output.find("таблица entries, id = 1, столбец as_left: в журнале стенда 25.199999999999999, на "
                             "сервере 25.100000000000001"),
            std::string::npos)
      << both.output;

  // A connection string with a password in it is not taken here either: the program never
  // connects with it, and never shows it.
  const test::CommandRun secret = test::RunCommand("ADCCAL_LAB='" + lab + " password=Секрет-42' " + program +
                                                   " --lab 2>&1");
  EXPECT_EQ(secret.status, 1);
  EXPECT_NE(secret.output.find("adccal: лабораторная база не подключена (в строке подключения пароль"),
            std::string::npos)
      << secret.output;
  EXPECT_EQ(secret.output.find("Секрет-42"), std::string::npos) << secret.output;
}
#endif

}  // namespace
}  // namespace adccal
