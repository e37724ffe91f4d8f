/*
 * Shows the journal's instruments in a table with each one's interval, recommended interval, last
 * and next calibration day and due state. It lets the operator edit an instrument, put a new
 * instrument on an address, issue a calibration certificate or reprint one. After each change
 * FillRows redraws the table from the journal and restores the selection by the instrument id that
 * every cell carries as UserRole data. The instrument buttons run their actions through Guarded,
 * so a journal exception becomes a warning box. When lab_ is set, an edited owner or interval of
 * an instrument with a serial number is saved through it, and Reload asks it to refresh in the
 * background and redraw when it answers.
 */
#include "app/InstrumentsWindow.h"

#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/AppResources.h"
#include "app/CertificateIssue.h"
#include "app/JournalExports.h"
#include "app/LabFacts.h"
#include "app/LaboratoryDialog.h"
#include "app/LaboratorySettings.h"
#include "journal/InstrumentDue.h"
#include "report/CalibrationCertificate.h"

namespace adccal {

namespace {

constexpr const char* Caption = "Приборы";

// Converts a std::string to QString with fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Gives today's local date as ISO year-month-day text, the form DueOf receives alongside the
// LocalDateOf results.
std::string Today() { return QDate::currentDate().toString(Qt::ISODate).toStdString(); }

// A value outside the four listed states falls through to an empty text.
QString StateText(DueState state) {
  switch (state) {
    case DueState::NeverCalibrated: return "не калибровался";
    case DueState::Valid: return "действует";
    case DueState::DueSoon: return "скоро срок";
    case DueState::Overdue: return "просрочена";
  }
  return {};
}

// Uses the instrument's own interval in months, or the laboratory default when it has none.
int IntervalOf(const Instrument& i, const LaboratorySettings& lab) {
  return i.intervalMonths.value_or(lab.defaultIntervalMonths);
}

// Builds the text for the recommended-interval column. It gathers the journal entries at the
// instrument's address that belong to this instrument id, because one address may have carried
// several instruments. It collects them in reverse journal order and passes their histories to
// RecommendInterval.
QString RecommendedText(Journal& journal, const Instrument& instrument, const LaboratorySettings& lab) {
  std::vector<JournalEntry> mine;
  const std::vector<JournalEntry> all = journal.Entries({.address = instrument.address});
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->instrument == instrument.id) mine.push_back(*it);
  const IntervalRecommendation r =
      RecommendInterval(HistoriesOf(mine, LocalDateOf), [&lab](const std::string& kind) -> std::optional<double> {
        const auto it = lab.tolerancePercent.find(kind);
        if (it == lab.tolerancePercent.end()) return std::nullopt;
        return it->second;
      });
  // No recommendation shows a dash. A result at or above MaximumIntervalMonths shows the fixed
  // text "≥ 120". Otherwise the months are followed by the limiting factor in parentheses.
  if (!r.months) return "—";
  const QString months = *r.months >= MaximumIntervalMonths ? "≥ 120" : QString::number(*r.months);
  return months + " (" + Q(r.limitedBy) + ")";
}

}  // namespace

// Returns a warning line only when the instrument standing at the address at journal.Now() is
// overdue; otherwise it returns an empty text, including when no instrument stands there. The
// laboratory settings are read on every call to supply the default interval.
QString OverdueLine(Journal& journal, int address, const std::string& today) {
  const std::optional<Instrument> i = InstrumentStandingAt(journal.Instruments(), address, journal.Now());
  if (!i) return {};
  const LaboratorySettings lab = LoadLaboratorySettings(ProgramSettings());
  // A never-calibrated instrument passes an empty date instead of running LocalDateOf on empty
  // text.
  const DueStatus due = DueOf(i->lastCalibration.empty() ? "" : LocalDateOf(i->lastCalibration),
                              IntervalOf(*i, lab), today);
  const QString who = "Прибор с адресом " + QString::number(address) +
                      (i->serial.empty() ? QString() : ", заводской № " + Q(i->serial));
  if (due.state == DueState::Overdue)
    return who + ": калибровка просрочена (срок " + Q(RussianDate(due.due)) + ")";
  return {};
}

