/*
 * Shows the calibration journal as a filterable table, with the readings and uncertainty budget of
 * the selected entry's run beneath it, and buttons that act on that entry or export the filtered
 * writes. A changed filter, a shown window and a moved journal stamp each lead to Reload, which
 * refills JournalModel, restores the selected row and the scroll position, and calls
 * SelectionChanged. SelectionChanged sets which buttons are enabled and fills the run pane through
 * ShowRun and ShowBudget. Given a laboratory connection, the source box can swap in a model of
 * every bench's entries; selection, exports and the run pane then stay off.
 */
#include "app/JournalWindow.h"
#include "app/AppResources.h"

#include "calibration/RunKinds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QSignalBlocker>
#include <QTableView>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/JournalExports.h"
#include "app/JournalModel.h"
#include "report/JournalReport.h"
#include "app/SaveDialog.h"
#include "journal/JournalViews.h"
#ifdef ADCCAL_WITH_LAB
#include "app/LabJournalModel.h"
#endif

namespace adccal {

namespace {

// The constant names are read once, when the program starts, and the filter box lists them in that
// order.
const std::vector<std::string> Constants = RunConstantNames();

// A run that wrote nothing is matched by its run id and a write entry by its own id; an entry of
// one kind never matches one of the other.
bool SameRow(const JournalEntry& a, const JournalEntry& b) {
  return a.runWithoutWrite == b.runWithoutWrite && (a.runWithoutWrite ? a.runId == b.runId : a.id == b.id);
}

}  // namespace

// ---------------------------------------------------------------------------------------

JournalWindow::JournalWindow(QWidget* parent, Journal* journal) : QWidget(parent, Qt::Window), journal_(journal) {
  setObjectName("JournalWindow");
  setWindowTitle("Журнал градуировок");
  ResizeWithinScreen(*this, {1250, 700});

  auto* filters = new QHBoxLayout;
  FilterAddress = new QLineEdit(this);
  FilterAddress->setObjectName("FilterAddress");
  // Empty or unparsable text means no address filter; the validator keeps typed numbers within 0
  // to 255.
  FilterAddress->setValidator(new QIntValidator(0, 255, FilterAddress));
  FilterAddress->setPlaceholderText("все");
  FilterAddress->setMaximumWidth(60);
  FilterChannel = new QComboBox(this);
  FilterChannel->setObjectName("FilterChannel");
  FilterChannel->addItem("все");
  // Each item's index is its channel number, with "все" at index 0, so Filter can take the index
  // as the channel.
  for (int ch = 1; ch <= 12; ++ch) FilterChannel->addItem(QString::number(ch));
  FilterConstant = new QComboBox(this);
  FilterConstant->setObjectName("FilterConstant");
  // Index 0 means any constant; for any other index, Filter uses the item's text.
  FilterConstant->addItem("все");
  for (const std::string& name : Constants) FilterConstant->addItem(QString::fromStdString(name));
  auto dateEdit = [this](const char* name) {
    auto* edit = new QDateEdit(this);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    OpenCalendarAtToday(*edit);
    edit->setDisplayFormat("dd.MM.yyyy");
    edit->setMinimumDate(QDate(2000, 1, 1));
    edit->setSpecialValueText("не задано");   // the minimum date: no bound
    // Each edit starts at its minimum, so a new window has no date bounds.
    edit->setDate(edit->minimumDate());
    return edit;
  };
  FilterFrom = dateEdit("FilterFrom");
  FilterTo = dateEdit("FilterTo");
  JournalSource = new QComboBox(this);
  JournalSource->setObjectName("JournalSource");
  JournalSource->addItems({"Этот стенд", "Все стенды"});
  JournalSource->setToolTip("Журнал этого стенда или записи всех стендов из лабораторной базы");
  // The box is shown only once SetLaboratory supplies a model of every bench.
  JournalSource->hide();
  filters->addWidget(JournalSource);
  filters->addWidget(new QLabel("Адрес:", this));
  filters->addWidget(FilterAddress);
  filters->addWidget(new QLabel("Канал:", this));
  filters->addWidget(FilterChannel);
  filters->addWidget(new QLabel("Константа:", this));
  filters->addWidget(FilterConstant);
  filters->addWidget(new QLabel("с", this));
  filters->addWidget(FilterFrom);
  filters->addWidget(new QLabel("по", this));
  filters->addWidget(FilterTo);
  ShowRunsWithoutWrites = new QCheckBox("градуировки без записи", this);
  ShowRunsWithoutWrites->setObjectName("ShowRunsWithoutWrites");
  ShowRunsWithoutWrites->setToolTip("Показывать и градуировки, которые ничего не записали в прибор: вне границ, "
                                    "сохранены без записи, прекращены, прерваны");
  ShowRunsWithoutWrites->setChecked(true);
  filters->addWidget(ShowRunsWithoutWrites);
  filters->addStretch();

  model_ = new JournalModel(this);
  // A page that fails to load while scrolling is reported in the status line like any other read
  // error.
  model_->Failed = [this](const std::string& why) { ShowError(why); };
  JournalTable = new QTableView(this);
  JournalTable->setObjectName("JournalTable");
  JournalTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  JournalTable->setSelectionMode(QAbstractItemView::SingleSelection);
  JournalTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  JournalTable->verticalHeader()->setVisible(false);
  // Fixed heights: a hundred thousand rows are not measured one by one.
  JournalTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // One font line plus a small padding.
  JournalTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  JournalTable->horizontalHeader()->setStretchLastSection(true);
  // Puts this bench's model into the table and connects its selection model before anything reads
  // the selection.
  ShowModel();

  RunLabel = new QLabel(this);
  RunLabel->setObjectName("RunLabel");
  RunLabel->setWordWrap(true);
  RunReadings = new QTableWidget(0, 6, this);
  RunReadings->setObjectName("RunReadings");
  RunReadings->setHorizontalHeaderLabels({"Время, с", "Фаза", "Резистор", "U1", "U2", "U3"});
  RunReadings->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RunReadings->verticalHeader()->setVisible(false);
  RunReadings->horizontalHeader()->setStretchLastSection(true);

  // The budget table's columns follow the report's header, so the window and the report show the
  // same columns.
  RunBudget = new QTableWidget(0, static_cast<int>(BudgetTableHeader.size()), this);
  RunBudget->setObjectName("RunBudget");
  QStringList budgetHeader;
  for (const std::string& h : BudgetTableHeader) budgetHeader << QString::fromStdString(h);
  RunBudget->setHorizontalHeaderLabels(budgetHeader);
  RunBudget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RunBudget->verticalHeader()->setVisible(false);
  RunBudget->horizontalHeader()->setStretchLastSection(true);
  // Widths are set for the first six columns; any later column keeps its default width, and the
  // last one stretches.
  const int budgetWidths[] = {260, 40, 110, 90, 160, 90};
  for (int i = 0; i < static_cast<int>(std::size(budgetWidths)); ++i) RunBudget->setColumnWidth(i, budgetWidths[i]);
  RunTabs = new QTabWidget(this);
  RunTabs->setObjectName("RunTabs");
  RunTabs->addTab(RunReadings, "Показания");
  RunTabs->addTab(RunBudget, "Бюджет неопределённости");

  auto* runBox = new QWidget(this);
  auto* runLayout = new QVBoxLayout(runBox);
  runLayout->setContentsMargins(0, 0, 0, 0);
  runLayout->addWidget(RunLabel);
  runLayout->addWidget(RunTabs);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(JournalTable);
  splitter->addWidget(runBox);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);

