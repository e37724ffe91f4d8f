// How fast the journal window's "Все стенды" opens on a laboratory's server: five million
// entries from twenty benches, three years of work, on a server of its own (initdb in a
// temporary folder, the schema made by InitLab with its indexes). Each case is the first page
// as the window asks for it, seven times: the median and the slowest on the window's open
// connection, and the median with a connection made for it (the window's first opening).
//   build/bench/adccal-labviewbench [entries]     (5 000 000 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PgServer.h"
#include "journal/Journal.h"
#include "lab/LabEntries.h"
#include "lab/LabSchema.h"
#include "lab/PgConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace adccal;
  const long entries = argc > 1 ? std::atol(argv[1]) : 5000000;
  test::PgServer server;
  server.CreateDatabase("lab");
  const std::string conninfo = server.ConnInfo("lab");
  const InitLabOutcome made = InitLab(conninfo);
  if (made.exitStatus != 0) {
    std::fputs(made.err.c_str(), stderr);
    return 1;
  }
  PgConnection db(conninfo);

  // A bench's work as the journal keeps it: runs of one channel each, an instrument at an
  // address for a few hundred runs before the next, the five runs in turn, UREF/RREF writing
  // two constants and the others one; a run every 4 minutes of two shifts, three years.
  // Loaded without the entries' secondary indexes, which are then made as the schema has them.
  const auto start = Clock::now();
  // Five runs in six write one constant, UREF/RREF two; one run in 23 writes nothing.
  const long runsPerBench = static_cast<long>(static_cast<double>(entries) / 20 * 5 / 6 * 23 / 22);
  std::vector<std::string> indexes;
  for (const char* name : {"entries_by_bench_time", "entries_newest", "entries_by_channel", "entries_by_constant"}) {
    indexes.push_back(
        *db.Column("SELECT indexdef FROM pg_indexes WHERE schemaname = 'adccal' AND indexname = $1", {name}).at(0));
    db.Exec(std::string("DROP INDEX adccal.") + name);
  }
  db.Column(
      "INSERT INTO adccal.runs (uuid, bench, id, started, ended, address, channel, run, reference_unit, settle_count, "
      "measurement_count, profile, outcome, code) "
      "SELECT gen_random_uuid(), 'стенд-' || lpad(b::text, 2, '0'), r, "
      "to_char(t - interval '4 minutes', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
      "to_char(t, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 1 + (r / 300 + b) % 6, 1 + (r / 5) % 12, "
      "(ARRAY['UREF/RREF', 'KI05', 'KI020', 'KU', 'RL'])[1 + r % 5], 'mV', 90, 8, 'стенд.prf', "
      "CASE WHEN r % 23 = 0 THEN 'out-of-bounds' ELSE 'written' END, 0 "
      "FROM generate_series(1, 20) b, generate_series(1, $1::bigint) r, "
      "LATERAL (SELECT timestamp '2023-12-01 07:00' + (r / 190) * interval '1 day' + (r % 190) * interval '4 minutes' "
      "+ b * interval '17 seconds' AS t) moment",
      {std::to_string(runsPerBench)});
  db.Exec(
      "INSERT INTO adccal.entries (uuid, bench, id, time, address, channel, constant, as_found, as_found_stored, "
      "as_found_code, as_left, code, source, run_id, expanded_uncertainty, coverage_factor, budget_complete) "
      "SELECT gen_random_uuid(), bench, id * 2 + k, ended, address, channel, "
      "CASE WHEN run = 'UREF/RREF' THEN (ARRAY['UREF', 'RREF'])[k + 1] ELSE run END, "
      "100 + (id % 97) * 0.01, 100 + (id % 97) * 0.01, 0, 100 + (id % 89) * 0.01, 0, 'run', id, 0.000012, 2, 1 "
      "FROM adccal.runs, generate_series(0, CASE WHEN run = 'UREF/RREF' THEN 1 ELSE 0 END) k "
      "WHERE outcome = 'written'");
  for (const std::string& index : indexes) db.Exec(index);
  db.Exec("ANALYZE adccal.entries; ANALYZE adccal.runs");
  std::printf("loaded %s entries of %s runs, 20 benches, in %.0f s\n",
              db.Column("SELECT count(*) FROM adccal.entries").at(0)->c_str(),
              db.Column("SELECT count(*) FROM adccal.runs").at(0)->c_str(), Ms(start) / 1000);

  struct Case {
    const char* what;
    JournalFilter filter;
  };
  const Case cases[] = {
      {"no filter", {}},
      {"address and channel", {.address = 3, .channel = 7}},
      {"channel", {.channel = 11}},
      {"constant", {.constant = "KI020"}},
      {"address, channel, constant", {.address = 2, .channel = 5, .constant = "UREF"}},
      {"a month a year ago", {.from = "2025-11-01T00:00:00.000Z", .to = "2025-12-01T00:00:00.000Z"}},
      {"channel and constant, last year",
       {.channel = 4, .constant = "RL", .from = "2025-12-17T00:00:00.000Z", .to = "2026-12-17T00:00:00.000Z"}},
      {"an address no bench used", {.address = 200}},
      {"a constant in a month before any work", {.constant = "KU", .from = "2023-01-01T00:00:00.000Z",
                                                  .to = "2023-02-01T00:00:00.000Z"}},
  };
  // The window keeps its connection: a filter changed costs the page alone; the first opening
  // also the connection.
  std::printf("%-40s %8s %8s %8s %6s  plan\n", "first page of 500", "page", "max", "+connect", "rows");
  double worst = 0;
  PgConnection view(conninfo);
  view.Exec("SET extra_float_digits = 3");
  for (const Case& c : cases) {
    std::vector<double> times, opened;
    std::size_t rows = 0;
    for (int i = 0; i < 7; ++i) {
      auto t = Clock::now();
      rows = LabEntries(view, c.filter, 500).size();
      times.push_back(Ms(t));
      t = Clock::now();
      PgConnection fresh(conninfo);
      fresh.Exec("SET extra_float_digits = 3");
      LabEntries(fresh, c.filter, 500);
      opened.push_back(Ms(t));
    }
    std::sort(times.begin(), times.end());
    std::sort(opened.begin(), opened.end());
    worst = std::max(worst, times[3]);
    const LabQuery query = LabEntriesQuery(c.filter, 500, std::nullopt);
    std::string plan;
    for (const auto& line : db.Rows("EXPLAIN (COSTS OFF) " + query.sql, query.values))
      if (line[0]->find("Index") != std::string::npos || line[0]->find("Sort") != std::string::npos ||
          line[0]->find("Seq Scan") != std::string::npos)
        plan += (plan.empty() ? "" : "; ") + line[0]->substr(line[0]->find_first_not_of(" ->"));
    std::printf("%-40s %6.1f ms %6.1f ms %6.1f ms %6zu  %s\n", c.what, times[3], times.back(), opened[3], rows,
                plan.c_str());
  }
  // The next page, as the table scrolls: after the first page's last entry.
  {
    const std::vector<LabEntry> first = LabEntries(view, {}, 500);
    const auto t = Clock::now();
    const std::vector<LabEntry> next =
        LabEntries(view, {}, 500, LabPageEnd{first.back().entry.time, first.back().bench, first.back().entry.id});
    std::printf("%-40s %6.1f ms %15zu\n", "the next page, no filter", Ms(t), next.size());
  }
  std::printf("worst median first page: %.1f ms (goal 300 ms)\n", worst);
  return worst <= 300 ? 0 : 1;
}