// journal_ may be null; FillRows then shows a note and disables the instrument buttons. The table
// has nine read-only columns and single-row selection, which Selected relies on.
InstrumentsWindow::InstrumentsWindow(QWidget* parent, Journal* journal) : QWidget(parent, Qt::Window), journal_(journal) {
  setObjectName("InstrumentsWindow");
  setWindowTitle(Caption);
  InstrumentsTable = new QTableWidget(0, 9, this);
  InstrumentsTable->setObjectName("InstrumentsTable");
  InstrumentsTable->setHorizontalHeaderLabels({"Адрес", "Модель", "Заводской №", "Владелец (заказчик)",
                                               "Интервал, мес.", "Рекомендуемый, мес.", "Последняя калибровка",
                                               "Следующая", "Состояние"});
  InstrumentsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  InstrumentsTable->setSelectionMode(QAbstractItemView::SingleSelection);
  InstrumentsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  InstrumentsTable->verticalHeader()->hide();
  InstrumentsTable->horizontalHeader()->setStretchLastSection(true);
  InstrumentsNote = new QLabel(this);
  InstrumentsNote->setObjectName("InstrumentsNote");
  InstrumentsNote->setWordWrap(true);
  // Creates a button owned by the window and gives it an object name, so it can be found by name.
  const auto button = [this](const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  EditInstrumentButton = button("Изменить…", "EditInstrumentButton");
  NewInstrumentButton = button("Новый прибор на адресе…", "NewInstrumentButton");
  CertificateButton = button("Выпустить сертификат…", "CertificateButton");
  ReprintButton = button("Напечатать снова…", "ReprintButton");
  LaboratoryButton = button("Настройки лаборатории…", "LaboratoryButton");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {EditInstrumentButton, NewInstrumentButton, CertificateButton, ReprintButton})
    buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(LaboratoryButton);
  LabNote = NewLabNote(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabNote);
  layout->addWidget(InstrumentsTable);
  layout->addWidget(InstrumentsNote);
  layout->addLayout(buttons);

  // Wraps a member action so that a click does nothing when no row is selected. Otherwise it runs
  // the action with the selected instrument id inside Guarded.
  const auto withSelected = [this](void (InstrumentsWindow::*action)(std::int64_t)) {
    return [this, action] {
      if (const std::optional<std::int64_t> id = Selected()) Guarded([&] { (this->*action)(*id); });
    };
  };
  connect(EditInstrumentButton, &QPushButton::clicked, this, withSelected(&InstrumentsWindow::Edit));
  connect(CertificateButton, &QPushButton::clicked, this, withSelected(&InstrumentsWindow::IssueFor));
  connect(ReprintButton, &QPushButton::clicked, this, withSelected(&InstrumentsWindow::Reprint));
  connect(NewInstrumentButton, &QPushButton::clicked, this, [this] { Guarded([this] { AddAtAddress(); }); });
  // Settings are saved only when the dialog is accepted. The redraw is needed because the default
  // interval and the tolerances feed the interval, recommended, next-day and state columns.
  connect(LaboratoryButton, &QPushButton::clicked, this, [this] {
    LaboratoryDialog dialog(this, LoadLaboratorySettings(ProgramSettings()));
    if (dialog.exec() == QDialog::Accepted) {
      SaveLaboratorySettings(ProgramSettings(), dialog.Settings());
      FillRows();
    }
  });
  // Edit, certificate and reprint are enabled only with a selected row and a journal. The
  // new-instrument button is left alone here.
  connect(InstrumentsTable, &QTableWidget::itemSelectionChanged, this, [this] {
    const bool one = Selected().has_value() && journal_;
    for (QPushButton* b : {EditInstrumentButton, CertificateButton, ReprintButton}) b->setEnabled(one);
  });
  ResizeWithinScreen(*this, QSize(1060, 420));
  // lab_ may end up null; every use checks it first.
  lab_ = LabFacts::Configured(ProgramSettings());
  Reload();
}

InstrumentsWindow::~InstrumentsWindow() = default;

// Replaces the laboratory source and redraws, starting a background refresh from the new source
// when a journal exists.
void InstrumentsWindow::SetLab(std::unique_ptr<LabFacts> lab) {
  lab_ = std::move(lab);
  Reload();
}

// Returns true when the action finished. Only std::exception is caught; other exceptions
// propagate.
bool InstrumentsWindow::Guarded(const std::function<void()>& action) {
  // A journal that refuses (locked, a disk error) is told; the window stays.
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    QMessageBox::warning(this, Caption, QString("Журнал не принял изменение: ") + e.what());
    return false;
  }
}

// The table is filled at once from the bench's journal. When both lab_ and journal_ exist, the
// refresh callback calls FillRows a second time with the answered data.
void InstrumentsWindow::Reload() {
  // The bench's copy at once; the laboratory's owners and intervals when the server answers.
  if (lab_ && journal_) lab_->RefreshInBackground(*journal_, this, [this] { FillRows(); });
  FillRows();
}

