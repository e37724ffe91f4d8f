#include "lab/LabSchema.h"

#include "lab/PgConnection.h"

#include <iterator>
#include <vector>

namespace adccal {

namespace {

// Columns as in the bench journal (its INTEGER as bigint, REAL as double precision, TEXT as
// text: a value comes over unchanged), the bench's own ids kept beside the bench's name.
constexpr const char* SchemaVersion1 = R"sql(CREATE SCHEMA adccal;
CREATE TABLE adccal.schema_version (version integer NOT NULL);
CREATE TABLE adccal.runs (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  id bigint NOT NULL,
  started text NOT NULL,
  ended text,
  address bigint NOT NULL,
  channel bigint NOT NULL,
  run text NOT NULL,
  reference_unit text NOT NULL,
  settle_count bigint NOT NULL,
  measurement_count bigint NOT NULL,
  profile text NOT NULL,
  outcome text NOT NULL,
  code bigint NOT NULL,
  instrument_id bigint,
  UNIQUE (bench, id)
);
CREATE TABLE adccal.run_references (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  run_id bigint NOT NULL,
  seq bigint NOT NULL,
  value double precision NOT NULL,
  UNIQUE (bench, run_id, seq)
);
CREATE TABLE adccal.run_readings (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  run_id bigint NOT NULL,
  seq bigint NOT NULL,
  part bigint NOT NULL,
  measuring bigint NOT NULL,
  seconds double precision NOT NULL,
  u1 double precision NOT NULL,
  u2 double precision NOT NULL,
  u3 double precision NOT NULL,
  UNIQUE (bench, run_id, seq)
);
CREATE TABLE adccal.run_averages (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  run_id bigint NOT NULL,
  part bigint NOT NULL,
  count bigint NOT NULL,
  u1 double precision NOT NULL,
  u2 double precision NOT NULL,
  u3 double precision NOT NULL,
  sd1 double precision NOT NULL,
  sd2 double precision NOT NULL,
  sd3 double precision NOT NULL,
  UNIQUE (bench, run_id, part)
);
CREATE TABLE adccal.run_results (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  run_id bigint NOT NULL,
  seq bigint NOT NULL,
  constant text NOT NULL,
  value double precision NOT NULL,
  min double precision NOT NULL,
  max double precision NOT NULL,
  within bigint NOT NULL,
  UNIQUE (bench, run_id, seq)
);
CREATE TABLE adccal.entries (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  id bigint NOT NULL,
  time text NOT NULL,
  address bigint NOT NULL,
  channel bigint NOT NULL,
  constant text NOT NULL,
  as_found double precision,
  as_found_stored double precision,
  as_found_code bigint NOT NULL,
  as_left double precision NOT NULL,
  code bigint NOT NULL,
  source text NOT NULL,
  run_id bigint,
  rollback_of bigint,
  expanded_uncertainty double precision,
  coverage_factor double precision,
  budget_complete bigint,
  instrument_id bigint,
  UNIQUE (bench, id)
);
CREATE INDEX entries_by_time ON adccal.entries (time);
CREATE INDEX entries_by_bench_time ON adccal.entries (bench, time);
CREATE TABLE adccal.chain (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  seq bigint NOT NULL,
  kind text NOT NULL,
  row_id bigint NOT NULL,
  link text NOT NULL,
  UNIQUE (bench, seq)
);
CREATE TABLE adccal.entry_budget (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  entry_id bigint NOT NULL,
  seq bigint NOT NULL,
  source text NOT NULL,
  type text NOT NULL,
  value double precision NOT NULL,
  standard_uncertainty double precision NOT NULL,
  sensitivity double precision NOT NULL,
  contribution double precision NOT NULL,
  dof double precision,
  UNIQUE (bench, entry_id, seq)
);
CREATE TABLE adccal.entry_monte_carlo (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  entry_id bigint NOT NULL,
  draws bigint NOT NULL,
  mean double precision NOT NULL,
  standard_uncertainty double precision NOT NULL,
  low double precision NOT NULL,
  high double precision NOT NULL,
  used bigint NOT NULL,
  UNIQUE (bench, entry_id)
);
CREATE TABLE adccal.standards (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  id bigint NOT NULL,
  kind text NOT NULL,
  nominal double precision NOT NULL,
  unit text NOT NULL,
  certified double precision,
  accuracy bigint NOT NULL,
  expanded_uncertainty double precision NOT NULL,
  coverage_factor double precision NOT NULL,
  accuracy_percent double precision NOT NULL,
  accuracy_offset double precision NOT NULL,
  serial text NOT NULL,
  certificate text NOT NULL,
  calibrated_by text NOT NULL,
  valid_until text NOT NULL,
  retired bigint NOT NULL DEFAULT 0,
  replaces bigint,
  UNIQUE (bench, id)
);
CREATE TABLE adccal.run_budgets (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  run_id bigint NOT NULL,
  seq bigint NOT NULL,
  constant text NOT NULL,
  expanded_uncertainty double precision NOT NULL,
  coverage_factor double precision NOT NULL,
  budget_complete bigint NOT NULL,
  UNIQUE (bench, run_id, seq)
);
CREATE TABLE adccal.run_budget_rows (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  run_id bigint NOT NULL,
  budget_seq bigint NOT NULL,
  seq bigint NOT NULL,
  source text NOT NULL,
  type text NOT NULL,
  value double precision NOT NULL,
  standard_uncertainty double precision NOT NULL,
  sensitivity double precision NOT NULL,
  contribution double precision NOT NULL,
  dof double precision,
  UNIQUE (bench, run_id, budget_seq, seq)
);
CREATE TABLE adccal.run_standards (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  run_id bigint NOT NULL,
  part bigint NOT NULL,
  standard_id bigint NOT NULL,
  UNIQUE (bench, run_id, part)
);
CREATE TABLE adccal.instruments (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  id bigint NOT NULL,
  model text NOT NULL,
  serial text NOT NULL,
  owner text NOT NULL,
  interval_months bigint,
  address bigint NOT NULL,
  added text NOT NULL,
  UNIQUE (bench, id)
);
CREATE TABLE adccal.certificates (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  id bigint NOT NULL,
  number text NOT NULL,
  year bigint NOT NULL,
  sequence bigint NOT NULL,
  instrument_id bigint NOT NULL,
  issued text NOT NULL,
  content text NOT NULL,
  UNIQUE (bench, id),
  UNIQUE (bench, number),
  UNIQUE (bench, year, sequence)
);
CREATE TABLE adccal.certificate_entries (
  uuid uuid PRIMARY KEY,
  bench text NOT NULL,
  certificate_id bigint NOT NULL,
  entry_id bigint NOT NULL,
  UNIQUE (bench, certificate_id, entry_id)
);
)sql";

// Who may do what, and the records that no one changes once they are there. The group roles
// are the server's, not the database's: a second laboratory database on the same server finds
// them made (the lock below is the database's, so two databases set up at once may both try).
// Registers (standards, instruments) are the admin's to edit; every other table is
// a record of what happened on a bench.
constexpr const char* SchemaVersion2 = R"sql(DO $roles$
DECLARE
  r text;
BEGIN
  FOREACH r IN ARRAY ARRAY['adccal_bench', 'adccal_admin'] LOOP
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN
      BEGIN
        EXECUTE format('CREATE ROLE %I NOLOGIN', r);
      EXCEPTION WHEN duplicate_object OR unique_violation THEN
        NULL;   -- made just now for another database on this server
      END;
    END IF;
  END LOOP;
END
$roles$;
GRANT USAGE ON SCHEMA adccal TO adccal_bench, adccal_admin;
GRANT SELECT ON ALL TABLES IN SCHEMA adccal TO adccal_bench, adccal_admin;
GRANT INSERT ON adccal.runs, adccal.run_references, adccal.run_readings, adccal.run_averages,
  adccal.run_results, adccal.run_budgets, adccal.run_budget_rows, adccal.run_standards,
  adccal.entries, adccal.entry_budget, adccal.entry_monte_carlo, adccal.chain,
  adccal.certificates, adccal.certificate_entries TO adccal_bench;
GRANT INSERT, UPDATE, DELETE ON adccal.standards, adccal.instruments TO adccal_admin;
CREATE FUNCTION adccal.refuse_change() RETURNS trigger LANGUAGE plpgsql AS $refuse$
BEGIN
  RAISE EXCEPTION 'записи лаборатории только дополняются: % в adccal.% отклонено', TG_OP, TG_TABLE_NAME
    USING ERRCODE = 'insufficient_privilege';
END
$refuse$;
DO $append_only$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['runs', 'run_references', 'run_readings', 'run_averages', 'run_results',
      'run_budgets', 'run_budget_rows', 'run_standards', 'entries', 'entry_budget', 'entry_monte_carlo',
      'chain', 'certificates', 'certificate_entries'] LOOP
    EXECUTE format('CREATE TRIGGER append_only BEFORE UPDATE OR DELETE ON adccal.%I '
                   'FOR EACH ROW EXECUTE FUNCTION adccal.refuse_change()', t);
    EXECUTE format('CREATE TRIGGER append_only_truncate BEFORE TRUNCATE ON adccal.%I '
                   'FOR EACH STATEMENT EXECUTE FUNCTION adccal.refuse_change()', t);
  END LOOP;
END
$append_only$;
)sql";

