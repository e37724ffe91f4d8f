// What sending the bench journal to the laboratory's server costs, against a PostgreSQL server
// of its own that flushes every commit as a laboratory's does (initdb and pg_ctl in a temporary
// folder). Two cases from a bench's life:
//  - back after long without the network: a backlog of 100 000 entries, each with its budget
//    and link, drains; goal: 60 s. Once as page writes, once each written by its KU run (the
//    run with its 30 readings, average, result, budget and links): five times the rows;
//  - a 12-channel module calibrated as a group, its twelve runs ending one after another: each
//    run's rows are on the server within 1 s of being journaled.
// Usage: adccal-labbench [--latency] [FOLDER]   (--latency: the module's case alone; FOLDER:
// the journals' folder, default the temporary folder)
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PgServer.h"
#include "journal/Journal.h"
#include "journal/JournalOutbox.h"
#include "journal/Sqlite.h"
#include "lab/LabSchema.h"
#include "lab/LabSender.h"

using namespace adccal;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

RecordedBudget Budget(const char* constant) {
  RecordedBudget b;
  b.constant = constant;
  b.expanded = 0.012;
  b.k = 2.0;
  b.complete = true;
  const char* sources[] = {"эталон", "U1 разброс", "U1 разрешение", "U2 разброс", "U2 разрешение", "остаток установления"};
  for (int i = 0; i < 6; ++i)
    b.rows.push_back({sources[i], i % 2 ? 'A' : 'B', 50.0 + i, 1e-3 * (i + 1), 1.0 / (i + 1), 1e-4 * (i + 1),
                      i % 2 ? std::optional<double>(19) : std::nullopt});
  return b;
}

// A KU run as a bench makes it: 10 settle and 20 measuring readings a second apart.
RunRecord KuRun(int address, int channel, int n) {
  RunRecord r;
  r.run = "KU";
  r.address = address;
  r.channel = channel;
  r.references = {50};
  r.referenceUnit = "mV";
  r.settleCount = 10;
  r.measurementCount = 20;
  r.profile = "bench.prf";
  for (int i = 0; i < 30; ++i)
    r.readings.push_back({0, i >= 10, 1.0 * i, {50.0012 + 1e-5 * (i % 7), 49.9991 + 1e-5 * n, 0.00031 * i}});
  r.averages = {{0, {50.0012, 49.9991, 0.0031}, {2.1e-5, 1.9e-5, 3e-6}, 20}};
  r.results = {{"KU", 98.71 + 1e-4 * n, 90, 110, true}};
  r.budgets = {Budget("KU")};
  r.outcome = run_outcome::Written;
  return r;
}

ConstantWrite KuWrite(int address, int channel, int n) {
  ConstantWrite w;
  w.address = address;
  w.channel = channel;
  w.constant = "KU";
  w.asFound = 98.5 + 1e-4 * n;
  w.asFoundStored = w.asFound;
  w.asLeft = 98.71 + 1e-4 * n;
  w.budget = Budget("KU");
  return w;
}

// CPU seconds this process has used so far, every thread.
double OwnCpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds the server's processes (the postmaster of the cluster in `folder` and those it
// started: the sender's backend, the WAL writer, the checkpointer) have used so far. On a shared
// machine the wall time says as much about the others' load as about this work.
double ServerCpu(const std::filesystem::path& folder) {
  long postmaster = 0;
  std::ifstream(folder / "data" / "postmaster.pid") >> postmaster;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double seconds = 0;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(process.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0, skip = 0, utime = 0, stime = 0;
    fields >> state >> parent;
    for (int i = 0; i < 9; ++i) fields >> skip;
    fields >> utime >> stime;
    if (parent == postmaster || std::atol(process.path().filename().c_str()) == postmaster)
      seconds += (utime + stime) / tick;
  }
  return seconds;
}

bool OnServer(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const bool there = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && std::string(PQgetvalue(r, 0, 0)) == "1";
  PQclear(r);
  return there;
}

}  // namespace