  RollbackButton = new QPushButton("Вернуть прежнее значение", this);
  RollbackButton->setObjectName("RollbackButton");
  ShowChartButton = new QPushButton("Показать на графике", this);
  ShowChartButton->setObjectName("ShowChartButton");
  ExportCsvButton = new QPushButton("Экспорт CSV", this);
  ExportCsvButton->setObjectName("ExportCsvButton");
  ExportPdfButton = new QPushButton("Протокол PDF", this);
  ExportPdfButton->setObjectName("ExportPdfButton");
  CertificateButton = new QPushButton("Сертификат калибровки…", this);
  CertificateButton->setObjectName("JournalCertificateButton");
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("JournalStatus");
  StatusLabel->setStyleSheet("color: #a00000;");
  StatusLabel->setWordWrap(true);
  StatusLabel->hide();
  SavedLabel = new QLabel(this);
  SavedLabel->setObjectName("JournalSavedLabel");
  SavedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SavedLabel->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(RollbackButton);
  buttons->addWidget(ShowChartButton);
  buttons->addWidget(SavedLabel, 1);
  buttons->addWidget(ExportCsvButton);
  buttons->addWidget(ExportPdfButton);
  buttons->addWidget(CertificateButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(splitter, 1);
  layout->addWidget(StatusLabel);
  layout->addLayout(buttons);

  // The dialog offers the name that ExportAsked stored in asking_ just before asking.
  AskSavePath = [this](const QString& caption, const QString& filter) {
    return AskSaveFile(this, caption, filter, asking_);
  };
  // Reports a file that could not be written.
  Tell = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };

