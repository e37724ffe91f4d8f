// The laboratory database's schema against a real server: --init-lab makes it on an empty
// database, leaves a current one and a later one alone, is safe twice at once, and says why it
// cannot connect without ever showing the password it was given.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PgServer.h"
#include "lab/LabSchema.h"
#include "support/RunCommand.h"

namespace adccal {
namespace {

test::PgServer& Server() {
  static test::PgServer server;
  return server;
}

// A fresh database for each test, so that none sees another's schema.
std::string FreshDatabase() {
  static int count = 0;
  const std::string name = "lab" + std::to_string(++count);
  Server().CreateDatabase(name);
  return name;
}

// The first column of each row of `sql`, NULL as "<null>".
std::vector<std::string> Query(const std::string& database, const std::string& sql) {
  PGconn* conn = PQconnectdb(Server().ConnInfo(database).c_str());
  EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* result = PQexec(conn, sql.c_str());
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(result);
  std::vector<std::string> column;
  for (int row = 0; row < PQntuples(result); ++row)
    column.push_back(PQgetisnull(result, row, 0) ? "<null>" : PQgetvalue(result, row, 0));
  PQclear(result);
  PQfinish(conn);
  return column;
}

const std::set<std::string> RecordTables = {
    "runs",          "run_references", "run_readings", "run_averages",    "run_results", "entries",
    "chain",         "entry_budget",   "entry_monte_carlo", "standards",  "run_budgets", "run_budget_rows",
    "run_standards", "instruments",    "certificates", "certificate_entries"};
// The laboratory's own, which no bench sends: certificate numbers and the register.
const std::set<std::string> LaboratoryTables = {"certificate_numbers", "register_standards", "register_instruments"};

TEST(LabSchema, InitOnAnEmptyDatabaseMakesEveryRecordTableKeyedByUuidWithItsBench) {
  const std::string db = FreshDatabase();
  const InitLabOutcome outcome = InitLab(Server().ConnInfo(db));
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "adccal: схема adccal лабораторной базы создана (версия 2).\n");
  EXPECT_EQ(outcome.err, "");

  const std::vector<std::string> tables =
      Query(db, "SELECT table_name FROM information_schema.tables WHERE table_schema = 'adccal'");
  std::set<std::string> expected = RecordTables;
  expected.insert(LaboratoryTables.begin(), LaboratoryTables.end());
  expected.insert("schema_version");
  EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()), expected);
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{"2"});

  for (const std::string& table : RecordTables) {
    // The primary key is the uuid alone; the bench is always named.
    EXPECT_EQ(Query(db, "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND "
                        "a.attnum = ANY(i.indkey) WHERE i.indisprimary AND i.indrelid = 'adccal." +
                            table + "'::regclass"),
              std::vector<std::string>{"uuid"})
        << table;
    EXPECT_EQ(Query(db, "SELECT data_type || ' ' || is_nullable FROM information_schema.columns WHERE "
                        "table_schema = 'adccal' AND table_name = '" + table + "' AND column_name = 'bench'"),
              std::vector<std::string>{"text NO"})
        << table;
  }
}

// The key does what it is for: a row sent twice is stored once, and its values come back
// exactly (a double's last bit, a time as written).
TEST(LabSchema, ARowSentTwiceIsStoredOnceWithItsValuesExact) {
  const std::string db = FreshDatabase();
  ASSERT_EQ(InitLab(Server().ConnInfo(db)).exitStatus, 0);
  const std::string insert =
      "INSERT INTO adccal.entries (uuid, bench, id, time, address, channel, constant, as_found, as_found_code, "
      "as_left, code, source) VALUES ('9b2f6c1e-0d4a-4f7e-8a53-2c7d1e0f9a11', 'bench-2', 7, "
      "'2026-12-17T10:00:00.123', 3, 11, 'KU', NULL, 0, 0.1000000000000000055511151231257827, 0, 'run') "
      "ON CONFLICT DO NOTHING";
  Server().Sql(db, insert);
  Server().Sql(db, insert);
  EXPECT_EQ(Query(db, "SELECT count(*) FROM adccal.entries"), std::vector<std::string>{"1"});
  EXPECT_EQ(Query(db, "SELECT as_left = 0.1::float8 AND time = '2026-12-17T10:00:00.123' AND as_found IS NULL "
                      "FROM adccal.entries"),
            std::vector<std::string>{"t"});
  // Another bench's entry of the same bench-local id is its own row.
  Server().Sql(db, "INSERT INTO adccal.entries (uuid, bench, id, time, address, channel, constant, as_found_code, "
                   "as_left, code, source) VALUES (gen_random_uuid(), 'bench-3', 7, 't', 3, 11, 'KU', 0, 1, 0, 'run')");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM adccal.entries"), std::vector<std::string>{"2"});
}

