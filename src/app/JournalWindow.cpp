#include "app/JournalWindow.h"

#include "calibration/RunKinds.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimeZone>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace adccal {

namespace {

const std::vector<std::string> Constants = RunConstantNames();

QString OutcomeText(const std::string& outcome) {
  if (outcome == run_outcome::Written) return "записана в прибор";
  if (outcome == run_outcome::Stored) return "сохранена без записи";
  if (outcome == run_outcome::Refused) return "вне границ";
  if (outcome == run_outcome::NotComputable) return "не вычислена";
  if (outcome == run_outcome::Stopped) return "прервана";
  if (outcome == run_outcome::Ended) return "прекращена оператором";
  if (outcome == run_outcome::WriteFailed) return "запись не удалась";
  if (outcome == run_outcome::Abandoned) return "оставлена";
  if (outcome == run_outcome::Running) return "не завершена";
  return QString::fromStdString(outcome);
}

QString CodeText(int code) { return code == 0 ? QString("0") : QString::number(code); }

}  // namespace

QString LocalTimeText(const std::string& utc) {
  const QDateTime t = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
  return t.isValid() ? t.toLocalTime().toString("dd.MM.yyyy HH:mm:ss") : QString::fromStdString(utc);
}

std::string UtcOfLocalMidnight(const QDate& day) {
  const QDateTime local(day, QTime(0, 0), QTimeZone::systemTimeZone());
  return local.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString();
}

QString NumberText(std::optional<double> value) {
  if (!value) return {};
  if (std::isinf(*value)) return *value < 0 ? "-inf" : "inf";
  return QString::asprintf("%.4f", *value);
}

QString SourceText(const JournalEntry& entry) {
  if (entry.source == write_source::Rollback) return "возврат";
  if (entry.source == write_source::Run) return "градуировка " + QString::fromStdString(entry.run);
  return "запись со страницы";
}

// ---------------------------------------------------------------------------------------

// The entries the filter lets through, read from the journal a page at a time as the table
// scrolls down to them: a long journal opens at once.
class JournalModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  enum Column { Time, Address, Channel, Constant, Found, FoundStored, Left, Code, Source, Outcome, Columns };
  static constexpr std::size_t Page = 500;

  void Set(const Journal* journal, const JournalFilter& filter) {
    beginResetModel();
    journal_ = journal;
    filter_ = filter;
    entries_.clear();
    total_ = journal_ ? journal_->Count(filter_) : 0;
    if (journal_) entries_ = journal_->Entries(filter_, Page);
    endResetModel();
  }
  const std::vector<JournalEntry>& Entries() const { return entries_; }
  std::size_t Total() const { return total_; }

  bool canFetchMore(const QModelIndex& parent) const override {
    return !parent.isValid() && journal_ && entries_.size() < total_;
  }
  void fetchMore(const QModelIndex& parent) override {
    if (!canFetchMore(parent)) return;
    std::vector<JournalEntry> more = journal_->Entries(filter_, Page, entries_.size());
    if (more.empty()) {
      total_ = entries_.size();
      return;
    }
    const int first = static_cast<int>(entries_.size());
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    entries_.insert(entries_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    endInsertRows();
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Columns; }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const names[Columns] = {"Время",    "Адрес",       "Канал",       "Константа", "Найдено",
                                               "В памяти", "Оставлено",   "Код записи", "Источник",  "Итог градуировки"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Columns)
      return QString(names[section]);
    return {};
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const JournalEntry& e = entries_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
      case Time: return LocalTimeText(e.time);
      case Address: return e.write.address;
      case Channel: return e.write.channel;
      case Constant: return QString::fromStdString(e.write.constant);
      case Found: return e.write.asFound ? NumberText(e.write.asFound) : "неизвестно (код " + CodeText(e.write.asFoundCode) + ")";
      case FoundStored: return NumberText(e.write.asFoundStored);
      case Left: return NumberText(e.write.asLeft);
      case Code: return CodeText(e.write.code);
      case Source: return SourceText(e);
      case Outcome: return e.runId ? OutcomeText(e.outcome) : QString();
    }
    return {};
  }

private:
  const Journal* journal_ = nullptr;
  JournalFilter filter_;
  std::size_t total_ = 0;
  std::vector<JournalEntry> entries_;
};

// ---------------------------------------------------------------------------------------