  // Every slot goes through Guarded: a journal that cannot be read is told in the window,
  // never thrown into Qt's event loop (that ends the program and a run with it).
  connect(FilterAddress, &QLineEdit::editingFinished, this, [this] { Reload(); });
  connect(FilterChannel, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
  connect(FilterConstant, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
  connect(FilterFrom, &QDateEdit::dateChanged, this, [this] { Reload(); });
  connect(FilterTo, &QDateEdit::dateChanged, this, [this] { Reload(); });
  connect(ShowRunsWithoutWrites, &QCheckBox::toggled, this, [this] { Reload(); });
  // Entries and runs written while the window is open come in by themselves: a look at the
  // journal's stamp each second, a reading of the list only when it moved.
  poll_ = new QTimer(this);
  poll_->setObjectName("JournalPollTimer");
  poll_->setInterval(1000);
  // On each tick only the stamp is compared; the list is read again only when the stamp has
  // changed.
  connect(poll_, &QTimer::timeout, this, [this] { ReloadIfChanged(); });
  connect(JournalSource, &QComboBox::currentIndexChanged, this, [this] {
    // The table has to switch models before the reload fills the new one.
    ShowModel();
    Reload();
  });
  connect(RollbackButton, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // A rollback is offered only for an entry whose previous value was read before the write;
      // the handler gets a copy of that entry.
      if (const auto entry = Selected(); entry && entry->write.asFound && RollbackRequested) RollbackRequested(*entry);
    });
  });
  connect(ShowChartButton, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (shownRun_ && ChartRequested) ChartRequested(*shownRun_);
    });
  });
  connect(ExportCsvButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { ExportAsked("Экспорт CSV", "CSV (*.csv)", &JournalWindow::SaveCsv); }); });
  connect(ExportPdfButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { ExportAsked("Протокол PDF", "PDF (*.pdf)", &JournalWindow::SavePdf); }); });
  connect(CertificateButton, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // The certificate works from every filtered write, not only the rows loaded so far. The
      // address comes from the address filter or the selection, and the instrument from that
      // address; when either is missing, nothing happens.
      const std::vector<JournalEntry> filtered = Filtered();
      const std::optional<int> address = CertificateAddress(Filter().address, Selected(), filtered);
      const std::optional<std::int64_t> instrument =
          address ? CertificateInstrument(*address, Selected(), filtered) : std::nullopt;
      if (instrument && CertificateRequested) CertificateRequested(*instrument);
    });
  });
  // Sets the buttons and the run pane for the empty start; the first reload comes when the window
  // is shown.
  Guarded([this] { SelectionChanged(); });
}

