#include "journal/Journal.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <fstream>
#include <map>
#include <vector>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "base/Platform.h"
#include "base/Sha256.h"
#include "journal/Sqlite.h"

namespace adccal {

namespace fs = std::filesystem;

namespace {

constexpr const char* Schema = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL,
  ended TEXT,
  address INTEGER NOT NULL,
  channel INTEGER NOT NULL,
  run TEXT NOT NULL,
  reference_unit TEXT NOT NULL,
  settle_count INTEGER NOT NULL,
  measurement_count INTEGER NOT NULL,
  profile TEXT NOT NULL,
  outcome TEXT NOT NULL,
  code INTEGER NOT NULL
);
CREATE TABLE run_references (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  seq INTEGER NOT NULL,
  value REAL NOT NULL,
  PRIMARY KEY (run_id, seq)
);
CREATE TABLE run_readings (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  seq INTEGER NOT NULL,
  part INTEGER NOT NULL,
  measuring INTEGER NOT NULL,
  seconds REAL NOT NULL,
  u1 REAL NOT NULL, u2 REAL NOT NULL, u3 REAL NOT NULL,
  PRIMARY KEY (run_id, seq)
);
CREATE TABLE run_averages (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  part INTEGER NOT NULL,
  count INTEGER NOT NULL,
  u1 REAL NOT NULL, u2 REAL NOT NULL, u3 REAL NOT NULL,
  sd1 REAL NOT NULL, sd2 REAL NOT NULL, sd3 REAL NOT NULL,
  PRIMARY KEY (run_id, part)
);
CREATE TABLE run_results (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  seq INTEGER NOT NULL,
  constant TEXT NOT NULL,
  value REAL NOT NULL,
  min REAL NOT NULL,
  max REAL NOT NULL,
  within INTEGER NOT NULL,
  PRIMARY KEY (run_id, seq)
);
CREATE TABLE entries (
  id INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  address INTEGER NOT NULL,
  channel INTEGER NOT NULL,
  constant TEXT NOT NULL,
  as_found REAL,
  as_found_stored REAL,
  as_found_code INTEGER NOT NULL,
  as_left REAL NOT NULL,
  code INTEGER NOT NULL,
  source TEXT NOT NULL,
  run_id INTEGER REFERENCES runs(id),
  rollback_of INTEGER REFERENCES entries(id)
);
CREATE INDEX entries_by_time ON entries (time);
)sql";

// Version 2: every run's start and end and every entry get a link of a chain of checksums.
constexpr const char* ChainTable = R"sql(
CREATE TABLE chain (
  seq INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  row_id INTEGER NOT NULL,
  link TEXT NOT NULL
);
)sql";

// Version 3: each entry's uncertainty budget, the register of reference standards and which
// standards each run used. The entries' three columns are added by AddBudgets.
constexpr const char* BudgetTables = R"sql(
CREATE TABLE IF NOT EXISTS entry_budget (
  entry_id INTEGER NOT NULL REFERENCES entries(id),
  seq INTEGER NOT NULL,
  source TEXT NOT NULL,
  type TEXT NOT NULL,
  value REAL NOT NULL,
  standard_uncertainty REAL NOT NULL,
  sensitivity REAL NOT NULL,
  contribution REAL NOT NULL,
  dof REAL,
  PRIMARY KEY (entry_id, seq)
);
CREATE TABLE IF NOT EXISTS entry_monte_carlo (
  entry_id INTEGER PRIMARY KEY REFERENCES entries(id),
  draws INTEGER NOT NULL,
  mean REAL NOT NULL,
  standard_uncertainty REAL NOT NULL,
  low REAL NOT NULL,
  high REAL NOT NULL,
  used INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS standards (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  nominal REAL NOT NULL,
  unit TEXT NOT NULL,
  certified REAL,
  accuracy INTEGER NOT NULL,
  expanded_uncertainty REAL NOT NULL,
  coverage_factor REAL NOT NULL,
  accuracy_percent REAL NOT NULL,
  accuracy_offset REAL NOT NULL,
  serial TEXT NOT NULL,
  certificate TEXT NOT NULL,
  calibrated_by TEXT NOT NULL,
  valid_until TEXT NOT NULL,
  retired INTEGER NOT NULL DEFAULT 0,
  replaces INTEGER REFERENCES standards(id)
);
CREATE TABLE IF NOT EXISTS run_budgets (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  seq INTEGER NOT NULL,
  constant TEXT NOT NULL,
  expanded_uncertainty REAL NOT NULL,
  coverage_factor REAL NOT NULL,
  budget_complete INTEGER NOT NULL,
  PRIMARY KEY (run_id, seq)
);
CREATE TABLE IF NOT EXISTS run_budget_rows (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  budget_seq INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  source TEXT NOT NULL,
  type TEXT NOT NULL,
  value REAL NOT NULL,
  standard_uncertainty REAL NOT NULL,
  sensitivity REAL NOT NULL,
  contribution REAL NOT NULL,
  dof REAL,
  PRIMARY KEY (run_id, budget_seq, seq)
);
CREATE TABLE IF NOT EXISTS run_standards (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  part INTEGER NOT NULL,
  standard_id INTEGER NOT NULL REFERENCES standards(id),
  PRIMARY KEY (run_id, part)
);
)sql";

// Version 4: the instruments calibrated and the certificates issued. The runs' and entries'
// instrument columns are added by AddInstruments.
constexpr const char* InstrumentTables = R"sql(
CREATE TABLE IF NOT EXISTS instruments (
  id INTEGER PRIMARY KEY,
  model TEXT NOT NULL,
  serial TEXT NOT NULL,
  owner TEXT NOT NULL,
  interval_months INTEGER,
  address INTEGER NOT NULL,
  added TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS certificates (
  id INTEGER PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  year INTEGER NOT NULL,
  sequence INTEGER NOT NULL,
  instrument_id INTEGER NOT NULL REFERENCES instruments(id),
  issued TEXT NOT NULL,
  content TEXT NOT NULL,
  UNIQUE (year, sequence)
);
CREATE TABLE IF NOT EXISTS certificate_entries (
  certificate_id INTEGER NOT NULL REFERENCES certificates(id),
  entry_id INTEGER NOT NULL REFERENCES entries(id),
  PRIMARY KEY (certificate_id, entry_id)
);
)sql";

// The instrument of a row made before version 4 (its column NULL): the one that stood at its
// address at its time, which the migration made for every address it found.
#define ADCCAL_INSTRUMENT_OF(row, time)                                                             \
  "COALESCE(" row ".instrument_id, (SELECT i.id FROM instruments i WHERE i.address = " row ".address " \
  "AND i.added <= " time " ORDER BY i.added DESC, i.id DESC LIMIT 1))"

constexpr const char* EntryColumns =
    "e.id, e.time, e.address, e.channel, e.constant, e.as_found, e.as_found_stored, e.as_found_code, "
    "e.as_left, e.code, e.source, e.run_id, e.rollback_of, IFNULL(r.run, ''), IFNULL(r.outcome, ''), 0, "
    "e.expanded_uncertainty, e.coverage_factor, e.budget_complete, " ADCCAL_INSTRUMENT_OF("e", "e.time")
    " FROM entries e LEFT JOIN runs r ON r.id = e.run_id";

JournalEntry EntryFrom(const sqlite::Statement& s) {
  JournalEntry e;
  e.id = s.Integer(0);
  e.time = s.Text(1);
  e.write.address = static_cast<int>(s.Integer(2));
  e.write.channel = static_cast<int>(s.Integer(3));
  e.write.constant = s.Text(4);
  e.write.asFound = s.OptionalReal(5);
  e.write.asFoundStored = s.OptionalReal(6);
  e.write.asFoundCode = static_cast<int>(s.Integer(7));
  e.write.asLeft = s.Real(8);
  e.write.code = static_cast<int>(s.Integer(9));
  e.source = s.Text(10);
  e.runId = s.OptionalInteger(11);
  e.rollbackOf = s.OptionalInteger(12);
  e.run = s.Text(13);
  e.outcome = s.Text(14);
  e.runWithoutWrite = s.Integer(15) != 0;
  e.expandedUncertainty = s.OptionalReal(16);
  e.coverageFactor = s.OptionalReal(17);
  if (const auto complete = s.OptionalInteger(18)) e.budgetComplete = *complete != 0;
  e.instrument = s.OptionalInteger(19);
  return e;
}

bool OwnerMayWrite(const fs::path& path) {
  std::error_code error;
  const fs::perms perms = fs::status(path, error).permissions();
  return !error && (perms & fs::perms::owner_write) != fs::perms::none;
}

