#pragma once
// "Все стенды": the laboratory server's entries of every bench, with a bench column, read on a
// worker thread a page at a time as the table scrolls. The window never waits for the server:
// a page comes when it comes, and a server that is away is told, not waited for.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/JournalModel.h"
#include "journal/Journal.h"
#include "lab/LabEntries.h"

namespace adccal {

class LabJournalModel : public QAbstractTableModel {
public:
  enum Column { Bench, Columns = 1 + JournalModel::Columns };
  static constexpr std::size_t Page = 500;

  // `conninfo`: the laboratory's connection string (never shown).
  LabJournalModel(QObject* parent, const std::string& conninfo);
  ~LabJournalModel() override;

  // Asks for the first page of `filter`; the rows read so far go at once.
  void Set(const JournalFilter& filter);
  // What the view is waiting for or why it has nothing: empty once a page came.
  std::function<void(const QString&)> StateChanged;
  const std::vector<LabEntry>& Entries() const { return entries_; }
  bool Loading() const { return loading_; }

  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  struct Worker;
  void Ask(std::optional<LabPageEnd> after);
  void Answered(std::uint64_t generation, std::vector<LabEntry> page, const std::string& error);

  std::shared_ptr<Worker> worker_;
  JournalFilter filter_;
  std::vector<LabEntry> entries_;
  std::uint64_t generation_ = 0;   // an answer to an earlier Set is dropped
  bool loading_ = false;
  bool more_ = false;              // the last page was full
};

}  // namespace adccal