// The selected id is remembered before the rows are cleared, so the same instrument can be
// selected again after the redraw.
void InstrumentsWindow::FillRows() {
  const std::optional<std::int64_t> keep = Selected();
  LabNote->setVisible(lab_ && journal_);
  if (lab_ && journal_) ShowLabNote(*LabNote, *lab_, "Владельцы и интервалы приборов");
  InstrumentsTable->setRowCount(0);
  // Without a journal all four instrument buttons are disabled and the table stays empty.
  if (!journal_) {
    InstrumentsNote->setText("Журнал градуировок не ведётся: список приборов недоступен.");
    for (QPushButton* b : {EditInstrumentButton, NewInstrumentButton, CertificateButton, ReprintButton})
      b->setEnabled(false);
    return;
  }
  // Settings and today's date are read once per fill, so every row is judged against the same
  // values.
  const LaboratorySettings lab = LoadLaboratorySettings(ProgramSettings());
  const std::string today = Today();
  int overdue = 0;
  // If the journal throws partway through, the rows added so far stay, and the width and note
  // steps below still run.
  Guarded([&] {
    for (const Instrument& i : journal_->Instruments()) {
      const std::string last = i.lastCalibration.empty() ? "" : LocalDateOf(i.lastCalibration);
      const DueStatus due = DueOf(last, IntervalOf(i, lab), today);
      const int row = InstrumentsTable->rowCount();
      InstrumentsTable->insertRow(row);
      // An instrument without its own interval shows the default with a marker; for example, a
      // default of 12 shows "12 (по умолч.)".
      const QString interval = QString::number(IntervalOf(i, lab)) + (i.intervalMonths ? "" : " (по умолч.)");
      const QString cells[] = {QString::number(i.address),
                               Q(i.model),
                               i.serial.empty() ? "не указан" : Q(i.serial),
                               Q(i.owner),
                               interval,
                               RecommendedText(*journal_, i, lab),
                               last.empty() ? "—" : Q(RussianDate(last)),
                               due.due.empty() ? "—" : Q(RussianDate(due.due)),
                               StateText(due.state)};
      for (int c = 0; c < 9; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        // Every cell stores the instrument id, so Selected works whichever item of the row comes
        // first.
        item->setData(Qt::UserRole, static_cast<qlonglong>(i.id));
        // Overdue and due-soon rows each get their own background on every cell; other states keep
        // the default background.
        if (due.state == DueState::Overdue) item->setBackground(QColor(255, 205, 205));
        if (due.state == DueState::DueSoon) item->setBackground(QColor(255, 240, 190));
        InstrumentsTable->setItem(row, c, item);
      }
      if (due.state == DueState::Overdue) ++overdue;
    }
  });
  // Columns are first sized to their contents. Those widths are then handed to KeepColumnsInView.
  InstrumentsTable->resizeColumnsToContents();
  std::vector<int> widths;
  for (int c = 0; c < InstrumentsTable->columnCount(); ++c) widths.push_back(InstrumentsTable->columnWidth(c));
  KeepColumnsInView(*InstrumentsTable, std::move(widths));
  InstrumentsNote->setText(
      (overdue ? QString("Просрочена калибровка приборов: %1. ").arg(overdue) : QString()) +
      "Прибор не сообщает заводской номер: его вводят здесь один раз. Записи на адресе принадлежат прибору, "
      "стоящему на нём; «Новый прибор на адресе…» — когда на тот же адрес поставлен другой прибор.");
  // The selection is restored when the instrument is still listed. The signal is then emitted by
  // hand so the button states follow the rebuilt table.
  if (keep) Select(*keep);
  emit InstrumentsTable->itemSelectionChanged();
}

// The whole window, buttons and table included, is disabled while an operation runs.
void InstrumentsWindow::SetOperationRunning(bool running) { setEnabled(!running); }

// Single-row selection makes every selected item belong to one row, so the first item's UserRole
// id names the instrument.
std::optional<std::int64_t> InstrumentsWindow::Selected() const {
  const QList<QTableWidgetItem*> items = InstrumentsTable->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  return items.first()->data(Qt::UserRole).toLongLong();
}

// Selects the row whose first cell carries the given id. When no row matches, the selection is
// left unchanged.
void InstrumentsWindow::Select(std::int64_t instrument) {
  for (int row = 0; row < InstrumentsTable->rowCount(); ++row)
    if (InstrumentsTable->item(row, 0)->data(Qt::UserRole).toLongLong() == instrument) InstrumentsTable->selectRow(row);
}