// A name beside `path` with what it is and the local time, "-2", "-3", ... after it until
// the name is free.
fs::path FreeName(const fs::path& path, const std::string& what) {
  const std::tm local = LocalTimeOf(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = PathToUtf8(path) + what + stamp;
  fs::path name = PathFromUtf8(base);
  for (int n = 2; fs::exists(name); ++n) name = PathFromUtf8(base + "-" + std::to_string(n));
  return name;
}

// "journal.sqlite.broken-20261216-203107", a name that is free.
fs::path AsideName(const fs::path& path, const char* what = ".broken-") { return FreeName(path, what); }

// A journal that cannot be read now (an I/O error, a lock held too long, memory): left as it
// is, journaling off until the next start. Only damage proven as damage moves a file aside.
class Unavailable : public JournalError {
public:
  using JournalError::JournalError;
};

// Damage the file shows: it is no database, or SQLite found it malformed.
class Damaged : public JournalError {
public:
  using JournalError::JournalError;
};

[[noreturn]] void Classify(const sqlite::Error& e, const std::string& during) {
  if (e.code() == SQLITE_NOTADB || e.code() == SQLITE_CORRUPT) throw Damaged(during + ": " + e.what());
  throw Unavailable(during + ": " + e.what());
}

// The rows of a check; "ok" alone when it finds nothing.
std::string CheckRows(sqlite::Database& db, const char* pragma) {
  sqlite::Statement check(db, pragma);
  std::string rows;
  while (check.Step()) rows += (rows.empty() ? "" : "\n") + check.Text(0);
  return rows;
}

// integrity_check (which also finds an index that no longer matches its table) reports a page it could not read as a row ("... error code=10"), as it does a
// malformed one: a read error (anything but SQLITE_CORRUPT, 11) is no proof of damage, and a
// finding the second look does not repeat was no damage either.
void CheckStructure(sqlite::Database& db) {
  std::string first;
  try {
    first = CheckRows(db, "PRAGMA integrity_check");
    if (first == "ok") return;
    for (std::size_t at = first.find("error code="); at != std::string::npos; at = first.find("error code=", at + 1))
      if (std::atoi(first.c_str() + at + 11) != SQLITE_CORRUPT)
        throw Unavailable("the journal could not be read: " + first);
    const std::string second = CheckRows(db, "PRAGMA integrity_check");
    if (second == "ok") return;
    if (second != first) throw Unavailable("the journal's check gives differing answers: " + second);
  } catch (const sqlite::Error& e) {
    Classify(e, "the journal's check");
  }
  throw Damaged("the journal's check fails: " + first);
}

void SetAndCheck(sqlite::Database& db) {
  // Each entry on the disk when its transaction ends: the library's default is not relied on.
  db.Exec("PRAGMA synchronous = FULL");
  {
    sqlite::Statement wal(db, "PRAGMA journal_mode = WAL");
    const std::string mode = wal.Step() ? wal.Text(0) : std::string();
    if (mode != "wal") throw Unavailable("the journal does not take WAL mode (it stays in '" + mode + "')");
  }
  sqlite::Statement sync(db, "PRAGMA synchronous");
  if (!sync.Step() || sync.Integer(0) != 2) throw Unavailable("the journal does not take full synchronisation");
  db.Exec("PRAGMA foreign_keys = ON");
}

// ---- the chain of checksums --------------------------------------------------------------
//
// Each link is the SHA-256 of the link before it (none for the first), a newline, and the
// canonical text of what it covers as stored: a run's start (its row as made, its
// references), its end (end, outcome, code, readings, averages, results), or an entry. The
// texts are read back from the rows, so that writing and checking see the same values.

// Every column of every row, each tagged by its type; reals exact in hexadecimal.
void AppendRows(sqlite::Statement& s, std::string& text) {
  while (s.Step()) {
    sqlite3_stmt* raw = s.handle();
    for (int c = 0; c < sqlite3_column_count(raw); ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_NULL: text += "~"; break;
        case SQLITE_INTEGER: text += "i" + std::to_string(sqlite3_column_int64(raw, c)); break;
        case SQLITE_FLOAT: {
          char hex[64];
          std::snprintf(hex, sizeof hex, "r%a", sqlite3_column_double(raw, c));
          text += hex;
          break;
        }
        default: {
          const std::string t = s.Text(c);
          text += "t" + std::to_string(t.size()) + ":" + t;
        }
      }
      text += '|';
    }
    text += '\n';
  }
}

// The texts of many links, each query prepared once. `version`: the schema the rows are in.
// What version 3 added is a section of its own, told by its name and present only where
// there are rows: the link of a row made before it is the same text as before.
class CanonicalReader {
public:
  explicit CanonicalReader(sqlite::Database& db, int version = JournalSchemaVersion) : db_(db), version_(version) {}
  std::string Text(const std::string& kind, std::int64_t id);

private:
  struct Query {
    const char* sql;
    const char* section;   // none: always there, as in version 2
    int since = 3;         // the version that added a section
  };
  sqlite::Database& db_;
  int version_;
  std::map<std::string, std::vector<std::pair<std::unique_ptr<sqlite::Statement>, const char*>>> prepared_;
};

std::string CanonicalReader::Text(const std::string& kind, std::int64_t id) {
  static const std::map<std::string, std::vector<Query>> queries = {
      {"run",
       {{"SELECT id, started, address, channel, run, reference_unit, settle_count, measurement_count, profile "
         "FROM runs WHERE id = ?1",
         nullptr},
        {"SELECT seq, value FROM run_references WHERE run_id = ?1 ORDER BY seq", nullptr},
        // The standard's values as the run used them: a register row is never changed after.
        {"SELECT u.part, s.id, s.kind, s.nominal, s.unit, s.certified, s.accuracy, s.expanded_uncertainty, "
         "s.coverage_factor, s.accuracy_percent, s.accuracy_offset, s.serial, s.certificate, s.calibrated_by, "
         "s.valid_until FROM run_standards u JOIN standards s ON s.id = u.standard_id WHERE u.run_id = ?1 "
         "ORDER BY u.part",
         "standards"},
        {"SELECT instrument_id FROM runs WHERE id = ?1 AND instrument_id IS NOT NULL", "instrument", 4}}},
      {"end",
       {{"SELECT id, ended, outcome, code FROM runs WHERE id = ?1", nullptr},
        {"SELECT seq, part, measuring, seconds, u1, u2, u3 FROM run_readings WHERE run_id = ?1 ORDER BY seq", nullptr},
        {"SELECT part, count, u1, u2, u3, sd1, sd2, sd3 FROM run_averages WHERE run_id = ?1 ORDER BY part", nullptr},
        {"SELECT seq, constant, value, min, max, within FROM run_results WHERE run_id = ?1 ORDER BY seq", nullptr},
        {"SELECT seq, constant, expanded_uncertainty, coverage_factor, budget_complete FROM run_budgets "
         "WHERE run_id = ?1 ORDER BY seq",
         "budgets"},
        {"SELECT budget_seq, seq, source, type, value, standard_uncertainty, sensitivity, contribution, dof "
         "FROM run_budget_rows WHERE run_id = ?1 ORDER BY budget_seq, seq",
         "budget rows"}}},
      {"entry",
       {{"SELECT id, time, address, channel, constant, as_found, as_found_stored, as_found_code, as_left, code, "
         "source, run_id, rollback_of FROM entries WHERE id = ?1",
         nullptr},
        {"SELECT expanded_uncertainty, coverage_factor, budget_complete FROM entries WHERE id = ?1 AND "
         "(expanded_uncertainty IS NOT NULL OR coverage_factor IS NOT NULL OR budget_complete IS NOT NULL)",
         "budget"},
        {"SELECT seq, source, type, value, standard_uncertainty, sensitivity, contribution, dof FROM entry_budget "
         "WHERE entry_id = ?1 ORDER BY seq",
         "budget rows"},
        {"SELECT draws, mean, standard_uncertainty, low, high, used FROM entry_monte_carlo WHERE entry_id = ?1",
         "monte carlo"},
        {"SELECT instrument_id FROM entries WHERE id = ?1 AND instrument_id IS NOT NULL", "instrument", 4}}},
      // A certificate's content as issued, and which entries it covered.
      {"certificate",
       {{"SELECT id, number, year, sequence, instrument_id, issued, content FROM certificates WHERE id = ?1", nullptr},
        {"SELECT entry_id FROM certificate_entries WHERE certificate_id = ?1 ORDER BY entry_id", nullptr}}},
  };
  auto& statements = prepared_[kind];
  if (statements.empty())
    for (const Query& q : queries.at(kind))
      if (!q.section || version_ >= q.since)
        statements.emplace_back(std::make_unique<sqlite::Statement>(db_, q.sql), q.section);
  const CLocaleScope c;
  std::string text = kind + "\n";
  for (const auto& [s, section] : statements) {
    s->Reset();
    s->Bind(1, id);
    std::string rows;
    AppendRows(*s, rows);
    if (section && rows.empty()) continue;
    if (section) text += std::string(section) + "\n";
    text += rows + "--\n";
  }
  return text;
}

std::string CanonicalText(sqlite::Database& db, const std::string& kind, std::int64_t id) {
  return CanonicalReader(db).Text(kind, id);
}

std::string LastLink(sqlite::Database& db) {
  sqlite::Statement s(db, "SELECT link FROM chain ORDER BY seq DESC LIMIT 1");
  return s.Step() ? s.Text(0) : std::string();
}

// Inside the transaction that wrote the row.
void AddLink(sqlite::Database& db, const char* kind, std::int64_t id) {
  const std::string link = Sha256Hex(LastLink(db) + "\n" + CanonicalText(db, kind, id));
  sqlite::Statement s(db, "INSERT INTO chain (kind, row_id, link) VALUES (?1, ?2, ?3)");
  s.Bind(1, std::string_view(kind)).Bind(2, id).Bind(3, link).Run();
}

