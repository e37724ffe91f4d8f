/*
 * Runs a group calibration over several channels. The operator ticks channels, picks a run kind
 * and enters reference values, and the callbacks StartRequested, StoreRequested and
 * CancelRequested hand the work to the caller. The caller then calls ShowResults, which fills
 * results_ and a table whose first column holds a tick for each accepted channel. Ticked and
 * NotTicked split results_ by those ticks, and ShowStored reports what was kept and clears
 * results_. While results_ is not empty the results are pending: starting and changing the kind
 * are off and the decision buttons are on, all set by UpdateButtons.
 */
#include "app/MultiChannelWindow.h"
#include "app/AppResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QLocale>

#include <algorithm>
#include <optional>
#include <cmath>

#include "base/NumberText.h"
#include "channel/CalibrationConstants.h"

namespace adccal {

namespace {

// Kind reads this array at RunKindBox's current index.
const GroupRunKind Kinds[] = {GroupRunKind::UrefRref, GroupRunKind::Ki05, GroupRunKind::Ki020, GroupRunKind::Ku,
                              GroupRunKind::Rl};

// Four decimals, or a note for NaN or infinity: 1.23456 gives 1.2346.
QString Value(double v) { return std::isfinite(v) ? QString::asprintf("%.4f", v) : QString("не вычислено"); }

// The reasons are checked in this order, so an operator's exclusion hides any error code. The text
// is empty for a computed channel within bounds.
QString DropText(const GroupChannelResult& r) {
  if (r.droppedByOperator) return "исключен оператором";
  // The error code is zero-padded to four hex digits, so 26 shows as 001A.
  if (r.dropErr != 0) return QString("исключен: ERR=%1").arg(r.dropErr, 4, 16, QChar('0')).toUpper();
  if (r.dropCode != LinkOk) return QString("исключен: ошибка обмена %1").arg(r.dropCode);
  if (!r.computable) return "не удалось вычислить";
  if (!r.AllWithin()) return "вне границ";
  return "";
}

}  // namespace

MultiChannelWindow::MultiChannelWindow(QWidget* parent, const Session& session)
    : QWidget(parent, Qt::Window), session_(session) {
  setObjectName("MultiChannelWindow");
  setWindowTitle("Градуировка группы каналов");
  ResizeWithinScreen(*this, {820, 560});

  auto* channels = new QGroupBox("Каналы", this);
  auto* grid = new QGridLayout(channels);
  // Boxes fill six rows per column: index 7 (box 8) lands in row 1, column 1. Each toggle refills
  // the references for the new choice and resets the buttons.
  for (int i = 0; i < ChannelCount; ++i) {
    QCheckBox* box = new QCheckBox(QString::number(i + 1), channels);
    box->setObjectName(QString("ChannelBox%1").arg(i + 1));
    ChannelBoxes[static_cast<std::size_t>(i)] = box;
    grid->addWidget(box, i % 6, i / 6);   // module 1 on the left, module 2 on the right
    connect(box, &QCheckBox::toggled, this, [this] {
      PrefillReferences();
      UpdateButtons();
    });
  }
  AllButton = new QPushButton("все", channels);
  AllButton->setObjectName("AllButton");
  NoneButton = new QPushButton("ни одного", channels);
  NoneButton->setObjectName("NoneButton");
  // Row 6 is below the six rows of boxes.
  grid->addWidget(AllButton, 6, 0);
  grid->addWidget(NoneButton, 6, 1);
  // Each box whose state changes fires toggled, so the prefill runs once per changed box.
  connect(AllButton, &QPushButton::clicked, this, [this] {
    for (QCheckBox* box : ChannelBoxes) box->setChecked(true);
  });
  connect(NoneButton, &QPushButton::clicked, this, [this] {
    for (QCheckBox* box : ChannelBoxes) box->setChecked(false);
  });

  RunKindBox = new QComboBox(this);
  RunKindBox->setObjectName("RunKindBox");
  for (const RunKindFacts& kind : AllRunKinds()) RunKindBox->addItem(QString::fromUtf8(kind.name));
  // Opens on Kinds[3], the Ku run.
  RunKindBox->setCurrentIndex(3);
  StartButton = new QPushButton("Начать", this);
  StartButton->setObjectName("StartButton");
  auto* run = new QHBoxLayout;
  run->addWidget(new QLabel("Градуировка:", this));
  run->addWidget(RunKindBox);
  run->addWidget(StartButton);
  run->addStretch();
  auto* refs = new QHBoxLayout;
  for (std::size_t i = 0; i < ReferenceEdits.size(); ++i) {
    ReferenceLabels[i] = new QLabel(this);
    ReferenceLabels[i]->setObjectName(QString("ReferenceLabel%1").arg(i + 1));
    ReferenceEdits[i] = new QLineEdit(this);
    ReferenceEdits[i]->setObjectName(QString("ReferenceEdit%1").arg(i + 1));
    ReferenceEdits[i]->setMaximumWidth(110);
    refs->addWidget(ReferenceLabels[i]);
    refs->addWidget(ReferenceEdits[i]);
    // textEdited fires only on typing, not on setText, so the prefill never marks a field as
    // typed. Clearing a field by hand hands it back to the prefill.
    connect(ReferenceEdits[i], &QLineEdit::textEdited, this, [this, i](const QString& text) {
      typed_[i] = !text.trimmed().isEmpty();
    });
  }
  refs->addStretch();

  ResultLabel = new QLabel(this);
  ResultLabel->setObjectName("ResultLabel");
  ResultLabel->setWordWrap(true);
  ResultsTable = new QTableWidget(0, 6, this);
  ResultsTable->setObjectName("ResultsTable");
  ResultsTable->setHorizontalHeaderLabels(
      {"Канал", "Новое значение", "В записи", "В границах", "Среднее ± СКО", "Примечание"});
  ResultsTable->verticalHeader()->setVisible(false);
  ResultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ResultsTable->setWordWrap(false);   // a cell taller than its row would be cut
  ResultsTable->horizontalHeader()->setStretchLastSection(true);
  ResultsTable->setColumnWidth(0, 70);
  ResultsTable->setColumnWidth(1, 150);
  ResultsTable->setColumnWidth(2, 150);
  ResultsTable->setColumnWidth(3, 80);
  ResultsTable->setColumnWidth(4, 200);

  WriteSelectedButton = new QPushButton("Записать выбранные", this);
  WriteSelectedButton->setObjectName("WriteSelectedButton");
  StoreOnlyButton = new QPushButton("Только сохранить", this);
  StoreOnlyButton->setObjectName("StoreOnlyButton");
  CancelRunButton = new QPushButton("Отмена", this);
  CancelRunButton->setObjectName("CancelRunButton");
  auto* decide = new QHBoxLayout;
  decide->addStretch();
  decide->addWidget(WriteSelectedButton);
  decide->addWidget(StoreOnlyButton);
  decide->addWidget(CancelRunButton);

  auto* top = new QHBoxLayout;
  top->addWidget(channels);
  auto* right = new QVBoxLayout;
  right->addLayout(run);
  right->addLayout(refs);
  right->addWidget(ResultLabel);
  right->addStretch();
  top->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ResultsTable, 1);
  layout->addLayout(decide);