// The laboratory's own facts, which no single bench owns: the certificate numbers of each year
// (taken by a function, so that a bench needs no right to the counter itself) and the register
// of reference standards and of instruments, edited on the server. The register is kept apart
// from `standards` and `instruments` above, which are each bench's record of what it had and
// used: those are history and keep the bench's ids; these are the laboratory's current list,
// with ids of their own.
constexpr const char* SchemaVersion3 = R"sql(CREATE TABLE adccal.certificate_numbers (
  year integer PRIMARY KEY,
  last integer NOT NULL
);
CREATE FUNCTION adccal.next_certificate_sequence(in_year integer, at_least integer) RETURNS integer
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  INSERT INTO adccal.certificate_numbers AS n (year, last)
  SELECT in_year, GREATEST(at_least, COALESCE(max(c.sequence)::integer + 1, 1))
    FROM adccal.certificates c WHERE c.year = in_year
  ON CONFLICT (year) DO UPDATE SET last = GREATEST(n.last + 1, EXCLUDED.last)
  RETURNING last
$$;
REVOKE ALL ON FUNCTION adccal.next_certificate_sequence(integer, integer) FROM PUBLIC;
CREATE TABLE adccal.register_standards (
  id bigserial PRIMARY KEY,
  kind text NOT NULL,
  nominal double precision NOT NULL,
  unit text NOT NULL,
  certified double precision,
  accuracy bigint NOT NULL,
  expanded_uncertainty double precision NOT NULL,
  coverage_factor double precision NOT NULL,
  accuracy_percent double precision NOT NULL,
  accuracy_offset double precision NOT NULL,
  serial text NOT NULL,
  certificate text NOT NULL,
  calibrated_by text NOT NULL,
  valid_until text NOT NULL,
  retired bigint NOT NULL DEFAULT 0,
  replaces bigint REFERENCES adccal.register_standards (id)
);
CREATE TABLE adccal.register_instruments (
  id bigserial PRIMARY KEY,
  model text NOT NULL,
  serial text NOT NULL,
  owner text NOT NULL,
  interval_months bigint,
  UNIQUE (model, serial)
);
GRANT SELECT ON adccal.certificate_numbers, adccal.register_standards, adccal.register_instruments
  TO adccal_bench, adccal_admin;
