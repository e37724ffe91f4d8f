#pragma once
// A thin owner of SQLite's C handles: a database, its prepared statements, and errors as
// exceptions that carry SQLite's own code and text.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace adccal::sqlite {

// How a NaN is stored in a REAL column (see Statement::Bind).
inline constexpr const char* NotANumberText = "NaN";

class Error : public std::runtime_error {
public:
  Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }   // SQLite's primary code (SQLITE_BUSY, SQLITE_NOTADB, …)

private:
  int code_;
};

class Database {
public:
  // Opens read-write; `create`: makes the file where it is missing. `readOnly`: opens an
  // existing file for reading alone (`create` is then ignored).
  Database(const std::string& path, bool create, bool readOnly = false);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Exec(std::string_view sql);
  std::int64_t LastInsertId() const;
  sqlite3* handle() const { return db_; }
  [[noreturn]] void Fail(int code) const;

private:
  sqlite3* db_ = nullptr;
};

class Statement {
public:
  Statement(const Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in SQL's ?1.
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, std::optional<double> value);
  Statement& Bind(int index, std::optional<std::int64_t> value);
  Statement& BindNull(int index);
  // True while a row is there to read; false once done.
  bool Step();
  void Run() { while (Step()) {} }
  void Reset();
  sqlite3_stmt* handle() const { return statement_; }

  // Columns count from 0.
  std::int64_t Integer(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;
  std::optional<double> OptionalReal(int column) const;
  std::optional<std::int64_t> OptionalInteger(int column) const;

private:
  const Database& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE … COMMIT; rolled back when left by an exception.
class Transaction {
public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

private:
  Database& db_;
  bool done_ = false;
};

}  // namespace adccal::sqlite
