#pragma once
// A PostgreSQL server of the test's own: a cluster made by initdb in a fresh temporary folder,
// listening on a unix socket there alone (no TCP port to collide with), stopped and removed
// when the object goes. Run as root (CI), the server runs as an unprivileged user, since
// PostgreSQL refuses root.

#include <filesystem>
#include <string>

namespace adccal::test {

class PgServer {
public:
  // Throws std::runtime_error with the server's log when it cannot start. `durable`: flushes
  // its commits to the disk as a laboratory's server does (benchmarks); tests need not wait.
  explicit PgServer(bool durable = false);
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // The connection string of the superuser "adccal_test" (no password: trust on the socket).
  std::string ConnInfo(const std::string& database = "postgres") const;
  // The socket's folder and port, for strings of other users.
  std::string Host() const { return folder_.string(); }
  static constexpr int Port = 5432;
  // A fresh, empty database.
  void CreateDatabase(const std::string& name) const;
  // The role `name`, which logs in with `password` (scram) and may create in every database.
  void CreateRole(const std::string& name, const std::string& password) const;
  // Stops the server at once, as a crash or a pulled cable would (no shutdown checkpoint, every
  // connection cut), and starts it again; its data stays.
  void Stop() const;
  void Start() const;
  // Runs SQL as the superuser; throws on failure.
  void Sql(const std::string& database, const std::string& sql) const;

private:
  void Run(const std::string& command) const;
  std::string AsServerUser(const std::string& command) const;

  std::filesystem::path folder_;
  std::string user_;   // the server's user when run as root; empty otherwise
  bool durable_ = false;
};

}  // namespace adccal::test