int main(int argc, char** argv) {
  const bool latencyOnly = argc > 1 && std::string(argv[1]) == "--latency";
  const int folderArg = latencyOnly ? 2 : 1;
  const std::filesystem::path folder = argc > folderArg ? std::filesystem::path(argv[folderArg]) / "adccal-labbench"
                                                        : std::filesystem::temp_directory_path() / "adccal-labbench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  test::PgServer server(true);
  server.CreateDatabase("lab");
  const std::string conninfo = server.ConnInfo("lab");
  const InitLabOutcome made = InitLab(conninfo);
  if (made.exitStatus != 0) {
    std::fprintf(stderr, "%s", made.err.c_str());
    return 1;
  }

  // ---- a backlog ---------------------------------------------------------------------------
  // Journaled one by one through the journal this would take the bench's own hours; the rows
  // are put in at once behind its back instead, in the journal's own forms (its triggers give
  // each its uuid and its place in the outbox), each with a link of the chain's size.
  const auto drain = [&](const char* name, const std::string& fill) -> int {
    const std::string path = (folder / (std::string(name) + ".sqlite")).string();
    Journal::Open(path);
    sqlite::Database db(path, false);
    db.Exec("BEGIN; " + fill + " COMMIT;");
    std::size_t records = 0;
    {
      JournalOutbox outbox(path);
      records = outbox.Waiting();
    }
    const auto start = Clock::now();
    const double ownBefore = OwnCpu(), serverBefore = ServerCpu(server.Host());
    LabSender sender(path, conninfo, name);
    for (;;) {
      const LabStatus s = sender.Status();
      if (s.state == LabStatus::State::Connected && s.waiting == 0) break;
      if (s.state == LabStatus::State::Stopped || Clock::now() - start > std::chrono::minutes(10)) {
        std::fprintf(stderr, "%s\n", LabStatusText(s).c_str());
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = Ms(Clock::now() - start) / 1000;
    const double ownCpu = OwnCpu() - ownBefore, serverCpu = ServerCpu(server.Host()) - serverBefore;
    std::size_t rows = 0;
    for (const char* table : JournalRecordTables) {
      sqlite::Statement count(db, std::string("SELECT count(*) FROM ") + table);
      count.Step();
      rows += static_cast<std::size_t>(count.Integer(0));
    }
    std::printf("%s: %zu records (%zu rows) drained in %.1f s, %.0f rows/s (goal: 100 000 entries in 60 s); "
                "CPU: the bench's sender %.1f s, the server %.1f s\n",
                name, records, rows, seconds, rows / seconds, ownCpu, serverCpu);
    return 0;
  };
  const std::string series = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) ";
  const std::string link = "'" + std::string(64, 'a') + "'";
  const std::string entries =
      series +
      "INSERT INTO entries (id, time, address, channel, constant, as_found, as_found_stored, as_found_code, as_left, "
      "code, source, run_id, expanded_uncertainty, coverage_factor, budget_complete) "
      "SELECT i, printf('2026-11-%02dT%02d:%02d:%02d.%03dZ', 1 + i / 3400, i / 150 % 24, i / 3 % 60, i % 60, i % 1000), "
      "1 + i / 60 % 8, 1 + i % 12, 'KU', 98.5 + i * 1e-6, 98.5 + i * 1e-6, 0, 98.71 + i * 1e-6, 0, '%SOURCE%', %RUN%, "
      "0.012, 2.0, 1 FROM n; " + series +
      "INSERT INTO entry_budget (entry_id, seq, source, type, value, standard_uncertainty, sensitivity, contribution, dof) "
      "SELECT i, s.seq, 'вклад ' || s.seq, CASE s.seq % 2 WHEN 0 THEN 'B' ELSE 'A' END, 50.0 + s.seq, 1e-3 * s.seq, "
      "1.0 / s.seq, 1e-4 * s.seq, CASE s.seq % 2 WHEN 0 THEN NULL ELSE 19 END FROM n, "
      "(SELECT 1 AS seq UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6) s; " +
      series + "INSERT INTO chain (kind, row_id, link) SELECT 'entry', i, " + link + " FROM n;";
  auto replace = [](std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
      text.replace(at, what.size(), with);
    return text;
  };
  // Page writes: each entry alone, with its budget and link.
  if (!latencyOnly && drain("bench-entries", replace(replace(entries, "%SOURCE%", "page"), "%RUN%", "NULL")) != 0) return 1;
  // Each entry written by its KU run, the run with its 10 settle and 20 measuring readings,
  // average, result, budget and its two links.
  const std::string runs =
      series +
      "INSERT INTO runs (id, started, ended, address, channel, run, reference_unit, settle_count, measurement_count, "
      "profile, outcome, code) SELECT i, printf('2026-11-%02dT%02d:%02d:%02d.000Z', 1 + i / 3400, i / 150 % 24, i / 3 % 60, "
      "i % 60), printf('2026-11-%02dT%02d:%02d:%02d.500Z', 1 + i / 3400, i / 150 % 24, i / 3 % 60, i % 60), "
      "1 + i / 60 % 8, 1 + i % 12, 'KU', 'mV', 10, 20, 'bench.prf', 'written', 0 FROM n; " +
      series + "INSERT INTO run_references (run_id, seq, value) SELECT i, 0, 50 FROM n; " + series +
      "INSERT INTO run_readings (run_id, seq, part, measuring, seconds, u1, u2, u3) SELECT i, r.k, 0, r.k >= 10, r.k, "
      "50.0012 + 1e-5 * (r.k % 7), 49.9991 + 1e-9 * i, 0.00031 * r.k FROM n, "
      "(WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 29) SELECT k FROM m) r; " +
      series +
      "INSERT INTO run_averages (run_id, part, count, u1, u2, u3, sd1, sd2, sd3) SELECT i, 0, 20, 50.0012, 49.9991, "
      "0.0031, 2.1e-5, 1.9e-5, 3e-6 FROM n; " + series +
      "INSERT INTO run_results (run_id, seq, constant, value, min, max, within) SELECT i, 0, 'KU', 98.71 + i * 1e-6, 90, "
      "110, 1 FROM n; " + series +
      "INSERT INTO run_budgets (run_id, seq, constant, expanded_uncertainty, coverage_factor, budget_complete) "
      "SELECT i, 0, 'KU', 0.012, 2.0, 1 FROM n; " + series +
      "INSERT INTO run_budget_rows (run_id, budget_seq, seq, source, type, value, standard_uncertainty, sensitivity, "
      "contribution, dof) SELECT i, 0, s.seq, 'вклад ' || s.seq, 'B', 50.0 + s.seq, 1e-3 * s.seq, 1.0 / s.seq, "
      "1e-4 * s.seq, NULL FROM n, (SELECT 1 AS seq UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL "
      "SELECT 5 UNION ALL SELECT 6) s; " +
      series + "INSERT INTO chain (kind, row_id, link) SELECT 'run', i, " + link + " FROM n; " + series +
      "INSERT INTO chain (kind, row_id, link) SELECT 'end', i, " + link + " FROM n; ";
  if (!latencyOnly && drain("bench-runs", runs + replace(replace(entries, "%SOURCE%", "run"), "%RUN%", "i")) != 0) return 1;

  // ---- a module calibrated as a group ------------------------------------------------------
  const std::string modulePath = (folder / "module.sqlite").string();
  auto journal = Journal::Open(modulePath).journal;
  LabSender sender(modulePath, conninfo, "bench-module");
  PGconn* watch = PQconnectdb(conninfo.c_str());
  std::vector<double> latencies;
  for (int module = 0; module < 5; ++module) {
    std::vector<std::pair<std::int64_t, Clock::time_point>> ended;
    for (int channel = 1; channel <= 12; ++channel) {
      const RunRecord run = KuRun(3, channel, channel);
      const std::int64_t id = journal->StartRun(run);
      journal->AddWrite(KuWrite(3, channel, channel), write_source::Run, id);
      journal->FinishRun(id, run);
      ended.emplace_back(id, Clock::now());
    }
    for (const auto& [id, at] : ended) {
      const std::string sql = "SELECT count(*) FROM adccal.runs WHERE bench = 'bench-module' AND id = " + std::to_string(id);
      while (!OnServer(watch, sql)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      latencies.push_back(Ms(Clock::now() - at));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  PQfinish(watch);
  std::sort(latencies.begin(), latencies.end());
  std::printf("a 12-channel module's runs on the server after being journaled (%zu runs): median %.0f ms, "
              "95th %.0f ms, longest %.0f ms (goal: 1000 ms)\n",
              latencies.size(), latencies[latencies.size() / 2], latencies[latencies.size() * 95 / 100], latencies.back());
  std::filesystem::remove_all(folder);
  return 0;
}
