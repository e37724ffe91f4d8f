#pragma once
// The journal's entries as the window's table shows them, and the texts of their fields
// that the table, the CSV and the certificate share.

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace adccal {

// Local time as the window shows it, from the journal's UTC text.
QString LocalTimeText(const std::string& utc);
// The journal's UTC text of the first moment of `day`, local time: midnight, or the end of
// the clocks' jump where they skip midnight.
std::string UtcOfLocalMidnight(const QDate& day);
// The texts of report/JournalReport.h as the window shows them.
QString NumberText(std::optional<double> value);
QString SourceText(const JournalEntry& entry);
QString RunOutcomeText(const std::string& outcome);
QString WriteCodeText(int code);
QString FoundText(const ConstantWrite& write);
QString LeftText(const ConstantWrite& write);
// U (k) of a run's entry, as the table shows it: "0.000012 (k = 2.00)", ", неполон" after it
// where the budget is; empty without one.
QString UncertaintyCellText(const JournalEntry& entry);
// The constants a run computed, each with its U (k), a line each (for the chart).
QStringList ConstantLines(const RunRecord& run);

// The entries the filter lets through, read from the journal a page at a time as the table
// scrolls down to them: a long journal opens at once. A read that fails leaves the rows read
// so far and is reported through `Failed`, never thrown out of Qt's calls.
class JournalModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  enum Column { Time, Address, Channel, Constant, Found, FoundStored, Left, Uncertainty, Code, Source, Outcome, Columns };
  static constexpr std::size_t Page = 500;

  std::function<void(const std::string&)> Failed;

  // Throws what the journal throws; the table is left empty then.
  void Set(const Journal* journal, const JournalFilter& filter);
  const std::vector<JournalEntry>& Entries() const { return entries_; }
  std::size_t Total() const { return total_; }

  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // One entry's cell and the columns' names, as every table of entries shows them.
  static QVariant Cell(const JournalEntry& entry, int column, int role);
  static QVariant Header(int section, Qt::Orientation orientation, int role);

private:
  const Journal* journal_ = nullptr;
  JournalFilter filter_;
  std::size_t total_ = 0;
  std::vector<JournalEntry> entries_;
};

}  // namespace adccal
