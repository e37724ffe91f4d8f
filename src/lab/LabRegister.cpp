/*
 * Reads and writes the laboratory's shared register on the server: certificate sequence numbers,
 * reference standards and instruments. Every value goes to the server as a bound text parameter.
 * Doubles are written in their shortest round-trip form and read back with from_chars, so a value
 * keeps its exact bits through the server's text. A NULL or non-numeric value where a number is
 * required raises LabError quoting what came back. AddLabStandard retires the revised standard and
 * inserts its successor in one transaction, so either both take effect or neither does.
 */
#include "lab/LabRegister.h"

#include <charconv>
#include <system_error>

namespace adccal {

namespace {

// Shortest text that reads back as the same double, and back.
std::string Text(double value) {
  // The shortest round-trip form of a double is at most 24 characters, so 32 bytes always hold it.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}
double Real(const std::optional<std::string>& text) {
  double value = 0;
  // A NULL or text that does not begin as a number throws; the message shows the text, or NULL.
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc())
    throw LabError("лабораторная база дала не число: «" + text.value_or("NULL") + "»");
  return value;
}
std::int64_t Integer(const std::optional<std::string>& text) {
  std::int64_t value = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc())
    throw LabError("лабораторная база дала не целое число: «" + text.value_or("NULL") + "»");
  return value;
}

// The order of these columns fixes the row indexes LabStandards reads (0 is id, 15 is retired), so
// changing one means changing the other.
constexpr const char* StandardColumns =
    "id, replaces, kind, nominal, unit, certified, accuracy, expanded_uncertainty, coverage_factor, "
    "accuracy_percent, accuracy_offset, serial, certificate, calibrated_by, valid_until, retired";

}  // namespace

int NextCertificateSequence(PgConnection& db, int year, int atLeast) {
  const auto rows =
      db.Rows("SELECT adccal.next_certificate_sequence($1, $2)", {std::to_string(year), std::to_string(atLeast)});
  // Exactly one row with one column is expected; any other shape throws rather than returning a
  // guessed number.
  if (rows.size() != 1 || rows[0].size() != 1) throw LabError("лабораторная база не дала номера сертификата");
  return static_cast<int>(Integer(rows[0][0]));
}

std::vector<LabStandard> LabStandards(PgConnection& db) {
  std::vector<LabStandard> all;
  for (const PgConnection::Row& row :
       db.Rows(std::string("SELECT ") + StandardColumns + " FROM adccal.register_standards ORDER BY id")) {
    LabStandard s;
    s.id = Integer(row.at(0));
    // A NULL replaces leaves the optional unset.
    if (row.at(1)) s.replaces = Integer(row[1]);
    ReferenceStandard& r = s.standard;
    r.kind = row.at(2).value_or("");
    r.nominal = Real(row.at(3));
    r.unit = row.at(4).value_or("");
    if (row.at(5)) r.certified = Real(row[5]);
    // Stored as a bigint; any nonzero value reads as true, and AddLabStandard writes 1 or 0.
    r.accuracy = Integer(row.at(6)) != 0;
    r.expanded = Real(row.at(7));
    r.k = Real(row.at(8));
    r.percent = Real(row.at(9));
    r.offset = Real(row.at(10));
    r.serial = row.at(11).value_or("");
    r.certificate = row.at(12).value_or("");
    r.calibratedBy = row.at(13).value_or("");
    r.validUntil = row.at(14).value_or("");
    r.retired = Integer(row.at(15)) != 0;
    all.push_back(std::move(s));
  }
  return all;
}

std::int64_t AddLabStandard(PgConnection& db, const ReferenceStandard& r, std::optional<std::int64_t> revises) {
  // If the insert fails, the rollback also undoes the retiring of the revised standard.
  db.Exec("BEGIN");
  try {
    if (revises) {
      // A standard already revised (by another bench meanwhile) is not revised twice.
      if (db.Rows("UPDATE adccal.register_standards SET retired = 1 WHERE id = $1 AND retired = 0 RETURNING id",
                  {std::to_string(*revises)})
              .empty())
        throw LabError("эталон в реестре лаборатории уже изменён или выведен другим стендом; обновите список");
    }
    const auto rows = db.Rows(
        "INSERT INTO adccal.register_standards (kind, nominal, unit, certified, accuracy, expanded_uncertainty, "
        "coverage_factor, accuracy_percent, accuracy_offset, serial, certificate, calibrated_by, valid_until, "
        "replaces) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14) RETURNING id",
        {r.kind, Text(r.nominal), r.unit, r.certified ? std::optional(Text(*r.certified)) : std::nullopt,
         r.accuracy ? "1" : "0", Text(r.expanded), Text(r.k), Text(r.percent), Text(r.offset), r.serial,
         r.certificate, r.calibratedBy, r.validUntil,
         revises ? std::optional(std::to_string(*revises)) : std::nullopt});
    const std::int64_t id = Integer(rows.at(0).at(0));
    db.Exec("COMMIT");
    return id;
  } catch (...) {
    // A failed rollback is swallowed so that the caller sees the original error, which is rethrown
    // below.
    try {
      db.Exec("ROLLBACK");
    } catch (const LabError&) {
    }
    throw;
  }
}

void RetireLabStandard(PgConnection& db, std::int64_t id) {
  // Not checked: an unknown id, or a standard already retired, changes nothing and raises no
  // error.
  db.Rows("UPDATE adccal.register_standards SET retired = 1 WHERE id = $1", {std::to_string(id)});
}

std::vector<LabInstrument> LabInstruments(PgConnection& db) {
  std::vector<LabInstrument> all;
  for (const PgConnection::Row& row :
       db.Rows("SELECT model, serial, owner, interval_months FROM adccal.register_instruments ORDER BY model, serial")) {
    LabInstrument i{row.at(0).value_or(""), row.at(1).value_or(""), row.at(2).value_or(""), std::nullopt};
    // A NULL interval leaves intervalMonths unset.
    if (row.at(3)) i.intervalMonths = static_cast<int>(Integer(row[3]));
    all.push_back(std::move(i));
  }
  return all;
}

void SaveLabInstrument(PgConnection& db, const LabInstrument& i) {
  // An existing (model, serial) has its owner and interval overwritten; an unset interval clears
  // the stored one to NULL.
  db.Rows("INSERT INTO adccal.register_instruments (model, serial, owner, interval_months) VALUES ($1, $2, $3, $4) "
          "ON CONFLICT (model, serial) DO UPDATE SET owner = EXCLUDED.owner, interval_months = EXCLUDED.interval_months",
          {i.model, i.serial, i.owner,
           i.intervalMonths ? std::optional(std::to_string(*i.intervalMonths)) : std::nullopt});
}

}  // namespace adccal
