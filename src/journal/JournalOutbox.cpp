/*
 * Reads the journal's outbox for the sender on a connection of its own. The constructor prepares
 * one SELECT over all of a table's columns for each table of each record kind in Parts. Next runs
 * them in one read transaction for each outbox row after a given sequence and gathers the rows
 * table by table as text. Remove then deletes what the server confirmed.
 */
#include "journal/JournalOutbox.h"

#include <charconv>
#include <cmath>
#include <map>

#include <sqlite3.h>

#include "journal/Sqlite.h"

namespace adccal {

namespace {

// One table's share of a record: rows matching `where`, with the record's id bound to ?1, listed
// by `order`.
struct Part {
  const char* table;
  const char* where;   // ?1: the record's id
  const char* order;
};

// What goes with each kind of record, table by table.
const std::map<std::string, std::vector<Part>>& Parts() {
  // The chain table appears under every kind with its own filter, and Next merges its rows into
  // one batch table.
  static const std::map<std::string, std::vector<Part>> parts = {
      {"run",
       {{"runs", "id = ?1", "id"},
        {"run_references", "run_id = ?1", "seq"},
        {"run_standards", "run_id = ?1", "part"},
        {"run_readings", "run_id = ?1", "seq"},
        {"run_averages", "run_id = ?1", "part"},
        {"run_results", "run_id = ?1", "seq"},
        {"run_budgets", "run_id = ?1", "seq"},
        {"run_budget_rows", "run_id = ?1", "budget_seq, seq"},
        {"chain", "kind IN ('run', 'end') AND row_id = ?1", "seq"}}},
      {"entry",
       {{"entries", "id = ?1", "id"},
        {"entry_budget", "entry_id = ?1", "seq"},
        {"entry_monte_carlo", "entry_id = ?1", "entry_id"},
        {"chain", "kind = 'entry' AND row_id = ?1", "seq"}}},
      {"certificate",
       {{"certificates", "id = ?1", "id"},
        {"certificate_entries", "certificate_id = ?1", "entry_id"},
        {"chain", "kind = 'certificate' AND row_id = ?1", "seq"}}},
  };
  return parts;
}

std::vector<std::string> ColumnsOf(sqlite::Database& db, const std::string& table) {
  sqlite::Statement s(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  s.Bind(1, std::string_view(table));
  std::vector<std::string> columns;
  while (s.Step()) columns.push_back(s.Text(0));
  return columns;
}

// The statement's current row, each field as its text (integers and reals exactly).
std::vector<std::optional<std::string>> RowText(sqlite::Statement& s, std::size_t columns) {
  std::vector<std::optional<std::string>> row;
  row.reserve(columns);
  // Values are read by their stored type. Integers come out in decimal, reals go through RealText
  // rather than SQLite's own text, and anything else is taken as text.
  for (int c = 0; c < static_cast<int>(columns); ++c) {
    switch (sqlite3_column_type(s.handle(), c)) {
      case SQLITE_NULL: row.emplace_back(); break;
      case SQLITE_INTEGER: row.emplace_back(std::to_string(s.Integer(c))); break;
      case SQLITE_FLOAT: row.emplace_back(JournalOutbox::RealText(s.Real(c))); break;
      default: row.emplace_back(s.Text(c));
    }
  }
  return row;
}

}  // namespace

struct JournalOutbox::Prepared {
  struct Query {
    std::string table;
    std::vector<std::string> columns;
    std::unique_ptr<sqlite::Statement> statement;
  };
  std::map<std::string, std::vector<Query>> byKind;
};

JournalOutbox::JournalOutbox(const std::string& path)
    : db_(std::make_unique<sqlite::Database>(path, false)), prepared_(std::make_unique<Prepared>()) {
  sqlite3_busy_timeout(db_->handle(), 5000);
  // FULL makes SQLite sync at each commit, so a deletion made by Remove is on disk when it
  // returns.
  db_->Exec("PRAGMA synchronous = FULL");
  for (const auto& [kind, parts] : Parts())
    for (const Part& part : parts) {
      Prepared::Query q;
      q.table = part.table;
      q.columns = ColumnsOf(*db_, part.table);
      std::string list;
      for (const std::string& c : q.columns) list += (list.empty() ? "" : ", ") + c;
      q.statement = std::make_unique<sqlite::Statement>(
          *db_, "SELECT " + list + " FROM " + part.table + " WHERE " + part.where + " ORDER BY " + part.order);
      prepared_->byKind[kind].push_back(std::move(q));
    }
}

JournalOutbox::~JournalOutbox() = default;

std::string JournalOutbox::RealText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

OutboxBatch JournalOutbox::Next(std::size_t maxRecords, std::size_t maxRows, std::int64_t afterSeq) {
  OutboxBatch batch;
  // One read transaction: the records and their rows as of one moment.
  db_->Exec("BEGIN");
  try {
    std::map<std::string, std::size_t> tableAt;
    // afterSeq lets the sender read later batches before the earlier ones are removed.
    sqlite::Statement head(*db_, "SELECT seq, kind, row_id FROM outbox WHERE seq > ?2 ORDER BY seq LIMIT ?1");
    head.Bind(1, static_cast<std::int64_t>(maxRecords));
    head.Bind(2, afterSeq);
    while (head.Step()) {
      // The row cap is checked before each record, so the first record always goes in whole and
      // the last one may overshoot. With maxRows 100 and 90 rows already in, a record of 40 still
      // goes in (130 rows) and the next one waits.
      if (batch.records > 0 && batch.rows >= maxRows) break;
      const std::string kind = head.Text(1);
      const auto found = prepared_->byKind.find(kind);
      // Never taken for sent: it would leave the outbox with nothing sent.
      if (found == prepared_->byKind.end())
        throw sqlite::Error(SQLITE_CORRUPT, "the outbox's record " + std::to_string(head.Integer(0)) +
                                                " is of no known kind ('" + kind + "')");
      for (Prepared::Query& q : found->second) {
        // Each table keeps the place of its first appearance, so rows of one table from several
        // records share one OutboxTable.
        auto [at, added] = tableAt.emplace(q.table, batch.tables.size());
        if (added) batch.tables.push_back({q.table, q.columns, {}});
        OutboxTable& table = batch.tables[at->second];
        sqlite::Statement& s = *q.statement;
        s.Reset();
        s.Bind(1, head.Integer(2));
        while (s.Step()) {
          table.rows.push_back(RowText(s, q.columns.size()));
          ++batch.rows;
        }
      }
      // Set only after all of a record's rows are in.
      batch.lastSeq = head.Integer(0);
      ++batch.records;
    }
  } catch (...) {
    db_->Exec("ROLLBACK");
    throw;
  }
  db_->Exec("COMMIT");
  return batch;
}

void JournalOutbox::Remove(std::int64_t lastSeq) {
  sqlite::Statement s(*db_, "DELETE FROM outbox WHERE seq <= ?1");
  s.Bind(1, lastSeq).Run();
}

std::size_t JournalOutbox::Waiting() const {
  sqlite::Statement s(*db_, "SELECT count(*) FROM outbox");
  s.Step();
  return static_cast<std::size_t>(s.Integer(0));
}

std::int64_t JournalOutbox::DataVersion() const {
  sqlite::Statement s(*db_, "PRAGMA data_version");
  s.Step();
  return s.Integer(0);
}

}  // namespace adccal