  connect(StartButton, &QPushButton::clicked, this, [this] {
    // Checks the same conditions as UpdateButtons, so a click that arrives when the button should
    // be off does nothing.
    if (StartRequested && !ResultsPending() && !ChosenChannels().empty()) StartRequested();
  });
  connect(WriteSelectedButton, &QPushButton::clicked, this, [this] {
    if (StoreRequested && ResultsPending()) StoreRequested(true);
  });
  connect(StoreOnlyButton, &QPushButton::clicked, this, [this] {
    if (StoreRequested && ResultsPending()) StoreRequested(false);
  });
  connect(CancelRunButton, &QPushButton::clicked, this, [this] {
    if (CancelRequested && ResultsPending()) CancelRequested();
  });
  // Ticking or unticking a result fires itemChanged, and that turns the write buttons on or off.
  connect(ResultsTable, &QTableWidget::itemChanged, this, [this] { UpdateButtons(); });
  connect(RunKindBox, &QComboBox::currentIndexChanged, this, [this] {
    typed_ = {};   // a value of another kind's reference means nothing to this one
    ShowReferenceFields();
  });
  ShowReferenceFields();
  UpdateButtons();
}

void MultiChannelWindow::ShowReferenceFields() {
  const RunKindFacts& kind = FactsOf(Kind());
  for (std::size_t i = 0; i < ReferenceEdits.size(); ++i) {
    // A field is used when its index is within the kind's parts and the kind names a record member
    // for it. Unused fields are hidden and emptied, so References skips them.
    const bool used = static_cast<int>(i) < kind.parts && kind.references[i];
    const QString unit = QString::fromUtf8(kind.unit);
    ReferenceLabels[i]->setText(kind.parts > 1 ? QString("Эталон %1, %2:").arg(i + 1).arg(unit)
                                               : QString("Эталон, %1:").arg(unit));
    ReferenceLabels[i]->setVisible(used);
    ReferenceEdits[i]->setVisible(used);
    if (!used) ReferenceEdits[i]->clear();
  }
  // Runs after the visibility is set, because the prefill fills only visible fields.
  PrefillReferences();
}