QString JournalWindow::SuggestedName(const QString& extension) const {
  const JournalFilter f = Filter();
  QStringList parts;
  // A PDF covers one instrument, so its name takes the certificate's address, from the filter or
  // the selection; a CSV names only a filtered address. Example: a CSV filtered to address 5 and
  // channel 3 gets the parts журнал, адрес5, канал3 and then the constant.
  if (extension == "pdf") {
    parts << "протокол";
    if (const std::optional<int> address = CertificateAddress(f.address, Selected(), model_->Entries()))
      parts << QString("адрес%1").arg(*address);
  } else {
    parts << "журнал";
    if (f.address) parts << QString("адрес%1").arg(*f.address);
  }
  if (f.channel) parts << QString("канал%1").arg(*f.channel);
  parts << QString::fromStdString(f.constant);
  return SuggestedFileName(parts, QDate::currentDate(), extension);
}

void JournalWindow::ExportAsked(const QString& caption, const QString& filter,
                                bool (JournalWindow::*save)(const QString&)) {
  // The extension is cut out of the filter: for "CSV (*.csv)", the text after "*." is "csv)", and
  // the text before ")" is "csv".
  const QString extension = filter.section("*.", 1).section(')', 0, 0);
  asking_ = SuggestedName(extension);
  // An empty path means the dialog was cancelled, and the labels are left unchanged.
  const QString path = WithExtension(AskSavePath(caption, filter), extension);
  if (path.isEmpty()) return;
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  // The save member leaves its reason in exportError_ when it fails, and that reason goes into the
  // message.
  if ((this->*save)(path)) {
    // The folder is remembered only after a write that succeeded.
    RememberSaveFolder(path);
    SavedLabel->setText("Сохранено: " + shown);
    return;
  }
  SavedLabel->setText("Не сохранено: " + shown);
  Tell("Файл " + shown + " не записан: " + exportError_);
}

void JournalWindow::Guarded(const std::function<void()>& slot) {
  // Any exception, standard or not, becomes a status line instead of leaving the slot.
  try {
    slot();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("неизвестная ошибка");
  }
}

void JournalWindow::ShowError(const std::string& why) {
  error_ = "Журнал не читается: " + QString::fromStdString(why);
  ShowStatus();
}

void JournalWindow::SetWaiting(std::size_t waiting) {
  waiting_ = waiting;
  ShowStatus();
}

void JournalWindow::SetProblem(const QString& text) {
  problem_ = text;
  ShowStatus();
}

void JournalWindow::ShowStatus() {
  QStringList lines;
  // The laboratory state is shown only while every bench is shown. The lines come in this order,
  // and the label hides when there are none.
  if (AllBenches() && !labState_.isEmpty()) lines << labState_;
  if (!problem_.isEmpty()) lines << problem_;
  if (!error_.isEmpty()) lines << error_;
  if (waiting_ > 0)
    lines << QString("Ждут внесения в журнал: %1 (журнал занят или недоступен; записи сохранены и будут внесены, "
                     "как только он освободится).")
                 .arg(waiting_);
  StatusLabel->setText(lines.join('\n'));
  StatusLabel->setVisible(!lines.isEmpty());
}

void JournalWindow::SetOperationRunning(bool running) {
  operationRunning_ = running;
  // The checkbox also stays off while every bench is shown; the selection pass that follows
  // updates the other buttons.
  ShowRunsWithoutWrites->setEnabled(!running && !AllBenches());   // nothing here is pressed during a run
  Guarded([this] { SelectionChanged(); });
}

// Index 1 is "Все стенды", and it counts only while a laboratory model exists.
bool JournalWindow::AllBenches() const { return labModel_ && JournalSource->currentIndex() == 1; }

