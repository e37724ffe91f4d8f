// The laboratory database's schema against a real server: --init-lab makes it on an empty
// database, leaves a current one and a later one alone, is safe twice at once, and says why it
// cannot connect without ever showing the password it was given.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LabFixture.h"
#include "lab/LabSchema.h"
#include "support/RunCommand.h"

namespace adccal {
namespace {

using test::Server;

using test::FreshDatabase;

// One connection per connection string for the whole program: a login costs more than the
// statements the tests run on it.
PGconn* Connection(const std::string& conninfo) {
  struct Open {
    std::map<std::string, PGconn*> byString;
    ~Open() {
      for (const auto& [conninfo, conn] : byString) PQfinish(conn);
    }
  };
  static Open open;
  PGconn*& conn = open.byString[conninfo];
  if (conn == nullptr) conn = PQconnectdb(conninfo.c_str());
  return conn;
}

// The first column of each row of `sql`, NULL as "<null>".
std::vector<std::string> Query(const std::string& database, const std::string& sql) {
  return test::FirstColumn(Connection(Server().ConnInfo(database)), sql);
}

std::string Version() { return std::to_string(LabSchemaVersion); }
std::string Made() { return "adccal: схема adccal лабораторной базы создана (версия " + Version() + ").\n"; }
std::string Current() { return "adccal: схема adccal лабораторной базы уже версии " + Version() + ", менять нечего.\n"; }

// The group roles, as a DBA makes them where the schema's owner may not make roles.
void EnsureGroupRoles() {
  Server().Sql("postgres",
               "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'adccal_bench') THEN "
               "CREATE ROLE adccal_bench NOLOGIN; CREATE ROLE adccal_admin NOLOGIN; END IF; END $$");
}

// Runs `sql` as whoever `conninfo` names: "" when it is done, else the server's SQLSTATE and message.
std::string Try(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = Connection(conninfo);
  if (PQstatus(conn) != CONNECTION_OK) return std::string("no connection: ") + PQerrorMessage(conn);
  std::string error;
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    error = std::string(PQresultErrorField(result, PG_DIAG_SQLSTATE)) + " " + PQresultErrorMessage(result);
  PQclear(result);
  if (PQtransactionStatus(conn) != PQTRANS_IDLE) PQclear(PQexec(conn, "ROLLBACK"));
  return error;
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
  EXPECT_EQ(outcome.out, Made());
  EXPECT_EQ(outcome.err, "");

  const std::vector<std::string> tables =
      Query(db, "SELECT table_name FROM information_schema.tables WHERE table_schema = 'adccal'");
  std::set<std::string> expected = RecordTables;
  expected.insert(LaboratoryTables.begin(), LaboratoryTables.end());
  expected.insert("schema_version");
  EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()), expected);
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{Version()});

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
  EXPECT_EQ(again.out, Current());
  EXPECT_EQ(Query(db, "SELECT count(*) FROM adccal.runs"), std::vector<std::string>{"1"});
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{Version()});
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
  EXPECT_EQ(std::set<std::string>({first.out, second.out}), std::set<std::string>({Made(), Current()}));
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{Version()});
}