// For each visible, untyped field, shows the value that every chosen channel's record shares.
// Channels holding 10 and 10 give "10". Channels holding 10 and 10.5 give an empty field with a
// placeholder saying the records differ. With no channel chosen, the field is emptied with no
// placeholder.
void MultiChannelWindow::PrefillReferences() {
  const RunKindFacts& kind = FactsOf(Kind());
  const std::vector<int> chosen = ChosenChannels();
  for (std::size_t i = 0; i < ReferenceEdits.size(); ++i) {
    // isVisibleTo is used rather than isVisible, so the answer holds while the window itself is
    // hidden.
    if (typed_[i] || !ReferenceEdits[i]->isVisibleTo(this)) continue;
    std::optional<float> common;
    bool agree = !chosen.empty();
    for (int channel : chosen) {
      // Reads, from each chosen channel's record, the member that kind.references[i] points to.
      const float v = session_.channels[static_cast<std::size_t>(channel)].*kind.references[i];
      if (common && *common != v) agree = false;
      common = v;
    }
    ReferenceEdits[i]->setText(agree && common ? QString::fromStdString(FloatToText(*common)).trimmed() : QString());
    ReferenceEdits[i]->setPlaceholderText(chosen.empty() ? QString() : agree ? QString() : "в записях разные");
  }
}

// Returns the visible fields' values in order. A visible field left empty gives an empty vector
// with bad false. An unparsable or infinite value gives an empty vector with bad true, so the
// caller can tell "not entered yet" from "wrong". The comma is taken as the decimal point and
// parsing uses the C locale, so "1,5" gives 1.5 under any locale.
std::vector<float> MultiChannelWindow::References(bool* bad) const {
  if (bad) *bad = false;
  std::vector<float> values;
  for (QLineEdit* edit : ReferenceEdits) {
    if (!edit->isVisibleTo(this)) continue;
    QString text = edit->text().trimmed();
    if (text.isEmpty()) return {};
    text.replace(',', '.');
    bool ok = false;
    const float v = QLocale::c().toFloat(text, &ok);
    if (!ok || !std::isfinite(v)) {
      if (bad) *bad = true;
      return {};
    }
    values.push_back(v);
  }
  return values;
}

void MultiChannelWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Re-read on every show, so the boxes carry the records' current text.
  RefreshChannelNames();
}