std::string Describe(const std::string& kind, std::int64_t id) {
  if (kind == "entry") return "запись № " + std::to_string(id);
  if (kind == "certificate") return "сертификат № " + std::to_string(id);
  return "градуировка № " + std::to_string(id) + (kind == "run" ? " (начало)" : " (итог)");
}

// Empty when every link holds and every row has its link; else where it first breaks.
std::string CheckChain(sqlite::Database& db) {
  std::string previous;
  CanonicalReader reader(db);
  sqlite::Statement links(db, "SELECT seq, kind, row_id, link FROM chain ORDER BY seq");
  while (links.Step()) {
    const std::string kind = links.Text(1);
    const std::int64_t id = links.Integer(2);
    const std::string stored = links.Text(3);
    if (kind != "run" && kind != "end" && kind != "entry" && kind != "certificate")
      return "звено " + std::to_string(links.Integer(0)) + " повреждено";
    if (Sha256Hex(previous + "\n" + reader.Text(kind, id)) != stored)
      return Describe(kind, id) + " изменена после того, как была внесена (звено " + std::to_string(links.Integer(0)) +
             ")";
    previous = stored;
  }
  const char* uncovered[][2] = {
      {"entry", "SELECT id FROM entries WHERE id NOT IN (SELECT row_id FROM chain WHERE kind = 'entry') LIMIT 1"},
      {"run", "SELECT id FROM runs WHERE id NOT IN (SELECT row_id FROM chain WHERE kind = 'run') LIMIT 1"},
      {"end",
       "SELECT id FROM runs WHERE ended IS NOT NULL AND id NOT IN (SELECT row_id FROM chain WHERE kind = 'end') LIMIT 1"},
      {"certificate",
       "SELECT id FROM certificates WHERE id NOT IN (SELECT row_id FROM chain WHERE kind = 'certificate') LIMIT 1"},
  };
  for (const auto& [kind, sql] : uncovered) {
    sqlite::Statement s(db, sql);
    if (s.Step()) return Describe(kind, s.Integer(0)) + " внесена в обход цепочки";
  }
  return {};
}

// A random number of this journal in the header (see WalOfAnotherJournal).
void SetIdentity(sqlite::Database& db) {
  std::random_device random;
  std::uint32_t id = 0;
  while (id == 0 || id > 0x7fffffffu) id = random() & 0x7fffffffu;
  db.Exec("PRAGMA user_version = " + std::to_string(id));
}

// ---- schema versions ----------------------------------------------------------------------
//
// Each step takes a journal of version `from` to `from + 1` in place, in one transaction;
// a later version adds its step at the end of the list.

void ChainExisting(sqlite::Database& db) {
  CanonicalReader reader(db, 2);
  db.Exec(ChainTable);
  SetIdentity(db);
  std::vector<std::pair<const char*, std::int64_t>> rows;
  {
    sqlite::Statement runs(db, "SELECT id, ended IS NOT NULL FROM runs ORDER BY id");
    while (runs.Step()) {
      rows.emplace_back("run", runs.Integer(0));
      if (runs.Integer(1)) rows.emplace_back("end", runs.Integer(0));
    }
    sqlite::Statement entries(db, "SELECT id FROM entries ORDER BY id");
    while (entries.Step()) rows.emplace_back("entry", entries.Integer(0));
  }
  std::string previous;
  sqlite::Statement insert(db, "INSERT INTO chain (kind, row_id, link) VALUES (?1, ?2, ?3)");
  for (const auto& [kind, id] : rows) {
    previous = Sha256Hex(previous + "\n" + reader.Text(kind, id));
    insert.Reset();
    insert.Bind(1, std::string_view(kind)).Bind(2, id).Bind(3, previous).Run();
  }
}

bool HasColumn(sqlite::Database& db, const char* table, const char* column) {
  sqlite::Statement s(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  s.Bind(1, std::string_view(table)).Bind(2, std::string_view(column));
  return s.Step();
}

// Version 3. Rows already there keep their links: they have no budget, so their texts are
// unchanged (see CanonicalReader). Made so that it can run over tables it finds made already.
void AddBudgets(sqlite::Database& db) {
  db.Exec(BudgetTables);
  for (const char* column : {"expanded_uncertainty REAL", "coverage_factor REAL", "budget_complete INTEGER"}) {
    const std::string_view declaration(column);
    const std::string name(declaration.substr(0, declaration.find(' ')));
    if (!HasColumn(db, "entries", name.c_str())) db.Exec(std::string("ALTER TABLE entries ADD COLUMN ") + column);
  }
}

// Version 4. Every address the journal has seen gets its instrument, standing there from the
// first ('' sorts before every time), with no serial number yet; the rows already there keep
// their NULL instrument and their links, and are read as that instrument's.
void AddInstruments(sqlite::Database& db) {
  db.Exec(InstrumentTables);
  for (const char* table : {"runs", "entries"})
    if (!HasColumn(db, table, "instrument_id"))
      db.Exec(std::string("ALTER TABLE ") + table + " ADD COLUMN instrument_id INTEGER REFERENCES instruments(id)");
  sqlite::Statement s(db,
                      "INSERT INTO instruments (model, serial, owner, interval_months, address, added) "
                      "SELECT ?1, '', '', NULL, address, '' FROM (SELECT address FROM runs UNION SELECT address FROM "
                      "entries) WHERE address NOT IN (SELECT address FROM instruments) ORDER BY address");
  s.Bind(1, std::string_view(InstrumentModel)).Run();
}

// Version 5: every record row gets a UUID (random, version 4), made once when the row goes in,
// which identifies it on the laboratory's server; and the outbox, the records not yet confirmed
// there, in the order they were journaled. Both are kept by triggers inside the transaction that
// writes the row: nothing is journaled and then forgotten, whatever the code path. The outbox
// is kept whether or not a laboratory is configured: a bench that is given one later sends its
// earlier records too. A run goes in once it has ended (the server's history is append-only);
// its readings, averages, results, budgets and standards and its links go with it, an entry's
// budget and link with the entry, a certificate's entries and link with it.
//
// SQLite's randomblob() is a ChaCha20 generator seeded from the operating system's source.
#define ADCCAL_UUID_V4                                                                               \
  "lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "                        \
  "substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) || "        \
  "substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)))"

}  // namespace

const char* const JournalRecordTables[] = {
    "runs",    "run_references", "run_readings",  "run_averages",     "run_results",  "entries",
    "chain",   "entry_budget",   "entry_monte_carlo", "standards",    "run_budgets",  "run_budget_rows",
    "run_standards", "instruments", "certificates", "certificate_entries"};

namespace {

constexpr const char* OutboxSql = R"sql(
CREATE TABLE IF NOT EXISTS outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  row_id INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS chain_by_row ON chain (kind, row_id);
CREATE TRIGGER IF NOT EXISTS outbox_entry AFTER INSERT ON entries
BEGIN INSERT INTO outbox (kind, row_id) VALUES ('entry', NEW.id); END;
CREATE TRIGGER IF NOT EXISTS outbox_run_ended AFTER UPDATE OF ended ON runs
WHEN OLD.ended IS NULL AND NEW.ended IS NOT NULL
BEGIN INSERT INTO outbox (kind, row_id) VALUES ('run', NEW.id); END;
CREATE TRIGGER IF NOT EXISTS outbox_run_made_ended AFTER INSERT ON runs WHEN NEW.ended IS NOT NULL
BEGIN INSERT INTO outbox (kind, row_id) VALUES ('run', NEW.id); END;
CREATE TRIGGER IF NOT EXISTS outbox_certificate AFTER INSERT ON certificates
BEGIN INSERT INTO outbox (kind, row_id) VALUES ('certificate', NEW.id); END;
)sql";

void AddUuids(sqlite::Database& db) {
  for (const char* table : JournalRecordTables) {
    const std::string t(table);
    if (!HasColumn(db, table, "uuid")) db.Exec("ALTER TABLE " + t + " ADD COLUMN uuid TEXT");
    db.Exec("UPDATE " + t + " SET uuid = " ADCCAL_UUID_V4 " WHERE uuid IS NULL");
    db.Exec("CREATE TRIGGER IF NOT EXISTS " + t + "_uuid AFTER INSERT ON " + t +
            " WHEN NEW.uuid IS NULL BEGIN UPDATE " + t + " SET uuid = " ADCCAL_UUID_V4
            " WHERE rowid = NEW.rowid; END");
  }
  const bool made = !HasColumn(db, "outbox", "seq");
  db.Exec(OutboxSql);
  // The records already journaled wait too, in the order their links were made.
  if (made)
    db.Exec(
        "INSERT INTO outbox (kind, row_id) SELECT CASE kind WHEN 'end' THEN 'run' ELSE kind END, row_id FROM chain "
        "WHERE kind IN ('end', 'entry', 'certificate') ORDER BY seq");
}