// A schema this program does not know is left exactly as it is, with exit status 1.
TEST(LabSchema, ALaterOrAForeignSchemaIsLeftAlone) {
  struct Case {
    std::string what;
    std::string setup;
    std::string message;
  };
  const std::string later = std::to_string(LabSchemaVersion + 1);
  const Case cases[] = {
      {"later", "UPDATE adccal.schema_version SET version = " + later + "; CREATE TABLE adccal.marker (x int)",
       "adccal: схема adccal лабораторной базы версии " + later + " новее, чем знает эта программа (" + Version() +
           "); она оставлена как есть.\n"},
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
  EnsureGroupRoles();   // made by the DBA: this login may not make roles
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
  EXPECT_EQ(blocks, LabSchemaSteps());
}

// The registers are edited by the laboratory's admin; every other table is a bench's record.
const std::set<std::string> Registers = {"standards", "instruments"};

std::string Login(const std::string& db, const std::string& user, const std::string& password) {
  return "host=" + Server().Host() + " port=" + std::to_string(test::PgServer::Port) + " dbname=" + db +
         " user=" + user + " password=" + password;
}

// A row of `table` with every column that must have a value given one of its type, each value
// new (the tables' unique keys).
std::string SampleInsert(const std::string& db, const std::string& table) {
  static int count = 0;
  const std::vector<std::string> columns =
      Query(db, "SELECT column_name || ' ' || data_type FROM information_schema.columns WHERE table_schema = "
                "'adccal' AND table_name = '" + table + "' AND is_nullable = 'NO' ORDER BY ordinal_position");
  std::string names, values;
  for (const std::string& column : columns) {
    const std::size_t space = column.find(' ');
    const std::string type = column.substr(space + 1);
    const std::string n = std::to_string(++count);
    names += (names.empty() ? "" : ", ") + column.substr(0, space);
    values += (values.empty() ? "" : ", ") +
              (type == "uuid" ? "gen_random_uuid()" : type == "text" ? "'v" + n + "'" : n + (type == "double precision" ? ".5" : ""));
  }
  return "INSERT INTO adccal." + table + " (" + names + ") VALUES (" + values + ")";
}

bool Refused(const std::string& error, const std::string& why) {
  return error.rfind("42501 ", 0) == 0 && error.find(why) != std::string::npos;
}

TEST(LabSchema, AVersion1DatabaseIsUpgradedKeepingItsRecords) {
  const std::string db = FreshDatabase();
  Server().Sql(db, LabSchemaSteps().at(0) + "INSERT INTO adccal.schema_version VALUES (1);");
  Server().Sql(db, SampleInsert(db, "entries"));
  const std::vector<std::string> before = Query(db, "SELECT e::text FROM adccal.entries e");

  const InitLabOutcome outcome = InitLab(Server().ConnInfo(db));
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "adccal: схема adccal лабораторной базы обновлена с версии 1 до версии " + Version() + ".\n");
  EXPECT_EQ(Query(db, "SELECT version FROM adccal.schema_version"), std::vector<std::string>{Version()});
  EXPECT_EQ(Query(db, "SELECT e::text FROM adccal.entries e"), before);
  EXPECT_TRUE(Refused(Try(Server().ConnInfo(db), "DELETE FROM adccal.entries"), "только дополняются"));
  EXPECT_EQ(Query(db, "SELECT count(*) FROM pg_roles WHERE rolname IN ('adccal_bench', 'adccal_admin') AND "
                      "NOT rolcanlogin"),
            std::vector<std::string>{"2"});
}

// What each role may do to each table: the bench adds and reads records and reads the
// registers; the admin edits the registers; no one, the tables' owner included, changes or
// removes a record once it is there, short of disabling the trigger.
TEST(LabSchema, RecordsAreAppendOnlyForEveryRoleAndRegistersTheAdminsToEdit) {
  const std::string db = FreshDatabase();
  ASSERT_EQ(InitLab(Server().ConnInfo(db)).exitStatus, 0);
  Server().CreateRole("bench_7", "Bench-Pass-7");
  Server().CreateRole("admin_7", "Admin-Pass-7");
  Server().Sql("postgres", "GRANT adccal_bench TO bench_7; GRANT adccal_admin TO admin_7");
  const std::string bench = Login(db, "bench_7", "Bench-Pass-7");
  const std::string admin = Login(db, "admin_7", "Admin-Pass-7");
  const std::string owner = Server().ConnInfo(db);

  for (const std::string& table : RecordTables) {
    const std::string t = "adccal." + table;
    if (Registers.count(table)) {
      EXPECT_EQ(Try(admin, SampleInsert(db, table)), "") << t;
      EXPECT_EQ(Try(admin, "UPDATE " + t + " SET bench = 'renamed'"), "") << t;
      EXPECT_EQ(Try(bench, "SELECT * FROM " + t), "") << t;
      for (const std::string& change : {SampleInsert(db, table), "UPDATE " + t + " SET bench = 'b'", "DELETE FROM " + t})
        EXPECT_TRUE(Refused(Try(bench, change), "permission denied")) << change;
      EXPECT_EQ(Try(admin, "DELETE FROM " + t), "") << t;
      EXPECT_EQ(Query(db, "SELECT count(*) FROM " + t), std::vector<std::string>{"0"}) << t;
      continue;
    }
    EXPECT_EQ(Try(bench, SampleInsert(db, table)), "") << t;
    EXPECT_EQ(Try(bench, "SELECT * FROM " + t), "") << t;
    EXPECT_EQ(Try(admin, "SELECT * FROM " + t), "") << t;
    EXPECT_TRUE(Refused(Try(admin, SampleInsert(db, table)), "permission denied")) << t;
    for (const std::string& change : {"UPDATE " + t + " SET bench = 'b'", "DELETE FROM " + t, "TRUNCATE " + t}) {
      EXPECT_TRUE(Refused(Try(bench, change), "permission denied")) << change;
      EXPECT_TRUE(Refused(Try(admin, change), "permission denied")) << change;
      EXPECT_TRUE(Refused(Try(owner, change), "только дополняются")) << change;
    }
    EXPECT_EQ(Query(db, "SELECT count(*) FROM " + t), std::vector<std::string>{"1"}) << t;
  }

  // The repair docs/lab.md describes: the trigger off for one transaction, on again after.
  EXPECT_EQ(Try(owner, "BEGIN; ALTER TABLE adccal.entries DISABLE TRIGGER append_only; "
                       "UPDATE adccal.entries SET code = 99; ALTER TABLE adccal.entries ENABLE TRIGGER append_only; "
                       "COMMIT"),
            "");
  EXPECT_EQ(Query(db, "SELECT code FROM adccal.entries"), std::vector<std::string>{"99"});
  EXPECT_TRUE(Refused(Try(owner, "UPDATE adccal.entries SET code = 1"), "только дополняются"));
}

