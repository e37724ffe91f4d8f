/*
 * Runs a throwaway PostgreSQL server for the lab tests in a fresh folder under /tmp, driving
 * initdb and pg_ctl through the shell and SQL through libpq. The constructor makes the folder,
 * hands it to an unprivileged user when the test runs as root, initializes a cluster whose
 * adccal_test superuser is trusted, and starts it. ConnInfo points at the folder's Unix socket and
 * Port; Sql opens a new connection for each call. The destructor stops the server at once and
 * removes the folder, ignoring failures.
 */
#include "PgServer.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace adccal::test {

namespace fs = std::filesystem;

namespace {

// Closes, escapes and reopens each embedded quote for the shell: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Bin(const char* program) { return Quoted(std::string(ADCCAL_PG_BIN) + "/" + program); }

std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PgServer::PgServer(bool durable) : durable_(durable) {
  // /tmp, not TMPDIR: the socket's path must stay short (about 100 bytes at most), and the
  // server's user must be able to reach the folder.
  std::string pattern = "/tmp/adccal-pg-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the folder's real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for the server");
  folder_ = pattern;
  // As root, user_ is set, so every later command goes through runuser as that user; otherwise
  // user_ stays empty and commands run as the test's own user.
  if (::geteuid() == 0) {
    // The package's own user where it is there; nobody otherwise.
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr) user = ::getpwnam("nobody");
    if (user == nullptr) throw std::runtime_error("no unprivileged user to run the server as");
    user_ = user->pw_name;
    if (::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
      throw std::runtime_error("cannot give " + folder_.string() + " to " + user_);
  }
  const std::string data = Quoted((folder_ / "data").string());
  Run(AsServerUser(Bin("initdb") + " -D " + data + " -U adccal_test -E UTF8 --locale=C -N -A trust") + " >" +
      Quoted((folder_ / "initdb.log").string()) + " 2>&1");
  // The superuser alone is trusted; every other role shows its password.
  std::ofstream(folder_ / "data" / "pg_hba.conf") << "local all adccal_test trust\nlocal all all scram-sha-256\n";
  Start();
}

void PgServer::Start() const {
  const std::string options = "-k " + folder_.string() + " -p " + std::to_string(Port) +
                              " -c listen_addresses= -c max_connections=40" + (durable_ ? "" : " -F");
  Run(AsServerUser(Bin("pg_ctl") + " -D " + Quoted((folder_ / "data").string()) + " -l " +
                   Quoted((folder_ / "server.log").string()) + " -w -s -o " + Quoted(options) + " start") +
      " >/dev/null 2>&1");
}

void PgServer::Stop() const {
  Run(AsServerUser(Bin("pg_ctl") + " -D " + Quoted((folder_ / "data").string()) + " -m immediate -w -s stop") +
      " >/dev/null 2>&1");
}

PgServer::~PgServer() {
  const std::string stop = AsServerUser(Bin("pg_ctl") + " -D " + Quoted((folder_ / "data").string()) +
                                        " -m immediate -w -s stop") + " >/dev/null 2>&1";
  // Unlike Run, a failed stop throws nothing here, since a destructor must not throw.
  [[maybe_unused]] const int status = std::system(stop.c_str());
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string PgServer::AsServerUser(const std::string& command) const {
  return user_.empty() ? command : "runuser -u " + user_ + " -- " + command;
}

void PgServer::Run(const std::string& command) const {
  // Both logs are appended whatever step failed; a log not yet written reads as empty.
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the test's server did not start: " + command + "\n" + FileText(folder_ / "initdb.log") +
                             FileText(folder_ / "server.log"));
}

std::string PgServer::ConnInfo(const std::string& database) const {
  return "host=" + folder_.string() + " port=" + std::to_string(Port) + " user=adccal_test dbname=" + database;
}

void PgServer::Sql(const std::string& database, const std::string& sql) const {
  PGconn* conn = PQconnectdb(ConnInfo(database).c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    // The empty processor drops the server's notices instead of printing them.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);   // DROP … CASCADE's list
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    // Both a plain command and a query that returns rows count as success.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error(sql + ": " + error);
}

void PgServer::CreateDatabase(const std::string& name) const { Sql("postgres", "CREATE DATABASE " + name); }

void PgServer::CreateRole(const std::string& name, const std::string& password) const {
  Sql("postgres", "CREATE ROLE " + name + " LOGIN PASSWORD '" + password + "'");
}

}  // namespace adccal::test