GRANT EXECUTE ON FUNCTION adccal.next_certificate_sequence(integer, integer) TO adccal_bench, adccal_admin;
GRANT INSERT, UPDATE ON adccal.register_standards, adccal.register_instruments TO adccal_admin;
GRANT USAGE ON SEQUENCE adccal.register_standards_id_seq, adccal.register_instruments_id_seq TO adccal_admin;
)sql";

// Step i takes the schema from version i to i + 1; 0 is a database without it.
constexpr const char* Steps[] = {SchemaVersion1, SchemaVersion2, SchemaVersion3};
static_assert(std::size(Steps) == LabSchemaVersion);

// The group roles a step needs that the server does not have yet, when the connected user may
// not create them (no CREATEROLE): the DBA makes them first. Empty when nothing stands in the way.
std::vector<std::string> RolesNobodyMayCreate(PgConnection& db) {
  const auto allowed = db.Column("SELECT rolsuper OR rolcreaterole FROM pg_roles WHERE rolname = current_user");
  if (!allowed.empty() && allowed[0] == "t") return {};
  std::vector<std::string> missing;
  for (const char* role : {"adccal_bench", "adccal_admin"})
    if (db.Column("SELECT 1 FROM pg_roles WHERE rolname = $1", {role}).empty()) missing.push_back(role);
  return missing;
}

