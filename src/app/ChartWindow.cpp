/*
 * Shows a run's readings live in three plots, one each for U1, U2 and U3, plus a title that
 * gathers how the run went, and saves the data as CSV or the picture as PNG. Each plot holds a
 * fixed set of series, levels, marks and bands for each of two parts, and adds a line per channel
 * in group runs. A run calls Begin first, then Add for each reading, and Settled, SettleTaken,
 * Averages, Constants, Judgement and Ended as these become known. Each of those stores its piece
 * and has ShowTitle rebuild the title from all stored pieces. The window places itself on its
 * first show and stores its frame in the program settings on each hide.
 */
#include "app/ChartWindow.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/AppResources.h"
#include "app/PlotWidget.h"
#include "app/WindowPlacement.h"
#include "app/SaveDialog.h"
#include "base/NumberText.h"
#include "base/Platform.h"
#include "report/ChartCsv.h"

namespace adccal {

namespace {

// The index into these names is also the plot's index in plots_ and the reading's index in a
// sample's values and averages.
constexpr const char* ReadingNames[] = {"U1", "U2", "U3"};
// Below this the three plots' axes and texts no longer read well: where the screen gives
// less beside the main window, the chart docks under the panel's lines instead.
constexpr QSize ChartLeastSize(480, 400);
const QColor SettleColour("#9e9e9e");
const QColor MeasureColours[] = {QColor("#1f77b4"), QColor("#2ca02c")};
const QColor AverageColour("#d62728");
const QColor SettledColour("#ff7f0e");
const QColor SettleBandColour("#e9e9e9");
const QColor MeasureBandColour("#dbeaf8");
// A reading stands for the second it was taken in: a phase's band reaches half a second
// beyond its first and last reading, so that phases meet and a phase of one reading shows.
constexpr double HalfCycle = 0.5;

// Why a file could not be put at `path`, in the operator's words.
QString WhyNotWritten(const QString& path) {
  // Reasons are tried from the folder to the file; the last one is a guess for when none of the
  // checks explains the failure.
  const QFileInfo file(path);
  const QFileInfo folder(file.absolutePath());
  if (!folder.exists()) return "папка " + QDir::toNativeSeparators(folder.absoluteFilePath()) + " не существует";
  if (file.exists() && !file.isFile()) return "по этому пути не файл";
  if (file.exists() && (!file.isWritable() || !(file.permissions() & QFileDevice::WriteOwner)))
    return "файл защищен от записи";
  if (!folder.isWritable()) return "нет права записи в папку " + QDir::toNativeSeparators(folder.absoluteFilePath());
  return "ошибка записи на диск (нет места?)";
}

// An empty result means the file was written, as ChartWindow's save methods promise.
QString WriteWhole(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return "не указано имя файла";
  if (ReplaceFileContents(PathFromUtf8(path.toStdString()), bytes.toStdString())) return {};
  return WhyNotWritten(path);
}

}  // namespace

ChartWindow::ChartWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("ChartWindow");
  setWindowTitle("График измерений");
  // SaveAsked sets asking_ before calling this, so the dialog suggests that name.
  AskSavePath = [this](const QString& caption, const QString& filter) {
    return AskSaveFile(this, caption, filter, asking_);
  };

  auto* layout = new QVBoxLayout(this);
  TitleLabel = new QLabel(" ", this);
  TitleLabel->setObjectName("ChartTitle");
  TitleLabel->setWordWrap(true);
  layout->addWidget(TitleLabel);
  auto* legend = new QLabel(
      "Серая линия — выдержка, цветная — измерение, пунктир — текущее среднее, красная — "
      "среднее по измерению, оранжевая вертикаль — сигнал установился; фон: серый — выдержка, "
      "голубой — измерение.",
      this);
  legend->setWordWrap(true);
  layout->addWidget(legend);

