/*
 * Shows the laboratory server's journal rows of every bench as one table, read a page at a time on
 * a single detached worker thread. Set and fetchMore both go through Ask, which queues a job
 * stamped with the current generation and wakes the worker. The worker reads only the newest
 * queued job and posts the page or error back to the model's thread, where Answered drops it
 * unless its generation still matches. The Worker is shared by the model and the thread, and the
 * destructor nulls receiver to tell the thread to leave.
 */
#include "app/LabJournalModel.h"

#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/JournalModel.h"
#include "lab/PgConnection.h"

namespace adccal {

// One thread and one connection for the window: the first page pays for connecting, a filter
// changed only for its page. Shared with the thread, which may outlive the model while it
// waits for a server that does not answer.
struct LabJournalModel::Worker {
  // One request: the generation of the Set it belongs to, the filter at the time of asking, and
  // the end of the rows already held (none for a first page).
  struct Job {
    std::uint64_t generation;
    JournalFilter filter;
    std::optional<LabPageEnd> after;
  };
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  LabJournalModel* receiver = nullptr;   // nulled, under the mutex, when the model goes
  std::string conninfo;

  // Loops on the detached thread until receiver is null. The connection is kept across jobs, so
  // only the first job, or the first after a failure, pays for connecting. Holding the shared_ptr
  // keeps the Worker alive after the model is gone.
  static void Run(const std::shared_ptr<Worker>& self) {
    std::unique_ptr<PgConnection> db;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(self->mutex);
        // The predicate also covers spurious wakeups. The leave check comes before any work, so
        // jobs still queued when the model goes are never read.
        self->wake.wait(lock, [&] { return !self->jobs.empty() || !self->receiver; });
        if (!self->receiver) return;
        job = std::move(self->jobs.back());   // only the newest question matters
        // Older jobs are dropped unanswered: two quick Sets queue generations 4 and 5, and only 5
        // is read.
        self->jobs.clear();
      }
      std::vector<LabEntry> page;
      std::string error;
      try {
        if (!db) {
          db = std::make_unique<PgConnection>(self->conninfo);
          // Reals exactly; a server that hangs gives up the statement rather than the view.
          db->Exec("SET extra_float_digits = 3; SET statement_timeout = '15s'");
        }
        page = LabEntries(*db, job.filter, Page, job.after);
      } catch (const std::exception& e) {
        error = e.what();
        db.reset();   // connect again for the next question
      }
      // Checked again after the slow read, because the destructor may have run meanwhile. Posting
      // under the lock keeps the destructor from finishing between this check and invokeMethod.
      std::lock_guard lock(self->mutex);
      if (!self->receiver) return;
      LabJournalModel* model = self->receiver;
      // Queued, so Answered runs on the model's own thread; the page is moved into the call.
      QMetaObject::invokeMethod(
          model,
          [model, generation = job.generation, page = std::move(page), error]() mutable {
            model->Answered(generation, std::move(page), error);
          },
          Qt::QueuedConnection);
    }
  }
};

// The thread gets its own copy of worker_, so the Worker outlives the model if needed. Nothing is
// read until the first Set.
LabJournalModel::LabJournalModel(QObject* parent, const std::string& conninfo)
    : QAbstractTableModel(parent), worker_(std::make_shared<Worker>()) {
  worker_->receiver = this;
  worker_->conninfo = conninfo;
  std::thread([worker = worker_] { Worker::Run(worker); }).detach();
}

// Does not join. A thread blocked in a read leaves once that read returns, or the 15 s statement
// timeout ends it.
LabJournalModel::~LabJournalModel() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->receiver = nullptr;
  }
  worker_->wake.notify_all();
}

void LabJournalModel::Set(const JournalFilter& filter) {
  beginResetModel();
  filter_ = filter;
  entries_.clear();
  more_ = false;
  endResetModel();
  // Bumped after the reset, so an answer already on its way for the old filter fails the check in
  // Answered.
  ++generation_;
  Ask(std::nullopt);
}

void LabJournalModel::Ask(std::optional<LabPageEnd> after) {
  // Set before queueing, so canFetchMore says no until the answer comes and scrolling cannot ask
  // for the same page twice.
  loading_ = true;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->jobs.push_back({generation_, filter_, std::move(after)});
  }
  worker_->wake.notify_all();
  if (StateChanged) StateChanged("Все стенды: чтение из лабораторной базы…");
}

void LabJournalModel::Answered(std::uint64_t generation, std::vector<LabEntry> page, const std::string& error) {
  // A stale answer leaves loading_ alone, since a newer Ask is still outstanding.
  if (generation != generation_) return;
  loading_ = false;
  if (!error.empty()) {
    // An error stops paging; rows already read stay in the table.
    more_ = false;
    // libpq's reasons come in lines; the status line is one.
    const QString reason = QString::fromStdString(error).simplified();
    if (StateChanged)
      StateChanged("Все стенды: " + reason + (reason.endsWith('.') || reason.endsWith('?') ? "" : "."));
    return;
  }
  // A full page means there may be more. With Page at 500, 500 rows set more_ and 499 clear it. A
  // total that is an exact multiple costs one extra, empty request.
  more_ = page.size() == Page;
  if (!page.empty()) {
    const int first = static_cast<int>(entries_.size());
    // Appends after the last row: with 500 held, a page of 500 inserts rows 500 to 999.
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    entries_.insert(entries_.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    endInsertRows();
  }
  // An empty status clears the message. The no-entries text appears only when nothing at all has
  // been read.
  if (StateChanged) StateChanged(entries_.empty() ? "Все стенды: записей с такими условиями нет." : QString());
}

bool LabJournalModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && more_ && !loading_; }

void LabJournalModel::fetchMore(const QModelIndex& parent) {
  // The next page starts after the last row held, keyed by its time, bench and id. With no rows
  // there is nothing to continue; a first page comes only from Set.
  if (!canFetchMore(parent) || entries_.empty()) return;
  const LabEntry& last = entries_.back();
  Ask(LabPageEnd{last.entry.time, last.bench, last.entry.id});
}

int LabJournalModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int LabJournalModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns; }

QVariant LabJournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == Bench) return QString("Стенд");
  // Column 0 is the bench, so the other sections shift down by one into JournalModel's columns.
  // For example, section 3 asks JournalModel for its column 2.
  return JournalModel::Header(section - 1, orientation, role);
}

QVariant LabJournalModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const LabEntry& lab = entries_[static_cast<std::size_t>(index.row())];
  if (index.column() == Bench) return role == Qt::DisplayRole ? QVariant(QString::fromStdString(lab.bench)) : QVariant();
  // The same shift as in headerData. The bench column has text only for the display role.
  return JournalModel::Cell(lab.entry, index.column() - 1, role);
}

}  // namespace adccal