// Where the schema stands: 0 without it; -1 when a schema of that name is there but not ours.
int FoundVersion(PgConnection& db) {
  if (!db.Column("SELECT 1 FROM pg_namespace WHERE nspname = 'adccal'").size()) return 0;
  if (!db.Column("SELECT to_regclass('adccal.schema_version')").at(0)) return -1;
  const auto versions = db.Column("SELECT version FROM adccal.schema_version");
  if (versions.size() != 1 || !versions[0]) return -1;
  return std::stoi(*versions[0]);
}

}  // namespace

std::vector<std::string> LabSchemaSteps() { return {std::begin(Steps), std::end(Steps)}; }


InitLabOutcome InitLab(const std::string& conninfo) {
  InitLabOutcome outcome;
  const std::string current = std::to_string(LabSchemaVersion);
  try {
    const std::optional<ConnectionInfo> info = ParseConnectionInfo(conninfo);
    if (info && !info->password.empty())
      outcome.err = "adccal: пароль в строке подключения виден другим пользователям компьютера; "
                    "храните его в ~/.pgpass.\n";
    PgConnection db(conninfo);
    db.Exec("BEGIN");
    // Two benches set up at once: the second waits and then finds the schema made.
    db.Exec("SELECT pg_advisory_xact_lock(hashtext('adccal.schema'))");
    const int found = FoundVersion(db);
    if (found < 0) {
      db.Exec("ROLLBACK");
      outcome.err += "adccal: в лабораторной базе уже есть схема adccal, созданная не этой программой "
                     "(нет её версии); она оставлена как есть.\n";
      return outcome;
    }
    if (found > LabSchemaVersion) {
      db.Exec("ROLLBACK");
      outcome.err += "adccal: схема adccal лабораторной базы версии " + std::to_string(found) +
                     " новее, чем знает эта программа (" + current + "); она оставлена как есть.\n";
      return outcome;
    }
    if (found == LabSchemaVersion) {
      db.Exec("ROLLBACK");
      outcome.exitStatus = 0;
      outcome.out = "adccal: схема adccal лабораторной базы уже версии " + current + ", менять нечего.\n";
      return outcome;
    }
    if (found < 2) {
      const std::vector<std::string> missing = RolesNobodyMayCreate(db);
      if (!missing.empty()) {
        db.Exec("ROLLBACK");
        std::string names, sql;
        for (const std::string& role : missing) {
          names += (names.empty() ? "" : ", ") + role;
          sql += " CREATE ROLE " + role + " NOLOGIN;";
        }
        outcome.err += "adccal: на сервере нет групповых ролей лаборатории (" + names +
                       "), а этому пользователю создавать роли нельзя (нет права CREATEROLE); схема оставлена "
                       "как есть. Их создаёт администратор сервера:" + sql + "\n";
        return outcome;
      }
    }
    for (int step = found; step < LabSchemaVersion; ++step) db.Exec(Steps[step]);
    if (found == 0) db.Column("INSERT INTO adccal.schema_version (version) VALUES ($1)", {current});
    else db.Column("UPDATE adccal.schema_version SET version = $1", {current});
    db.Exec("COMMIT");
    outcome.exitStatus = 0;
    outcome.out = found == 0 ? "adccal: схема adccal лабораторной базы создана (версия " + current + ").\n"
                             : "adccal: схема adccal лабораторной базы обновлена с версии " +
                                   std::to_string(found) + " до версии " + current + ".\n";
  } catch (const LabError& e) {
    outcome.exitStatus = 1;
    outcome.out.clear();
    outcome.err += std::string("adccal: ") + e.what() + ".\n";
  }
  return outcome;
}

}  // namespace adccal