struct MigrationStep {
  int from;
  void (*apply)(sqlite::Database&);
};
constexpr MigrationStep MigrationSteps[] = {
    {1, ChainExisting},
    {2, AddBudgets},
    {3, AddInstruments},
    {4, AddUuids},
};

// A new journal's tables, triggers and all, as the steps above leave an old one.
void MakeTables(sqlite::Database& db) {
  db.Exec(Schema);
  db.Exec(ChainTable);
  AddBudgets(db);
  AddInstruments(db);
  AddUuids(db);
}

// A free name beside the journal for its copy as it was: "journal.sqlite.v1-20261216-203107".
fs::path CopyName(const fs::path& path, int version) {
  return FreeName(path, ".v" + std::to_string(version) + "-");
}

void Migrate(sqlite::Database& db, const std::string& path, std::int64_t& version) {
  try {
    // The journal as it was is kept beside it first: a step that goes wrong loses nothing.
    sqlite::Statement copy(db, "VACUUM INTO ?1");
    copy.Bind(1, PathToUtf8(CopyName(PathFromUtf8(path), static_cast<int>(version)))).Run();
    sqlite::Transaction t(db);
    sqlite::Statement v(db, "SELECT version FROM schema_version");
    version = v.Step() ? v.Integer(0) : 0;   // another program may have done it meanwhile
    for (const MigrationStep& step : MigrationSteps)
      if (step.from == version) {
        step.apply(db);
        ++version;
      }
    sqlite::Statement set(db, "UPDATE schema_version SET version = ?1");
    set.Bind(1, version).Run();
    t.Commit();
  } catch (const sqlite::Error& e) {
    Classify(e, "the journal's migration");
  }
}

