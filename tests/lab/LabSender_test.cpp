// The bench journal's records sent to a real PostgreSQL server that the test starts, stops and
// kills: each record arrives once, whatever happens to the server or the network meanwhile,
// and the bench journal goes on regardless.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PgServer.h"
#include "journal/Journal.h"
#include "journal/Sqlite.h"
#include "LabFixture.h"
#include "lab/LabSchema.h"
#include "lab/LabSender.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Server;

// A fresh database with the laboratory's schema; its name.
std::string FreshLab() { return test::FreshLabDatabase(); }

// A connection of its own each time: the tests stop and kill the server between queries.
std::vector<std::string> Query(const std::string& database, const std::string& sql) {
  // The connection is finished as soon as its one column is read, so no connection is held open
  // while a test stops or kills the server between queries.
  PGconn* conn = PQconnectdb(Server().ConnInfo(database).c_str());
  std::vector<std::string> column = test::FirstColumn(conn, sql);
  PQfinish(conn);
  return column;
}

// The rows of a bench's journal that are sent (the registers of standards and instruments are
// kept on the server otherwise), table by table, as "table uuid" lines.
std::multiset<std::string> JournalRows(const fs::path& journal) {
  sqlite::Database db(journal.string(), false);
  // A multiset keeps duplicates, so a record stored twice on the server would make ServerRows
  // differ from this set rather than pass unnoticed.
  std::multiset<std::string> rows;
  for (const char* table : JournalRecordTables) {
    if ((std::string(table) == "standards" || std::string(table) == "instruments")) continue;
    std::string sql = std::string("SELECT uuid FROM ") + table;
    // A run with no end time is left out of what the server is expected to hold; only finished
    // runs are counted.
    if (std::string(table) == "runs") sql += " WHERE ended IS NOT NULL";
    sqlite::Statement s(db, sql);
    while (s.Step()) rows.insert(std::string(table) + " " + s.Text(0));
  }
  return rows;
}

// The server side of the comparison: the same "table uuid" lines, taken from every journal table
// and limited to the one bench's rows, so another bench sharing the database does not disturb the
// count.
std::multiset<std::string> ServerRows(const std::string& database, const std::string& bench) {
  std::multiset<std::string> rows;
  for (const char* table : JournalRecordTables)
    for (const std::string& uuid :
         Query(database, std::string("SELECT uuid FROM adccal.") + table + " WHERE bench = '" + bench + "'"))
      rows.insert(std::string(table) + " " + uuid);
  return rows;
}

// Polls every 10 ms until the limit, then checks once more after the deadline, so a condition that
// turns true in the last interval still counts; a 30 s limit allows about 3000 polls.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// Short intervals throughout, so a sender that meets a stopped server retries and reconnects well
// within the tests' Eventually limits.
LabSenderOptions Quick() {
  LabSenderOptions o;
  o.firstRetry = 50ms;
  o.lastRetry = 400ms;
  o.poll = 20ms;
  o.connectTimeout = 2;
  return o;
}

// Five readings, of which the last three (i >= 2) carry true, matching settleCount 2 and
// measurementCount 3. The values 2e-300 and 49.999999999999993 test whether doubles survive the
// trip exactly. Twelve channels give 12 × 5 = 60 reading rows, as the first test expects.
RunRecord KuRun(int channel) {
  RunRecord r;
  r.run = "KU";
  r.address = 7;
  r.channel = channel;
  r.references = {50};
  r.referenceUnit = "mV";
  r.settleCount = 2;
  r.measurementCount = 3;
  for (int i = 0; i < 5; ++i) r.readings.push_back({0, i >= 2, 0.5 * i, {0.1 * i, 2e-300, 49.999999999999993}});
  r.averages = {{0, {1, 2, 3}, {0.1, 0.2, 0.3}, 3}};
  r.results = {{"KU", 98.5, 90, 110, true}};
  r.outcome = run_outcome::Written;
  return r;
}

// asFound lies 0.25 below asLeft; for example, Write(3, 0.1) gives asFound -0.15 and asLeft 0.1.
ConstantWrite Write(int channel, double left) {
  ConstantWrite w;
  w.address = 7;
  w.channel = channel;
  w.constant = "KU";
  w.asFound = left - 0.25;
  w.asFoundStored = left - 0.25;
  w.asLeft = left;
  return w;
}