void JournalWindow::SetLaboratory([[maybe_unused]] const std::string& conninfo) {
#ifdef ADCCAL_WITH_LAB
  // A changed setting replaces the view of every bench; the old one goes once the table has left it.
  QAbstractTableModel* old = labModel_;
  // Recorded before the model is dropped, because AllBenches depends on labModel_.
  const bool wasAllBenches = AllBenches();
  labModel_ = nullptr;
  labState_.clear();
  if (!conninfo.empty()) {
    auto* lab = new LabJournalModel(this, conninfo);
    lab->StateChanged = [this](const QString& state) {
      labState_ = state;
      ShowStatus();
    };
    labModel_ = lab;
  } else {
    // The box returns to this bench with its signal blocked, so no reload runs against a model
    // that is being removed; any reload needed is done below.
    const QSignalBlocker quiet(JournalSource);
    JournalSource->setCurrentIndex(0);
  }
  JournalSource->setVisible(labModel_ != nullptr);
  // Only a table that was showing every bench holds the old model, so only that table is switched
  // to the new model or back to this bench.
  if (wasAllBenches) {
    ShowModel();
    Reload();
  }
  ShowStatus();
  // The old model is deleted later, not here, so that the table has already moved off it.
  if (old) old->deleteLater();
#endif
}

// The table shows this bench's journal or every bench's; the bench column comes first.
void JournalWindow::ShowModel() {
  QAbstractItemModel* shown = AllBenches() ? static_cast<QAbstractItemModel*>(labModel_) : model_;
  // When the model is unchanged there is no new connection, which would otherwise run
  // SelectionChanged twice per change.
  if (JournalTable->model() == shown) return;
  JournalTable->setModel(shown);
  // A model of its own comes with a selection model of its own.
  connect(JournalTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Guarded([this] { SelectionChanged(); }); });
  const int widths[] = {140, 50, 50, 75, 120, 85, 85, 215, 80, 150};
  // In the every-bench view the bench is column 0, which shifts the other widths by one.
  const int first = AllBenches() ? 1 : 0;
  // A header is drawn in bold while its column holds the chosen row: it must fit then too.
  QFont bold = JournalTable->horizontalHeader()->font();
  bold.setBold(true);
  const QFontMetrics header(bold);
  const int margins = 2 * JournalTable->style()->pixelMetric(QStyle::PM_HeaderMargin);
  const auto setWidth = [&](int column, int width) {
    const QString title = shown->headerData(column, Qt::Horizontal).toString();
    // Each column gets at least the width of its title in bold plus the header margins.
    JournalTable->setColumnWidth(column, std::max(width, header.horizontalAdvance(title) + margins));
  };
  if (first) setWidth(0, 110);
  for (int i = 0; i < static_cast<int>(std::size(widths)); ++i) setWidth(first + i, widths[i]);
  // Runs without writes are this bench's journal's: the server lists entries.
  ShowRunsWithoutWrites->setEnabled(!AllBenches() && !operationRunning_);
  if (labModel_) {   // not while the window is being made
    labState_.clear();
    ShowStatus();
  }
}

JournalWindow::~JournalWindow() {
  // The address box reports the end of its editing as it loses the focus in the teardown,
  // when this window is no longer one to reload.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void JournalWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Reload();
  // The list is read again on every show, since entries may have arrived while the window was
  // hidden; polling runs only while it is shown.
  poll_->start();
}

void JournalWindow::hideEvent(QHideEvent* event) {
  poll_->stop();
  QWidget::hideEvent(event);
}

void JournalWindow::ReloadIfChanged() {
  Guarded([this] {
    // The stamp belongs to this bench's journal; the every-bench view is not polled.
    if (journal_ && !AllBenches() && journal_->Stamp() != stamp_) Reload();
  });
}