void MultiChannelWindow::RefreshChannelNames() {
  for (int i = 0; i < ChannelCount; ++i) {
    const std::string& text = session_.channels[static_cast<std::size_t>(i)].text;
    // Channel 3 with text "X" shows "3 — X"; with no text it shows just "3".
    ChannelBoxes[static_cast<std::size_t>(i)]->setText(
        text.empty() ? QString::number(i + 1) : QString("%1 — %2").arg(i + 1).arg(QString::fromStdString(text)));
  }
}

// A combo with no current item (-1) is read as index 0.
GroupRunKind MultiChannelWindow::Kind() const { return Kinds[std::max(0, RunKindBox->currentIndex())]; }

std::vector<int> MultiChannelWindow::ChosenChannels() const {
  std::vector<int> chosen;
  for (int i = 0; i < ChannelCount; ++i)
    if (ChannelBoxes[static_cast<std::size_t>(i)]->isChecked()) chosen.push_back(i);
  return chosen;
}

void MultiChannelWindow::ShowResults(GroupRunKind kind, const GroupRunOutcome& outcome) {
  results_ = outcome.channels;
  // Table signals are blocked while it fills, so itemChanged does not run UpdateButtons on a
  // half-built table; UpdateButtons runs once at the end.
  const QSignalBlocker quiet(ResultsTable);
  ResultsTable->setRowCount(static_cast<int>(results_.size()));
  for (int row = 0; row < static_cast<int>(results_.size()); ++row) {
    const GroupChannelResult& r = results_[static_cast<std::size_t>(row)];
    const ChannelRecord& record = session_.channels[static_cast<std::size_t>(r.channel)];
    auto* channel = new QTableWidgetItem(QString::number(r.channel + 1));
    // Only accepted channels can be ticked, and they start ticked.
    if (r.Accepted()) {
      channel->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      channel->setCheckState(Qt::Checked);
    } else {
      channel->setFlags(Qt::ItemIsEnabled);   // cannot be ticked
    }
    QStringList values, old;
    for (const RecordedResult& x : r.results) {
      values << QString::fromStdString(x.constant) + "=" + Value(x.value);
      // Beside each new value, the value the channel's record holds now, for comparison.
      old << QString::fromStdString(x.constant) + "=" + Value(RecordedConstant(record, x.constant));
    }
    QStringList averages;
    for (const RecordedAverage& a : r.record.averages) {
      // For the Ki05 and Ki020 kinds the third series (U3) is shown, for the others the first
      // (U1).
      const std::size_t series = kind == GroupRunKind::Ki05 || kind == GroupRunKind::Ki020 ? 2 : 0;
      averages << QString::asprintf("U%zu=%.6f ± %.6f", series + 1, a.averages[series], a.deviations[series]);
    }
    const QString cells[] = {values.join("  "), old.join("  "),
                             r.results.empty() ? QString() : (r.AllWithin() ? "да" : "нет"), averages.join("; "),
                             DropText(r)};
    ResultsTable->setItem(row, 0, channel);
    for (int column = 0; column < 5; ++column) ResultsTable->setItem(row, column + 1, new QTableWidgetItem(cells[column]));
  }
  ResultsTable->resizeColumnsToContents();
  // An operator's stop is reported first, whatever results came back.
  if (outcome.code == StoppedByOperator)
    ResultLabel->setText("Градуировка прервана (ESC): ничего не сохранено.");
  else if (results_.empty())
    ResultLabel->setText("Градуировка не выполнена.");
  else if (std::none_of(results_.begin(), results_.end(), [](const GroupChannelResult& r) { return r.Accepted(); }))
    ResultLabel->setText("Градуировка " + QString(GroupRunName(kind)) +
                         " завершена, но ни один канал не дал годного значения.");
  else
    ResultLabel->setText("Градуировка " + QString(GroupRunName(kind)) +
                         " завершена. Отметьте каналы, значения которых записать в прибор.");
  UpdateButtons();
}