// A schema owner who may not make roles is told which the DBA must make, and how; with them
// made, the same owner sets the schema up.
TEST(LabSchema, WithoutTheRightToMakeRolesInitSaysWhichToMake) {
  const std::string db = FreshDatabase();
  Server().CreateRole("lab_owner", "Owner-Pass-3");
  Server().Sql("postgres", "GRANT CREATE ON DATABASE " + db + " TO lab_owner");
  EnsureGroupRoles();
  // The roles are the server's: other tests' grants keep them, so they step aside, not go.
  Server().Sql("postgres", "ALTER ROLE adccal_bench RENAME TO away_bench; ALTER ROLE adccal_admin RENAME TO away_admin");
  const InitLabOutcome refused = InitLab(Login(db, "lab_owner", "Owner-Pass-3"));
  Server().Sql("postgres", "ALTER ROLE away_bench RENAME TO adccal_bench; ALTER ROLE away_admin RENAME TO adccal_admin");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("нет групповых ролей лаборатории (adccal_bench, adccal_admin), а этому пользователю "
                             "создавать роли нельзя (нет права CREATEROLE); схема оставлена как есть. Их создаёт "
                             "администратор сервера: CREATE ROLE adccal_bench NOLOGIN; CREATE ROLE adccal_admin NOLOGIN;\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("Owner-Pass-3"), std::string::npos) << refused.err;
  EXPECT_TRUE(Query(db, "SELECT 1 FROM pg_namespace WHERE nspname = 'adccal'").empty());

  const InitLabOutcome made = InitLab(Login(db, "lab_owner", "Owner-Pass-3"));
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(made.out, Made());
}

// A laboratory of the version before keeps its certificates when it is upgraded, and its
// numbering starts after the numbers the benches already sent.
TEST(LabSchema, CertificateNumberingStartsAfterWhatTheBenchesSentBeforeTheUpgrade) {
  const std::string db = FreshDatabase();
  EnsureGroupRoles();
  const std::vector<std::string> steps = LabSchemaSteps();
  Server().Sql(db, steps.at(0) + steps.at(1) + "INSERT INTO adccal.schema_version VALUES (2);");
  Server().Sql(db, "INSERT INTO adccal.certificates (uuid, bench, id, number, year, sequence, instrument_id, issued, "
                   "content) VALUES (gen_random_uuid(), 'b', 1, 'ЛК-2026-0004', 2026, 4, 1, 't', 'c')");
  const InitLabOutcome outcome = InitLab(Server().ConnInfo(db));
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "adccal: схема adccal лабораторной базы обновлена с версии 2 до версии " + Version() + ".\n");
  EXPECT_EQ(Query(db, "SELECT number FROM adccal.certificates"), std::vector<std::string>{"ЛК-2026-0004"});
  EXPECT_EQ(Query(db, "SELECT adccal.next_certificate_sequence(2026, 1)"), std::vector<std::string>{"5"});
  EXPECT_EQ(Query(db, "SELECT adccal.next_certificate_sequence(2026, 1)"), std::vector<std::string>{"6"});
  EXPECT_EQ(Query(db, "SELECT adccal.next_certificate_sequence(2026, 30)"), std::vector<std::string>{"30"})
      << "a bench that numbered further on its own";
  EXPECT_EQ(Query(db, "SELECT adccal.next_certificate_sequence(2027, 1)"), std::vector<std::string>{"1"});
}