QByteArray JournalCsv(const std::vector<JournalEntry>& entries) {
  QByteArray csv("\xEF\xBB\xBF");
  auto field = [](QString text) {
    if (text.contains(';') || text.contains('"') || text.contains('\n')) text = '"' + text.replace("\"", "\"\"") + '"';
    return text;
  };
  csv += "Время;Адрес;Канал;Константа;Найдено;Код чтения;В памяти;Оставлено;Код записи;Источник;Итог градуировки\r\n";
  for (const JournalEntry& e : entries) {
    const QStringList row = {LocalTimeText(e.time),
                             QString::number(e.write.address),
                             QString::number(e.write.channel),
                             QString::fromStdString(e.write.constant),
                             NumberText(e.write.asFound),
                             CodeText(e.write.asFoundCode),
                             NumberText(e.write.asFoundStored),
                             NumberText(e.write.asLeft),
                             CodeText(e.write.code),
                             SourceText(e),
                             e.runId ? OutcomeText(e.outcome) : QString()};
    QStringList cells;
    for (const QString& cell : row) cells << field(cell);
    csv += cells.join(';').toUtf8() + "\r\n";
  }
  return csv;
}

bool WriteCertificatePdf(const Certificate& c, const QString& path) {
  QString html;
  html += "<h2 align=center>Протокол калибровки</h2>";
  html += "<p>Прибор ЗУРМАКС-7Ф1, сетевой адрес " + QString::number(c.address) + "<br>";
  html += "Период: " + c.period.toHtmlEscaped() + "<br>";
  html += "Профиль: " + c.profile.toHtmlEscaped() + "<br>";
  html += "Составлен: " + QDateTime::currentDateTime().toString("dd.MM.yyyy HH:mm") + "</p>";
  html +=
      "<table border=1 cellspacing=0 cellpadding=3 width=100%><tr><th>Дата и время</th><th>Канал</th>"
      "<th>Константа</th><th>Найдено</th><th>Оставлено</th><th>Границы</th><th>Годен</th>"
      "<th>Эталон</th><th>Средние ± СКО</th><th>Источник</th></tr>";
  for (const JournalEntry& e : c.entries) {
    std::optional<JournalRun> run;
    if (e.runId && c.run) run = c.run(*e.runId);
    QString limits, pass = "—", reference, averages;
    if (run) {
      for (const RecordedResult& r : run->record.results)
        if (r.constant == e.write.constant) {
          limits = NumberText(r.min) + " … " + NumberText(r.max);
          pass = r.within ? "да" : "нет";
        }
      QStringList refs;
      for (double v : run->record.references) refs << NumberText(v);
      reference = refs.join(", ") + " " + QString::fromStdString(run->record.referenceUnit);
      for (const RecordedAverage& a : run->record.averages) {
        QStringList parts;
        for (int i = 0; i < 3; ++i)
          parts << QString("U%1=%2±%3").arg(i + 1).arg(QString::asprintf("%.6f", a.averages[static_cast<std::size_t>(i)]),
                                             QString::asprintf("%.6f", a.deviations[static_cast<std::size_t>(i)]));
        averages += parts.join(" ") + " (n=" + QString::number(a.count) + ")<br>";
      }
    } else {
      pass = e.write.code == 0 ? "—" : "ошибка записи";
    }
    html += "<tr><td>" + LocalTimeText(e.time) + "</td><td>" + QString::number(e.write.channel) + "</td><td>" +
            QString::fromStdString(e.write.constant) + "</td><td>" +
            (e.write.asFound ? NumberText(e.write.asFound) : QString("неизвестно")) + "</td><td>" +
            NumberText(e.write.asLeft) + "</td><td>" + limits + "</td><td>" + pass + "</td><td>" +
            reference.toHtmlEscaped() + "</td><td>" + averages + "</td><td>" + SourceText(e).toHtmlEscaped() +
            "</td></tr>";
  }
  html += "</table>";
  html += "<p><br><br>Калибровку выполнил: ______________________ / ______________________ /"
          "&nbsp;&nbsp;&nbsp;Подпись: ____________</p>";

  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Landscape);
  writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  writer.setTitle("Протокол калибровки");
  writer.setCreator("adccal");
  writer.setResolution(300);
  QTextDocument document;
  document.setDefaultStyleSheet("th { background: #e8e8e8; }");
  QFont font = document.defaultFont();
  font.setPointSizeF(9);
  document.setDefaultFont(font);
  document.setHtml(html);
  document.print(&writer);   // laid out on the writer's pages, fonts at their point sizes
  return QFile(path).size() > 0;
}

// ---------------------------------------------------------------------------------------

