/*
 * Owns SQLite's C handles. Database opens and closes one connection. Statement prepares, binds,
 * steps and reads a single statement on it. Transaction brackets work in BEGIN IMMEDIATE and
 * COMMIT. Every failing call ends in Database::Fail, which throws Error with the primary result
 * code and the connection's message. A Statement holds a reference to its Database, which must
 * outlive it. A NaN goes in as the text 'NaN' and comes back out as NaN.
 */
#include "journal/Sqlite.h"

#include <cmath>
#include <limits>

#include <sqlite3.h>

namespace adccal::sqlite {

Database::Database(const std::string& path, bool create, bool readOnly) {
  // NOMUTEX leaves the connection unserialized by SQLite, so only one thread may use it at a time.
  // NOFOLLOW refuses a path that is a symbolic link.
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0)) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int r = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (r != SQLITE_OK) {
    // A failed open may still hand back a handle, which has the fuller message. Closing a null
    // handle does nothing.
    const std::string what = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(r);
    sqlite3_close(db_);
    db_ = nullptr;
    // Masking with 0xff keeps the primary code, as Fail does.
    throw Error(r & 0xff, what);
  }
  sqlite3_extended_result_codes(db_, 0);
}

Database::~Database() { sqlite3_close(db_); }

void Database::Exec(std::string_view sql) {
  // The view may not end in a NUL, so it is copied first. sqlite3_exec runs every statement in the
  // text.
  const int r = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr);
  if (r != SQLITE_OK) Fail(r);
}

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

void Database::Fail(int code) const { throw Error(code & 0xff, sqlite3_errmsg(db_)); }

Statement::Statement(const Database& db, std::string_view sql) : db_(db) {
  // The length is passed, so the view needs no NUL. Only the first statement in the text is
  // prepared.
  const int r = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
  if (r != SQLITE_OK) db.Fail(r);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int index, std::int64_t value) {
  if (const int r = sqlite3_bind_int64(statement_, index, value); r != SQLITE_OK) db_.Fail(r);
  return *this;
}

// SQLite keeps a NaN as NULL, which a REAL NOT NULL column refuses and a nullable one
// reads back as "unknown": it goes in as the text 'NaN', which REAL affinity leaves as text.
// The infinities are stored as they are.
Statement& Statement::Bind(int index, double value) {
  if (std::isnan(value)) return Bind(index, std::string_view(NotANumberText));
  if (const int r = sqlite3_bind_double(statement_, index, value); r != SQLITE_OK) db_.Fail(r);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may go away once Bind returns.
  const int r = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (r != SQLITE_OK) db_.Fail(r);
  return *this;
}

Statement& Statement::Bind(int index, std::optional<double> value) {
  return value ? Bind(index, *value) : BindNull(index);
}

Statement& Statement::Bind(int index, std::optional<std::int64_t> value) {
  return value ? Bind(index, *value) : BindNull(index);
}

Statement& Statement::BindNull(int index) {
  if (const int r = sqlite3_bind_null(statement_, index); r != SQLITE_OK) db_.Fail(r);
  return *this;
}

bool Statement::Step() {
  const int r = sqlite3_step(statement_);
  if (r == SQLITE_ROW) return true;
  if (r == SQLITE_DONE) return false;
  // The reset runs before the throw, so the statement can be stepped again after the caller
  // catches.
  sqlite3_reset(statement_);
  db_.Fail(r);
}

void Statement::Reset() {
  sqlite3_reset(statement_);
  // Clearing the bindings keeps the last use's parameters out of the next one.
  sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::Real(int column) const {
  // Only a text cell of exactly "NaN" reads back as NaN. Other text goes through SQLite's own
  // numeric conversion.
  if (sqlite3_column_type(statement_, column) == SQLITE_TEXT && Text(column) == NotANumberText)
    return std::numeric_limits<double>::quiet_NaN();
  return sqlite3_column_double(statement_, column);
}

std::string Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The byte count keeps embedded NULs. A NULL cell gives an empty string.
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::optional<double> Statement::OptionalReal(int column) const {
  // A NULL cell gives nullopt, while a stored NaN gives a NaN value.
  if (IsNull(column)) return std::nullopt;
  return Real(column);
}

std::optional<std::int64_t> Statement::OptionalInteger(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Integer(column);
}

// IMMEDIATE takes the write lock at once, so a busy database fails here instead of at the first
// write.
Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // A destructor must not throw, so the result of ROLLBACK is ignored.
  if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  // done_ is set only after COMMIT succeeds. A COMMIT that throws leaves the destructor to roll
  // back.
  db_.Exec("COMMIT");
  done_ = true;
}

}  // namespace adccal::sqlite