TEST(LabSchema, ASecondInitChangesNothing) {
  const std::string db = FreshDatabase();
  ASSERT_EQ(InitLab(Server().ConnInfo(db)).exitStatus, 0);
  Server().Sql(db, "INSERT INTO adccal.runs (uuid, bench, id, started, address, channel, run, reference_unit, "
                   "settle_count, measurement_count, profile, outcome, code) VALUES (gen_random_uuid(), 'b', 1, "
                   "'t', 1, 0, 'KU', 'V', 5, 10, 'p', 'ok', 0)");
  const InitLabOutcome again = InitLab(Server().ConnInfo(db));
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, "adccal: схема adccal лабораторной базы уже версии 2, менять нечего.\n");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM adccal.runs"), std::vector<std::string>{"1"});
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{"2"});
}

TEST(LabSchema, TwoBenchesSettingUpAtOnceMakeItOnce) {
  const std::string db = FreshDatabase();
  InitLabOutcome first, second;
  std::thread a([&] { first = InitLab(Server().ConnInfo(db)); });
  std::thread b([&] { second = InitLab(Server().ConnInfo(db)); });
  a.join();
  b.join();
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(std::set<std::string>({first.out, second.out}),
            std::set<std::string>({"adccal: схема adccal лабораторной базы создана (версия 2).\n",
                                   "adccal: схема adccal лабораторной базы уже версии 2, менять нечего.\n"}));
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{"2"});
}

// A schema this program does not know is left exactly as it is, with exit status 1.
TEST(LabSchema, ALaterOrAForeignSchemaIsLeftAlone) {
  struct Case {
    const char* what;
    const char* setup;
    const char* message;
  };
  const Case cases[] = {
      {"later", "UPDATE adccal.schema_version SET version = 3; CREATE TABLE adccal.marker (x int)",
       "adccal: схема adccal лабораторной базы версии 3 новее, чем знает эта программа (2); она оставлена как есть.\n"},
      {"foreign", "DROP SCHEMA adccal CASCADE; CREATE SCHEMA adccal; CREATE TABLE adccal.marker (x int)",
       "adccal: в лабораторной базе уже есть схема adccal, созданная не этой программой (нет её версии); она "
       "оставлена как есть.\n"},
  };
  for (const Case& c : cases) {
    const std::string db = FreshDatabase();
    ASSERT_EQ(InitLab(Server().ConnInfo(db)).exitStatus, 0);
    Server().Sql(db, c.setup);
    const std::vector<std::string> before =
        Query(db, "SELECT table_name FROM information_schema.tables WHERE table_schema = 'adccal' ORDER BY 1");
    const InitLabOutcome outcome = InitLab(Server().ConnInfo(db));
    EXPECT_EQ(outcome.exitStatus, 1) << c.what;
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_EQ(outcome.err, c.message) << c.what;
    EXPECT_EQ(Query(db, "SELECT table_name FROM information_schema.tables WHERE table_schema = 'adccal' ORDER BY 1"),
              before)
        << c.what;
  }
}