// A 12-channel module calibrated: a run on each channel with its write.
void CalibrateModule(Journal& journal) {
  // Each channel goes through StartRun, a write linked to that run's id, and FinishRun. The 24
  // waiting records the tests expect after one module are these 12 runs and 12 writes.
  for (int channel = 1; channel <= 12; ++channel) {
    const RunRecord run = KuRun(channel);
    const std::int64_t id = journal.StartRun(run);
    journal.AddWrite(Write(channel, 98.5), write_source::Run, id);
    journal.FinishRun(id, run);
  }
}

// Members initialise in declaration order: path needs folder, and the journal needs path. Each
// test gets its own database and journal file.
class LabSenderTest : public testing::Test {
protected:
  test::TempFolder folder;
  fs::path path = folder.Path() / JournalFileName;
  std::string database = FreshLab();
  std::unique_ptr<Journal> journal = Journal::Open(path.string()).journal;

  // Empty arguments fall back to the fixture's own journal and database. The status callback is
  // left empty because the tests read Status() directly.
  std::unique_ptr<LabSender> Sender(const std::string& bench = "bench-1", std::string conninfo = {},
                                    const fs::path& journalPath = {}) {
    return std::make_unique<LabSender>(journalPath.empty() ? path.string() : journalPath.string(),
                                       conninfo.empty() ? Server().ConnInfo(database) : conninfo, bench,
                                       std::function<void(const LabStatus&)>{}, Quick());
  }
  // The status alone can report drained before the sender has seen new rows, so tests also compare
  // rows or look at the outbox.
  static bool Drained(const LabSender& sender) {
    const LabStatus s = sender.Status();
    return s.state == LabStatus::State::Connected && s.waiting == 0;
  }
};

TEST_F(LabSenderTest, ARunJournaledWithTheServerUpArrivesWithEveryRowAndEveryValueExact) {
  auto sender = Sender();
  CalibrateModule(*journal);
  // This write has no run, so the server must store a null run_id, which is checked below.
  const std::int64_t page = journal->AddWrite(Write(3, 0.1), write_source::Page, std::nullopt);
  // Text as the certificate's composer may give it: quotes, backslashes, braces, commas, NULL.
  const std::string content = "Сертификат \"ЛК\", {1,2} C:\\bench\\ NULL\n\tконец";
  // The certificate's content must arrive byte for byte, despite its quotes, backslashes, braces,
  // commas, the word NULL and control characters.
  journal->IssueCertificate(journal->InstrumentAt(7), {page}, "ЛК", 2026,
                            [&](const std::string&, const std::string&) { return content; });
  // Rows must match as well as the sender being drained, because the status may say drained before
  // the last batch shows on the server.
  ASSERT_TRUE(Eventually([&] { return Drained(*sender) && ServerRows(database, "bench-1") == JournalRows(path); }))
      << LabStatusText(sender->Status());
  EXPECT_EQ(LabStatusText(sender->Status()), "Лаборатория: связь есть");
  EXPECT_EQ(Query(database, "SELECT count(*) FROM adccal.run_readings"), std::vector<std::string>{"60"});
  // The smallest reading keeps its exact text 2e-300 on the server, and the next query compares
  // the other edge value exactly in SQL.
  EXPECT_EQ(Query(database, "SELECT DISTINCT u2::text FROM adccal.run_readings"), std::vector<std::string>{"2e-300"});
  EXPECT_EQ(Query(database, "SELECT DISTINCT u3 = 49.999999999999993 FROM adccal.run_readings"),
            std::vector<std::string>{"t"});
  EXPECT_EQ(Query(database, "SELECT as_left::text || ' ' || coalesce(run_id::text, 'null') FROM adccal.entries "
                            "WHERE id = " + std::to_string(page)),
            std::vector<std::string>{"0.1 null"});
  EXPECT_EQ(Query(database, "SELECT content FROM adccal.certificates"), std::vector<std::string>{content});
  const std::optional<JournalEntry> entry = journal->Entry(page);
  // The server keeps the journal's time text unchanged.
  EXPECT_EQ(Query(database, "SELECT time FROM adccal.entries WHERE id = " + std::to_string(page)),
            std::vector<std::string>{entry->time});
}