  for (std::size_t i = 0; i < plots_.size(); ++i) {
    Plot& p = plots_[i];
    p.widget = new PlotWidget(this);
    p.widget->setObjectName(QString("ChartView") + ReadingNames[i]);
    p.widget->SetAxisTitles("Время, с", QString(ReadingNames[i]) + ", ед. АЦП");
    // Small enough that the chart docked under the panel's lines fits a 1024x768 screen.
    p.widget->setMinimumHeight(100);
    // Part 1 is the run's second part, with the second resistor; it gets its own bands and lines
    // so the two parts stay apart on one plot.
    for (int part = 0; part < 2; ++part) {
      p.settleBand[part] = p.widget->AddBand(SettleBandColour);
      p.measureBand[part] = p.widget->AddBand(MeasureBandColour);
    }
    for (int part = 0; part < 2; ++part) {
      const QColor colour = MeasureColours[part];
      p.settle[part] = p.widget->AddSeries(SettleColour, Qt::SolidLine, 1.2);
      p.measure[part] = p.widget->AddSeries(colour, Qt::SolidLine, 1.6);
      p.running[part] = p.widget->AddSeries(colour.lighter(130), Qt::DashLine, 1.2);
      p.average[part] = p.widget->AddLevel(AverageColour, 2.0);
    }
    // One mark per part: Settled and SettleTaken both move this mark rather than adding new ones.
    for (int& mark : p.settled) mark = p.widget->AddMark(SettledColour, Qt::DashLine);
    layout->addWidget(p.widget, 1);
  }