void InstrumentsWindow::Edit(std::int64_t id) {
  std::optional<Instrument> instrument = journal_->InstrumentById(id);
  if (!instrument) return;
  QDialog dialog(this);
  dialog.setObjectName("InstrumentDialog");
  dialog.setWindowTitle("Прибор с адресом " + QString::number(instrument->address));
  auto* form = new QFormLayout(&dialog);
  auto* model = new QLineEdit(Q(instrument->model), &dialog);
  auto* serial = new QLineEdit(Q(instrument->serial), &dialog);
  serial->setObjectName("InstrumentSerial");
  auto* owner = new QLineEdit(Q(instrument->owner), &dialog);
  owner->setObjectName("InstrumentOwner");
  auto* interval = new QSpinBox(&dialog);
  interval->setObjectName("InstrumentInterval");
  // A value of 0 shows the special text for the laboratory default and is stored as no interval of
  // the instrument's own.
  interval->setRange(0, 120);
  interval->setSpecialValueText("по умолчанию лаборатории");
  interval->setSuffix(" мес.");
  interval->setValue(instrument->intervalMonths.value_or(0));
  form->addRow("Модель:", model);
  form->addRow("Заводской №:", serial);
  form->addRow("Владелец (заказчик):", owner);
  form->addRow("Интервал калибровки:", interval);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText("ОК");
  buttons->button(QDialogButtonBox::Cancel)->setText("Отмена");
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return;
  // The unedited copy lets the code tell whether the owner or the interval changed.
  const Instrument before = *instrument;
  // Model, serial and owner are stored trimmed, so text made only of spaces becomes empty.
  instrument->model = model->text().trimmed().toStdString();
  instrument->serial = serial->text().trimmed().toStdString();
  instrument->owner = owner->text().trimmed().toStdString();
  instrument->intervalMonths = interval->value() > 0 ? std::optional<int>(interval->value()) : std::nullopt;
  // Edits go to the laboratory only when lab_ exists, the serial is not empty and the owner or
  // interval changed. Every other edit goes straight to the journal.
  if (lab_ && !instrument->serial.empty() &&
      (instrument->owner != before.owner || instrument->intervalMonths != before.intervalMonths)) {
    // An instrument the laboratory knows by its number: its owner and interval are the
    // laboratory's, changed there or not at all. Its serial number alone is the bench's.
    if (const std::string problem = lab_->SaveInstrument(*journal_, *instrument); !problem.empty()) {
      QMessageBox::warning(this, Caption,
                           "Изменения не сохранены: владельца и интервал прибора ведёт лабораторная база (" +
                               Q(problem) + ").");
      // On refusal the table is redrawn, showing the stored values instead of the rejected edit.
      FillRows();
      return;
    }
  } else {
    journal_->UpdateInstrument(*instrument);
  }
  FillRows();
}

// Asks for an address from 0 to 255, with 1 preselected. It adds an instrument that carries only
// that address, then opens Edit on it. Cancelling Edit leaves the new instrument in the journal
// with blank fields.
void InstrumentsWindow::AddAtAddress() {
  bool ok = false;
  const int address = QInputDialog::getInt(this, Caption,
                                           "Сетевой адрес, на который поставлен другой прибор.\nЗаписи на этом адресе "
                                           "с этого момента будут относиться к нему:",
                                           1, 0, 255, 1, &ok);
  if (!ok) return;
  Instrument instrument;
  instrument.address = address;
  const std::int64_t id = journal_->AddInstrument(instrument);
  FillRows();
  Select(id);
  Edit(id);
}

