#pragma once
// The laboratory's shared facts as this bench reaches them: the certificate numbers, the
// register of standards and the instruments' owners and intervals, all on the laboratory's
// server, and the journal's copy of the register for when the server is away. Edits go to
// the server or nowhere: one made while it is away is refused with the reason, not kept for
// later (two benches would otherwise each decide what the laboratory's register says).

#include <QSettings>
#include <QString>

class QLabel;
class QObject;
class QWidget;

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "journal/Journal.h"

namespace adccal {

class PgConnection;

class LabFacts {
public:
  // None where this bench has no laboratory database (LabConnection).
  static std::unique_ptr<LabFacts> Configured(QSettings& settings);
  // `settings` keeps when the copy was last refreshed. A connection string the program does
  // not take (`refused` says why) is never connected with: every step is refused with that.
  LabFacts(std::string conninfo, QSettings& settings, std::string refused = {});
  ~LabFacts();
  LabFacts(const LabFacts&) = delete;
  LabFacts& operator=(const LabFacts&) = delete;

  // Numbers a certificate on the server (for Journal::IssueCertificate); throws the reason.
  Journal::CertificateSequence CertificateSequence() const;

  // Reads the register into the journal's copy; false when the server is away (`Problem()`
  // says why, the copy stays as it was).
  bool Refresh(Journal& journal);
  // The same for a window: the server is read on a thread of its own (a server that does not
  // answer holds no window), the copy then brought up to date on `context`'s thread and
  // `done` called there, unless `context` or this went first. A newer call wins.
  void RefreshInBackground(Journal& journal, QObject* context, std::function<void()> done);
  // A background refresh has not answered yet.
  bool Refreshing() const { return refreshing_; }
  bool Online() const { return online_; }
  const std::string& Problem() const { return problem_; }
  // When the copy was last brought up to date (the journal's UTC form); empty: never.
  std::string Refreshed() const;

  // Each changes the register on the server, then the copy; empty when done, else why not.
  // `local` is the journal's row as the window shows it.
  std::string AddStandard(Journal& journal, const ReferenceStandard& standard);
  std::string ReviseStandard(Journal& journal, const ReferenceStandard& local, const ReferenceStandard& revision);
  std::string RetireStandard(Journal& journal, const ReferenceStandard& local);
  // The instrument's owner and interval for the whole laboratory (its serial number known).
  std::string SaveInstrument(Journal& journal, const Instrument& instrument);

private:
  struct Read;   // the register as the server gave it, or why it did not
  static Read ReadRegister(const std::string& conninfo, const std::string& refused);
  bool Apply(Journal& journal, const Read& read);
  std::string Refused(const std::string& reason);
  // A connection to the server; throws LabError with the reason it cannot be had.
  static PgConnection Connect(const std::string& conninfo, const std::string& refused);
  // `change` made on the server (it gives its own refusal, or empty), then the copy refreshed:
  // empty when done, else why not. Defined where the build has the laboratory.
  std::string Changed(Journal& journal, const std::function<std::string(PgConnection&)>& change);
  std::string conninfo_;
  std::string refused_;
  QSettings& settings_;
  bool online_ = false;
  bool refreshing_ = false;
  std::string problem_;
  // The background refresh whose answer is awaited; an answer of an older one, or one that
  // comes after this is gone, is dropped.
  struct Awaited;
  std::shared_ptr<Awaited> awaited_;
  void StopAwaiting();
};

// The window's line on whose list it shows: the laboratory's `what` refreshed when, or the
// bench's copy of it from when, with why the server is away.
QString LabCopyNote(const LabFacts& lab, const QString& what);
// The label above a window's list that carries that line, hidden until shown; and the line put
// on it, red while the server is away, with the server's own words as its tooltip.
QLabel* NewLabNote(QWidget* parent);
void ShowLabNote(QLabel& note, const LabFacts& lab, const QString& what);

}  // namespace adccal
