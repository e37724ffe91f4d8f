#pragma once
// One connection to the laboratory's PostgreSQL server (libpq). Every failure is a LabError
// whose text never holds the connection string's password.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;

namespace adccal {

class LabError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  LabError(const std::string& what, std::string sqlstate) : std::runtime_error(what), sqlstate_(std::move(sqlstate)) {}
  // The server's SQLSTATE for a statement it refused ("23505"); empty for anything else.
  const std::string& sqlstate() const { return sqlstate_; }

private:
  std::string sqlstate_;
};

// The parts of a libpq connection string that this program looks at; nullopt when libpq
// cannot read it.
struct ConnectionInfo {
  std::string password;   // empty when none is given in the string
};
std::optional<ConnectionInfo> ParseConnectionInfo(const std::string& conninfo);

// The text with every occurrence of `secret` replaced by "***" (nothing when it is empty).
std::string WithoutSecret(std::string text, const std::string& secret);

class PgConnection {
public:
  // Connects, or throws LabError with the reason. A connection string libpq cannot read is
  // refused without libpq's words, which quote the string back.
  // `connectTimeout`: seconds, where the string gives none.
  explicit PgConnection(const std::string& conninfo, int connectTimeout = 10);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one or more statements without parameters (the schema's own text).
  void Exec(const std::string& sql);
  // One statement with bound text parameters; the first column of each row (NULL as nullopt).
  std::vector<std::optional<std::string>> Column(const std::string& sql,
                                                 const std::vector<std::string>& parameters = {});
  // The same, every column of each row.
  using Row = std::vector<std::optional<std::string>>;
  std::vector<Row> Rows(const std::string& sql, const std::vector<std::optional<std::string>>& parameters = {});

  // One statement with bound parameters (nullopt: NULL); the number of rows it touched.
  // `binary`: the parameters given in their type's binary form rather than as text (none where
  // it is empty or shorter).
  long Execute(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
               const std::vector<bool>& binary = {});
  // The connection was lost (the server went away); a new one is needed.
  bool Lost() const;

private:
  [[noreturn]] void Fail(const std::string& what, const std::string& reason, const std::string& sqlstate = {}) const;

  pg_conn* conn_ = nullptr;
  std::string password_;
};

}  // namespace adccal