JournalFilter JournalWindow::Filter() const {
  JournalFilter f;
  bool ok = false;
  const int address = FilterAddress->text().toInt(&ok);
  // For an empty or non-numeric text, ok stays false and the address is left unset.
  if (ok) f.address = address;
  if (FilterChannel->currentIndex() > 0) f.channel = FilterChannel->currentIndex();
  if (FilterConstant->currentIndex() > 0) f.constant = FilterConstant->currentText().toStdString();
  // The lower bound is the first moment of its day.
  if (FilterFrom->date() != FilterFrom->minimumDate()) f.from = UtcOfLocalMidnight(FilterFrom->date());
  // The upper bound is the start of the following day, so the chosen day is included: choosing day
  // D gives the UTC of the local midnight that begins D+1.
  if (FilterTo->date() != FilterTo->minimumDate()) f.to = UtcOfLocalMidnight(FilterTo->date().addDays(1));
  f.runsWithoutWrites = ShowRunsWithoutWrites->isChecked();
  return f;
}

void JournalWindow::Reload() {
  Guarded([this] {
#ifdef ADCCAL_WITH_LAB
    // The every-bench model takes the filter itself; Selected is always empty there.
    if (AllBenches()) {
      static_cast<LabJournalModel*>(labModel_)->Set(Filter());
      SelectionChanged();
      return;
    }
#endif
    // The selection is taken before the reset clears it, so it can be found again by id
    // afterwards.
    const std::optional<JournalEntry> selected = Selected();
    error_.clear();
    ShowStatus();
    const int scrolled = JournalTable->verticalScrollBar()->value();
    try {
      // The stamp is read before the entries. A write that lands between the two reads then only
      // causes one more reload on the next tick, instead of being missed.
      if (journal_) stamp_ = journal_->Stamp();
      model_->Set(journal_, Filter());
    } catch (...) {
      // The model is empty now, so the buttons and the pane are set to match before the exception
      // reaches Guarded.
      SelectionChanged();
      throw;
    }
    // Only the rows loaded so far are searched, so an entry beyond the first page stays
    // unselected.
    if (selected)
      for (std::size_t row = 0; row < model_->Entries().size(); ++row)
        if (SameRow(model_->Entries()[row], *selected)) Select(static_cast<int>(row));
    JournalTable->verticalScrollBar()->setValue(scrolled);   // a row come in on top does not move the view away
    SelectionChanged();
  });
}

std::vector<JournalEntry> JournalWindow::Filtered() const {
  // The exports are of what was written; the runs that wrote nothing are the window's only.
  JournalFilter f = Filter();
  f.runsWithoutWrites = false;
  // Not paged: every matching write is read at once.
  return journal_ ? journal_->Entries(f) : std::vector<JournalEntry>{};
}

std::optional<JournalEntry> JournalWindow::Selected() const {
  if (AllBenches()) return std::nullopt;   // another bench's entry is not this journal's to act on
  const QModelIndexList rows = JournalTable->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  // The first selected row's number indexes the entries the model holds.
  return model_->Entries()[static_cast<std::size_t>(rows.front().row())];
}

void JournalWindow::Select(int row) { JournalTable->selectRow(row); }

