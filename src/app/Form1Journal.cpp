// The calibration journal as the window uses it: opened beside dev.dat at start-up, told of
// every run and constant write, shown in its own window, and the way back to an earlier
// value of a constant.

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QString>
#include <QTimer>

#include <cmath>

#include "app/AppResources.h"
#include "app/ChartWindow.h"
#include "app/Form1.h"
#include "app/InstrumentsWindow.h"
#include "app/JournalWindow.h"
#include "app/LabFacts.h"
#include "app/LaboratorySettings.h"
#include "app/QtConsole.h"
#include "app/StandardsWindow.h"
#include "base/NumberText.h"
#include "calibration/RunKinds.h"
#include "channel/CalibrationConstants.h"
#include "channel/ParamMap.h"
#include "journal/Journal.h"
#include "journal/BenchStandards.h"
#include "journal/JournalRecorder.h"
#include "journal/LabStatus.h"
#ifdef ADCCAL_WITH_LAB
#include "lab/LabSender.h"
#endif
#include "journal/JournalViews.h"
#include "link/ParamAccess.h"

namespace adccal {

namespace {

// Title of every box this file raises about the journal, both the start-up warnings in OpenJournal
// and the questions and refusals in RollBack.
constexpr const char* JournalCaption = "Журнал градуировок";

// The connection string the journal window's "Все стенды" reads with: none where it is refused.
std::string UsableLab() {
  // This is the same test StartLab applies: the lab must be configured and have an empty refusal
  // text before its connection string is passed on.
  const std::optional<ConfiguredLab> lab = LabConnection(ProgramSettings());
  return lab && lab->refused.empty() ? lab->conninfo : std::string();
}

}  // namespace

// Called from FormCreate before the profile is loaded, so the recorder first gets profileInUse_ as
// it stands; LoadRecordsFrom then passes the real path on through SetProfileInUse. The recorder is
// built even when the journal could not be opened, and it gets the opening error to report.
void TForm1::OpenJournal() {
  // The Opening carries the journal, which may be null, its error text, how the file was opened
  // and the names any moved files were saved under.
  Journal::Opening opening = Journal::Open(JournalFileName);
  journal_ = std::move(opening.journal);
  // One modal OK box with a warning icon. The recorder uses it for its own warnings, and the
  // checks at the end of this method use it too.
  auto warn = [this](const std::string& text) {
    console_.Ask({JournalCaption, text, Buttons::Ok, Icon::Warning});
  };
  JournalWaiting = new QLabel(this);
  JournalWaiting->setObjectName("JournalWaiting");
  JournalWaiting->hide();
  StatusBar1->addPermanentWidget(JournalWaiting);
  // The journal pointer is null when opening failed. The spool file sits beside the journal, named
  // after it plus the spool suffix.
  recorder_ = std::make_unique<JournalRecorder>(journal_.get(), opening.error, warn,
                                                std::string(JournalFileName) + JournalSpoolSuffix);
  // Keeps the status-bar count and any open journal window in step with what the recorder still
  // holds.
  recorder_->WaitingChanged = [this](std::size_t waiting) { ShowJournalWaiting(waiting); };
  recorder_->SetProfile(profileInUse_.string());
  // The session only borrows the recorder; recorder_ owns it.
  session_.recorder = recorder_.get();
  // Which registered standard stands for each reference on this bench: this program's own
  // setting, one per bench ("standards/RA" = the register's id).
  if (journal_) {
    // Only with an open journal. Otherwise session_.standards is left as it was.
    benchStandards_ = std::make_unique<JournalBenchStandards>(*journal_, BenchStandardChoice);
    session_.standards = benchStandards_.get();
  }
  // Shows the count the recorder holds right after construction, before any WaitingChanged call
  // has come.
  ShowJournalWaiting(recorder_->Waiting());
  LabStatusLine = new QLabel(this);
  LabStatusLine->setObjectName("LabStatusLine");
  LabStatusLine->hide();
  StatusBar1->addPermanentWidget(LabStatusLine);
  // StartLab writes through ShowLab into LabStatusLine and reads journal_, so both must exist
  // before this call.
  StartLab();
  InstrumentOverdue = new QLabel(this);
  InstrumentOverdue->setObjectName("InstrumentOverdue");
  InstrumentOverdue->setStyleSheet("color: #b00000;");
  StatusBar1->addPermanentWidget(InstrumentOverdue);
  if (journal_) {
    try {
      // Overdue instruments are looked up for the device's network address (from the link
      // settings, which FormCreate loads first) and today's date in ISO form (YYYY-MM-DD).
      InstrumentOverdue->setText(
          OverdueLine(*journal_, session_.link.NetAdrr, QDate::currentDate().toString(Qt::ISODate).toStdString()));
    } catch (const std::exception&) {
      // A journal that cannot be read now says so at its first write; the line is only a reminder.
    }
  }
  // With no text the label stays hidden and takes no room in the status bar.
  InstrumentOverdue->setVisible(!InstrumentOverdue->text().isEmpty());
  // What waits is written once the journal is free again, between operations: a retry
  // inside one would hold up its writes by the journal's busy wait.
  auto* retry = new QTimer(this);
  retry->setObjectName("JournalRetryTimer");
  connect(retry, &QTimer::timeout, this, [this] {
    if (recorder_ && recorder_->Waiting() > 0 && !console_.OperationRunning()) recorder_->Flush();
  });
  // A tick every 2000 ms. The timer is a child of the window, so it ends with it.
  retry->start(2000);
  // Kept for the problem lines of the journal and standards windows, which are built later.
  journalOff_ = opening.error;
  // The journal stays in use after this warning; it only tells the operator.
  if (journal_ && !journal_->ChainProblem().empty())
    warn("Цепочка контрольных сумм журнала градуировок нарушена: " + journal_->ChainProblem() +
         ". Журнал ведётся дальше, новые записи продолжают цепочку; нарушение показано в окне журнала.");
  if (!opening.walMovedTo.empty())
    warn(std::string("Рядом с журналом градуировок лежал файл -wal другого журнала. Он не применён и сохранён как ") +
         opening.walMovedTo + ".");
  // Here the damaged file was moved aside to movedTo and an empty journal was started in its
  // place.
  if (opening.how == Journal::Opened::Replaced)
    warn(std::string("Файл журнала градуировок ") + JournalFileName +
         " повреждён или не является журналом. Он сохранён как " + opening.movedTo +
         ", начат новый журнал.");
}

// Also run after the laboratory settings change. The old sender and register are dropped and the
// refresh timer is stopped first, so nothing from the old connection keeps running. Each early
// exit leaves a status line that says why, and no configured lab at all hides the line.
void TForm1::StartLab() {
  labSender_.reset();
  labRegister_.reset();
  if (labRegisterTimer_) labRegisterTimer_->stop();
  const std::optional<ConfiguredLab> lab = LabConnection(ProgramSettings());
  if (!lab) return ShowLab({});
  if (!lab->refused.empty()) return ShowLab("Лаборатория: не подключена (" + lab->refused + ")");
  // The sender works from the journal file's path, so without a journal there is nothing to send.
  if (!journal_) return ShowLab("Лаборатория: нет связи (журнал стенда не ведётся)");
#ifdef ADCCAL_WITH_LAB
  labRegister_ = LabFacts::Configured(ProgramSettings());
  // The timer is made once and reused on every restart. 15 * 60 * 1000 = 900000 ms, a refresh each
  // quarter hour.
  if (!labRegisterTimer_) {
    labRegisterTimer_ = new QTimer(this);
    labRegisterTimer_->setObjectName("LabRegisterTimer");
    labRegisterTimer_->setInterval(15 * 60 * 1000);
    connect(labRegisterTimer_, &QTimer::timeout, this, [this] {
      // Checked again on each tick, since StartLab may have reset the register or the journal may
      // be absent.
      if (labRegister_ && journal_) labRegister_->RefreshInBackground(*journal_, this, {});
    });
  }
  labRegisterTimer_->start();
  // The first refresh runs now rather than one interval later.
  labRegister_->RefreshInBackground(*journal_, this, {});
  // A default status is shown until the sender reports its first change.
  ShowLab(LabStatusText({}));
  const std::string path = QFileInfo(QString::fromStdString(journal_->path())).absoluteFilePath().toStdString();
  // The worker's changes come to the window's thread as queued calls; none waits on it.
  auto changed = [this](const LabStatus& status) {
    // The status text is built where changed is called. Only ShowLab runs later, on the window's
    // thread.
    QMetaObject::invokeMethod(this, [this, line = LabStatusText(status)] { ShowLab(line); }, Qt::QueuedConnection);
  };
  labSender_ = std::make_shared<LabSender>(path, lab->conninfo, BenchName(ProgramSettings()), changed);
#endif
}

// An empty line hides the label.
void TForm1::ShowLab(const std::string& line) {
  LabStatusLine->setText(QString::fromStdString(line));
  LabStatusLine->setVisible(!line.empty());
}

// Example: 3 waiting entries show a visible label with the count 3. At 0 the label is cleared and
// hidden, and an open journal window reloads, since the spooled entries have now been written.
void TForm1::ShowJournalWaiting(std::size_t waiting) {
  const QString text = waiting ? QString("Журнал: ждут записи — %1").arg(waiting) : QString();
  JournalWaiting->setText(text);
  JournalWaiting->setVisible(waiting > 0);
  if (JournalView) {
    JournalView->SetWaiting(waiting);
    if (waiting == 0) JournalView->Reload();
  }
}

// Parts of a chart file name. Example: with CurrentChannel 0 and a reading chart the result is
// {"канал1", "текущие"}. For a calibration chart, the first run kind whose group title matches
// gives {"группа", constant}; a kind whose single or settle title matches gives {channel,
// constant}; no match at all gives {channel} alone.
QStringList TForm1::ChartFileParts(const std::string& title, bool calibration) const {
  const QString channel = QString("канал%1").arg(session_.state.CurrentChannel + 1);
  if (!calibration) return {channel, "текущие"};
  for (const RunKindFacts& kind : AllRunKinds()) {
    const QString name = QString::fromUtf8(ConstantName(kind.constantKind));
    if (title == kind.groupTitle) return {"группа", name};
    if (title == kind.title || title == kind.settleTitle) return {channel, name};
  }
  return {channel};
}

void TForm1::SetProfileInUse(const std::filesystem::path& profile) {
  profileInUse_ = profile;
  if (recorder_) recorder_->SetProfile(profile.string());
  // Whether the window exists is checked before it is refreshed.
  if (StandardsView) StandardsView->Refresh();   // the offers follow the profile's references
}

// Only windows that are already open are told. A journal window built later gets UsableLab when
// ShowJournal creates it.
void TForm1::LabChangedInWindows() {
  if (JournalView) JournalView->SetLaboratory(UsableLab());
  if (StandardsView) StandardsView->SetLab(LabFacts::Configured(ProgramSettings()));
  if (InstrumentsView) InstrumentsView->SetLab(LabFacts::Configured(ProgramSettings()));
}

// The window is built once. Later calls reload it, so it shows writes made since it was last
// shown.
void TForm1::ShowInstruments() {
  if (!InstrumentsView) {
    InstrumentsView = new InstrumentsWindow(this, journal_.get());
    PlaceOverMainWindow(*InstrumentsView, *this);
    InstrumentsView->SetOperationRunning(console_.OperationRunning());
  } else {
    InstrumentsView->Reload();
  }
  InstrumentsView->show();
  InstrumentsView->raise();
  InstrumentsView->activateWindow();
}

// Built and wired once. The problem line names either why no journal is kept, from journalOff_, or
// where its checksum chain breaks.
void TForm1::ShowJournal() {
  if (!JournalView) {
    JournalView = new JournalWindow(this, journal_.get());
    PlaceOverMainWindow(*JournalView, *this);
    JournalView->SetLaboratory(UsableLab());
    JournalView->SetWaiting(recorder_ ? recorder_->Waiting() : 0);
    JournalView->SetOperationRunning(console_.OperationRunning());
    if (!journal_)
      JournalView->SetProblem("Журнал градуировок не ведётся: " + QString::fromStdString(journalOff_) + ".");
    else if (!journal_->ChainProblem().empty())
      JournalView->SetProblem("Цепочка контрольных сумм нарушена: " + QString::fromStdString(journal_->ChainProblem()) +
                              ". Записи до и после этого места сохранены как есть.");
    JournalView->RollbackRequested = [this](const JournalEntry& entry) { RollBack(entry); };
    // Opens or reloads the instruments window, selects the instrument and starts a certificate for
    // it there.
    JournalView->CertificateRequested = [this](std::int64_t instrument) {
      ShowInstruments();
      InstrumentsView->Select(instrument);
      InstrumentsView->IssueFor(instrument);
    };
    // Replays a stored run into the chart in the order a live run feeds it: begin, samples,
    // averages, settles, end, then constants.
    JournalView->ChartRequested = [this](const JournalRun& run) {
      const RunRecord& r = run.record;
      Chart->Begin("Градуировка " + r.run + ", канал " + std::to_string(r.channel) + " (из журнала)", true,
                   {QString("канал%1").arg(r.channel), QString::fromStdString(r.run)},
                   QDateTime::fromString(QString::fromStdString(run.started), Qt::ISODateWithMs).toLocalTime().date());
      for (const ChartSample& sample : ReplaySamples(r)) Chart->Add(sample);
      for (const RecordedAverage& a : r.averages) Chart->Averages(a.part, a.averages);
      for (const ReplayedSettle& s : ReplaySettles(r)) Chart->SettleTaken(s.part, s.taken, r.settleCount, s.early, s.endedAt);
      Chart->Ended(RunOutcomeText(r.outcome));
      Chart->Constants(ConstantLines(r));
      Chart->show();
      Chart->raise();
    };
    // Read at call time, so it follows profiles loaded after the window was built.
    JournalView->ProfileInUse = [this] { return QString::fromStdString(profileInUse_.string()); };
  }
  JournalView->show();
  JournalView->raise();
  JournalView->activateWindow();
}

// Built once; later calls refresh it. A window built without a journal says the standards register
// is unavailable.
void TForm1::ShowStandards() {
  if (!StandardsView) {
    StandardsView = new StandardsWindow(this, journal_.get(), session_.channels);
    PlaceOverMainWindow(*StandardsView, *this);
    StandardsView->SetOperationRunning(console_.OperationRunning());
    if (!journal_)
      StandardsView->SetProblem("Журнал градуировок не ведётся, реестр эталонов в нём недоступен: " +
                                QString::fromStdString(journalOff_) + ".");
  } else {
    StandardsView->Refresh();
  }
  StandardsView->show();
  StandardsView->raise();
  StandardsView->activateWindow();
}

// The entry must hold an as-found value that is not NaN and name a known constant, and no
// operation may be running. Its channel is 1-based. Example: channel 3 becomes index 2, while 0 or
// anything above ChannelCount returns with nothing done.
void TForm1::RollBack(const JournalEntry& entry) {
  if (!entry.write.asFound || std::isnan(*entry.write.asFound) || !IsConstantName(entry.write.constant)) return;
  if (console_.OperationRunning()) return;
  const int channel = entry.write.channel - 1;
  if (channel < 0 || channel >= ChannelCount) return;
  RunOperation([this, entry, channel] {
    // Checked inside the operation against the address in use at that moment. A mismatch writes
    // nothing.
    if (entry.write.address != session_.link.NetAdrr) {
      console_.Ask({JournalCaption,
                    "Запись журнала относится к прибору с сетевым адресом " + std::to_string(entry.write.address) +
                        ", а связь установлена с адресом " + std::to_string(session_.link.NetAdrr) +
                        ". Прежнее значение не возвращено.",
                    Buttons::Ok, Icon::Warning});
      return;
    }
    const float restored = static_cast<float>(*entry.write.asFound);
    const std::string name = entry.write.constant;
    // The question sets the value now in the channel's record beside the value to be written, with
    // the time it was found in the device.
    const std::string text =
        "Вернуть прежнее значение " + name + " канала " + std::to_string(channel + 1) + "?\nСейчас в записи канала: " +
        FloatToText(RecordedConstant(session_.channels[static_cast<std::size_t>(channel)], name)) +
        "\nБудет записано: " + FloatToText(restored) + " (найдено в приборе " +
        LocalTimeText(entry.time).toStdString() + ")";
    if (console_.Ask({JournalCaption, text, Buttons::YesNo, Icon::Warning}) != Answer::Yes) return;
    LinkResult r = LinkOk;
    {
      // While the scope lives, the recorder ties the write to entry.id. The braces end the scope
      // right after the write, before the result is reported.
      const JournalRecorder::RollbackScope rollback(*recorder_, entry.id);
      r = WriteNamedConstant(session_, name, static_cast<std::uint8_t>(channel), restored);
    }
    if (r != LinkOk) ReportLinkResult(console_, r);
    RefreshWindow();
  });
  // Reloads the journal window after RunOperation returns.
  if (JournalView) JournalView->Reload();
}

}  // namespace adccal