// Whatever goes wrong, the message says what and never holds the password.
TEST(LabSchema, ConnectionFailuresAreClearAndKeepThePasswordSecret) {
  const std::string db = FreshDatabase();
  Server().CreateRole("lab_bench", "Right-Pass-19");
  const std::string secret = "Sekret-42x";
  const std::string at = "host=" + Server().Host() + " port=" + std::to_string(test::PgServer::Port);
  struct Case {
    std::string conninfo;
    std::string reason;   // what the message must say
  };
  const Case cases[] = {
      {at + " user=lab_bench dbname=" + db + " password=" + secret, "password authentication failed"},
      {at + " user=adccal_test dbname=nosuch password=" + secret, "\"nosuch\" does not exist"},
      {"host=" + Server().Host() + "/gone port=5432 user=lab_bench password=" + secret, "нет связи с лабораторной базой"},
      {at + " password=" + secret + " " + secret, "строка подключения не разобрана"},
      {"postgresql://lab_bench:" + secret + "@[::1/" + db, "строка подключения не разобрана"},
      {"password='" + secret, "строка подключения не разобрана"},
      {at + " frobnicate=" + secret, "строка подключения не разобрана"},
  };
  for (const Case& c : cases) {
    const InitLabOutcome outcome = InitLab(c.conninfo);
    EXPECT_EQ(outcome.exitStatus, 1) << c.conninfo;
    EXPECT_EQ(outcome.out, "") << c.conninfo;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find(secret), std::string::npos) << outcome.err;
  }
  // The right password works (and is still warned about: it was typed where others can see).
  Server().Sql("postgres", "GRANT CREATE ON DATABASE " + db + " TO lab_bench");
  const InitLabOutcome right = InitLab(at + " user=lab_bench dbname=" + db + " password=Right-Pass-19");
  EXPECT_EQ(right.exitStatus, 0) << right.err;
  EXPECT_NE(right.err.find("~/.pgpass"), std::string::npos) << right.err;
  EXPECT_EQ(right.err.find("Right-Pass-19"), std::string::npos) << right.err;
}

// A laboratory set up by an older program keeps every row it has when it is upgraded.
TEST(LabSchema, AnOlderSchemaIsUpgradedStepByStepKeepingItsRows) {
  const std::string db = FreshDatabase();
  Server().Sql(db, std::string(LabSchemaSql()) + "INSERT INTO adccal.schema_version (version) VALUES (1);");
  Server().Sql(db, "INSERT INTO adccal.certificates (uuid, bench, id, number, year, sequence, instrument_id, issued, "
                   "content) VALUES (gen_random_uuid(), 'b', 1, 'ЛК-2026-0004', 2026, 4, 1, 't', 'c')");
  const InitLabOutcome outcome = InitLab(Server().ConnInfo(db));
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "adccal: схема adccal лабораторной базы обновлена с версии 1 до версии 2.\n");
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{"2"});
  EXPECT_EQ(Query(db, "SELECT number FROM adccal.certificates"), std::vector<std::string>{"ЛК-2026-0004"});
  // The laboratory's numbering starts after what the benches already sent.
  EXPECT_EQ(Query(db, "SELECT adccal.next_certificate_sequence(2026, 1)"), std::vector<std::string>{"5"});
}

// docs/lab.md gives the DBA exactly what the program runs: each step, in order.
TEST(LabSchema, TheDocumentsSqlIsTheProgramsSql) {
  std::ifstream file(ADCCAL_LAB_DOC);
  ASSERT_TRUE(file) << ADCCAL_LAB_DOC;
  std::stringstream text;
  text << file.rdbuf();
  const std::string doc = text.str();
  const std::string open = "```sql\n";
  std::vector<std::string> blocks;
  for (std::size_t begin = doc.find(open); begin != std::string::npos; begin = doc.find(open, begin + 1)) {
    const std::size_t end = doc.find("```", begin + open.size());
    ASSERT_NE(end, std::string::npos);
    blocks.push_back(doc.substr(begin + open.size(), end - begin - open.size()));
  }
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front(), LabSchemaSql());
  EXPECT_EQ(blocks, LabSchemaSteps());
}

#ifdef ADCCAL_PROGRAM
// The program itself, without a display: the same outcome and status.
TEST(LabSchema, TheProgramInitsWithoutADisplay) {
  const std::string db = FreshDatabase();
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(ADCCAL_PROGRAM) +
                              "' --init-lab '" + Server().ConnInfo(db) + "' 2>&1";
  const test::CommandRun made = test::RunCommand(command);
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.output, "adccal: схема adccal лабораторной базы создана (версия 2).\n");
  const test::CommandRun refused = test::RunCommand(
      "env -u DISPLAY '" + std::string(ADCCAL_PROGRAM) + "' --init-lab 'password=Sekret-42x junk' 2>&1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("строка подключения не разобрана"), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find("Sekret-42x"), std::string::npos) << refused.output;
}
#endif

}  // namespace
}  // namespace adccal
