#include "lab/LabVerify.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "journal/Journal.h"
#include "journal/Sqlite.h"
#include "lab/PgConnection.h"

namespace adccal {

namespace {

// The records, each with the bench's own key. The registers (standards, instruments) are not
// among them: they are the laboratory's, edited on the server, and the bench's copy may differ.
struct Table {
  const char* name;
  std::vector<const char*> key;
  // The record a row goes with, as the outbox names it, and the column that holds its id;
  // none for the chain, whose links name their record themselves.
  const char* record;
  const char* recordId;
};
const Table Tables[] = {
    {"runs", {"id"}, "run", "id"},
    {"run_references", {"run_id", "seq"}, "run", "run_id"},
    {"run_readings", {"run_id", "seq"}, "run", "run_id"},
    {"run_averages", {"run_id", "part"}, "run", "run_id"},
    {"run_results", {"run_id", "seq"}, "run", "run_id"},
    {"run_budgets", {"run_id", "seq"}, "run", "run_id"},
    {"run_budget_rows", {"run_id", "budget_seq", "seq"}, "run", "run_id"},
    {"run_standards", {"run_id", "part"}, "run", "run_id"},
    {"entries", {"id"}, "entry", "id"},
    {"entry_budget", {"entry_id", "seq"}, "entry", "entry_id"},
    {"entry_monte_carlo", {"entry_id"}, "entry", "entry_id"},
    {"chain", {"seq"}, nullptr, nullptr},
    {"certificates", {"id"}, "certificate", "id"},
    {"certificate_entries", {"certificate_id", "entry_id"}, "certificate", "certificate_id"},
};

// True for a journal row that is not due on the server yet: a run is sent once it has ended,
// and a record still in the outbox (a journal that has one) has not been confirmed there.
std::string Waits(const Table& table, bool outbox) {
  const std::string running = " IN (SELECT id FROM runs WHERE ended IS NULL)";
  if (!table.record) {
    std::string waits = "(kind IN ('run', 'end') AND row_id" + running + ")";
    if (outbox)
      waits += " OR (CASE kind WHEN 'end' THEN 'run' ELSE kind END, row_id) IN (SELECT kind, row_id FROM outbox)";
    return waits;
  }
  const std::string id = table.recordId;
  std::string waits = std::string(table.record) == "run" ? id + running : "0";
  if (outbox)
    waits += " OR " + id + " IN (SELECT row_id FROM outbox WHERE kind = '" + table.record + "')";
  return waits;
}

// A name for SQL text: the names come from the server's catalogue, quoted all the same.
std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

struct Column {
  std::string name;
  std::string type;   // the server's: bigint, double precision, text, uuid, …
};

// One value as each side holds it: nullopt for NULL.
using Value = std::optional<std::string>;

std::string Shown(const Value& value, const std::string& type) {
  if (!value) return "NULL";
  if (type != "double precision") return "«" + *value + "»";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", std::strtod(value->c_str(), nullptr));
  return text;
}

bool Same(const Value& bench, const Value& server, const std::string& type) {
  if (!bench || !server) return !bench && !server;
  if (type == "double precision") {
    const double a = std::strtod(bench->c_str(), nullptr), b = std::strtod(server->c_str(), nullptr);
    return (std::isnan(a) && std::isnan(b)) || a == b;
  }
  return *bench == *server;
}

// The journal's value in the server's text form: an integer in decimal, a real exactly.
Value BenchValue(const sqlite::Statement& row, int column) {
  if (row.IsNull(column + 1)) return std::nullopt;
  const std::string kind = row.Text(column);
  if (kind == "integer") return std::to_string(row.Integer(column + 1));
  if (kind == "real") {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", row.Real(column + 1));
    return std::string(text);
  }
  return row.Text(column + 1);
}

std::vector<std::int64_t> Key(const std::vector<Value>& values, std::size_t size) {
  std::vector<std::int64_t> key;
  for (std::size_t i = 0; i < size; ++i) key.push_back(values[i] ? std::strtoll(values[i]->c_str(), nullptr, 10) : 0);
  return key;
}

std::string KeyText(const Table& table, const std::vector<std::int64_t>& key) {
  std::string text;
  for (std::size_t i = 0; i < key.size(); ++i)
    text += (i ? ", " : "") + std::string(table.key[i]) + " = " + std::to_string(key[i]);
  return text;
}

// The server's rows of the bench, in key order, a batch at a time: a bench's years of readings
// need not be in memory at once.
class ServerRows {
public:
  ServerRows(PgConnection& db, const std::string& select, const std::string& bench) : db_(db) {
    db_.Column("DECLARE verify_rows NO SCROLL CURSOR FOR " + select, {bench});
  }
  ~ServerRows() {
    try {
      db_.Exec("CLOSE verify_rows");
    } catch (const LabError&) {
    }
  }
  const PgConnection::Row* Next() {
    if (at_ == batch_.size()) {
      if (done_) return nullptr;
      batch_ = db_.Rows("FETCH 2000 FROM verify_rows");
      at_ = 0;
      done_ = batch_.size() < 2000;
      if (batch_.empty()) return nullptr;
    }
    return &batch_[at_++];
  }

private:
  PgConnection& db_;
  std::vector<PgConnection::Row> batch_;
  std::size_t at_ = 0;
  bool done_ = false;
};

// Compares one table; returns the first difference, or empty.
std::string CompareTable(sqlite::Database& journal, bool outbox, PgConnection& server, const Table& table,
                         const std::string& bench,
                         LabComparison& tally) {
  std::set<std::string> benchColumns;
  {
    sqlite::Statement info(journal, "SELECT name FROM pragma_table_info(?1)");
    info.Bind(1, std::string_view(table.name));
    while (info.Step()) benchColumns.insert(info.Text(0));
  }
  if (benchColumns.empty()) return "таблицы " + std::string(table.name) + " нет в журнале стенда";
  // The key first, then every other column both sides have; the uuid where the journal has
  // one too. Columns the server alone has are the laboratory's own.
  std::vector<Column> columns;
  for (const char* key : table.key) columns.push_back({key, "bigint"});
  for (const PgConnection::Row& row :
       server.Rows("SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = 'adccal' AND "
                   "table_name = $1 ORDER BY ordinal_position",
                   {table.name})) {
    const std::string name = row.at(0).value_or("");
    bool isKey = false;
    for (const char* key : table.key) isKey = isKey || name == key;
    if (!isKey && name != "bench" && benchColumns.count(name)) columns.push_back({name, row.at(1).value_or("")});
  }
  std::string order, benchSelect, serverSelect;
  for (const char* key : table.key) order += (order.empty() ? "" : ", ") + Quoted(key);
  for (const Column& c : columns) {
    benchSelect += ", typeof(" + Quoted(c.name) + "), " + Quoted(c.name);
    serverSelect += (serverSelect.empty() ? "" : ", ") + Quoted(c.name) + (c.type == "uuid" ? "::text" : "");
  }
  sqlite::Statement benchRows(journal, "SELECT (" + Waits(table, outbox) + ")" + benchSelect + " FROM " +
                                           Quoted(table.name) + " ORDER BY " + order);
  ServerRows serverRows(server,
                        "SELECT " + serverSelect + " FROM adccal." + Quoted(table.name) + " WHERE bench = $1 ORDER BY " +
                            order,
                        bench);
  const std::size_t keySize = table.key.size();
  const auto benchValues = [&] {
    std::vector<Value> values;
    for (std::size_t i = 0; i < columns.size(); ++i) values.push_back(BenchValue(benchRows, static_cast<int>(1 + 2 * i)));
    return values;
  };
  const std::string where = "таблица " + std::string(table.name) + ", ";
  std::optional<std::vector<std::int64_t>> lastServerKey;
  const PgConnection::Row* serverRow = serverRows.Next();
  bool benchHas = benchRows.Step();
  while (benchHas || serverRow) {
    std::optional<std::vector<std::int64_t>> serverKey;
    if (serverRow) {
      serverKey = Key(*serverRow, keySize);
      if (lastServerKey == serverKey) return where + KeyText(table, *serverKey) + ": на сервере эта строка дважды";
      lastServerKey = serverKey;
    }
    const std::vector<Value> bench = benchHas ? benchValues() : std::vector<Value>{};
    const std::vector<std::int64_t> benchKey = benchHas ? Key(bench, keySize) : std::vector<std::int64_t>{};
    if (benchHas && (!serverKey || benchKey < *serverKey)) {
      if (benchRows.Integer(0) == 0)
        return where + KeyText(table, benchKey) + ": строка есть в журнале стенда, но её нет на сервере";
      ++tally.waiting;
      benchHas = benchRows.Step();
      continue;
    }
    if (!benchHas || *serverKey < benchKey)
      return where + KeyText(table, *serverKey) + ": строка есть на сервере, но её нет в журнале стенда";
    for (std::size_t i = keySize; i < columns.size(); ++i)
      if (!Same(bench[i], (*serverRow)[i], columns[i].type))
        return where + KeyText(table, benchKey) + ", столбец " + columns[i].name + ": в журнале стенда " +
               Shown(bench[i], columns[i].type) + ", на сервере " + Shown((*serverRow)[i], columns[i].type);
    ++tally.compared;
    benchHas = benchRows.Step();
    serverRow = serverRows.Next();
  }
  return {};
}

}  // namespace

LabComparison CompareWithLab(const std::string& journalPath, const std::string& conninfo, const std::string& bench) {
  LabComparison tally;
  std::unique_ptr<sqlite::Database> journal;
  try {
    journal = std::make_unique<sqlite::Database>(journalPath, false, true);
    journal->Exec("BEGIN");
  } catch (const sqlite::Error& e) {
    throw JournalError(std::string("журнал не прочитан: ") + e.what());
  }
  PgConnection server(conninfo);
  // One snapshot of each side: what arrives meanwhile is compared next time.
  server.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL extra_float_digits = 3");
  if (server.Column("SELECT to_regclass('adccal.schema_version')").at(0) == std::nullopt) {
    tally.difference = "в лабораторной базе нет схемы adccal (её создаёт adccal --init-lab)";
    return tally;
  }
  try {
    sqlite::Statement outboxTable(*journal, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'outbox'");
    const bool outbox = outboxTable.Step() && outboxTable.Integer(0) > 0;
    for (const Table& table : Tables) {
      tally.difference = CompareTable(*journal, outbox, server, table, bench, tally);
      if (!tally.difference.empty()) break;
    }
  } catch (const sqlite::Error& e) {
    throw JournalError(std::string("журнал не прочитан: ") + e.what());
  }
  server.Exec("COMMIT");
  return tally;
}

}  // namespace adccal