// The laboratory's register is the admin's to edit; a bench reads it and numbers certificates
// through the function alone, never by writing the counter.
TEST(LabSchema, TheLaboratorysRegisterIsTheAdminsAndEveryBenchMayNumberCertificates) {
  const std::string db = FreshDatabase();
  ASSERT_EQ(InitLab(Server().ConnInfo(db)).exitStatus, 0);
  Server().CreateRole("bench_9", "Bench-Pass-9");
  Server().CreateRole("admin_9", "Admin-Pass-9");
  Server().CreateRole("other_9", "Other-Pass-9");
  Server().Sql("postgres", "GRANT adccal_bench TO bench_9; GRANT adccal_admin TO admin_9");
  const std::string bench = Login(db, "bench_9", "Bench-Pass-9");
  const std::string admin = Login(db, "admin_9", "Admin-Pass-9");
  const std::string standard =
      "INSERT INTO adccal.register_standards (kind, nominal, unit, accuracy, expanded_uncertainty, coverage_factor, "
      "accuracy_percent, accuracy_offset, serial, certificate, calibrated_by, valid_until) VALUES ('resistor', 100, "
      "'Ом', 0, 0.001, 2, 0, 0, 'R-1', 'C-1', 'ЦСМ', '2027-01-01')";
  const std::string instrument =
      "INSERT INTO adccal.register_instruments (model, serial, owner) VALUES ('М', '7Ф1-1', 'АО')";
  for (const std::string& edit : {standard, instrument}) {
    EXPECT_EQ(Try(admin, edit), "") << edit;
    EXPECT_TRUE(Refused(Try(bench, edit), "permission denied")) << edit;
  }
  EXPECT_EQ(Try(admin, "UPDATE adccal.register_standards SET retired = 1"), "");
  EXPECT_EQ(Try(admin, "UPDATE adccal.register_instruments SET owner = 'ООО'"), "");
  for (const std::string& change : {std::string("UPDATE adccal.register_standards SET retired = 0"),
                                    std::string("UPDATE adccal.register_instruments SET owner = 'b'"),
                                    std::string("INSERT INTO adccal.certificate_numbers VALUES (2026, 1)")})
    EXPECT_TRUE(Refused(Try(bench, change), "permission denied")) << change;
  for (const std::string& who : {bench, admin}) {
    EXPECT_EQ(Try(who, "SELECT * FROM adccal.register_standards, adccal.register_instruments"), "");
    EXPECT_EQ(Try(who, "SELECT adccal.next_certificate_sequence(2026, 1)"), "");
  }
  EXPECT_EQ(Query(db, "SELECT last FROM adccal.certificate_numbers"), std::vector<std::string>{"2"});
  EXPECT_TRUE(Refused(Try(Login(db, "other_9", "Other-Pass-9"), "SELECT adccal.next_certificate_sequence(2026, 1)"),
                      "permission denied"))
      << "a role of neither group";
}

#ifdef ADCCAL_PROGRAM
// The program itself, without a display: the same outcome and status.
TEST(LabSchema, TheProgramInitsWithoutADisplay) {
  const std::string db = FreshDatabase();
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(ADCCAL_PROGRAM) +
                              "' --init-lab '" + Server().ConnInfo(db) + "' 2>&1";
  const test::CommandRun made = test::RunCommand(command);
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.output, Made());
  const test::CommandRun refused = test::RunCommand(
      "env -u DISPLAY '" + std::string(ADCCAL_PROGRAM) + "' --init-lab 'password=Sekret-42x junk' 2>&1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("строка подключения не разобрана"), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find("Sekret-42x"), std::string::npos) << refused.output;
}
#endif

}  // namespace
}  // namespace adccal