// Refuses an instrument that was never calibrated. It asks once for a missing serial and stores it
// before issuing. It then picks the days, gathers their entries, asks for a PDF path, issues the
// certificate and writes the file.
void InstrumentsWindow::IssueFor(std::int64_t id) {
  std::optional<Instrument> instrument = journal_->InstrumentById(id);
  if (!instrument) return;
  if (instrument->lastCalibration.empty()) {
    QMessageBox::information(this, Caption, "Этот прибор ещё не калибровался: сертифицировать нечего.");
    return;
  }
  if (instrument->serial.empty()) {
    std::optional<std::string> serial;
    // When the AskSerial hook is set, it replaces the input box; a nullopt from it aborts the
    // issue.
    if (AskSerial) {
      serial = AskSerial();
    } else {
      bool ok = false;
      const QString text = QInputDialog::getText(this, Caption,
                                                 "Заводской номер прибора с адресом " +
                                                     QString::number(instrument->address) + " (вводится один раз):",
                                                 QLineEdit::Normal, {}, &ok);
      // A cancelled or blank answer leaves the serial unset, which ends the issue below.
      if (ok && !text.trimmed().isEmpty()) serial = text.trimmed().toStdString();
    }
    if (!serial) return;
    instrument->serial = *serial;
    journal_->UpdateInstrument(*instrument);
  }
  // The days: its last calibration day unless the operator widens them.
  const QDate last = QDate::fromString(Q(LocalDateOf(instrument->lastCalibration)), Qt::ISODate);
  QDate first = last, end = last;
  // When AskPdfPath is set, the day dialog is skipped and only the last calibration day is
  // covered.
  if (!AskPdfPath) {
    QDialog days(this);
    days.setWindowTitle("Сертификат калибровки: дни");
    days.setMinimumWidth(360);   // the title whole
    auto* form = new QFormLayout(&days);
    auto* from = new QDateEdit(last, &days);
    auto* to = new QDateEdit(last, &days);
    for (QDateEdit* e : {from, to}) e->setCalendarPopup(true);
    form->addRow("С:", from);
    form->addRow("По:", to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &days);
    buttons->button(QDialogButtonBox::Ok)->setText("ОК");
    buttons->button(QDialogButtonBox::Cancel)->setText("Отмена");
    connect(buttons, &QDialogButtonBox::accepted, &days, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &days, &QDialog::reject);
    form->addRow(buttons);
    if (days.exec() != QDialog::Accepted) return;
    // min and max let dates entered in either order still form a range from first to end.
    first = std::min(from->date(), to->date());
    end = std::max(from->date(), to->date());
  }
  // The entries at the instrument's address are narrowed by CalibrationOfDays using the instrument
  // id and the chosen first and last days.
  const CertificateCoverage coverage =
      CalibrationOfDays(id, journal_->Entries({.address = instrument->address}), LocalDateOf,
                        first.toString(Qt::ISODate).toStdString(), end.toString(Qt::ISODate).toStdString());
  if (coverage.entries.empty()) {
    QMessageBox::information(this, Caption, "За выбранные дни у прибора нет записей: сертифицировать нечего.");
    return;
  }
  const QString suggested = "Сертификат " + Q(instrument->serial) + ".pdf";
  const QString path = AskPdfPath ? AskPdfPath(suggested)
                                  : QFileDialog::getSaveFileName(this, "Сертификат калибровки", suggested, "PDF (*.pdf)");
  // An empty path, as when the save dialog is cancelled, stops before anything is issued.
  if (path.isEmpty()) return;
  const CertificateIssue issue =
      IssueCertificate(*journal_, coverage, LoadLaboratorySettings(ProgramSettings()), ConfiguredCertificateSequence());
  if (!issue.issued) {
    QMessageBox::warning(this, Caption, Q(issue.error));
    return;
  }
  const QString number = Q(issue.issued->number);
  // The certificate is already issued and stored in the journal at this point, so a failed file
  // write only warns and points to a reprint.
  if (const QString problem = SaveExport(path, issue.pdf); !problem.isEmpty()) {
    QMessageBox::warning(this, Caption,
                         "Сертификат № " + number + " выпущен и сохранён в журнале, но файл не записан: " + problem +
                             ". Его можно напечатать снова.");
    return;
  }
  QMessageBox::information(this, Caption, "Сертификат № " + number + " выпущен: " + path);
  FillRows();
}

void InstrumentsWindow::Reprint(std::int64_t id) {
  QStringList numbers;
  // prepend reverses the order given by Certificates, and getItem preselects index 0, the last one
  // returned.
  for (const IssuedCertificate& c : journal_->Certificates(id)) numbers.prepend(Q(c.number));
  if (numbers.isEmpty()) {
    QMessageBox::information(this, Caption, "Этому прибору сертификаты ещё не выпускались.");
    return;
  }
  bool ok = false;
  const QString number = QInputDialog::getItem(this, Caption, "Сертификат:", numbers, 0, false, &ok);
  if (!ok) return;
  const std::optional<IssuedCertificate> issued = journal_->CertificateByNumber(number.toStdString());
  // nullopt covers both a number not found in the journal and a stored certificate that
  // ReprintCertificate cannot rebuild.
  const std::optional<QByteArray> pdf = issued ? ReprintCertificate(*issued) : std::nullopt;
  if (!pdf) {
    QMessageBox::warning(this, Caption, "Сертификат № " + number + " хранится в журнале в непонятном виде.");
    return;
  }
  const QString path = AskPdfPath ? AskPdfPath("Сертификат " + number + ".pdf")
                                  : QFileDialog::getSaveFileName(this, "Сертификат калибровки",
                                                                 "Сертификат " + number + ".pdf", "PDF (*.pdf)");
  if (path.isEmpty()) return;
  if (const QString problem = SaveExport(path, *pdf); !problem.isEmpty())
    QMessageBox::warning(this, Caption, "Файл не записан: " + problem);
}

}  // namespace adccal
