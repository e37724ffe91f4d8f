/*
 * Builds and runs the PostgreSQL query for one page of the laboratory server's journal entries,
 * newest first and narrowed by the window's filter, and turns each row of text cells into a
 * LabEntry. LabEntriesQuery makes the SQL with numbered $n parameters and their values. LabEntries
 * hands both to PgConnection::Rows and reads the columns by position, so the SELECT list and the
 * row indexes must change together.
 */
#include "lab/LabEntries.h"

#include <cstdlib>

#include "lab/PgConnection.h"

namespace adccal {

namespace {

std::optional<double> Real(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // With no end pointer checked, text that is not a number reads as 0, and a numeric prefix reads
  // as far as it goes.
  return std::strtod(text->c_str(), nullptr);
}

std::optional<std::int64_t> Integer(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::strtoll(text->c_str(), nullptr, 10);
}

}  // namespace

LabQuery LabEntriesQuery(const JournalFilter& filter, std::size_t limit, const std::optional<LabPageEnd>& after) {
  // Every value bound; the order and the page's end in the same three columns, which the
  // indexes hold in that order (docs/lab.md).
  std::vector<std::optional<std::string>> values;
  std::string where;
  // Each ? in the condition becomes $n in turn, where n is that value's place in values. With
  // address and channel set, this gives "e.address = $1" and then "e.channel = $2". A condition
  // needs one ? for each bound value.
  const auto add = [&](const std::string& condition, std::vector<std::string> bound) {
    std::string text = condition;
    for (std::string& value : bound) {
      values.push_back(std::move(value));
      text.replace(text.find('?'), 1, "$" + std::to_string(values.size()));
    }
    where += (where.empty() ? " WHERE " : " AND ") + text;
  };
  if (filter.address) add("e.address = ?", {std::to_string(*filter.address)});
  if (filter.channel) add("e.channel = ?", {std::to_string(*filter.channel)});
  if (!filter.constant.empty()) add("e.constant = ?", {filter.constant});
  if (!filter.from.empty()) add("e.time >= ?", {filter.from});
  // The from bound is inclusive and the to bound exclusive.
  if (!filter.to.empty()) add("e.time < ?", {filter.to});
  // Keyset paging: the row comparison keeps only rows after the previous page's last row in the
  // time, bench, id descending order. After (T, B, 7), the page starts at the next row below that
  // triple.
  if (after) add("(e.time, e.bench, e.id) < (?, ?, ?)", {after->time, after->bench, std::to_string(after->id)});
  // The limit is bound last, so its number is values.size() at the LIMIT clause.
  values.push_back(std::to_string(limit));
  const std::string sql =
      "SELECT e.bench, e.id, e.time, e.address, e.channel, e.constant, e.as_found, e.as_found_stored, "
      "e.as_found_code, e.as_left, e.code, e.source, e.run_id, e.rollback_of, e.expanded_uncertainty, "
      "e.coverage_factor, e.budget_complete, e.instrument_id, r.run, r.outcome FROM adccal.entries e "
      "LEFT JOIN adccal.runs r ON r.bench = e.bench AND r.id = e.run_id" +
      where + " ORDER BY e.time DESC, e.bench DESC, e.id DESC LIMIT $" + std::to_string(values.size());
  return {sql, values};
}

std::vector<LabEntry> LabEntries(PgConnection& db, const JournalFilter& filter, std::size_t limit,
                                 const std::optional<LabPageEnd>& after) {
  const LabQuery query = LabEntriesQuery(filter, limit, after);
  std::vector<LabEntry> page;
  // Each cell is an optional string, with nullopt for SQL NULL.
  for (const PgConnection::Row& row : db.Rows(query.sql, query.values)) {
    LabEntry lab;
    lab.bench = row[0].value_or("");
    JournalEntry& e = lab.entry;
    e.id = Integer(row[1]).value_or(0);
    e.time = row[2].value_or("");
    e.write.address = static_cast<int>(Integer(row[3]).value_or(0));
    e.write.channel = static_cast<int>(Integer(row[4]).value_or(0));
    e.write.constant = row[5].value_or("");
    e.write.asFound = Real(row[6]);
    e.write.asFoundStored = Real(row[7]);
    e.write.asFoundCode = static_cast<int>(Integer(row[8]).value_or(0));
    // A NULL as-left or code becomes 0, while the optional fields keep nullopt.
    e.write.asLeft = Real(row[9]).value_or(0);
    e.write.code = static_cast<int>(Integer(row[10]).value_or(0));
    e.source = row[11].value_or("");
    e.runId = Integer(row[12]);
    e.rollbackOf = Integer(row[13]);
    e.expandedUncertainty = Real(row[14]);
    e.coverageFactor = Real(row[15]);
    // budgetComplete is set only from a non-NULL cell, and any nonzero integer counts as true.
    if (const auto complete = Integer(row[16])) e.budgetComplete = *complete != 0;
    e.instrument = Integer(row[17]);
    e.run = row[18].value_or("");
    e.outcome = row[19].value_or("");
    page.push_back(std::move(lab));
  }
  return page;
}

}  // namespace adccal