// Each journal carries its own random number in the header's user_version (bytes 60..63 of
// page 1). A -wal holding a page 1 with another number was written for another journal: SQLite
// would apply it all the same, so it is moved aside before SQLite sees it.
std::uint32_t BigEndian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool WalOfAnotherJournal(const std::string& path) {
  std::ifstream db(PathFromUtf8(path), std::ios::binary);
  unsigned char header[100];
  if (!db.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const std::uint32_t ours = BigEndian(header + 60);
  if (ours == 0) return false;   // a journal from before the number (its migration may be in the -wal)
  std::ifstream wal(PathFromUtf8(path + "-wal"), std::ios::binary);
  unsigned char walHeader[32];
  if (!wal.read(reinterpret_cast<char*>(walHeader), sizeof walHeader)) return false;
  const std::uint32_t magic = BigEndian(walHeader);
  const std::uint32_t pageSize = BigEndian(walHeader + 8);
  if ((magic & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536) return false;
  std::vector<unsigned char> frame(24 + pageSize);
  while (wal.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
    // Frames of this WAL's current round carry its salts; older ones are not applied.
    if (BigEndian(frame.data()) != 1 || BigEndian(frame.data() + 8) != BigEndian(walHeader + 16) ||
        BigEndian(frame.data() + 12) != BigEndian(walHeader + 20))
      continue;
    if (BigEndian(frame.data() + 24 + 60) != ours) return true;
  }
  return false;
}

// The tables' columns and the triggers' text, as this version makes them (a migrated journal
// ends up the same: each step adds its columns at the end, in the same order).
std::string Shape(sqlite::Database& db) {
  std::string shape;
  sqlite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  sqlite::Statement columns(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid");
  while (tables.Step()) {
    shape += tables.Text(0) + ":";
    columns.Reset();
    columns.Bind(1, std::string_view(tables.Text(0)));
    while (columns.Step())
      shape += " " + columns.Text(0) + "/" + columns.Text(1) + "/" + columns.Text(2) + columns.Text(3);
    shape += "\n";
  }
  sqlite::Statement triggers(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
  while (triggers.Step()) shape += triggers.Text(0) + ": " + triggers.Text(1) + "\n";
  return shape;
}

// A schema whose text was changed (a flipped byte in a column's name or a trigger) reads as
// valid SQL and passes the structure check, but the journal's statements fail on it or, worse,
// a trigger does something else: it is damage.
void CheckShape(sqlite::Database& db) {
  static const std::string expected = [] {
    sqlite::Database fresh(":memory:", true);
    MakeTables(fresh);
    return Shape(fresh);
  }();
  std::string found;
  try {
    found = Shape(db);
  } catch (const sqlite::Error& e) {
    Classify(e, "the journal's schema");
  }
  if (found != expected) throw Damaged("the journal's schema is not this version's");
}

// Opens the file as a journal of this version, making the schema in a new one.
// A header whose write or read version is neither 1 nor 2 makes SQLite open the file
// read-only for ever: that is damage, not a journal to go on with.
void CheckHeader(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  char header[100];
  if (!in.read(header, sizeof header)) return;   // new, or too short: SQLite judges it
  if (std::string(header, 16) != std::string("SQLite format 3\0", 16)) return;
  for (int at : {18, 19})
    if (header[at] != 1 && header[at] != 2)
      throw Damaged("the journal's header is damaged (version byte " + std::to_string(at) + " is " +
                    std::to_string(static_cast<unsigned char>(header[at])) + ")");
}

std::unique_ptr<sqlite::Database> OpenDatabase(const std::string& path, Journal::Opened& how) {
  CheckHeader(path);
  std::unique_ptr<sqlite::Database> db;
  try {
    db = std::make_unique<sqlite::Database>(path, true);
  } catch (const sqlite::Error& e) {
    Classify(e, "the journal cannot be opened");
  }
  sqlite3_busy_timeout(db->handle(), 5000);
  // Reads the header: a file that is no database fails here.
  const auto tableCount = [&db] {
    sqlite::Statement tables(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    tables.Step();
    return tables.Integer(0);
  };
  try {
    if (tableCount() == 0) {
      sqlite::Transaction t(*db);
      if (tableCount() == 0) {   // another instance may have made it meanwhile
        MakeTables(*db);
        SetIdentity(*db);
        sqlite::Statement version(*db, "INSERT INTO schema_version (version) VALUES (?1)");
        version.Bind(1, std::int64_t{JournalSchemaVersion}).Run();
        how = Journal::Opened::Created;
      }
      t.Commit();
    }
  } catch (const sqlite::Error& e) {
    Classify(e, "the journal's header");
  }
  CheckStructure(*db);
  std::int64_t version = 0;
  try {
    bool known = false;
    {
      sqlite::Statement table(*db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
      known = table.Step();
    }
    if (!known) throw Damaged("not a calibration journal");
    sqlite::Statement v(*db, "SELECT version FROM schema_version");
    if (v.Step()) version = v.Integer(0);
  } catch (const sqlite::Error& e) {
    Classify(e, "the journal's version");
  }
  if (version >= 1 && version < JournalSchemaVersion) Migrate(*db, path, version);
  if (version != JournalSchemaVersion)
    throw JournalError("the journal is of version " + std::to_string(version) + ", this program keeps version " +
                       std::to_string(JournalSchemaVersion));
  CheckShape(*db);
  try {
    SetAndCheck(*db);
  } catch (const sqlite::Error& e) {
    Classify(e, "the journal's settings");
  }
  return db;
}

// Another process with the journal open (its connection keeps a lock on the file or on the
// shared-memory index beside it) would go on writing into whatever the name now names.
bool InUseElsewhere(const std::string& path) {
  return HeldByAnotherProcess(PathFromUtf8(path)) || HeldByAnotherProcess(PathFromUtf8(path + "-shm"));
}

// A budget row's six fields, from `first` on: the entry's and the run's budget tables hold
// them alike.
sqlite::Statement& BindBudgetRow(sqlite::Statement& s, int first, const RecordedBudgetRow& r) {
  return s.Bind(first, r.source)
      .Bind(first + 1, std::string_view(r.type == 'A' ? "A" : "B"))
      .Bind(first + 2, r.value)
      .Bind(first + 3, r.uncertainty)
      .Bind(first + 4, r.sensitivity)
      .Bind(first + 5, r.contribution)
      .Bind(first + 6, r.dof);
}

RecordedBudgetRow BudgetRowFrom(const sqlite::Statement& s, int first) {
  return {s.Text(first),      s.Text(first + 1) == "A" ? 'A' : 'B', s.Real(first + 2), s.Real(first + 3),
          s.Real(first + 4), s.Real(first + 5),                    s.OptionalReal(first + 6)};
}

// Inside the transaction that writes the entry, before its link.
void AddBudget(sqlite::Database& db, std::int64_t entry, const RecordedBudget& b) {
  sqlite::Statement columns(db,
                            "UPDATE entries SET expanded_uncertainty = ?1, coverage_factor = ?2, budget_complete = ?3 "
                            "WHERE id = ?4");
  columns.Bind(1, b.expanded).Bind(2, b.k).Bind(3, std::int64_t{b.complete}).Bind(4, entry).Run();
  sqlite::Statement row(db,
                        "INSERT INTO entry_budget (entry_id, seq, source, type, value, standard_uncertainty, "
                        "sensitivity, contribution, dof) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (std::size_t i = 0; i < b.rows.size(); ++i) {
    const RecordedBudgetRow& r = b.rows[i];
    row.Reset();
    row.Bind(1, entry).Bind(2, static_cast<std::int64_t>(i));
    BindBudgetRow(row, 3, r).Run();
  }
  if (const auto& mc = b.monteCarlo) {
    sqlite::Statement m(db,
                        "INSERT INTO entry_monte_carlo (entry_id, draws, mean, standard_uncertainty, low, high, used) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    m.Bind(1, entry)
        .Bind(2, std::int64_t{mc->draws})
        .Bind(3, mc->mean)
        .Bind(4, mc->uncertainty)
        .Bind(5, mc->low)
        .Bind(6, mc->high)
        .Bind(7, std::int64_t{mc->used})
        .Run();
  }
}

constexpr const char* StandardColumns =
    "id, kind, nominal, unit, certified, accuracy, expanded_uncertainty, coverage_factor, accuracy_percent, "
    "accuracy_offset, serial, certificate, calibrated_by, valid_until, retired FROM standards";

ReferenceStandard StandardFrom(const sqlite::Statement& s) {
  ReferenceStandard r;
  r.id = s.Integer(0);
  r.kind = s.Text(1);
  r.nominal = s.Real(2);
  r.unit = s.Text(3);
  r.certified = s.OptionalReal(4);
  r.accuracy = s.Integer(5) != 0;
  r.expanded = s.Real(6);
  r.k = s.Real(7);
  r.percent = s.Real(8);
  r.offset = s.Real(9);
  r.serial = s.Text(10);
  r.certificate = s.Text(11);
  r.calibratedBy = s.Text(12);
  r.validUntil = s.Text(13);
  r.retired = s.Integer(14) != 0;
  return r;
}

std::int64_t InsertStandard(sqlite::Database& db, const ReferenceStandard& r, std::optional<std::int64_t> replaces) {
  sqlite::Statement s(db,
                      "INSERT INTO standards (kind, nominal, unit, certified, accuracy, expanded_uncertainty, "
                      "coverage_factor, accuracy_percent, accuracy_offset, serial, certificate, calibrated_by, "
                      "valid_until, retired, replaces) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                      "0, ?14)");
  s.Bind(1, r.kind)
      .Bind(2, r.nominal)
      .Bind(3, r.unit)
      .Bind(4, r.certified)
      .Bind(5, std::int64_t{r.accuracy})
      .Bind(6, r.expanded)
      .Bind(7, r.k)
      .Bind(8, r.percent)
      .Bind(9, r.offset)
      .Bind(10, r.serial)
      .Bind(11, r.certificate)
      .Bind(12, r.calibratedBy)
      .Bind(13, r.validUntil)
      .Bind(14, replaces)
      .Run();
  return db.LastInsertId();
}

}  // namespace

namespace {

// The instrument standing at `address` at `time`: the last one put there by then; before the
// first one put there, that first one; where none is known, a new one (no serial number yet)
// standing there from the beginning.
std::int64_t ResolveInstrument(sqlite::Database& db, int address, const std::string& time) {
  sqlite::Statement s(db,
                      "SELECT id FROM instruments WHERE address = ?1 ORDER BY added <= ?2 DESC, "
                      "CASE WHEN added <= ?2 THEN added END DESC, added, id DESC LIMIT 1");
  s.Bind(1, std::int64_t{address}).Bind(2, time);
  if (s.Step()) return s.Integer(0);
  sqlite::Statement add(db,
                        "INSERT INTO instruments (model, serial, owner, interval_months, address, added) "
                        "VALUES (?1, '', '', NULL, ?2, '')");
  add.Bind(1, std::string_view(InstrumentModel)).Bind(2, std::int64_t{address}).Run();
  return db.LastInsertId();
}

}  // namespace

std::string JournalNow() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

Journal::Journal(std::unique_ptr<sqlite::Database> db, std::string path, std::function<std::string()> now)
    : db_(std::move(db)), path_(std::move(path)), now_(std::move(now)) {}

Journal::~Journal() = default;

JournalVerification VerifyJournalFile(const std::string& path) {
  JournalVerification found;
  try {
    sqlite::Database db(path, false, true);
    // One snapshot, while the program may be writing to it.
    db.Exec("BEGIN");
    const std::string structure = CheckRows(db, "PRAGMA integrity_check");
    if (structure != "ok") {
      found.problem = "файл журнала повреждён: " + structure;
      return found;
    }
    {
      sqlite::Statement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
      if (!table.Step()) {
        found.problem = "файл не является журналом градуировок (нет его версии)";
        return found;
      }
    }
    sqlite::Statement version(db, "SELECT version FROM schema_version");
    const std::int64_t v = version.Step() ? version.Integer(0) : 0;
    if (v != JournalSchemaVersion) {
      found.problem = "журнал версии " + std::to_string(v) + ", а проверяется версия " +
                      std::to_string(JournalSchemaVersion) +
                      (v < JournalSchemaVersion ? ": откройте его программой, она его обновит"
                                                : ": журнал новее этой программы");
      return found;
    }
    found.problem = CheckChain(db);
    const auto count = [&db](const char* sql) {
      sqlite::Statement s(db, sql);
      return s.Step() ? s.Integer(0) : 0;
    };
    found.links = count("SELECT count(*) FROM chain");
    found.runs = count("SELECT count(*) FROM runs");
    found.entries = count("SELECT count(*) FROM entries");
    found.certificates = count("SELECT count(*) FROM certificates");
    db.Exec("COMMIT");
  } catch (const sqlite::Error& e) {
    found.problem = std::string("журнал не прочитан: ") + e.what();
  }
  return found;
}

Journal::Opening Journal::Open(const std::string& path, std::function<std::string()> now) {
  Opening opening;
  // UTF-8 throughout: on Windows a narrow path is the ANSI code page, which has no Cyrillic.
  const fs::path file = PathFromUtf8(path);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  // Written only in its folder, as every file of the tool: a link to elsewhere is refused.
  if (fs::is_symlink(file, error)) {
    opening.error = "файл " + path + " является символической ссылкой";
    return opening;
  }
  const bool exists = fs::exists(file, error);
  // Read-only as for every file of the tool: the owner's write permission, whoever runs it.
  if (exists && !OwnerMayWrite(file)) {
    opening.error = "файл " + path + " только для чтения";
    return opening;
  }
  if (!OwnerMayWrite(folder)) {
    opening.error = "папка " + PathToUtf8(folder) + " только для чтения";
    return opening;
  }
  opening.how = exists ? Opened::Existing : Opened::Created;
  // Looked at before SQLite opens it: SQLite would apply it. Not while another program has
  // the journal open: the -wal is then that program's, of this journal.
  const fs::path wal = PathFromUtf8(path + "-wal");
  if (exists && fs::exists(wal) && !InUseElsewhere(path) && WalOfAnotherJournal(path)) {
    std::error_code moved;
    const fs::path aside = AsideName(wal, ".foreign-");
    fs::rename(wal, aside, moved);
    fs::remove(PathFromUtf8(path + "-shm"), moved);
    if (moved) {
      opening.error = "рядом с журналом лежит файл -wal другого журнала, и его не удалось убрать: " + moved.message();
      return opening;
    }
    opening.walMovedTo = PathToUtf8(aside);
  }
  const auto start = [&opening, &path, &now] {
    auto db = OpenDatabase(path, opening.how);
    std::string problem;
    try {
      problem = CheckChain(*db);
    } catch (const sqlite::Error& e) {
      Classify(e, "the journal's chain");
    }
    opening.journal.reset(new Journal(std::move(db), path, std::move(now)));
    opening.journal->chainProblem_ = std::move(problem);
  };
  try {
    try {
      start();
    } catch (const Damaged& e) {
      if (InUseElsewhere(path))
        throw JournalError(std::string(e.what()) + "; the journal is open in another program and is left in place");
      // Moved aside, never deleted: it may still hold what someone needs.
      const fs::path aside = AsideName(file);
      fs::rename(file, aside);
      for (const char* suffix : {"-wal", "-shm"})
        if (fs::exists(PathFromUtf8(path + suffix)))
          fs::rename(PathFromUtf8(path + suffix), PathFromUtf8(PathToUtf8(aside) + suffix));
      opening.movedTo = PathToUtf8(aside);
      opening.how = Opened::Replaced;
      start();
      opening.how = Opened::Replaced;
    }
  } catch (const std::exception& e) {
    opening.journal.reset();
    opening.error = e.what();
  }
  return opening;
}

std::int64_t Journal::StartRun(const RunRecord& run, const std::string& time) {
  sqlite::Transaction t(*db_);
  sqlite::Statement s(*db_,
                      "INSERT INTO runs (started, address, channel, run, reference_unit, settle_count, "
                      "measurement_count, profile, outcome, code, instrument_id) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  // The run's own start where it gave one; else when the record was made (a late one waited).
  const std::string started = !run.started.empty() ? run.started : time.empty() ? now_() : time;
  s.Bind(1, started)
      .Bind(11, ResolveInstrument(*db_, run.address, started))
      .Bind(2, std::int64_t{run.address})
      .Bind(3, std::int64_t{run.channel})
      .Bind(4, run.run)
      .Bind(5, run.referenceUnit)
      .Bind(6, std::int64_t{run.settleCount})
      .Bind(7, std::int64_t{run.measurementCount})
      .Bind(8, run.profile)
      .Bind(9, std::string_view(run_outcome::Running))
      .Bind(10, std::int64_t{0})
      .Run();
  const std::int64_t id = db_->LastInsertId();
  {
    sqlite::Statement ref(*db_, "INSERT INTO run_references (run_id, seq, value) VALUES (?1, ?2, ?3)");
    for (std::size_t i = 0; i < run.references.size(); ++i) {
      ref.Reset();
      ref.Bind(1, id).Bind(2, static_cast<std::int64_t>(i)).Bind(3, run.references[i]).Run();
    }
  }
  {
    sqlite::Statement used(*db_, "INSERT INTO run_standards (run_id, part, standard_id) VALUES (?1, ?2, ?3)");
    for (const UsedStandard& u : run.standards) {
      used.Reset();
      used.Bind(1, id).Bind(2, std::int64_t{u.part}).Bind(3, u.id).Run();
    }
  }
  AddLink(*db_, "run", id);
  t.Commit();
  return id;
}

void Journal::FinishRun(std::int64_t id, const RunRecord& run, const std::string& time) {
  sqlite::Transaction t(*db_);
  sqlite::Statement s(*db_, "UPDATE runs SET ended = ?1, outcome = ?2, code = ?3 WHERE id = ?4");
  s.Bind(1, time.empty() ? now_() : time).Bind(2, run.outcome).Bind(3, std::int64_t{run.code}).Bind(4, id).Run();
  sqlite::Statement reading(*db_,
                            "INSERT INTO run_readings (run_id, seq, part, measuring, seconds, u1, u2, u3) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (std::size_t i = 0; i < run.readings.size(); ++i) {
    const RecordedReading& r = run.readings[i];
    reading.Reset();
    reading.Bind(1, id)
        .Bind(2, static_cast<std::int64_t>(i))
        .Bind(3, std::int64_t{r.part})
        .Bind(4, std::int64_t{r.measuring})
        .Bind(5, r.seconds)
        .Bind(6, r.values[0])
        .Bind(7, r.values[1])
        .Bind(8, r.values[2])
        .Run();
  }
  sqlite::Statement average(*db_,
                            "INSERT INTO run_averages (run_id, part, count, u1, u2, u3, sd1, sd2, sd3) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (const RecordedAverage& a : run.averages) {
    average.Reset();
    average.Bind(1, id).Bind(2, std::int64_t{a.part}).Bind(3, std::int64_t{a.count});
    for (int i = 0; i < 3; ++i) {
      average.Bind(4 + i, a.averages[static_cast<std::size_t>(i)]);
      average.Bind(7 + i, a.deviations[static_cast<std::size_t>(i)]);
    }
    average.Run();
  }
  sqlite::Statement result(*db_,
                           "INSERT INTO run_results (run_id, seq, constant, value, min, max, within) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  for (std::size_t i = 0; i < run.results.size(); ++i) {
    const RecordedResult& r = run.results[i];
    result.Reset();
    result.Bind(1, id)
        .Bind(2, static_cast<std::int64_t>(i))
        .Bind(3, r.constant)
        .Bind(4, r.value)
        .Bind(5, r.min)
        .Bind(6, r.max)
        .Bind(7, std::int64_t{r.within})
        .Run();
  }
  sqlite::Statement budget(*db_,
                           "INSERT INTO run_budgets (run_id, seq, constant, expanded_uncertainty, coverage_factor, "
                           "budget_complete) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  sqlite::Statement row(*db_,
                        "INSERT INTO run_budget_rows (run_id, budget_seq, seq, source, type, value, standard_uncertainty, "
                        "sensitivity, contribution, dof) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  for (std::size_t i = 0; i < run.budgets.size(); ++i) {
    const RecordedBudget& b = run.budgets[i];
    budget.Reset();
    budget.Bind(1, id)
        .Bind(2, static_cast<std::int64_t>(i))
        .Bind(3, b.constant)
        .Bind(4, b.expanded)
        .Bind(5, b.k)
        .Bind(6, std::int64_t{b.complete})
        .Run();
    for (std::size_t j = 0; j < b.rows.size(); ++j) {
      const RecordedBudgetRow& r = b.rows[j];
      row.Reset();
      row.Bind(1, id).Bind(2, static_cast<std::int64_t>(i)).Bind(3, static_cast<std::int64_t>(j));
      BindBudgetRow(row, 4, r).Run();
    }
  }
  AddLink(*db_, "end", id);
  t.Commit();
}

std::int64_t Journal::AddWrite(const ConstantWrite& write, const char* source, std::optional<std::int64_t> runId,
                               std::optional<std::int64_t> rollbackOf, const std::string& time) {
  sqlite::Transaction t(*db_);
  sqlite::Statement s(*db_,
                      "INSERT INTO entries (time, address, channel, constant, as_found, as_found_stored, "
                      "as_found_code, as_left, code, source, run_id, rollback_of, instrument_id) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  const std::string at = time.empty() ? now_() : time;
  s.Bind(1, at)
      .Bind(13, ResolveInstrument(*db_, write.address, at))
      .Bind(2, std::int64_t{write.address})
      .Bind(3, std::int64_t{write.channel})
      .Bind(4, write.constant)
      .Bind(5, write.asFound)
      .Bind(6, write.asFoundStored)
      .Bind(7, std::int64_t{write.asFoundCode})
      .Bind(8, write.asLeft)
      .Bind(9, std::int64_t{write.code})
      .Bind(10, std::string_view(source))
      .Bind(11, runId)
      .Bind(12, rollbackOf)
      .Run();
  const std::int64_t id = db_->LastInsertId();
  if (write.budget) AddBudget(*db_, id, *write.budget);
  AddLink(*db_, "entry", id);
  t.Commit();
  return id;
}

void Journal::SetBusyWait(int ms) { sqlite3_busy_timeout(db_->handle(), ms); }

std::string Journal::Setting(const std::string& pragma) const {
  sqlite::Statement s(*db_, "PRAGMA " + pragma);
  return s.Step() ? s.Text(0) : std::string();
}

namespace {

constexpr const char* FilterClause =
    " WHERE (?1 IS NULL OR e.address = ?1) AND (?2 IS NULL OR e.channel = ?2)"
    " AND (?3 = '' OR e.constant = ?3) AND (?4 = '' OR e.time >= ?4) AND (?5 = '' OR e.time < ?5)";

// The runs that wrote nothing, in the entries' columns, under the same filter: a run's
// constants are its name's parts ("UREF/RREF"), its moment its end (its start while it has
// none). The list of runs that wrote is read once per query, not once per run.
constexpr const char* RunRows =
    "SELECT 0, IFNULL(r.ended, r.started), r.address, r.channel, '', NULL, NULL, 0, 0, 0, '', r.id, NULL,"
    " r.run, r.outcome, 1, NULL, NULL, NULL, " ADCCAL_INSTRUMENT_OF("r", "r.started") " FROM runs r"
    " WHERE ?8 AND r.id NOT IN (SELECT run_id FROM entries WHERE run_id IS NOT NULL)"
    " AND (?1 IS NULL OR r.address = ?1) AND (?2 IS NULL OR r.channel = ?2)"
    " AND (?3 = '' OR ('/' || r.run || '/') LIKE ('%/' || ?3 || '/%'))"
    " AND (?4 = '' OR IFNULL(r.ended, r.started) >= ?4) AND (?5 = '' OR IFNULL(r.ended, r.started) < ?5)";

void BindFilter(sqlite::Statement& s, const JournalFilter& filter) {
  s.Bind(1, filter.address ? std::optional<std::int64_t>(*filter.address) : std::nullopt)
      .Bind(2, filter.channel ? std::optional<std::int64_t>(*filter.channel) : std::nullopt)
      .Bind(3, filter.constant)
      .Bind(4, filter.from)
      .Bind(5, filter.to)
      .Bind(8, std::int64_t{filter.runsWithoutWrites ? 1 : 0});
}

}  // namespace

std::vector<JournalEntry> Journal::Entries(const JournalFilter& filter, std::optional<std::size_t> limit,
                                           std::size_t offset) const {
  // Each side reads no more than the page needs (the entries' side along their time index),
  // then the two are merged by the columns' places: time, then entry id, then run id.
  sqlite::Statement s(*db_, std::string("SELECT * FROM (SELECT ") + EntryColumns + FilterClause +
                                " ORDER BY e.time DESC, e.id DESC LIMIT ?9) UNION ALL SELECT * FROM (" + RunRows +
                                " ORDER BY 2 DESC, 12 DESC LIMIT ?9) ORDER BY 2 DESC, 1 DESC, 12 DESC LIMIT ?6 OFFSET ?7");
  BindFilter(s, filter);
  s.Bind(6, limit ? static_cast<std::int64_t>(*limit) : std::int64_t{-1})
      .Bind(7, static_cast<std::int64_t>(offset))
      .Bind(9, limit ? static_cast<std::int64_t>(*limit + offset) : std::int64_t{-1});
  std::vector<JournalEntry> entries;
  while (s.Step()) entries.push_back(EntryFrom(s));
  return entries;
}

std::size_t Journal::Count(const JournalFilter& filter) const {
  sqlite::Statement s(*db_, std::string("SELECT (SELECT count(*) FROM entries e") + FilterClause +
                                "), (SELECT count(*) FROM (" + RunRows + "))");
  BindFilter(s, filter);
  s.Step();
  return static_cast<std::size_t>(s.Integer(0) + s.Integer(1));
}

std::optional<JournalEntry> Journal::Entry(std::int64_t id) const {
  sqlite::Statement s(*db_, std::string("SELECT ") + EntryColumns + " WHERE e.id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return EntryFrom(s);
}

std::int64_t Journal::Stamp() const {
  // Every run's start and end and every entry adds a link to the chain.
  sqlite::Statement s(*db_, "SELECT IFNULL(max(seq), 0) FROM chain");
  s.Step();
  return s.Integer(0);
}

std::optional<JournalRun> Journal::Run(std::int64_t id) const {
  sqlite::Statement s(*db_,
                      "SELECT started, IFNULL(ended, ''), address, channel, run, reference_unit, settle_count, "
                      "measurement_count, profile, outcome, code, " ADCCAL_INSTRUMENT_OF("r", "r.started")
                      " FROM runs r WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  JournalRun run;
  run.id = id;
  run.started = s.Text(0);
  run.ended = s.Text(1);
  RunRecord& r = run.record;
  r.address = static_cast<int>(s.Integer(2));
  r.channel = static_cast<int>(s.Integer(3));
  r.run = s.Text(4);
  r.referenceUnit = s.Text(5);
  r.settleCount = static_cast<int>(s.Integer(6));
  r.measurementCount = static_cast<int>(s.Integer(7));
  r.profile = s.Text(8);
  r.outcome = s.Text(9);
  r.code = static_cast<int>(s.Integer(10));
  run.instrument = s.OptionalInteger(11);

  sqlite::Statement refs(*db_, "SELECT value FROM run_references WHERE run_id = ?1 ORDER BY seq");
  refs.Bind(1, id);
  while (refs.Step()) r.references.push_back(refs.Real(0));
  sqlite::Statement readings(*db_,
                             "SELECT part, measuring, seconds, u1, u2, u3 FROM run_readings WHERE run_id = ?1 ORDER BY seq");
  readings.Bind(1, id);
  while (readings.Step())
    r.readings.push_back({static_cast<int>(readings.Integer(0)), readings.Integer(1) != 0, readings.Real(2),
                          {readings.Real(3), readings.Real(4), readings.Real(5)}});
  sqlite::Statement averages(*db_,
                             "SELECT part, count, u1, u2, u3, sd1, sd2, sd3 FROM run_averages WHERE run_id = ?1 ORDER BY part");
  averages.Bind(1, id);
  while (averages.Step())
    r.averages.push_back({static_cast<int>(averages.Integer(0)),
                          {averages.Real(2), averages.Real(3), averages.Real(4)},
                          {averages.Real(5), averages.Real(6), averages.Real(7)},
                          static_cast<int>(averages.Integer(1))});
  sqlite::Statement results(*db_,
                            "SELECT constant, value, min, max, within FROM run_results WHERE run_id = ?1 ORDER BY seq");
  results.Bind(1, id);
  while (results.Step())
    r.results.push_back({results.Text(0), results.Real(1), results.Real(2), results.Real(3), results.Integer(4) != 0});
  sqlite::Statement budgets(*db_,
                            "SELECT constant, expanded_uncertainty, coverage_factor, budget_complete FROM run_budgets "
                            "WHERE run_id = ?1 ORDER BY seq");
  budgets.Bind(1, id);
  while (budgets.Step())
    r.budgets.push_back({.constant = budgets.Text(0),
                         .expanded = budgets.Real(1),
                         .k = budgets.Real(2),
                         .complete = budgets.Integer(3) != 0});
  sqlite::Statement rows(*db_,
                         "SELECT budget_seq, source, type, value, standard_uncertainty, sensitivity, contribution, dof "
                         "FROM run_budget_rows WHERE run_id = ?1 ORDER BY budget_seq, seq");
  rows.Bind(1, id);
  while (rows.Step()) {
    const auto at = static_cast<std::size_t>(rows.Integer(0));
    if (at < r.budgets.size())
      r.budgets[at].rows.push_back(BudgetRowFrom(rows, 1));
  }
  sqlite::Statement used(*db_, "SELECT part, standard_id FROM run_standards WHERE run_id = ?1 ORDER BY part");
  used.Bind(1, id);
  while (used.Step()) r.standards.push_back({static_cast<int>(used.Integer(0)), used.Integer(1)});
  return run;
}

std::optional<RecordedBudget> Journal::Budget(std::int64_t entry) const {
  sqlite::Statement s(*db_,
                      "SELECT e.constant, e.expanded_uncertainty, e.coverage_factor, e.budget_complete FROM entries e "
                      "WHERE e.id = ?1 AND e.budget_complete IS NOT NULL");
  s.Bind(1, entry);
  if (!s.Step()) return std::nullopt;
  RecordedBudget b;
  b.constant = s.Text(0);
  b.expanded = s.OptionalReal(1).value_or(std::nan(""));
  b.k = s.OptionalReal(2).value_or(std::nan(""));
  b.complete = s.Integer(3) != 0;
  sqlite::Statement rows(*db_,
                         "SELECT source, type, value, standard_uncertainty, sensitivity, contribution, dof "
                         "FROM entry_budget WHERE entry_id = ?1 ORDER BY seq");
  rows.Bind(1, entry);
  while (rows.Step())
    b.rows.push_back(BudgetRowFrom(rows, 0));
  sqlite::Statement mc(*db_,
                       "SELECT draws, mean, standard_uncertainty, low, high, used FROM entry_monte_carlo "
                       "WHERE entry_id = ?1");
  mc.Bind(1, entry);
  if (mc.Step())
    b.monteCarlo = RecordedMonteCarlo{static_cast<int>(mc.Integer(0)), mc.Real(1), mc.Real(2), mc.Real(3), mc.Real(4),
                                      mc.Integer(5) != 0};
  return b;
}

std::optional<RecordedMonteCarlo> Journal::RunMonteCarlo(std::int64_t run, const std::string& constant) const {
  sqlite::Statement mc(*db_,
                       "SELECT m.draws, m.mean, m.standard_uncertainty, m.low, m.high, m.used FROM entry_monte_carlo m "
                       "JOIN entries e ON e.id = m.entry_id WHERE e.run_id = ?1 AND e.constant = ?2 "
                       "ORDER BY e.id DESC LIMIT 1");
  mc.Bind(1, run).Bind(2, constant);
  if (!mc.Step()) return std::nullopt;
  return RecordedMonteCarlo{static_cast<int>(mc.Integer(0)), mc.Real(1), mc.Real(2), mc.Real(3), mc.Real(4),
                            mc.Integer(5) != 0};
}

std::optional<Journal::LastUncertainty> Journal::LastBudgeted(int address, int channel,
                                                              const std::string& constant) const {
  sqlite::Statement s(*db_,
                      "SELECT expanded_uncertainty, coverage_factor FROM entries WHERE address = ?1 AND channel = ?2 "
                      "AND constant = ?3 AND code = 0 AND expanded_uncertainty IS NOT NULL AND coverage_factor > 0 "
                      "ORDER BY time DESC, id DESC LIMIT 1");
  s.Bind(1, std::int64_t{address}).Bind(2, std::int64_t{channel}).Bind(3, constant);
  if (!s.Step()) return std::nullopt;
  const double expanded = s.Real(0), k = s.Real(1);
  if (!std::isfinite(expanded) || !std::isfinite(k)) return std::nullopt;
  return LastUncertainty{expanded / k, k};
}

std::optional<std::pair<RecordedBudget, RecordedBudget>> Journal::LastReferenceBudgets(int address,
                                                                                      int channel) const {
  std::optional<std::int64_t> entry[2], run[2];
  const char* constants[2] = {"UREF", "RREF"};
  for (int i = 0; i < 2; ++i) {
    sqlite::Statement s(*db_,
                        "SELECT id, run_id FROM entries WHERE address = ?1 AND channel = ?2 AND constant = ?3 "
                        "AND code = 0 AND expanded_uncertainty IS NOT NULL AND coverage_factor > 0 "
                        "ORDER BY time DESC, id DESC LIMIT 1");
    s.Bind(1, std::int64_t{address}).Bind(2, std::int64_t{channel}).Bind(3, constants[i]);
    if (!s.Step() || s.IsNull(1)) return std::nullopt;
    entry[i] = s.Integer(0);
    run[i] = s.Integer(1);
  }
  if (run[0] != run[1]) return std::nullopt;
  std::optional<RecordedBudget> uref = Budget(*entry[0]), rref = Budget(*entry[1]);
  if (!uref || !rref) return std::nullopt;
  return std::pair{std::move(*uref), std::move(*rref)};
}

std::int64_t Journal::AddStandard(const ReferenceStandard& standard) {
  sqlite::Transaction t(*db_);
  const std::int64_t id = InsertStandard(*db_, standard, std::nullopt);
  t.Commit();
  return id;
}

std::int64_t Journal::ReviseStandard(std::int64_t id, const ReferenceStandard& standard) {
  sqlite::Transaction t(*db_);
  sqlite::Statement retire(*db_, "UPDATE standards SET retired = 1 WHERE id = ?1");
  retire.Bind(1, id).Run();
  const std::int64_t revised = InsertStandard(*db_, standard, id);
  t.Commit();
  return revised;
}

void Journal::RetireStandard(std::int64_t id) {
  sqlite::Statement retire(*db_, "UPDATE standards SET retired = 1 WHERE id = ?1");
  retire.Bind(1, id).Run();
}

std::vector<ReferenceStandard> Journal::Standards(bool withRetired) const {
  sqlite::Statement s(*db_, std::string("SELECT ") + StandardColumns + (withRetired ? "" : " WHERE retired = 0") +
                                " ORDER BY kind, nominal, id");
  std::vector<ReferenceStandard> all;
  while (s.Step()) all.push_back(StandardFrom(s));
  return all;
}

std::optional<std::int64_t> Journal::RevisionOf(std::int64_t id) const {
  sqlite::Statement s(*db_, "SELECT id FROM standards WHERE replaces = ?1 ORDER BY id DESC LIMIT 1");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return s.Integer(0);
}

std::optional<ReferenceStandard> Journal::Standard(std::int64_t id) const {
  sqlite::Statement s(*db_, std::string("SELECT ") + StandardColumns + " WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return StandardFrom(s);
}

std::vector<JournalRun> Journal::RecentRuns(const std::string& run, int address, int channel,
                                            std::size_t limit) const {
  std::vector<std::int64_t> ids;
  {
    sqlite::Statement s(*db_,
                        "SELECT id FROM runs WHERE run = ?1 AND address = ?2 AND channel = ?3 ORDER BY id DESC LIMIT ?4");
    s.Bind(1, run);
    s.Bind(2, static_cast<std::int64_t>(address));
    s.Bind(3, static_cast<std::int64_t>(channel));
    s.Bind(4, static_cast<std::int64_t>(limit));
    while (s.Step()) ids.push_back(s.Integer(0));
  }
  std::vector<JournalRun> runs;
  for (std::int64_t id : ids)
    if (std::optional<JournalRun> r = Run(id)) runs.push_back(std::move(*r));
  return runs;
}

// ---- instruments and certificates ----------------------------------------------------------

namespace {

constexpr const char* InstrumentColumns =
    "i.id, i.model, i.serial, i.owner, i.interval_months, i.address, i.added, "
    "(SELECT max(e.time) FROM entries e WHERE e.code = 0 AND e.source = 'run' AND " ADCCAL_INSTRUMENT_OF("e", "e.time")
    " = i.id) FROM instruments i";

Instrument InstrumentFrom(const sqlite::Statement& s) {
  Instrument i;
  i.id = s.Integer(0);
  i.model = s.Text(1);
  i.serial = s.Text(2);
  i.owner = s.Text(3);
  if (const auto months = s.OptionalInteger(4)) i.intervalMonths = static_cast<int>(*months);
  i.address = static_cast<int>(s.Integer(5));
  i.added = s.Text(6);
  if (!s.IsNull(7)) i.lastCalibration = s.Text(7);
  return i;
}

IssuedCertificate CertificateFrom(sqlite::Database& db, const sqlite::Statement& s) {
  IssuedCertificate c;
  c.id = s.Integer(0);
  c.number = s.Text(1);
  c.year = static_cast<int>(s.Integer(2));
  c.sequence = static_cast<int>(s.Integer(3));
  c.instrument = s.Integer(4);
  c.issued = s.Text(5);
  c.content = s.Text(6);
  sqlite::Statement entries(db, "SELECT entry_id FROM certificate_entries WHERE certificate_id = ?1 ORDER BY entry_id");
  entries.Bind(1, c.id);
  while (entries.Step()) c.entries.push_back(entries.Integer(0));
  return c;
}

constexpr const char* CertificateColumns =
    "SELECT id, number, year, sequence, instrument_id, issued, content FROM certificates";

}  // namespace

std::vector<Instrument> Journal::Instruments() const {
  sqlite::Statement s(*db_, std::string("SELECT ") + InstrumentColumns + " ORDER BY i.address, i.added, i.id");
  std::vector<Instrument> all;
  while (s.Step()) all.push_back(InstrumentFrom(s));
  return all;
}

std::optional<Instrument> Journal::InstrumentById(std::int64_t id) const {
  sqlite::Statement s(*db_, std::string("SELECT ") + InstrumentColumns + " WHERE i.id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return InstrumentFrom(s);
}

std::int64_t Journal::AddInstrument(const Instrument& instrument) {
  sqlite::Statement s(*db_,
                      "INSERT INTO instruments (model, serial, owner, interval_months, address, added) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  s.Bind(1, instrument.model)
      .Bind(2, instrument.serial)
      .Bind(3, instrument.owner)
      .Bind(4, instrument.intervalMonths ? std::optional<std::int64_t>(*instrument.intervalMonths) : std::nullopt)
      .Bind(5, std::int64_t{instrument.address})
      .Bind(6, instrument.added.empty() ? now_() : instrument.added)
      .Run();
  return db_->LastInsertId();
}

void Journal::UpdateInstrument(const Instrument& instrument) {
  sqlite::Statement s(*db_,
                      "UPDATE instruments SET model = ?1, serial = ?2, owner = ?3, interval_months = ?4 WHERE id = ?5");
  s.Bind(1, instrument.model)
      .Bind(2, instrument.serial)
      .Bind(3, instrument.owner)
      .Bind(4, instrument.intervalMonths ? std::optional<std::int64_t>(*instrument.intervalMonths) : std::nullopt)
      .Bind(5, instrument.id)
      .Run();
}

std::int64_t Journal::InstrumentAt(int address, const std::string& time) {
  sqlite::Transaction t(*db_);
  const std::int64_t id = ResolveInstrument(*db_, address, time.empty() ? now_() : time);
  t.Commit();
  return id;
}

IssuedCertificate Journal::IssueCertificate(
    std::int64_t instrument, const std::vector<std::int64_t>& entries, const std::string& prefix, int year,
    const std::function<std::string(const std::string& number, const std::string& issued)>& compose,
    const CertificateSequence& sequence) {
  const auto nextOwn = [&] {
    sqlite::Statement next(*db_, "SELECT IFNULL(max(sequence), 0) + 1 FROM certificates WHERE year = ?1");
    next.Bind(1, std::int64_t{year});
    next.Step();
    return static_cast<int>(next.Integer(0));
  };
  // The laboratory's number is asked for before the journal is locked: a slow network must
  // not hold the runs' writes. It may run ahead of this journal (other benches' numbers are
  // not here), never behind; one this journal has after all is refused by its key below.
  std::optional<int> given;
  if (sequence) {
    const int own = nextOwn();
    given = sequence(year, own);
    if (*given < own)
      throw JournalError("лабораторная база дала номер " + std::to_string(*given) + " за " + std::to_string(year) +
                         " год, а этот стенд уже выдал номера до " + std::to_string(own - 1));
  }
  // BEGIN IMMEDIATE: a second program issuing at the same moment waits here for this one's
  // number, so the two can never take the same one.
  sqlite::Transaction t(*db_);
  IssuedCertificate c;
  c.instrument = instrument;
  c.year = year;
  c.sequence = given ? *given : nextOwn();
  char number[32];
  std::snprintf(number, sizeof number, "-%04d-%04d", year, c.sequence);
  c.number = prefix + number;
  c.issued = now_();
  c.entries = entries;
  c.content = compose(c.number, c.issued);
  sqlite::Statement s(*db_,
                      "INSERT INTO certificates (number, year, sequence, instrument_id, issued, content) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  s.Bind(1, c.number)
      .Bind(2, std::int64_t{year})
      .Bind(3, std::int64_t{c.sequence})
      .Bind(4, instrument)
      .Bind(5, c.issued)
      .Bind(6, c.content)
      .Run();
  c.id = db_->LastInsertId();
  sqlite::Statement covered(*db_, "INSERT OR IGNORE INTO certificate_entries (certificate_id, entry_id) VALUES (?1, ?2)");
  for (std::int64_t entry : entries) {
    covered.Reset();
    covered.Bind(1, c.id).Bind(2, entry).Run();
  }
  AddLink(*db_, "certificate", c.id);
  t.Commit();
  return c;
}

std::vector<IssuedCertificate> Journal::Certificates(std::optional<std::int64_t> instrument) const {
  sqlite::Statement s(*db_, std::string(CertificateColumns) + " WHERE ?1 IS NULL OR instrument_id = ?1 ORDER BY id");
  s.Bind(1, instrument);
  std::vector<IssuedCertificate> all;
  while (s.Step()) all.push_back(CertificateFrom(*db_, s));
  return all;
}

std::optional<IssuedCertificate> Journal::CertificateByNumber(const std::string& number) const {
  sqlite::Statement s(*db_, std::string(CertificateColumns) + " WHERE number = ?1");
  s.Bind(1, number);
  if (!s.Step()) return std::nullopt;
  return CertificateFrom(*db_, s);
}

}  // namespace adccal