TEST_F(LabSenderTest, WithTheServerDownTheJournalGoesOnRowsWaitAcrossARestartAndArriveOnceEach) {
  // The server is down before the sender exists, so its first connection attempt already fails.
  Server().Stop();
  {
    auto sender = Sender();
    CalibrateModule(*journal);   // the bench works on
    // While offline, all 24 records wait in the journal and the bench's own calls still succeed.
    ASSERT_TRUE(Eventually([&] {
      const LabStatus s = sender->Status();
      return s.state == LabStatus::State::Offline && s.waiting == 24;
    })) << LabStatusText(sender->Status());
    EXPECT_EQ(LabStatusText(sender->Status()), "Лаборатория: нет связи (сервер недоступен), 24 записи ждут отправки");
  }   // the program closed with rows waiting
  // A 25th record is journaled while no sender runs. The new sender must find both it and the 24
  // left over by the closed one.
  journal->AddWrite(Write(1, 1), write_source::Page, std::nullopt);
  Server().Start();
  auto sender = Sender();
  ASSERT_TRUE(Eventually([&] { return Drained(*sender); })) << LabStatusText(sender->Status());
  EXPECT_EQ(ServerRows(database, "bench-1"), JournalRows(path));
}

TEST_F(LabSenderTest, TheServerKilledInTheMiddleOfBatchesLosesAndDoublesNothing) {
  // A backlog, put in at once (the journal's own triggers give each its uuid and its place).
  sqlite::Database(path.string(), false).Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                  "INSERT INTO entries (time, address, channel, constant, as_found, as_found_code, as_left, code, source) "
                  "SELECT printf('2026-12-17T10:%02d:%02d.000Z', i / 60, i % 60), 7, 1 + i % 12, 'KU', i - 0.25, 0, "
                  "i * 0.1, 0, 'page' FROM n");
  // Each row takes the server a moment, so that a batch's transaction is open most of the time.
  Server().Sql(database, "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$BEGIN PERFORM pg_sleep(0.002); RETURN NEW; END$$; "
                         "CREATE TRIGGER slow BEFORE INSERT ON adccal.entries FOR EACH ROW EXECUTE FUNCTION slow()");
  LabSenderOptions options = Quick();
  options.batchRecords = 25;
  LabSender sender(path.string(), Server().ConnInfo(database), "bench-1", {}, options);
  // Twice, once at least 200 rows have arrived and once at least 400, the sender's session holding
  // a transaction id proves that a batch has written rows; the server is then stopped mid-batch.
  // That batch rolls back and must be sent again without loss.
  for (int kill = 1; kill <= 2; ++kill) {
    ASSERT_TRUE(Eventually([&] {
      return std::stoi(Query(database, "SELECT count(*) FROM adccal.entries")[0]) >= 200 * kill &&
             Query(database, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'adccal' AND "
                             "backend_xid IS NOT NULL")[0] == "1";
    }, 60s)) << "a batch under way";
    Server().Stop();
    std::this_thread::sleep_for(100ms);
    Server().Start();
  }
  ASSERT_TRUE(Eventually([&] { return Drained(sender); }, 60s)) << LabStatusText(sender.Status());
  EXPECT_EQ(ServerRows(database, "bench-1"), JournalRows(path));
  // All 600 inserted entries arrived, each once.
  EXPECT_EQ(JournalRows(path).size(), 600u);

  // Committed on the server but not yet taken out of the outbox when the bench stopped: sent
  // again, stored once.
  { sqlite::Database db(path.string(), false); db.Exec("INSERT INTO outbox (kind, row_id) SELECT 'entry', id FROM entries WHERE id > 10"); }
  // And a new record behind them, in one batch with the last 15 of those (batches of 25).
  journal->AddWrite(Write(2, 7.5), write_source::Page, std::nullopt);
  // Wakes the sender so that it does not wait for its next poll.
  sender.Wake();
  // The status says drained from before until the sender looks: the outbox itself is asked.
  const auto outboxEmpty = [&] {
    sqlite::Database db(path.string(), false);
    sqlite::Statement count(db, "SELECT count(*) FROM outbox");
    return count.Step() && count.Integer(0) == 0;
  };
  ASSERT_TRUE(Eventually([&] { return outboxEmpty() && Drained(sender); }, 60s)) << LabStatusText(sender.Status());
  EXPECT_EQ(ServerRows(database, "bench-1"), JournalRows(path));
  // The single page write adds two rows to the sent tables, making 602.
  EXPECT_EQ(JournalRows(path).size(), 602u) << "the new entry with its link";
}

