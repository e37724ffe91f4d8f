/*
 * Builds a window with three parts: the table of the standards register, a form for one standard,
 * and one combo box for each bench reference. Every slot that can reach the journal runs through
 * Guarded, so a thrown std::exception becomes a red message in FormProblems instead of escaping
 * the slot. FillRows is the single refill path: it rebuilds rows_ from the journal, redraws the
 * table, reselects the previous row by id, then rebuilds the bench choices and the button states.
 * Add, Save and Retire go through lab_ when a laboratory is set and straight to the journal
 * otherwise, then refill and select the affected row.
 */
#include "app/StandardsWindow.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>


#include "app/AppResources.h"
#include "app/LabFacts.h"
#include "calibration/StandardsRegister.h"
#include "journal/BenchStandards.h"
#include "journal/RegisterCopy.h"

namespace adccal {

namespace {

// Q and S convert between std::string and QString through Qt's UTF-8 conversions, so the Cyrillic
// texts of the register pass through unchanged.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Looks up the stored kind key in StandardKinds and returns its label. A kind that is not in that
// list is shown as its raw key, so such rows still display.
QString KindLabel(const std::string& kind) {
  for (const StandardKind& k : StandardKinds())
    if (kind == k.kind) return QString::fromUtf8(k.label);
  return Q(kind);
}

// Only positive values are listed, and zero entries of the profile are skipped. An empty list
// gives an empty string, which callers treat as "the profile asks for nothing". For example, {10,
// 0, 2.5} with unit "V" gives "10; 2,5 V", using a decimal comma.
QString ValuesText(const std::vector<float>& values, const char* unit) {
  QStringList list;
  for (float v : values)
    if (v > 0) list << QString::number(static_cast<double>(v), 'g', 7).replace('.', ',');
  if (list.isEmpty()) return {};
  return list.join("; ") + " " + QString::fromUtf8(unit);
}

// The order must match the header labels, the nine widths passed to KeepColumnsInView and the
// cells array in FillRows. ColumnCount comes last, so its value is the number of columns.
enum Column { KindColumn, NominalColumn, CertifiedColumn, UncertaintyColumn, SerialColumn, CertificateColumn,
              CalibratedByColumn, ValidUntilColumn, StatusColumn, ColumnCount };

}  // namespace

// Widgets are built and signals wired before lab_ is set and Reload runs. Today is assigned before
// Reload because FillRows calls it.
StandardsWindow::StandardsWindow(QWidget* parent, Journal* journal, const std::array<ChannelRecord, ChannelCount>& channels)
    : QWidget(parent, Qt::Window), journal_(journal), channels_(channels) {
  setObjectName("StandardsWindow");
  setWindowTitle("Эталоны");
  ResizeWithinScreen(*this, {1180, 700});
  // An ISO "YYYY-MM-DD" string is used here so it compares in the same form as validUntil, which
  // the form also writes in ISO.
  Today = [] { return S(QDate::currentDate().toString(Qt::ISODate)); };
  // No is the default button, so pressing Enter or closing the box does not retire anything.
  Confirm = [this](const QString& text) {
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };

  StandardsTable = new QTableWidget(0, ColumnCount, this);
  StandardsTable->setObjectName("StandardsTable");
  StandardsTable->setHorizontalHeaderLabels({"Вид", "Номинал", "Действит. значение", "Неопределённость", "Зав. №",
                                             "Свидетельство", "Кем поверен", "Годен до", "Состояние"});
  // Cells are read-only; a standard is changed only through the form and Save.
  StandardsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StandardsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  // SelectedStandard reads the row of the first selected item. With single selection, that item is
  // the one row chosen.
  StandardsTable->setSelectionMode(QAbstractItemView::SingleSelection);
  StandardsTable->verticalHeader()->setVisible(false);
  StandardsTable->horizontalHeader()->setStretchLastSection(true);
  // One width per column, in Column order.
  KeepColumnsInView(*StandardsTable, {140, 75, 150, 160, 90, 130, 117, 88, 95});   // the last: "Состояние"

  // The form: one standard, new or the one selected.
  auto edit = [this](const char* name) {
    // Each field gets an objectName so it can be found by name.
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  KindBox = new QComboBox(this);
  KindBox->setObjectName("KindBox");
  // The item data holds the kind key. KindChanged, ShowForm and FormStandard all read currentData
  // rather than the shown label.
  for (const StandardKind& k : StandardKinds()) KindBox->addItem(QString::fromUtf8(k.label), QString::fromUtf8(k.kind));
  NominalEdit = edit("NominalEdit");
  NominalUnit = new QLabel(this);
  NominalUnit->setObjectName("NominalUnit");
  CertifiedEdit = edit("CertifiedEdit");
  CertifiedEdit->setPlaceholderText("по свидетельству; пусто — не указано");
  ByExpanded = new QRadioButton("U и k по свидетельству", this);
  ByExpanded->setObjectName("ByExpanded");
  ByAccuracy = new QRadioButton("класс точности ±(a % + b)", this);
  ByAccuracy->setObjectName("ByAccuracy");
  ByExpanded->setChecked(true);
  ExpandedEdit = edit("ExpandedEdit");
  CoverageEdit = edit("CoverageEdit");
  // A new form starts with coverage factor 2, the same value the "Новый" button puts back.
  CoverageEdit->setText("2");
  CoverageEdit->setMaximumWidth(60);
  PercentEdit = edit("PercentEdit");
  OffsetEdit = edit("OffsetEdit");
  SerialEdit = edit("SerialEdit");
  CertificateEdit = edit("CertificateEdit");
  CalibratedByEdit = edit("CalibratedByEdit");
  ValidUntilEdit = new QDateEdit(this);
  ValidUntilEdit->setObjectName("ValidUntilEdit");
  ValidUntilEdit->setCalendarPopup(true);
  ValidUntilEdit->setDisplayFormat("dd.MM.yyyy");
  // The default date is one year ahead. ShowForm keeps whatever date is shown when a standard's
  // date does not parse.
  ValidUntilEdit->setDate(QDate::currentDate().addYears(1));

  auto* nominal = new QHBoxLayout;
  nominal->addWidget(NominalEdit, 1);
  nominal->addWidget(NominalUnit);
  auto* expanded = new QHBoxLayout;
  expanded->addWidget(ByExpanded);
  expanded->addWidget(new QLabel("U =", this));
  expanded->addWidget(ExpandedEdit, 1);
  expanded->addWidget(new QLabel("k =", this));
  expanded->addWidget(CoverageEdit);
  auto* accuracy = new QHBoxLayout;
  accuracy->addWidget(ByAccuracy);
  accuracy->addWidget(new QLabel("a, % =", this));
  accuracy->addWidget(PercentEdit, 1);
  accuracy->addWidget(new QLabel("b =", this));
  accuracy->addWidget(OffsetEdit, 1);
  auto* form = new QFormLayout;
  form->addRow("Вид:", KindBox);
  form->addRow("Номинал:", nominal);
  form->addRow("Действит. значение:", CertifiedEdit);
  form->addRow("Неопределённость:", expanded);
  form->addRow("", accuracy);
  form->addRow("Заводской №:", SerialEdit);
  form->addRow("Свидетельство №:", CertificateEdit);
  form->addRow("Кем поверен:", CalibratedByEdit);
  form->addRow("Годен до:", ValidUntilEdit);

  AddButton = new QPushButton("Добавить", this);
  AddButton->setObjectName("AddButton");
  SaveButton = new QPushButton("Сохранить изменения", this);
  SaveButton->setObjectName("SaveButton");
  RetireButton = new QPushButton("Вывести из обращения", this);
  RetireButton->setObjectName("RetireButton");
  ClearButton = new QPushButton("Новый", this);
  ClearButton->setObjectName("ClearButton");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddButton);
  buttons->addWidget(SaveButton);
  buttons->addWidget(RetireButton);
  buttons->addWidget(ClearButton);
  buttons->addStretch();

  auto* formBox = new QGroupBox("Эталон", this);
  auto* formLayout = new QVBoxLayout(formBox);
  formLayout->addLayout(form);
  formLayout->addLayout(buttons);

  // The bench: one choice per reference the runs ask for.
  auto* benchBox = new QGroupBox("Эталоны на стенде", this);
  auto* bench = new QFormLayout(benchBox);
  // Each combo box is stored under its reference in BenchChoice. FillBenchChoices later looks them
  // up with at() over the same BenchReferences list, so each lookup finds the box made here.
  for (const BenchReference& b : BenchReferences()) {
    auto* box = new QComboBox(this);
    box->setObjectName(QString("Bench_%1").arg(b.reference));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(24);
    BenchChoice[b.reference] = box;
    auto* label = new QLabel(QString::fromUtf8(b.label) + ":", this);
    // FillBenchChoices finds this label by its objectName and rewrites it with the values the
    // profile asks for.
    label->setObjectName(QString("BenchLabel_%1").arg(b.reference));
    bench->addRow(label, box);
    // The reference is copied so the lambda does not refer to the loop's b after the loop ends.
    const std::string reference = b.reference;
    // FillBenchChoices blocks this box's signals while it refills it, so only a person's change of
    // the choice reaches BenchChosen.
    connect(box, &QComboBox::currentIndexChanged, this,
            [this, reference, box] { Guarded([&] { BenchChosen(reference, box); }); });
  }
  auto* benchNote = new QLabel("Просроченный эталон или эталон, чьё действительное значение расходится со значением "
                               "профиля, перед градуировкой вызывает вопрос.", this);
  benchNote->setWordWrap(true);
  bench->addRow(benchNote);

  auto* lower = new QHBoxLayout;
  lower->addWidget(formBox, 1);
  lower->addWidget(benchBox, 1);

  FormProblems = new QLabel(this);
  FormProblems->setObjectName("FormProblems");
  FormProblems->setWordWrap(true);
  LabNote = NewLabNote(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabNote);
  layout->addWidget(StandardsTable, 1);
  layout->addLayout(lower);
  layout->addWidget(FormProblems);

  connect(StandardsTable, &QTableWidget::itemSelectionChanged, this, [this] { Guarded([this] { SelectionChanged(); }); });
  connect(KindBox, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  // The two radio buttons share a parent and are auto-exclusive, so ByExpanded's toggled fires
  // whichever one is clicked. A single connection therefore keeps the uncertainty fields in step.
  connect(ByExpanded, &QRadioButton::toggled, this, [this] { EnableButtons(); });
  connect(AddButton, &QPushButton::clicked, this, [this] { Guarded([this] { Add(); }); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { Guarded([this] { Save(); }); });
  connect(RetireButton, &QPushButton::clicked, this, [this] { Guarded([this] { Retire(); }); });
  // Clearing the selection fires SelectionChanged, which finds nothing and updates the buttons.
  // The date is reset afterwards because ShowForm keeps the old date when the blank standard has
  // none.
  connect(ClearButton, &QPushButton::clicked, this, [this] {
    StandardsTable->clearSelection();
    ShowForm({.kind = standard_kind::Resistor, .k = 2});
    ValidUntilEdit->setDate(QDate::currentDate().addYears(1));
  });
  // The kind items were added before currentIndexChanged was connected, so the unit label and the
  // nominal field are set once here by hand.
  KindChanged();
  // Every use of lab_ checks it for null; without a laboratory the journal alone is the register.
  lab_ = LabFacts::Configured(ProgramSettings());
  Guarded([this] { Reload(); });
}

StandardsWindow::~StandardsWindow() = default;

void StandardsWindow::SetLab(std::unique_ptr<LabFacts> lab) {
  lab_ = std::move(lab);
  // Reload runs again so the note, the rows and the bench choices follow the new laboratory.
  Guarded([this] { Reload(); });
}

void StandardsWindow::ShowLabState() {
  // The note is hidden when there is no laboratory. When the server answers again, only a message
  // that is still the earlier refusal is cleared.
  LabNote->setVisible(lab_ != nullptr);
  if (!lab_) return;
  ShowLabNote(*LabNote, *lab_, "Реестр эталонов");
  if (lab_->Online() && labRefusalShown_) Tell({}, false);
}

// A change the laboratory's server did not take: told, nothing kept for later.
bool StandardsWindow::LabRefused(const std::string& problem, const QString& what) {
  // The note is refreshed first so it reflects the server's state after the attempt. An empty
  // problem means the change was taken and returns false. A non-empty one is shown and returns
  // true, so the caller stops.
  ShowLabState();
  if (problem.empty()) return false;
  Tell(what + " не сохранён: реестр эталонов ведёт лабораторная база (" + Q(problem) + ").", true);
  // This is set after Tell because Tell clears it.
  labRefusalShown_ = true;
  return true;
}

// An id not found in rows_ selects nothing, for example the 0 that Save passes when no revision
// was found.
void StandardsWindow::SelectRow(std::int64_t id) {
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
    if (rows_[static_cast<std::size_t>(row)].id == id) StandardsTable->selectRow(row);
}

// Only std::exception is caught. Its text goes to FormProblems in red and the slot simply ends.
void StandardsWindow::Guarded(const std::function<void()>& slot) {
  try {
    slot();
  } catch (const std::exception& e) {
    Tell("Реестр эталонов не читается или не записывается: " + QString::fromStdString(e.what()), true);
  }
}

void StandardsWindow::Tell(const QString& text, bool problem) {
  // Any new message clears the flag, so ShowLabState never wipes a message that has replaced the
  // refusal.
  labRefusalShown_ = false;
  FormProblems->setStyleSheet(problem ? "color: #a00000;" : "");
  FormProblems->setText(text);
}

void StandardsWindow::SetProblem(const QString& text) { Tell(text, true); }

void StandardsWindow::SetOperationRunning(bool running) {
  // EnableButtons disables every action and bench choice while this is true. Add, Save and Retire
  // also check it themselves.
  operationRunning_ = running;
  EnableButtons();
}

void StandardsWindow::Refresh() {
  Guarded([this] { Reload(); });
}

// The rows are filled at once from the journal. The callback fills them again when the
// laboratory's refresh finishes, under its own Guarded because it runs later, outside the slot
// that started it.
void StandardsWindow::Reload() {
  // The bench's copy at once; the laboratory's register when its server answers.
  if (lab_ && journal_)
    lab_->RefreshInBackground(*journal_, this, [this] {
      Guarded([this] {
        ShowLabState();
        FillRows();
      });
    });
  ShowLabState();
  FillRows();
}

void StandardsWindow::FillRows() {
  // The selection is saved as an id before rows_ is cleared, because SelectedStandard maps a table
  // row into rows_. An id of 0 stands for "nothing selected".
  const std::optional<ReferenceStandard> before = SelectedStandard();
  const std::int64_t selected = before ? before->id : 0;
  rows_.clear();
  if (journal_) {
    const std::vector<ReferenceStandard> all = journal_->Standards(true);
    // Unlike the Standards(false) list used for the bench, this list includes retired rows; they
    // are greyed below. RegisterRows is told which rows have a later revision.
    rows_ = RegisterRows(all, [this](std::int64_t id) { return journal_->RevisionOf(id).has_value(); });
  }
  const std::string today = Today();
  // Blocking signals keeps the rebuild and reselection from firing SelectionChanged, which would
  // call ShowForm and overwrite what is being typed in the form. The blocker stays active until
  // FillRows returns.
  const QSignalBlocker quiet(StandardsTable);
  StandardsTable->clearSelection();
  StandardsTable->setRowCount(static_cast<int>(rows_.size()));
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    const ReferenceStandard& s = rows_[static_cast<std::size_t>(row)];
    // A short has no nominal, so "—" is shown. A missing certified value also shows "—". Numbers
    // take up to 10 significant digits with a decimal comma; for example 100.05 shows as "100,05"
    // followed by the row's unit. A validUntil that does not parse as ISO gives an empty cell.
    const QString cells[ColumnCount] = {
        KindLabel(s.kind),
        s.kind == standard_kind::Short ? "—" : QString::number(s.nominal, 'g', 10).replace('.', ',') + " " + Q(s.unit),
        s.certified ? QString::number(*s.certified, 'g', 10).replace('.', ',') + " " + Q(s.unit) : "—",
        Q(UncertaintyText(s)),
        Q(s.serial),
        Q(s.certificate),
        Q(s.calibratedBy),
        QDate::fromString(Q(s.validUntil), Qt::ISODate).toString("dd.MM.yyyy"),
        Q(StatusOf(s, today))};
    for (int c = 0; c < ColumnCount; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Grey for a retired row overrides red. The expiry colour marks only the status and
      // valid-until cells.
      if (s.retired)
        item->setForeground(Qt::gray);
      else if (IsExpired(s, today) && (c == StatusColumn || c == ValidUntilColumn))
        item->setForeground(QColor(0xa0, 0, 0));
      StandardsTable->setItem(row, c, item);
    }
  }
  // Reselecting the saved id keeps the form on the same standard after a refill.
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
    if (selected != 0 && rows_[static_cast<std::size_t>(row)].id == selected) StandardsTable->selectRow(row);
  FillBenchChoices();
  EnableButtons();
}

std::optional<ReferenceStandard> StandardsWindow::SelectedStandard() const {
  const QList<QTableWidgetItem*> items = StandardsTable->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  const int row = items.front()->row();
  // The range check covers a table and rows_ that disagree; it then returns nothing rather than
  // reading past rows_.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

void StandardsWindow::SelectionChanged() {
  if (const auto s = SelectedStandard()) ShowForm(*s);
  EnableButtons();
}

void StandardsWindow::KindChanged() {
  const std::string kind = S(KindBox->currentData().toString());
  // The unit shown comes from the kind, not from any stored row.
  NominalUnit->setText(Q(UnitOfKind(kind)));
  // The short stands for no value of the profile: it has no nominal.
  NominalEdit->setEnabled(kind != standard_kind::Short);
  // The text is cleared as well as disabled, so a short never carries a nominal into FormStandard.
  if (kind == standard_kind::Short) NominalEdit->clear();
}

void StandardsWindow::ShowForm(const ReferenceStandard& standard) {
  const StandardForm f = FormOf(standard);
  const int kind = KindBox->findData(Q(f.kind));
  // A kind not in the box falls back to the first item. Changing the index fires KindChanged,
  // which may clear NominalEdit, so the nominal text has to be set after this line.
  KindBox->setCurrentIndex(kind < 0 ? 0 : kind);
  NominalEdit->setText(Q(f.nominal));
  CertifiedEdit->setText(Q(f.certified));
  (f.accuracy ? ByAccuracy : ByExpanded)->setChecked(true);
  ExpandedEdit->setText(Q(f.expanded));
  CoverageEdit->setText(Q(f.k));
  PercentEdit->setText(Q(f.percent));
  OffsetEdit->setText(Q(f.offset));
  SerialEdit->setText(Q(f.serial));
  CertificateEdit->setText(Q(f.certificate));
  CalibratedByEdit->setText(Q(f.calibratedBy));
  const QDate until = QDate::fromString(Q(f.validUntil), Qt::ISODate);
  // An empty or unparsable date leaves the date already shown.
  if (until.isValid()) ValidUntilEdit->setDate(until);
  Tell({}, false);
}

std::optional<ReferenceStandard> StandardsWindow::FormStandard() {
  // The date is always written in ISO form. All other fields go to ReadStandardForm as raw text,
  // and it decides what is accepted.
  const StandardForm form{.kind = S(KindBox->currentData().toString()),
                          .nominal = S(NominalEdit->text()),
                          .certified = S(CertifiedEdit->text()),
                          .accuracy = ByAccuracy->isChecked(),
                          .expanded = S(ExpandedEdit->text()),
                          .k = S(CoverageEdit->text()),
                          .percent = S(PercentEdit->text()),
                          .offset = S(OffsetEdit->text()),
                          .serial = S(SerialEdit->text()),
                          .certificate = S(CertificateEdit->text()),
                          .calibratedBy = S(CalibratedByEdit->text()),
                          .validUntil = S(ValidUntilEdit->date().toString(Qt::ISODate))};
  const StandardReading reading = ReadStandardForm(form);
  // Every problem is shown, one per line, and nothing is returned, so the caller saves nothing.
  if (!reading.problems.empty()) {
    QStringList problems;
    for (const std::string& p : reading.problems) problems << Q(p);
    Tell("Эталон не сохранён:\n" + problems.join("\n"), true);
    return std::nullopt;
  }
  return reading.standard;
}

void StandardsWindow::Add() {
  if (!journal_ || operationRunning_) return;
  const std::optional<ReferenceStandard> standard = FormStandard();
  if (!standard) return;
  if (lab_) {
    // The laboratory does not return the new id, so after refilling, the row is found by
    // SameStandard among the rows still in force. If several match, single selection leaves the
    // last of them selected.
    if (LabRefused(lab_->AddStandard(*journal_, *standard), "Эталон")) return;
    FillRows();
    for (const ReferenceStandard& s : rows_)
      if (!s.retired && SameStandard(s, *standard)) SelectRow(s.id);
    Tell("Эталон № " + Q(standard->serial) + " добавлен в реестр лаборатории.", false);
    return;
  }
  // Without a laboratory, the journal returns the new id directly. With lab_ null, Reload only
  // refills the rows from the journal.
  const std::int64_t id = journal_->AddStandard(*standard);
  Reload();
  SelectRow(id);
  Tell("Эталон № " + Q(standard->serial) + " добавлен в реестр.", false);
}

void StandardsWindow::Save() {
  const std::optional<ReferenceStandard> selected = SelectedStandard();
  // These are the same conditions EnableButtons uses, so a click that arrives after the state has
  // changed does nothing.
  if (!journal_ || operationRunning_ || !selected || selected->retired) return;
  const std::optional<ReferenceStandard> standard = FormStandard();
  if (!standard) return;
  // The old row stays as the runs that used it knew it; the revision is a row of its own.
  std::int64_t id = 0;
  if (lab_) {
    if (LabRefused(lab_->ReviseStandard(*journal_, *selected, *standard), "Эталон")) return;
    // After the laboratory takes the revision, its id is read back from the journal. If none is
    // found, the result is 0, so the bench choices are not moved and nothing is selected.
    id = journal_->RevisionOf(selected->id).value_or(0);
  } else {
    id = journal_->ReviseStandard(selected->id, *standard);
  }
  // The choices are moved before FillRows, so the rebuilt bench boxes show the revision instead of
  // the superseded row.
  if (id != 0) MoveChoices(selected->id, id);
  FillRows();   // the laboratory's copy, where there is one, came up to date with the change
  SelectRow(id);
  Tell("Изменения эталона № " + Q(standard->serial) + " сохранены" + (lab_ ? " в реестре лаборатории." : "."), false);
}

void StandardsWindow::Retire() {
  const std::optional<ReferenceStandard> selected = SelectedStandard();
  if (!journal_ || operationRunning_ || !selected || selected->retired) return;
  if (!Confirm("Вывести из обращения эталон " + Q(DescribeStandard(*selected)) +
               "?\nОн останется в реестре для записей, в которых использовался, но больше не будет предлагаться "
               "для стенда."))
    return;
  if (lab_) {
    if (LabRefused(lab_->RetireStandard(*journal_, *selected), "Эталон")) return;
  } else {
    journal_->RetireStandard(selected->id);
  }
  // Any bench reference that had chosen the retired standard is left with no choice.
  MoveChoices(selected->id, std::nullopt);
  FillRows();   // the laboratory's copy, where there is one, came up to date with the change
  Tell("Эталон № " + Q(selected->serial) + " выведен из обращения.", false);
}

// The bench's choices that named `from` now name `to` (a revision), or nothing (retired).
void StandardsWindow::MoveChoices(std::int64_t from, std::optional<std::int64_t> to) {
  // Each reference's stored choice is compared with `from`. Choices naming other standards are
  // left as they are.
  for (const BenchReference& b : BenchReferences())
    if (BenchStandardChoice(b.reference) == from) SetBenchStandardChoice(b.reference, to);
}

void StandardsWindow::FillBenchChoices() {
  // Without a journal, every box gets only the "none" entry.
  const std::vector<ReferenceStandard> inForce = journal_ ? journal_->Standards(false) : std::vector<ReferenceStandard>{};
  const std::string today = Today();
  std::optional<JournalBenchStandards> bench;
  if (journal_) bench.emplace(*journal_, BenchStandardChoice);
  for (const BenchReference& b : BenchReferences()) {
    QComboBox* box = BenchChoice.at(b.reference);
    const QSignalBlocker quiet(box);
    box->clear();
    // The "none" entry carries id 0, and BenchChosen turns any id of 0 or below into no choice.
    box->addItem("— не выбран —", qint64{0});
    const std::vector<float> values = ProfileValues(b.reference, channels_);
    const QString asked = ValuesText(values, b.unit);
    box->setToolTip(asked.isEmpty() ? QString() : "Профиль: " + asked);
    if (auto* label = findChild<QLabel*>(QString("BenchLabel_%1").arg(b.reference)))
      label->setText(QString::fromUtf8(b.label) + (asked.isEmpty() ? "" : " (" + asked + ")") + ":");
    auto text = [&](const ReferenceStandard& s) {
      return Q(DescribeStandard(s, false)) + (IsExpired(s, today) ? " — срок истёк" : "");
    };
    auto offer = [&](const ReferenceStandard& s, const QString& tail) {
      box->addItem(text(s) + tail, qint64{s.id});
      // The item text is the short description; its tooltip holds the full description with the
      // uncertainty.
      box->setItemData(box->count() - 1, Q(DescribeStandard(s)) + ", " + Q(UncertaintyText(s)), Qt::ToolTipRole);
    };
    for (const ReferenceStandard& s : OfferedFor(b.reference, inForce, values)) offer(s, {});
    const std::optional<ReferenceStandard> chosen = bench ? bench->ChosenFor(b.reference) : std::nullopt;
    if (!chosen) continue;
    int at = box->findData(qint64{chosen->id});
    // A choice the profile no longer asks for stays shown as it is, not quietly dropped.
    if (at < 0) {
      offer(*chosen, " — не подходит к профилю");
      at = box->count() - 1;
    }
    box->setCurrentIndex(at);
  }
}

void StandardsWindow::BenchChosen(const std::string& reference, QComboBox* box) {
  // The data is the standard's id, or 0 for the "none" entry.
  const qint64 id = box->currentData().toLongLong();
  SetBenchStandardChoice(reference, id > 0 ? std::optional<std::int64_t>(id) : std::nullopt);
}

void StandardsWindow::EnableButtons() {
  // Nothing can change without a journal or while an operation runs. Save and Retire also need a
  // selected row that is not retired. The uncertainty fields follow whichever radio button is
  // checked.
  const bool open = journal_ && !operationRunning_;
  const std::optional<ReferenceStandard> selected = SelectedStandard();
  AddButton->setEnabled(open);
  SaveButton->setEnabled(open && selected && !selected->retired);
  RetireButton->setEnabled(open && selected && !selected->retired);
  ExpandedEdit->setEnabled(ByExpanded->isChecked());
  CoverageEdit->setEnabled(ByExpanded->isChecked());
  PercentEdit->setEnabled(ByAccuracy->isChecked());
  OffsetEdit->setEnabled(ByAccuracy->isChecked());
  for (auto& [reference, box] : BenchChoice) box->setEnabled(open);
}

}  // namespace adccal