void JournalWindow::SelectionChanged() {
  const std::optional<JournalEntry> entry = Selected();
  // A previous value can be written back only if it was read and is a number.
  const bool found = entry && entry->write.asFound && !std::isnan(*entry->write.asFound);
  // While an operation runs nothing here may write to the instrument or open a dialog: it
  // would run inside the operation's own waits.
  RollbackButton->setEnabled(found && !operationRunning_);
  RollbackButton->setToolTip(entry && entry->runWithoutWrite ? "Эта градуировка ничего не записала в прибор"
                             : entry && !entry->write.asFound
                                 ? "Прежнее значение неизвестно: перед записью его не удалось прочитать"
                             : entry && !found ? "Прежнее значение не является числом (nan): его нельзя записать"
                                               : QString());
  // The exports hold writes only: a list of runs that wrote nothing would give an empty file.
  // They and the certificate are of this bench's journal, not of "Все стенды".
  const std::vector<JournalEntry>& listed = model_->Entries();
  // Pages not yet read may hold writes, so a partly loaded list counts as having some.
  const bool writes = listed.size() < model_->Total() ||
                      std::any_of(listed.begin(), listed.end(), [](const JournalEntry& e) { return !e.runWithoutWrite; });
  const bool ownJournal = !operationRunning_ && !AllBenches();
  ExportPdfButton->setEnabled(writes && ownJournal);
  ExportCsvButton->setEnabled(writes && ownJournal);
  CertificateButton->setEnabled(model_->Total() > 0 && ownJournal);
  ShowRun(std::nullopt);   // stays so when the run cannot be read
  if (entry && entry->runId && journal_) {
    std::optional<JournalRun> run = journal_->Run(*entry->runId);
    // The Monte Carlo lines are kept with the entries the run wrote.
    if (run)
      for (RecordedBudget& b : run->record.budgets)
        if (!b.monteCarlo) b.monteCarlo = journal_->RunMonteCarlo(run->id, b.constant);
    ShowRun(run);
  }
}

void JournalWindow::ShowRun(const std::optional<JournalRun>& run) {
  shownRun_ = run;
  // A chart needs readings, and no chart is opened during an operation.
  ShowChartButton->setEnabled(run.has_value() && !run->record.readings.empty() && !operationRunning_);
  RunReadings->setRowCount(0);
  // Spans are cleared before the rows are removed, so a heading's span does not carry over to the
  // next run's rows.
  RunBudget->clearSpans();
  RunBudget->setRowCount(0);
  if (!run) {
    RunLabel->setText(AllBenches() ? "Показания и бюджет градуировки — в журнале стенда, который её провёл."
                      : Selected() ? "Запись без градуировки."
                                   : "Выберите запись журнала.");
    return;
  }
  const RunRecord& r = run->record;
  QStringList refs;
  for (double v : r.references) refs << NumberText(v);
  // The settle readings taken, not the profile's count: Enter or the detector may end the phase early.
  QStringList taken;
  // One "taken of count" text for each settle phase that ReplaySettles finds.
  for (const ReplayedSettle& s : ReplaySettles(r)) taken << QString("%1 из %2").arg(s.taken).arg(r.settleCount);
  // A run refused before it read anything has no references or phases to tell of.
  QString text = QString("Градуировка %1, канал %2, %3")
                     .arg(QString::fromStdString(r.run))
                     .arg(r.channel)
                     .arg(LocalTimeText(run->started));
  if (!refs.isEmpty()) text += QString(": %1 %2").arg(refs.join(", "), QString::fromStdString(r.referenceUnit));
  if (!r.readings.empty())
    text += QString("; выдержка %1, измерений %2")
                .arg(taken.isEmpty() ? QString("0 из %1").arg(r.settleCount) : taken.join(" и "))
                .arg(r.measurementCount);
  text += QString("; %1.").arg(RunOutcomeText(r.outcome));
  // The resistor is named only when there is more than one average; parts count from zero and are
  // shown from 1.
  for (const RecordedAverage& a : r.averages)
    text += QString(" Средние%1: U1=%2 U2=%3 U3=%4 (СКО %5 %6 %7).")
                .arg(r.averages.size() > 1 ? QString(" резистора %1").arg(a.part + 1) : QString())
                .arg(QString::asprintf("%.6f", a.averages[0]), QString::asprintf("%.6f", a.averages[1]),
                     QString::asprintf("%.6f", a.averages[2]), QString::asprintf("%.6f", a.deviations[0]),
                     QString::asprintf("%.6f", a.deviations[1]), QString::asprintf("%.6f", a.deviations[2]));
  RunLabel->setText(text);
  RunReadings->setRowCount(static_cast<int>(r.readings.size()));
  for (int row = 0; row < static_cast<int>(r.readings.size()); ++row) {
    const RecordedReading& reading = r.readings[static_cast<std::size_t>(row)];
    const QString cells[] = {QString::asprintf("%.1f", reading.seconds), reading.measuring ? "измерение" : "выдержка",
                             QString::number(reading.part + 1), QString::asprintf("%.7f", reading.values[0]),
                             QString::asprintf("%.7f", reading.values[1]), QString::asprintf("%.7f", reading.values[2])};
    for (int column = 0; column < 6; ++column) RunReadings->setItem(row, column, new QTableWidgetItem(cells[column]));
  }
  ShowBudget(r);
}