TEST_F(LabSenderTest, EdgeValuesArriveToTheBitAndAUuidInAnotherFormAsTheServerReadsIt) {
  struct Case {
    double asLeft;
    std::int64_t address;
    std::string uuid;       // given by whoever wrote the row; empty: the journal makes it
    std::string expected;   // the server's text of as_left
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The cases cover the smallest denormal, the address extremes, the largest finite double, both
  // infinities and NaN. The two uuids use braces and upper case.
  const std::vector<Case> cases = {
      {4.9e-324, INT64_MIN, "", "5e-324"},
      {123456789012345678.0, INT64_MAX, "", "1.2345678901234568e+17"},   // no -0.0: a whole real is kept as an integer, unsigned
      {1.7976931348623157e308, 0, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "1.7976931348623157e+308"},
      {inf, -1, "6F9619FF-8B86-D011-B42D-00C04FC964FE", "Infinity"},
      {-inf, 1, "", "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "", "NaN"},   // kept by the journal as its text
      {-2.5e-308, 42, "", "-2.5e-308"},
  };
  {
    sqlite::Database db(path.string(), false);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      sqlite::Statement insert(db, "INSERT INTO entries (id, time, address, channel, constant, as_found_code, as_left, "
                                   "code, source, uuid) VALUES (?1, '2026-12-17T10:00:00.000Z', ?2, 1, 'KU', 0, ?3, 0, "
                                   "'page', ?4)");
      // Fixed ids let the checks below find each case's row.
      insert.Bind(1, static_cast<std::int64_t>(i + 1)).Bind(2, cases[i].address).Bind(3, cases[i].asLeft);
      // A null uuid leaves it to the journal's trigger to make one.
      if (cases[i].uuid.empty()) insert.BindNull(4);
      else insert.Bind(4, std::string_view(cases[i].uuid));
      insert.Run();
    }
  }
  auto sender = Sender();
  ASSERT_TRUE(Eventually([&] { return Drained(*sender); })) << LabStatusText(sender->Status());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    // Beyond the text, the server's eight bytes of as_left must equal the bench's bit pattern. NaN
    // is only checked by its text, since the journal keeps it as text.
    EXPECT_EQ(Query(database, "SELECT as_left::text || ' ' || address::text || ' ' || (as_left::text = 'NaN' OR "
                              "encode(float8send(as_left), 'hex') = '" + [&] {
                                // Sixteen hex digits plus the terminating null.
                                char hex[17];
                                std::snprintf(hex, sizeof hex, "%016llx",
                                              static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(cases[i].asLeft)));
                                return std::string(hex);
                              }() + "') FROM adccal.entries WHERE id = " + id),
              std::vector<std::string>{cases[i].expected + " " + std::to_string(cases[i].address) + " true"})
        << "entry " << id;
  }
  // Both uuid forms are stored as the server's canonical lower-case text.
  EXPECT_EQ(Query(database, "SELECT uuid::text FROM adccal.entries WHERE id IN (3, 4) ORDER BY id"),
            (std::vector<std::string>{"6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964fe"}));
}

TEST_F(LabSenderTest, TwoBenchesSendAtOnceAndTwoJournalsUnderOneBenchNameStopWithTheReason) {
  const fs::path other = folder.Path() / "other.sqlite";
  auto second = Journal::Open(other.string()).journal;
  // The journals are filled from two threads while their senders start, so both benches send at
  // the same time.
  std::thread a([&] { for (int i = 0; i < 2; ++i) CalibrateModule(*journal); });
  std::thread b([&] { for (int i = 0; i < 2; ++i) CalibrateModule(*second); });
  auto senderA = Sender("bench-A");
  auto senderB = Sender("bench-B", {}, other);
  a.join();
  b.join();
  ASSERT_TRUE(Eventually([&] { return Drained(*senderA) && Drained(*senderB); }));
  EXPECT_EQ(ServerRows(database, "bench-A"), JournalRows(path));
  EXPECT_EQ(ServerRows(database, "bench-B"), JournalRows(other));

  // A third journal that calls itself bench-A: its runs' ids are bench-A's too.
  const fs::path third = folder.Path() / "third.sqlite";
  // A separate journal under the name bench-A makes run ids that clash with bench-A's rows already
  // on the server.
  CalibrateModule(*Journal::Open(third.string()).journal);
  auto senderC = Sender("bench-A", {}, third);
  // Stopped, not Offline: the sender gives up on this cause rather than retrying.
  ASSERT_TRUE(Eventually([&] { return senderC->Status().state == LabStatus::State::Stopped; }))
      << LabStatusText(senderC->Status());
  EXPECT_EQ(LabStatusText(senderC->Status()),
            "Лаборатория: отправка остановлена (на сервере другие записи под именем стенда «bench-A»: у каждого "
            "стенда должно быть своё имя), 24 записи ждут отправки");
  EXPECT_EQ(ServerRows(database, "bench-A"), JournalRows(path)) << "nothing of the third mixed in";
}