  auto* buttons = new QHBoxLayout;
  SavedLabel = new QLabel(this);
  SavedLabel->setObjectName("ChartSavedLabel");
  SavedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  buttons->addWidget(SavedLabel, 1);
  SaveCsvButton = new QPushButton("Сохранить CSV…", this);
  SaveCsvButton->setObjectName("SaveCsvButton");
  SavePngButton = new QPushButton("Сохранить PNG…", this);
  SavePngButton->setObjectName("SavePngButton");
  buttons->addWidget(SaveCsvButton);
  buttons->addWidget(SavePngButton);
  layout->addLayout(buttons);
  connect(SaveCsvButton, &QPushButton::clicked, this,
          [this] { SaveAsked("Сохранить данные графика", "CSV (*.csv)", &ChartWindow::SaveCsv); });
  connect(SavePngButton, &QPushButton::clicked, this,
          [this] { SaveAsked("Сохранить картинку графика", "PNG (*.png)", &ChartWindow::SavePng); });
  ResizeWithinScreen(*this, {600, 720});
  // Clear leaves the window empty, as at the start of a run.
  Clear();
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::showEvent(QShowEvent* event) {
  // exchange returns the old flag, so the window places itself only on its first show; later shows
  // keep wherever it was left.
  if (!std::exchange(placed_, true)) PlaceOnMainScreen();
  QWidget::showEvent(event);
}

void ChartWindow::PlaceOnMainScreen() {
  QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
  if (!main || !screen) return;
  const QRect area = screen->availableGeometry();
  // The window manager's decoration of the main window: the chart gets the same.
  const QRect mainFrame = main->frameGeometry();
  // The decoration on each side is the frame's reach beyond the client area: a client left of 108
  // in a frame whose left is 100 gives 8.
  const QMargins decoration(main->geometry().left() - mainFrame.left(), main->geometry().top() - mainFrame.top(),
                            mainFrame.right() - main->geometry().right(),
                            mainFrame.bottom() - main->geometry().bottom());
  const auto setFrame = [this, &decoration](const QRect& frame) {
    move(frame.topLeft());
    // resize takes the client size, so the frame is shrunk by the decoration; a stored frame can
    // never shrink the window below its minimum size hint.
    resize(frame.size().shrunkBy(decoration).expandedTo(minimumSizeHint()));
  };
  // The operator's own place, where it still fits the screen the main window is on.
  const QRect kept = ProgramSettings().value(ChartGeometryKey).toRect();
  if (StillFits(kept, area)) {
    setFrame(kept);
    return;
  }
  // PlaceChart is given the chart's frame size, not its client size, and the part of the main
  // window to keep in sight, which is the whole main frame when no KeepInSight is set; it may move
  // the main window too.
  const ChartPlace place = PlaceChart(area, mainFrame, KeepInSight ? KeepInSight() : mainFrame,
                                      size().grownBy(decoration), ChartLeastSize);
  if (place.mainFrame != mainFrame.topLeft()) main->move(place.mainFrame);
  setFrame(place.chart);
}

void ChartWindow::hideEvent(QHideEvent* event) {
  // The frame geometry is stored because PlaceOnMainScreen reads it back as a frame.
  ProgramSettings().setValue(ChartGeometryKey, frameGeometry());
  QWidget::hideEvent(event);
}

// The channel lines are made per run and are removed here; the fixed per-part ids stay valid
// because ClearData only empties their data. The title pieces are reset by Begin, not here.
void ChartWindow::Clear() {
  samples_.clear();
  settledAt_ = {};
  settleSpan_ = {};
  measureSpan_ = {};
  lastSeconds_ = 0;
  for (Plot& p : plots_) {
    for (const auto& [channel, series] : p.channels) p.widget->RemoveSeries(series);
    p.channels.clear();
    p.widget->ClearData();
  }
}

void ChartWindow::Begin(const std::string& title, bool calibration, const QStringList& fileParts, const QDate& date) {
  Clear();
  title_ = calibration ? title : "Текущие значения: " + title;
  judgement_.clear();
  ending_.clear();
  constants_.clear();
  settleTaken_ = {};
  fileParts_ = fileParts;
  date_ = date;
  ShowTitle();
}

void ChartWindow::Ended(const QString& how) {
  ending_ = how;
  ShowTitle();
}

QString ChartWindow::SuggestedName(const QString& extension) const {
  return SuggestedFileName(QStringList{"график"} + fileParts_, date_.isValid() ? date_ : QDate::currentDate(),
                           extension);
}

// A part outside 0..1 is drawn as the nearer of the two, and a non-finite value skips only that
// reading's plot. The hue steps by 137 degrees per channel: channels 0, 1, 2 and 3 get 0, 137, 274
// and 51.
void ChartWindow::Add(const ChartSample& sample) {
  samples_.push_back(sample);
  lastSeconds_ = std::max(lastSeconds_, sample.seconds);
  const int part = std::clamp(sample.part, 0, 1);
  for (std::size_t i = 0; i < plots_.size(); ++i) {
    Plot& p = plots_[i];
    const double value = sample.values[i];
    if (!std::isfinite(value)) continue;
    const QPointF point(sample.seconds, value);
    if (sample.channel >= 0) {   // a group run: each channel a line of its own colour
      auto line = p.channels.find(sample.channel);
      if (line == p.channels.end())
        line = p.channels
                   .emplace(sample.channel,
                            p.widget->AddSeries(QColor::fromHsv((sample.channel * 137) % 360, 200, 200),
                                                Qt::SolidLine, 1.4, QString("канал %1").arg(sample.channel + 1)))
                   .first;
      p.widget->Append(line->second, point);
    } else if (sample.phase == ChartPhase::Measure) {
      p.widget->Append(p.measure[part], point);
      p.widget->Append(p.running[part], QPointF(sample.seconds, sample.averages[i]));
    } else if (sample.phase == ChartPhase::Live) {
      p.widget->Append(p.measure[part], point);
    } else {
      p.widget->Append(p.settle[part], point);
    }
  }
  ShowBands(sample);
}

// Live readings have no phases, so they get no bands. A span only grows: a single reading at 12 s
// gives a band from 11.5 to 12.5, and a later reading at 15 s stretches it to 15.5.
void ChartWindow::ShowBands(const ChartSample& sample) {
  if (sample.phase == ChartPhase::Live) return;
  const int part = std::clamp(sample.part, 0, 1);
  Span& span = (sample.phase == ChartPhase::Measure ? measureSpan_ : settleSpan_)[part];
  span.from = span.seen ? std::min(span.from, sample.seconds) : sample.seconds;
  span.to = span.seen ? std::max(span.to, sample.seconds) : sample.seconds;
  span.seen = true;
  for (Plot& p : plots_)
    p.widget->SetBand((sample.phase == ChartPhase::Measure ? p.measureBand : p.settleBand)[part],
                      span.from - HalfCycle, span.to + HalfCycle);
}

// Each call moves the same mark and replaces the stored time.
void ChartWindow::Settled(int part, double seconds) {
  // The signal may settle, stray and settle again within a phase: the last moment stands.
  const int index = std::clamp(part, 0, 1);
  settledAt_[index] = seconds;
  const QString label = QString::fromStdString(FormatText("установился: %.0f с", seconds));
  for (Plot& p : plots_) p.widget->SetMark(p.settled[index], seconds, label);
  ShowTitle();
}

// The text tests the raw part, but the stored slot and mark use the clamped index. An early end
// moves the same mark that Settled uses, with its own label.
void ChartWindow::SettleTaken(int part, int taken, int count, bool early, double seconds) {
  const int index = std::clamp(part, 0, 1);
  settleTaken_[index] = QString("выдержка%1: %2 из %3")
                            .arg(part > 0 ? QString(" со вторым резистором") : QString())
                            .arg(taken)
                            .arg(count);
  if (early) {
    const QString label = QString::fromStdString(FormatText("выдержка окончена: %.0f с", seconds));
    for (Plot& p : plots_) p.widget->SetMark(p.settled[index], seconds, label);
    settleTaken_[index] += QString::fromStdString(FormatText(", окончена на %.0f с", seconds));
  }
  ShowTitle();
}

// The level spans that part's measurement readings; with none, both ends stay at lastSeconds_, a
// zero-width level. The samples are matched on the raw part, not the clamped one.
void ChartWindow::Averages(int part, const std::array<double, 3>& averages) {
  const int index = std::clamp(part, 0, 1);
  double first = lastSeconds_, last = lastSeconds_;
  for (const ChartSample& s : samples_)
    if (s.phase == ChartPhase::Measure && s.part == part) {
      first = std::min(first, s.seconds);
      last = std::max(last, s.seconds);
    }
  for (std::size_t i = 0; i < plots_.size(); ++i)
    if (std::isfinite(averages[i])) plots_[i].widget->SetLevel(plots_[i].average[index], first, last, averages[i]);
}

// The pieces always come in the same order: title with ending, settle counts, settle times,
// judgement, then constants, one per line.
void ChartWindow::ShowTitle() {
  QString text = QString::fromStdString(title_);
  if (!ending_.isEmpty()) {
    // The run's panel title says it is going on; once it is over the chart says how it ended.
    const QString going = "Идет градуировка";
    // The going-on wording the run's title starts with is replaced by the finished wording, and a
    // final full stop is dropped so that the ending follows after a colon.
    if (text.startsWith(going)) text = "Градуировка" + text.mid(going.size());
    if (text.endsWith('.')) text.chop(1);
    text += ": " + ending_ + ".";
  }
  for (const QString& taken : settleTaken_)
    if (!taken.isEmpty()) text += "   " + taken;
  for (const std::optional<double>& s : settledAt_)
    if (s) text += QString::fromStdString(FormatText("   Сигнал установился на %.0f с", *s));
  if (!judgement_.empty()) text += QString::fromStdString("\n" + judgement_);
  if (!constants_.isEmpty()) text += "\n" + constants_.join("\n");
  TitleLabel->setText(text);
}

void ChartWindow::Constants(const QStringList& lines) {
  constants_ = lines;
  ShowTitle();
}

void ChartWindow::Judgement(const std::string& text) {
  judgement_ = text;
  ShowTitle();
}

QString ChartWindow::CsvText() const { return QString::fromStdString(ChartCsv(samples_)); }

QString ChartWindow::SaveCsv(const QString& path) const { return WriteWhole(path, CsvText().toUtf8()); }

// Size in device pixels: 600x720 at a ratio of 1.5 gives 900x1080. Setting the ratio on the image
// lets the painting below use logical coordinates.
QImage ChartWindow::Picture() const {
  // The plots painted afresh, not grabbed from the screen: the same at any pixel ratio and
  // with the window covered.
  const qreal ratio = devicePixelRatioF();
  QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(palette().color(QPalette::Window));
  QPainter painter(&image);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  // Every QLabel child except SavedLabel is drawn in the place it holds in the window.
  for (const QLabel* label : findChildren<QLabel*>())   // the title and the key, not the save line
    if (label != SavedLabel)
      painter.drawText(label->geometry(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, label->text());
  for (const Plot& p : plots_) p.widget->Render(painter, QRectF(p.widget->geometry()));
  return image;
}

// The PNG is encoded in memory first, so a failed encoding never touches the file on disk.
QString ChartWindow::SavePng(const QString& path) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!Picture().save(&buffer, "PNG")) return "картинку не удалось составить";
  return WriteWhole(path, bytes);
}

void ChartWindow::SetSavingAllowed(bool allowed) {
  SaveCsvButton->setEnabled(allowed);
  SavePngButton->setEnabled(allowed);
}

void ChartWindow::SaveAsked(const QString& caption, const QString& filter,
                            QString (ChartWindow::*save)(const QString&) const) {
  // "CSV (*.csv)" gives "csv)" after "*.", then "csv" before the ")".
  const QString extension = filter.section("*.", 1).section(')', 0, 0);
  asking_ = SuggestedName(extension);
  const QString path = WithExtension(AskSavePath(caption, filter), extension);
  // An empty path means the dialog was cancelled: nothing is written and nothing is shown.
  if (path.isEmpty()) return;
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  const QString why = (this->*save)(path);
  if (why.isEmpty()) {
    RememberSaveFolder(path);
    SavedLabel->setText("Сохранено: " + shown);
    return;
  }
  // A failure shows in the save line and in a warning, which gives the reason.
  SavedLabel->setText("Не сохранено: " + shown);
  QMessageBox::warning(this, windowTitle(), "Не удалось записать файл " + shown + ": " + why + ".");
}

}  // namespace adccal