std::vector<GroupChannelResult> MultiChannelWindow::Ticked() const {
  std::vector<GroupChannelResult> ticked;
  // Rows map one to one onto results_. After ShowStored clears results_, the rows stay on screen
  // but none of them counts.
  for (int row = 0; row < ResultsTable->rowCount() && row < static_cast<int>(results_.size()); ++row) {
    const QTableWidgetItem* item = ResultsTable->item(row, 0);
    if (item && (item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
      ticked.push_back(results_[static_cast<std::size_t>(row)]);
  }
  return ticked;
}

std::vector<GroupChannelResult> MultiChannelWindow::NotTicked() const {
  std::vector<GroupChannelResult> rest;
  const std::vector<GroupChannelResult> ticked = Ticked();
  for (const GroupChannelResult& r : results_)
    if (std::none_of(ticked.begin(), ticked.end(), [&](const GroupChannelResult& t) { return t.channel == r.channel; }))
      rest.push_back(r);
  return rest;
}

// After storing, every row loses its tick box. Rows whose channel is in done get the record's
// current values in column 2 and a note in column 5; other rows keep their text.
void MultiChannelWindow::ShowStored(const std::vector<GroupChannelStored>& done) {
  QStringList written, stored, failed;
  const QSignalBlocker quiet(ResultsTable);
  for (int row = 0; row < ResultsTable->rowCount() && row < static_cast<int>(results_.size()); ++row) {
    const GroupChannelResult& r = results_[static_cast<std::size_t>(row)];
    QTableWidgetItem* channel = ResultsTable->item(row, 0);
    channel->setFlags(Qt::ItemIsEnabled);
    channel->setData(Qt::CheckStateRole, QVariant());   // no tick left to give
    const auto it = std::find_if(done.begin(), done.end(), [&](const GroupChannelStored& d) { return d.channel == r.channel; });
    if (it == done.end()) continue;
    const ChannelRecord& record = session_.channels[static_cast<std::size_t>(r.channel)];
    QStringList now;
    for (const RecordedResult& x : r.results)
      now << QString::fromStdString(x.constant) + "=" + Value(RecordedConstant(record, x.constant));
    ResultsTable->item(row, 2)->setText(now.join("  "));
    const QString name = QString::number(r.channel + 1);
    QString note;
    if (it->outcome == run_outcome::Written) {
      note = "записано в прибор";
      written << name;
    } else if (it->outcome == run_outcome::WriteFailed) {
      note = QString("сохранено, запись в прибор не удалась (код %1)").arg(it->code);
      failed << name;
    } else {
      note = "сохранено без записи в прибор";
      stored << name;
    }
    ResultsTable->item(row, 5)->setText(note);
  }
  QStringList parts;
  // One channel reads "канал 3", several read "каналы 1, 2".
  const auto list = [](const QStringList& channels) { return (channels.size() > 1 ? "каналы " : "канал ") + channels.join(", "); };
  if (!written.isEmpty()) parts << "Записано в прибор и сохранено: " + list(written) + ".";
  if (!stored.isEmpty()) parts << "Сохранено без записи в прибор: " + list(stored) + ".";
  if (!failed.isEmpty()) parts << "Запись в прибор не удалась: " + list(failed) + " (значения сохранены).";
  if (parts.isEmpty()) parts << "Ничего не сохранено.";
  ResultLabel->setText(parts.join(' '));
  ResultsTable->resizeColumnsToContents();
  // Clearing results_ ends the pending state, so Start and the kind box come back on.
  ClearResults();
}

void MultiChannelWindow::ClearResults() {
  results_.clear();
  UpdateButtons();
}

void MultiChannelWindow::UpdateButtons() {
  const bool pending = ResultsPending();
  // Both write buttons need at least one tick among pending results. Cancel needs only pending
  // results. Start needs no pending results and at least one chosen channel.
  const bool anyTicked = pending && !Ticked().empty();
  StartButton->setEnabled(!pending && !ChosenChannels().empty());
  RunKindBox->setEnabled(!pending);
  WriteSelectedButton->setEnabled(anyTicked);
  StoreOnlyButton->setEnabled(anyTicked);
  CancelRunButton->setEnabled(pending);
}

}  // namespace adccal
