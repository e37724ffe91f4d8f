#include "lab/PgConnection.h"

#include <libpq-fe.h>

namespace adccal {

namespace {

// libpq's messages end with a newline and may run over several lines.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

void IgnoreNotice(void*, const char*) {}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One statement with bound parameters (nullopt: NULL); `binary`: which are in the types' binary
// forms (none where empty).
Result Run(pg_conn* conn, const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
           const std::vector<bool>& binary = {}) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  values.reserve(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auto& p = parameters[i];
    values.push_back(p ? p->c_str() : nullptr);
    lengths.push_back(p ? static_cast<int>(p->size()) : 0);
    formats.push_back(i < binary.size() && binary[i] ? 1 : 0);
  }
  return Result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                             lengths.data(), formats.data(), 0));
}

}  // namespace

std::optional<ConnectionInfo> ParseConnectionInfo(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error != nullptr) PQfreemem(error);
  if (options == nullptr) return std::nullopt;
  ConnectionInfo info;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    if (std::string(o->keyword) == "password" && o->val != nullptr) info.password = o->val;
  PQconninfoFree(options);
  return info;
}

std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

PgConnection::PgConnection(const std::string& conninfo, int connectTimeout) {
  const std::optional<ConnectionInfo> info = ParseConnectionInfo(conninfo);
  if (!info)
    throw LabError("строка подключения не разобрана (пример: «host=lab.example dbname=adccal user=bench3» "
                   "или «postgresql://bench3@lab.example/adccal»)");
  password_ = info->password;
  // A host that does not answer must not hold the program for libpq's default of for ever;
  // the string's own connect_timeout, given after it, wins.
  // Nor a network that goes silent in the middle of a statement (a cable pulled, a VPN
  // dropped): without these, a statement waits on TCP's own retries for many minutes, and a
  // program closing waits with it.
  const char* keywords[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                            "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
  const std::string timeout = std::to_string(connectTimeout);
  const char* values[] = {timeout.c_str(), "adccal", "10", "5", "3", "20000", conninfo.c_str(), nullptr};
  conn_ = PQconnectdbParams(keywords, values, 1);
  if (conn_ == nullptr) throw LabError("нет памяти для подключения");
  if (PQstatus(conn_) != CONNECTION_OK) {
    // A constructor that throws runs no destructor: the failed connection is freed here.
    const std::string reason = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    Fail("нет связи с лабораторной базой", reason);
  }
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
}

namespace {
// No result at all (the statement never reached the server): the connection says why.
const char* Reason(PGconn* conn, const PGresult* result) {
  return result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
}
}  // namespace

PgConnection::~PgConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

void PgConnection::Fail(const std::string& what, const std::string& reason, const std::string& sqlstate) const {
  throw LabError(WithoutSecret(what + ": " + Trimmed(reason), password_), sqlstate);
}

long PgConnection::Execute(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
                           const std::vector<bool>& binary) {
  const Result result = Run(conn_, sql, parameters, binary);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    Fail("лабораторная база отказала", Reason(conn_, result.get()), state ? state : "");
  }
  const char* touched = PQcmdTuples(result.get());
  return touched && *touched ? std::stol(touched) : 0;
}

bool PgConnection::Lost() const { return conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD; }

void PgConnection::Exec(const std::string& sql) {
  const Result result(PQexec(conn_, sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail("лабораторная база отказала", Reason(conn_, result.get()));
}

std::vector<std::optional<std::string>> PgConnection::Column(const std::string& sql,
                                                             const std::vector<std::string>& parameters) {
  std::vector<std::optional<std::string>> column;
  for (Row& row : Rows(sql, Row(parameters.begin(), parameters.end())))
    column.push_back(row.empty() ? std::nullopt : std::move(row[0]));
  return column;
}

std::vector<PgConnection::Row> PgConnection::Rows(const std::string& sql,
                                                  const std::vector<std::optional<std::string>>& parameters) {
  const Result result = Run(conn_, sql, parameters);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail("лабораторная база отказала", Reason(conn_, result.get()));
  std::vector<Row> rows(static_cast<std::size_t>(PQntuples(result.get())));
  for (int r = 0; r < PQntuples(result.get()); ++r)
    for (int c = 0; c < PQnfields(result.get()); ++c) {
      if (PQgetisnull(result.get(), r, c)) rows[r].emplace_back();
      else rows[r].emplace_back(PQgetvalue(result.get(), r, c));
    }
  return rows;
}

}  // namespace adccal