JournalWindow::JournalWindow(QWidget* parent, Journal* journal) : QWidget(parent, Qt::Window), journal_(journal) {
  setObjectName("JournalWindow");
  setWindowTitle("Журнал градуировок");
  resize(1100, 640);

  auto* filters = new QHBoxLayout;
  FilterAddress = new QLineEdit(this);
  FilterAddress->setObjectName("FilterAddress");
  FilterAddress->setValidator(new QIntValidator(0, 255, FilterAddress));
  FilterAddress->setPlaceholderText("все");
  FilterAddress->setMaximumWidth(60);
  FilterChannel = new QComboBox(this);
  FilterChannel->setObjectName("FilterChannel");
  FilterChannel->addItem("все");
  for (int ch = 1; ch <= 12; ++ch) FilterChannel->addItem(QString::number(ch));
  FilterConstant = new QComboBox(this);
  FilterConstant->setObjectName("FilterConstant");
  FilterConstant->addItem("все");
  for (const std::string& name : Constants) FilterConstant->addItem(QString::fromStdString(name));
  auto dateEdit = [this](const char* name) {
    auto* edit = new QDateEdit(this);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("dd.MM.yyyy");
    edit->setMinimumDate(QDate(2000, 1, 1));
    edit->setSpecialValueText("не задано");   // the minimum date: no bound
    edit->setDate(edit->minimumDate());
    return edit;
  };
  FilterFrom = dateEdit("FilterFrom");
  FilterTo = dateEdit("FilterTo");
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
  filters->addStretch();

  model_ = new JournalModel(this);
  JournalTable = new QTableView(this);
  JournalTable->setObjectName("JournalTable");
  JournalTable->setModel(model_);
  JournalTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  JournalTable->setSelectionMode(QAbstractItemView::SingleSelection);
  JournalTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  JournalTable->verticalHeader()->setVisible(false);
  // Fixed heights: a hundred thousand rows are not measured one by one.
  JournalTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  JournalTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  JournalTable->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {140, 50, 50, 75, 140, 90, 90, 80, 170};
  for (int i = 0; i < static_cast<int>(std::size(widths)); ++i) JournalTable->setColumnWidth(i, widths[i]);

  RunLabel = new QLabel(this);
  RunLabel->setObjectName("RunLabel");
  RunLabel->setWordWrap(true);
  RunReadings = new QTableWidget(0, 6, this);
  RunReadings->setObjectName("RunReadings");
  RunReadings->setHorizontalHeaderLabels({"Время, с", "Фаза", "Резистор", "U1", "U2", "U3"});
  RunReadings->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RunReadings->verticalHeader()->setVisible(false);
  RunReadings->horizontalHeader()->setStretchLastSection(true);

  auto* runBox = new QWidget(this);
  auto* runLayout = new QVBoxLayout(runBox);
  runLayout->setContentsMargins(0, 0, 0, 0);
  runLayout->addWidget(RunLabel);
  runLayout->addWidget(RunReadings);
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
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(RollbackButton);
  buttons->addWidget(ShowChartButton);
  buttons->addStretch();
  buttons->addWidget(ExportCsvButton);
  buttons->addWidget(ExportPdfButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);

  AskSavePath = [this](const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(this, caption, QString(), filter, nullptr, QFileDialog::DontUseNativeDialog);
  };

  connect(FilterAddress, &QLineEdit::editingFinished, this, [this] { Reload(); });
  connect(FilterChannel, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
  connect(FilterConstant, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
  connect(FilterFrom, &QDateEdit::dateChanged, this, [this] { Reload(); });
  connect(FilterTo, &QDateEdit::dateChanged, this, [this] { Reload(); });
  connect(JournalTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  connect(RollbackButton, &QPushButton::clicked, this, [this] {
    if (const auto entry = Selected(); entry && entry->write.asFound && RollbackRequested) RollbackRequested(*entry);
  });
  connect(ShowChartButton, &QPushButton::clicked, this, [this] {
    if (shownRun_ && ChartRequested) ChartRequested(*shownRun_);
  });
  connect(ExportCsvButton, &QPushButton::clicked, this, [this] {
    const QString path = AskSavePath("Экспорт CSV", "CSV (*.csv)");
    if (!path.isEmpty()) SaveCsv(path);
  });
  connect(ExportPdfButton, &QPushButton::clicked, this, [this] {
    const QString path = AskSavePath("Протокол PDF", "PDF (*.pdf)");
    if (!path.isEmpty()) SavePdf(path);
  });
  SelectionChanged();
}

JournalWindow::~JournalWindow() {
  // The address box reports the end of its editing as it loses the focus in the teardown,
  // when this window is no longer one to reload.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void JournalWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Reload();
}

JournalFilter JournalWindow::Filter() const {
  JournalFilter f;
  bool ok = false;
  const int address = FilterAddress->text().toInt(&ok);
  if (ok) f.address = address;
  if (FilterChannel->currentIndex() > 0) f.channel = FilterChannel->currentIndex();
  if (FilterConstant->currentIndex() > 0) f.constant = FilterConstant->currentText().toStdString();
  if (FilterFrom->date() != FilterFrom->minimumDate()) f.from = UtcOfLocalMidnight(FilterFrom->date());
  if (FilterTo->date() != FilterTo->minimumDate()) f.to = UtcOfLocalMidnight(FilterTo->date().addDays(1));
  return f;
}

void JournalWindow::Reload() {
  const std::optional<JournalEntry> selected = Selected();
  model_->Set(journal_, Filter());
  if (selected)
    for (std::size_t row = 0; row < model_->Entries().size(); ++row)
      if (model_->Entries()[row].id == selected->id) Select(static_cast<int>(row));
  SelectionChanged();
}

std::vector<JournalEntry> JournalWindow::Filtered() const {
  return journal_ ? journal_->Entries(Filter()) : std::vector<JournalEntry>{};
}

std::optional<JournalEntry> JournalWindow::Selected() const {
  const QModelIndexList rows = JournalTable->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return model_->Entries()[static_cast<std::size_t>(rows.front().row())];
}

void JournalWindow::Select(int row) { JournalTable->selectRow(row); }

void JournalWindow::SelectionChanged() {
  const std::optional<JournalEntry> entry = Selected();
  RollbackButton->setEnabled(entry && entry->write.asFound);
  RollbackButton->setToolTip(entry && !entry->write.asFound
                                 ? "Прежнее значение неизвестно: перед записью его не удалось прочитать"
                                 : QString());
  ShowRun(entry && entry->runId && journal_ ? journal_->Run(*entry->runId) : std::nullopt);
  ExportPdfButton->setEnabled(model_->Total() > 0);
  ExportCsvButton->setEnabled(model_->Total() > 0);
}

void JournalWindow::ShowRun(const std::optional<JournalRun>& run) {
  shownRun_ = run;
  ShowChartButton->setEnabled(run.has_value() && !run->record.readings.empty());
  RunReadings->setRowCount(0);
  if (!run) {
    RunLabel->setText(Selected() ? "Запись без градуировки." : "Выберите запись журнала.");
    return;
  }
  const RunRecord& r = run->record;
  QStringList refs;
  for (double v : r.references) refs << NumberText(v);
  QString text = QString("Градуировка %1, канал %2, %3: %4 %5; выдержка %6, измерений %7; %8.")
                     .arg(QString::fromStdString(r.run))
                     .arg(r.channel)
                     .arg(LocalTimeText(run->started))
                     .arg(refs.join(", "), QString::fromStdString(r.referenceUnit))
                     .arg(r.settleCount)
                     .arg(r.measurementCount)
                     .arg(OutcomeText(r.outcome));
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
}

bool JournalWindow::SaveCsv(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(JournalCsv(Filtered()));
  return file.commit();
}

bool JournalWindow::SavePdf(const QString& path) const {
  Certificate c;
  const JournalFilter f = Filter();
  // One instrument per certificate: the address filtered for, else the selected entry's.
  const std::vector<JournalEntry> filtered = Filtered();
  if (f.address)
    c.address = *f.address;
  else if (const auto entry = Selected())
    c.address = entry->write.address;
  else if (!filtered.empty())
    c.address = filtered.front().write.address;
  for (auto it = filtered.rbegin(); it != filtered.rend(); ++it)
    if (it->write.address == c.address) c.entries.push_back(*it);
  const QString from = FilterFrom->date() == FilterFrom->minimumDate() ? QString("начала журнала")
                                                                       : FilterFrom->date().toString("dd.MM.yyyy");
  const QString to = FilterTo->date() == FilterTo->minimumDate() ? QDate::currentDate().toString("dd.MM.yyyy")
                                                                 : FilterTo->date().toString("dd.MM.yyyy");
  c.period = "с " + from + " по " + to;
  c.profile = ProfileInUse ? ProfileInUse() : QString();
  c.run = [this](std::int64_t id) { return journal_ ? journal_->Run(id) : std::nullopt; };
  return WriteCertificatePdf(c, path);
}

}  // namespace adccal
