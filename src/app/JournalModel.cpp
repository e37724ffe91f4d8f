/*
 * Turns journal entries into the window's table cells and texts. The free functions wrap the
 * report layer's texts as QString and turn the journal's UTC text into local time. JournalModel
 * keeps the journal, a filter and the entries read so far. Set resets the model to a count and a
 * first page. Qt's view then calls canFetchMore and fetchMore as it scrolls, and each call appends
 * the next page until the count is reached or a read fails. Cell and Header are static, so any
 * table of entries can format them the same way.
 */
#include "app/JournalModel.h"

#include <QColor>
#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <exception>

#include "report/JournalReport.h"

namespace adccal {

QString LocalTimeText(const std::string& utc) {
  const QDateTime t = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
  // Text that does not parse as ISO time with milliseconds is shown as stored rather than left
  // blank.
  return t.isValid() ? t.toLocalTime().toString("dd.MM.yyyy HH:mm:ss") : QString::fromStdString(utc);
}

std::string UtcOfLocalMidnight(const QDate& day) {
  // Not QDateTime(day, 00:00): where the clocks skip midnight that time does not exist, and
  // Qt moves it by the offset, hours away from the day's start.
  return day.startOfDay(QTimeZone::systemTimeZone()).toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString();
}

QString NumberText(std::optional<double> value) { return QString::fromStdString(JournalNumberText(value)); }
QString SourceText(const JournalEntry& entry) { return QString::fromStdString(JournalSourceText(entry)); }
QString RunOutcomeText(const std::string& outcome) { return QString::fromStdString(JournalOutcomeText(outcome)); }
QString WriteCodeText(int code) { return QString::fromStdString(JournalCodeText(code)); }
QString FoundText(const ConstantWrite& write) { return QString::fromStdString(JournalFoundText(write)); }
QString LeftText(const ConstantWrite& write) { return QString::fromStdString(JournalLeftText(write)); }
QStringList ConstantLines(const RunRecord& run) {
  QStringList lines;
  for (const std::string& line : RunConstantsText(run)) lines << QString::fromStdString(line);
  return lines;
}

QString UncertaintyCellText(const JournalEntry& entry) {
  QString text = QString::fromStdString(JournalUncertaintyText(entry));
  // Only a leading four-character "U = " is cut; text without it keeps its start.
  if (text.startsWith("U = ")) text = text.mid(4);   // the column's head names it
  return text.replace(", бюджет неполон", ", неполон");   // the tip says what
}

void JournalModel::Set(const Journal* journal, const JournalFilter& filter) {
  // Every path, including the failing one, pairs beginResetModel with endResetModel, so a view
  // never sees a reset left open.
  beginResetModel();
  journal_ = journal;
  filter_ = filter;
  entries_.clear();
  total_ = 0;
  try {
    if (journal_) {
      total_ = journal_->Count(filter_);
      entries_ = journal_->Entries(filter_, Page);
    }
  } catch (...) {
    // A failed count or read leaves no rows and a total of zero before the exception goes on to
    // the caller.
    entries_.clear();
    total_ = 0;
    endResetModel();
    throw;
  }
  endResetModel();
}

bool JournalModel::canFetchMore(const QModelIndex& parent) const {
  // Only the root has rows. More is fetched while fewer entries are held than Set counted.
  // Example: a count of 1200 with pages of 500 gives two fetches after Set, of 500 and then 200,
  // after which 1200 equals the total and fetching stops.
  return !parent.isValid() && journal_ && entries_.size() < total_;
}

void JournalModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  std::vector<JournalEntry> more;
  try {
    more = journal_->Entries(filter_, Page, entries_.size());
  } catch (const std::exception& e) {
    total_ = entries_.size();   // no endless asking: the window says what failed
    if (Failed) Failed(e.what());
    return;
  }
  // The journal gave fewer entries than it counted, for instance because some were deleted after
  // Set. The total shrinks to what is held, so Qt stops asking.
  if (more.empty()) {
    total_ = entries_.size();
    return;
  }
  // The new rows are announced as the range after the held ones: with 500 held and 500 more read,
  // rows 500 to 999.
  const int first = static_cast<int>(entries_.size());
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  entries_.insert(entries_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  endInsertRows();
}

int JournalModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns; }

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return Header(section, orientation, role);
}

QVariant JournalModel::Header(int section, Qt::Orientation orientation, int role) {
  static const char* const names[Columns] = {"Время",     "Адрес",      "Канал",    "Константа",
                                             "Найдено",   "В памяти",   "Оставлено", "U (k)",
                                             "Код записи", "Источник", "Итог градуировки"};
  // Only the horizontal display role within the column range has a name; every other request gets
  // an empty value.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Columns)
    return QString(names[section]);
  return {};
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  return Cell(entries_[static_cast<std::size_t>(index.row())], index.column(), role);
}

QVariant JournalModel::Cell(const JournalEntry& e, int column, int role) {
  // Foreground and tooltip are decided before the display check. A run that wrote nothing is grey
  // in every column. The uncertainty tooltip appears only when the budget is known to be
  // incomplete, not when completeness is unknown.
  if (role == Qt::ForegroundRole && e.runWithoutWrite) return QColor(Qt::darkGray);
  if (role == Qt::ToolTipRole && column == Uncertainty && e.budgetComplete && !*e.budgetComplete)
    return QString("Бюджет неполон: на стенде не выбран эталон, не оценён остаток "
                   "установления или нет неопределённости прежней градуировки UREF и RREF.");
  if (role != Qt::DisplayRole) return {};
  if (e.runWithoutWrite) {
    // A run that wrote nothing: the row says so where a write's values would stand.
    switch (column) {
      case Time: return LocalTimeText(e.time);
      case Address: return e.write.address;
      case Channel: return e.write.channel;
      case Constant: return QString::fromStdString(e.run);
      case Found: return QString("ничего не записано");
      case Source: return "градуировка " + QString::fromStdString(e.run);
      case Outcome: return RunOutcomeText(e.outcome);
      // Columns that hold a write's values stay blank for a run that wrote nothing.
      default: return QString();
    }
  }
  switch (column) {
    case Time: return LocalTimeText(e.time);
    case Address: return e.write.address;
    case Channel: return e.write.channel;
    case Constant: return QString::fromStdString(e.write.constant);
    case Found: return FoundText(e.write);
    case FoundStored: return NumberText(e.write.asFoundStored);
    case Left: return NumberText(e.write.asLeft);
    case Uncertainty: return UncertaintyCellText(e);
    case Code: return WriteCodeText(e.write.code);
    case Source: return SourceText(e);
    // A write that is not tied to a run has no outcome to show.
    case Outcome: return e.runId ? RunOutcomeText(e.outcome) : QString();
  }
  return {};
}

}  // namespace adccal