// As a laboratory deploys it: the bench logs in as a role of the bench group, its password in
// libpq's password file, and may add records but change none.
TEST_F(LabSenderTest, ABenchRoleWithItsPasswordInThePasswordFileSends) {
  // A login role that gets its rights only through membership in adccal_bench.
  Server().CreateRole("bench_sender_1", "right-secret-17");
  Server().Sql("postgres", "GRANT adccal_bench TO bench_sender_1");
  const fs::path pgpass = folder.Path() / "pgpass";
  std::ofstream(pgpass) << "*:*:*:bench_sender_1:right-secret-17\n";
  // libpq ignores a password file that group or others can read, so owner-only permissions are
  // required.
  fs::permissions(pgpass, fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("PGPASSFILE", pgpass.c_str(), 1);
  auto sender = Sender("bench-1", "host=" + Server().Host() + " port=5432 dbname=" + database + " user=bench_sender_1");
  CalibrateModule(*journal);
  // The variable is removed before ASSERT_TRUE, which would return early, so a failure cannot
  // leave it set for later tests.
  const bool drained = Eventually([&] { return Drained(*sender); });
  ::unsetenv("PGPASSFILE");
  ASSERT_TRUE(drained) << LabStatusText(sender->Status());
  EXPECT_EQ(ServerRows(database, "bench-1"), JournalRows(path));
}

TEST_F(LabSenderTest, AWrongPasswordAndAnUnreachableHostGiveAClearStatusWithoutThePasswordAndTheJournalGoesOn) {
  // This role may not insert, but its password is wrong anyway, so login fails before any rights
  // are checked.
  Server().CreateRole("bench_wrong_pw", "right-secret-81");
  Server().Sql(database, "GRANT USAGE ON SCHEMA adccal TO bench_wrong_pw");
  const fs::path pgpass = folder.Path() / "pgpass";
  std::ofstream(pgpass) << "*:*:*:bench_wrong_pw:wrong-secret-81\n";
  fs::permissions(pgpass, fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("PGPASSFILE", pgpass.c_str(), 1);
  struct Case {
    std::string conninfo;
    std::string reason;
  };
  // A directory path as host makes libpq look for a Unix socket where no server listens, and the
  // .invalid domain never resolves.
  const Case cases[] = {
      {"host=" + Server().Host() + " port=5432 dbname=" + database + " user=bench_wrong_pw",
       "вход не принят: пользователь или пароль (~/.pgpass)"},
      {"host=" + (folder.Path() / "no-server-here").string() + " dbname=" + database, "сервер недоступен"},
      {"host=no-such-host.invalid dbname=" + database, "адрес сервера не найден"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    auto sender = Sender("bench-1", c.conninfo);
    // One write per case, three in all, and each must be journaled even though the sender never
    // connects.
    journal->AddWrite(Write(2, 2), write_source::Page, std::nullopt);
    // Each failure is reported as Offline, so the sender goes on retrying rather than stopping.
    ASSERT_TRUE(Eventually([&] { return sender->Status().state == LabStatus::State::Offline; }));
    const std::string text = LabStatusText(sender->Status());
    EXPECT_EQ(sender->Status().reason, c.reason);
    // Both passwords contain "secret", so this catches either one leaking into the status text.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
  ::unsetenv("PGPASSFILE");
  EXPECT_EQ(journal->Count({}), 3u) << "every write journaled";
  // No case reached the server: the wrong password was refused and the other two hosts were never
  // reached.
  EXPECT_EQ(Query(database, "SELECT count(*) FROM adccal.entries"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace adccal