void JournalWindow::ShowBudget(const RunRecord& r) {
  const std::vector<BudgetTableRow> table = BudgetTable(r);
  RunBudget->setRowCount(static_cast<int>(table.size()));
  for (int row = 0; row < static_cast<int>(table.size()); ++row) {
    const BudgetTableRow& line = table[static_cast<std::size_t>(row)];
    for (int column = 0; column < static_cast<int>(line.cells.size()); ++column)
      RunBudget->setItem(row, column, new QTableWidgetItem(QString::fromStdString(line.cells[static_cast<std::size_t>(column)])));
    if (line.kind == BudgetTableRow::Row) continue;
    // A constant's heading and the Monte Carlo line read across the whole table.
    RunBudget->setSpan(row, 0, 1, RunBudget->columnCount());
    // A heading is set in bold and the other spanning row in italic, on its first cell only.
    QFont font = RunBudget->font();
    (line.kind == BudgetTableRow::Heading ? font.setBold(true) : font.setItalic(true));
    RunBudget->item(row, 0)->setFont(font);
  }
  // A run that produced results but no budget rows has its tab marked as not estimated.
  if (table.empty() && !r.results.empty())
    RunTabs->setTabText(1, "Бюджет неопределённости (не оценён)");
  else
    RunTabs->setTabText(1, "Бюджет неопределённости");
}

bool JournalWindow::SaveCsv(const QString& path) {
  exportError_ = SaveExport(path, JournalCsv(Filtered()));
  return exportError_.isEmpty();
}

bool JournalWindow::SavePdf(const QString& path) {
  Certificate c;
  const JournalFilter f = Filter();
  // One instrument per certificate: the address filtered for, else the selected entry's.
  const std::vector<JournalEntry> filtered = Filtered();
  // Without an address from the filter or the selection, the certificate is for address 0.
  c.address = CertificateAddress(f.address, Selected(), filtered).value_or(0);
  c.entries = CertificateEntries(c.address, filtered);
  const QString from = FilterFrom->date() == FilterFrom->minimumDate() ? QString("начала журнала")
                                                                       : FilterFrom->date().toString("dd.MM.yyyy");
  // An unset end date reads as today.
  const QString to = FilterTo->date() == FilterTo->minimumDate() ? QDate::currentDate().toString("dd.MM.yyyy")
                                                                 : FilterTo->date().toString("dd.MM.yyyy");
  c.period = ("с " + from + " по " + to).toStdString();
  // The profile stays empty when no ProfileInUse callback is set.
  c.profile = ProfileInUse ? ProfileInUse().toStdString() : std::string();
  c.composed = QDateTime::currentDateTime().toString("dd.MM.yyyy HH:mm").toStdString();
  // The certificate looks up runs in this window's journal as it needs them.
  c.run = [this](std::int64_t id) { return journal_ ? journal_->Run(id) : std::nullopt; };
  const QByteArray pdf = CertificatePdf(c);
  // Empty PDF bytes are reported without any file being written.
  exportError_ = pdf.isEmpty() ? QString("протокол не составлен") : SaveExport(path, pdf);
  return exportError_.isEmpty();
}

}  // namespace adccal
