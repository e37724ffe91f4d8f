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

PgConnection::PgConnection(const std::string& conninfo) {
  const std::optional<ConnectionInfo> info = ParseConnectionInfo(conninfo);
  if (!info)
    throw LabError("строка подключения не разобрана (пример: «host=lab.example dbname=adccal user=bench3» "
                   "или «postgresql://bench3@lab.example/adccal»)");
  password_ = info->password;
  // A host that does not answer must not hold the program for libpq's default of for ever;
  // the string's own connect_timeout, given after it, wins.
  const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "adccal", conninfo.c_str(), nullptr};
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

PgConnection::~PgConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

void PgConnection::Fail(const std::string& what, const std::string& reason) const {
  throw LabError(WithoutSecret(what + ": " + Trimmed(reason), password_));
}

void PgConnection::Exec(const std::string& sql) {
  const Result result(PQexec(conn_, sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail("лабораторная база отказала", PQresultErrorMessage(result.get()));
}

std::vector<std::optional<std::string>> PgConnection::Column(const std::string& sql,
                                                             const std::vector<std::string>& parameters) {
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  const Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail("лабораторная база отказала", PQresultErrorMessage(result.get()));
  std::vector<std::optional<std::string>> column;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    if (PQnfields(result.get()) == 0 || PQgetisnull(result.get(), row, 0)) column.emplace_back();
    else column.emplace_back(PQgetvalue(result.get(), row, 0));
  }
  return column;
}

std::vector<PgConnection::Row> PgConnection::Rows(const std::string& sql,
                                                  const std::vector<std::optional<std::string>>& parameters) {
  std::vector<const char*> values;
  for (const auto& p : parameters) values.push_back(p ? p->c_str() : nullptr);
  const Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    Fail("лабораторная база отказала", PQresultErrorMessage(result.get()));
  std::vector<Row> rows(static_cast<std::size_t>(PQntuples(result.get())));
  for (int r = 0; r < PQntuples(result.get()); ++r)
    for (int c = 0; c < PQnfields(result.get()); ++c) {
      if (PQgetisnull(result.get(), r, c)) rows[r].emplace_back();
      else rows[r].emplace_back(PQgetvalue(result.get(), r, c));
    }
  return rows;
}

}  // namespace adccal
