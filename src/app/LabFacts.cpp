/*
 * Keeps the bench's copy of the laboratory register in step with the laboratory's server or, in a
 * build without ADCCAL_WITH_LAB, refuses every step with one fixed reason. ReadRegister only
 * collects the server's answer or its error; Apply writes that answer into the journal and sets
 * online_, problem_ and the stored refresh time. Edits go to the server first, then a full Refresh
 * brings the copy up to what the server now holds. A background refresh shares an Awaited record
 * with its thread, and StopAwaiting nulls its receiver so a late or superseded answer is dropped.
 */
#include "app/LabFacts.h"

#include <QDateTime>
#include <QLabel>

#include <stdexcept>
#include <mutex>
#include <thread>

#include "app/LaboratorySettings.h"
#include "journal/RegisterCopy.h"
#ifdef ADCCAL_WITH_LAB
#include "lab/LabRegister.h"
#include "lab/PgConnection.h"
#endif

namespace adccal {

namespace {

// Apply stores the journal's Now() under this key after each successful read; Refreshed and
// LabCopyNote read it back.
constexpr const char* RefreshedKey = "lab/refreshed";

#ifdef ADCCAL_WITH_LAB
// An instrument of the journal as the laboratory knows it: by model and serial number.
const LabInstrument* Registered(const std::vector<LabInstrument>& lab, const Instrument& i) {
  // Without a serial number no match is tried, so such an instrument keeps the journal's own owner
  // and interval.
  if (i.serial.empty()) return nullptr;
  for (const LabInstrument& l : lab)
    if (l.model == i.model && l.serial == i.serial) return &l;
  return nullptr;
}
#else
constexpr const char* NoLabReason = "эта сборка программы работает без лабораторной базы";
// Used where a value must be returned but none can be: the certificate sequence throws this reason
// instead.
[[noreturn]] void NoLab() { throw std::runtime_error(NoLabReason); }
#endif

}  // namespace

// Null only when no laboratory is configured; a connection string LabConnection rejected still
// gives a LabFacts, which carries the rejection so every later step reports it.
std::unique_ptr<LabFacts> LabFacts::Configured(QSettings& settings) {
  const std::optional<ConfiguredLab> lab = LabConnection(settings);
  if (!lab) return nullptr;
  return std::make_unique<LabFacts>(lab->conninfo, settings, lab->refused);
}

// Shared by this object, the worker thread and the queued call; the mutex guards receiver.
struct LabFacts::Awaited {
  std::mutex mutex;
  QObject* receiver = nullptr;   // nulled, under the mutex, when the answer is no longer wanted
};

LabFacts::LabFacts(std::string conninfo, QSettings& settings, std::string refused)
    : conninfo_(std::move(conninfo)), refused_(std::move(refused)), settings_(settings) {}

// Nulls the receiver so a thread still waiting on the server drops its answer instead of calling
// into this object.
LabFacts::~LabFacts() { StopAwaiting(); }

void LabFacts::StopAwaiting() {
  refreshing_ = false;
  // Moving awaited_ out leaves it empty, so a second call only clears refreshing_.
  const std::shared_ptr<Awaited> awaited = std::move(awaited_);
  if (!awaited) return;
  const std::lock_guard lock(awaited->mutex);
  awaited->receiver = nullptr;
}

std::string LabFacts::Refreshed() const { return settings_.value(RefreshedKey).toString().toStdString(); }

// Returns the reason so callers can return Refused(...) directly; the journal's copy is not
// touched.
std::string LabFacts::Refused(const std::string& reason) {
  online_ = false;
  problem_ = reason;
  return reason;
}

#ifdef ADCCAL_WITH_LAB

Journal::CertificateSequence LabFacts::CertificateSequence() const {
  return [conninfo = conninfo_, refused = refused_](int year, int next) {
    // Connects anew for each number, on the calling thread; a refused string or an absent server
    // throws.
    PgConnection db = Connect(conninfo, refused);
    return NextCertificateSequence(db, year, next);
  };
}

PgConnection LabFacts::Connect(const std::string& conninfo, const std::string& refused) {
  // A refused connection string never reaches PgConnection: its reason is thrown as LabError, like
  // a failed connection.
  if (!refused.empty()) throw LabError(refused);
  return PgConnection(conninfo);
}

struct LabFacts::Read {
  std::vector<LabStandard> standards;
  std::vector<LabInstrument> instruments;
  std::string error;   // not empty: nothing was read
};

// Static and member-free so the detached thread can run it without touching this; only LabError
// becomes read.error.
LabFacts::Read LabFacts::ReadRegister(const std::string& conninfo, const std::string& refused) {
  Read read;
  try {
    PgConnection db = Connect(conninfo, refused);
    read.standards = LabStandards(db);
    read.instruments = LabInstruments(db);
  } catch (const LabError& e) {
    read.error = e.what();
  }
  return read;
}

bool LabFacts::Apply(Journal& journal, const Read& read) {
  // On failure the copy and the stored refresh time stay as they were.
  if (!read.error.empty()) {
    Refused(read.error);
    return false;
  }
  CopyLabStandards(journal, read.standards);
  // Writes only instruments that differ: journal owner "A", interval 12 against the laboratory's
  // "A", 24 becomes "A", 24; an identical one is left alone.
  for (Instrument i : journal.Instruments())
    if (const LabInstrument* l = Registered(read.instruments, i);
        l && (l->owner != i.owner || l->intervalMonths != i.intervalMonths)) {
      i.owner = l->owner;
      i.intervalMonths = l->intervalMonths;
      journal.UpdateInstrument(i);
    }
  settings_.setValue(RefreshedKey, QString::fromStdString(journal.Now()));
  online_ = true;
  problem_.clear();
  return true;
}

bool LabFacts::Refresh(Journal& journal) {
  StopAwaiting();   // what an older background read brings is older than this
  return Apply(journal, ReadRegister(conninfo_, refused_));
}

void LabFacts::RefreshInBackground(Journal& journal, QObject* context, std::function<void()> done) {
  StopAwaiting();
  // A fresh record per call; the previous one was nulled just above, so only the newest answer can
  // apply.
  auto awaited = std::make_shared<Awaited>();
  awaited->receiver = context;
  awaited_ = awaited;
  refreshing_ = true;
  // The thread holds no part of this: it may outlive it, waiting on a server that does not answer.
  std::thread([conninfo = conninfo_, refused = refused_, awaited, &journal, this, done = std::move(done)]() mutable {
    // Held by shared_ptr so the queued lambda shares the read rather than needing it moved in.
    auto read = std::make_shared<Read>(ReadRegister(conninfo, refused));
    // Under the lock the receiver cannot go: this is let go of (and the receiver nulled) first.
    const std::lock_guard lock(awaited->mutex);
    // Nothing is posted once the refresh was stopped.
    if (!awaited->receiver) return;
    QMetaObject::invokeMethod(
        awaited->receiver,
        [awaited, read, &journal, this, done = std::move(done)] {
          {
            const std::lock_guard lock(awaited->mutex);
            // Checked again because StopAwaiting may run between posting and running.
            if (!awaited->receiver) return;   // a newer refresh was asked for, or this went
          }
          // Clears refreshing_ before Apply, so Refreshing() is false by the time done runs.
          StopAwaiting();
          // Journal writes can throw other exceptions; they become the problem text, so the note
          // shows the copy as not written.
          try {
            Apply(journal, *read);
          } catch (const std::exception& e) {
            Refused(std::string("копия реестра на стенде не записана: ") + e.what());
          }
          if (done) done();
        },
        Qt::QueuedConnection);
  }).detach();
}

// A refusal from `change` is returned as is and does not mark the server offline; a failed
// connection does. After a successful change a failed Refresh returns problem_, though the server
// already holds the edit.
std::string LabFacts::Changed(Journal& journal, const std::function<std::string(PgConnection&)>& change) {
  try {
    PgConnection db = Connect(conninfo_, refused_);
    if (const std::string refused = change(db); !refused.empty()) return refused;
  } catch (const LabError& e) {
    return Refused(e.what());
  }
  return Refresh(journal) ? std::string() : problem_;
}

std::string LabFacts::AddStandard(Journal& journal, const ReferenceStandard& standard) {
  return Changed(journal, [&](PgConnection& db) {
    AddLabStandard(db, standard);
    return std::string();
  });
}

std::string LabFacts::ReviseStandard(Journal& journal, const ReferenceStandard& local,
                                     const ReferenceStandard& revision) {
  return Changed(journal, [&](PgConnection& db) {
    // The local row is looked up among the server's current standards; no id means another bench
    // changed or retired it.
    const std::optional<std::int64_t> id = LabIdOf(local, LabStandards(db));
    if (!id)
      return std::string("этого эталона нет в реестре лаборатории (его вывели или изменили на другом стенде); "
                         "список обновлён");
    AddLabStandard(db, revision, *id);
    return std::string();
  });
}

std::string LabFacts::RetireStandard(Journal& journal, const ReferenceStandard& local) {
  return Changed(journal, [&](PgConnection& db) {
    // A standard already gone from the server is not an error: nothing is retired.
    if (const std::optional<std::int64_t> id = LabIdOf(local, LabStandards(db))) RetireLabStandard(db, *id);
    return std::string();
  });
}

std::string LabFacts::SaveInstrument(Journal& journal, const Instrument& instrument) {
  try {
    // Without a serial the server is skipped and only the journal changes, yet the following
    // Refresh still reports an absent server.
    if (!instrument.serial.empty()) {
      PgConnection db = Connect(conninfo_, refused_);
      SaveLabInstrument(db, {instrument.model, instrument.serial, instrument.owner, instrument.intervalMonths});
    }
  } catch (const LabError& e) {
    return Refused(e.what());
  }
  // Reached only after the server accepted the instrument, or when there was nothing to send.
  journal.UpdateInstrument(instrument);
  return Refresh(journal) ? std::string() : problem_;
}

#else

Journal::CertificateSequence LabFacts::CertificateSequence() const {
  return [](int, int) -> int { NoLab(); };
}
bool LabFacts::Refresh(Journal&) {
  Refused(NoLabReason);
  return false;
}
// done runs at once, before this returns.
void LabFacts::RefreshInBackground(Journal&, QObject*, std::function<void()> done) {
  Refused(NoLabReason);
  if (done) done();
}
std::string LabFacts::AddStandard(Journal&, const ReferenceStandard&) {
  return Refused(NoLabReason);
}
std::string LabFacts::ReviseStandard(Journal&, const ReferenceStandard&, const ReferenceStandard&) {
  return Refused(NoLabReason);
}
std::string LabFacts::RetireStandard(Journal&, const ReferenceStandard&) {
  return Refused(NoLabReason);
}
std::string LabFacts::SaveInstrument(Journal&, const Instrument&) {
  return Refused(NoLabReason);
}

#endif

QString LabCopyNote(const LabFacts& lab, const QString& what) {
  // An empty or unparsable stored time gives an invalid date and so an empty `when`.
  const QDateTime refreshed = QDateTime::fromString(QString::fromStdString(lab.Refreshed()), Qt::ISODateWithMs);
  const QString when = refreshed.isValid() ? refreshed.toLocalTime().toString("dd.MM.yyyy HH:mm") : QString();
  if (lab.Online()) return what + " лаборатории, обновлено " + when + ".";
  if (lab.Refreshing())
    return what + " лаборатории: чтение с сервера…" +
           (when.isEmpty() ? QString() : " Пока показана копия на этом стенде от " + when + ".");
  // This program's own words, before libpq's (which the window gives as a tooltip).
  QString problem = QString::fromStdString(lab.Problem()).section(": ", 0, 0);
  if (!problem.isEmpty()) problem[0] = problem[0].toUpper();
  return problem + ". " +
         (when.isEmpty() ? "Копии (" + what + ") на этом стенде ещё нет."
                         : "Показана копия на этом стенде от " + when + ", без связи не обновляется.") +
         " Изменять можно только при связи.";
}

QLabel* NewLabNote(QWidget* parent) {
  auto* note = new QLabel(parent);
  note->setObjectName("LabNote");
  note->setWordWrap(true);
  note->hide();
  return note;
}

void ShowLabNote(QLabel& note, const LabFacts& lab, const QString& what) {
  // Red only when the server is neither reached nor being read.
  note.setStyleSheet(lab.Online() || lab.Refreshing() ? "" : "color: #a00000;");
  note.setText(LabCopyNote(lab, what));
  note.setToolTip(QString::fromStdString(lab.Problem()));
}

}  // namespace adccal
