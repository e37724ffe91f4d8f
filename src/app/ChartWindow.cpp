#include "app/ChartWindow.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/AppResources.h"
#include "base/NumberText.h"

namespace adccal {

namespace {

constexpr const char* ReadingNames[] = {"U1", "U2", "U3"};
const QColor SettleColour("#9e9e9e");
const QColor MeasureColours[] = {QColor("#1f77b4"), QColor("#2ca02c")};
const QColor AverageColour("#d62728");
const QColor SettledColour("#ff7f0e");

// The smallest span an axis shows: noise of 1e-4 on a reading near 1 must look like noise.
double MinimumSpan(double middle) { return std::max(2e-3, 2e-3 * std::abs(middle)); }

QLineSeries* AddSeries(QChart* chart, const QColor& colour, Qt::PenStyle style, qreal width) {
  auto* series = new QLineSeries(chart);
  QPen pen(colour);
  pen.setStyle(style);
  pen.setWidthF(width);
  series->setPen(pen);
  chart->addSeries(series);
  return series;
}

QString DefaultAskSavePath(QWidget* parent, const QString& caption, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

}  // namespace

ChartWindow::ChartWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("ChartWindow");
  setWindowTitle("График измерений");
  AskSavePath = [this](const QString& caption, const QString& filter) {
    return DefaultAskSavePath(this, caption, filter);
  };

  auto* layout = new QVBoxLayout(this);
  TitleLabel = new QLabel(" ", this);
  TitleLabel->setObjectName("ChartTitle");
  TitleLabel->setWordWrap(true);
  layout->addWidget(TitleLabel);
  auto* legend = new QLabel(
      "Серая линия — выдержка, цветная — измерение, пунктир — текущее среднее, красная — "
      "среднее по измерению, оранжевая вертикаль — сигнал установился.",
      this);
  legend->setWordWrap(true);
  layout->addWidget(legend);

  for (std::size_t i = 0; i < plots_.size(); ++i) {
    Plot& p = plots_[i];
    p.chart = new QChart;
    p.chart->legend()->hide();
    p.chart->setMargins(QMargins(4, 2, 4, 2));
    p.x = new QValueAxis(p.chart);
    p.x->setTitleText("Время, с");
    p.x->setLabelFormat("%.0f");
    p.y = new QValueAxis(p.chart);
    p.y->setTitleText(QString(ReadingNames[i]) + ", ед. АЦП");
    p.y->setLabelFormat("%.5f");
    p.chart->addAxis(p.x, Qt::AlignBottom);
    p.chart->addAxis(p.y, Qt::AlignLeft);
    for (int part = 0; part < 2; ++part) {
      const QColor colour = MeasureColours[part];
      p.settle[part] = AddSeries(p.chart, SettleColour, Qt::SolidLine, 1.2);
      p.measure[part] = AddSeries(p.chart, colour, Qt::SolidLine, 1.6);
      p.running[part] = AddSeries(p.chart, colour.lighter(130), Qt::DashLine, 1.2);
      p.average[part] = AddSeries(p.chart, AverageColour, Qt::SolidLine, 2.0);
    }
    for (auto& mark : p.settled) mark = AddSeries(p.chart, SettledColour, Qt::DashLine, 1.5);
    for (QAbstractSeries* s : p.chart->series()) {
      s->attachAxis(p.x);
      s->attachAxis(p.y);
    }
    auto* view = new QChartView(p.chart, this);
    view->setObjectName(QString("ChartView") + ReadingNames[i]);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(170);
    layout->addWidget(view, 1);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  SaveCsvButton = new QPushButton("Сохранить CSV…", this);
  SaveCsvButton->setObjectName("SaveCsvButton");
  SavePngButton = new QPushButton("Сохранить PNG…", this);
  SavePngButton->setObjectName("SavePngButton");
  buttons->addWidget(SaveCsvButton);
  buttons->addWidget(SavePngButton);
  layout->addLayout(buttons);
  connect(SaveCsvButton, &QPushButton::clicked, this, [this] { SaveCsvAsked(); });
  connect(SavePngButton, &QPushButton::clicked, this, [this] { SavePngAsked(); });
  resize(600, 720);
  Clear();
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::showEvent(QShowEvent* event) {
  if (!std::exchange(placed_, true)) {
    const QByteArray kept = ProgramSettings().value(ChartGeometryKey).toByteArray();
    if (kept.isEmpty() || !restoreGeometry(kept)) PlaceBesideMainWindow();
  }
  QWidget::showEvent(event);
}

void ChartWindow::PlaceBesideMainWindow() {
  // Beside the main window, on the side with more room, so that neither hides the other
  // where the screen allows it; the operator's own placement is kept from then on.
  QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
  if (!main || !screen) return;
  const QRect area = screen->availableGeometry();
  const QRect beside = main->frameGeometry();
  const int rightRoom = area.right() - beside.right();
  const int leftRoom = beside.left() - area.left();
  const int x = rightRoom >= leftRoom ? std::min(beside.right() + 1, area.right() - frameGeometry().width() + 1)
                                      : std::max(beside.left() - frameGeometry().width(), area.left());
  move(x, std::max(area.top(), std::min(beside.top(), area.bottom() - frameGeometry().height() + 1)));
}

void ChartWindow::hideEvent(QHideEvent* event) {
  ProgramSettings().setValue(ChartGeometryKey, saveGeometry());
  QWidget::hideEvent(event);
}

void ChartWindow::Clear() {
  samples_.clear();
  settledSeconds_.clear();
  lastSeconds_ = 0;
  for (Plot& p : plots_) {
    for (QLineSeries* s : p.settle) s->clear();
    for (QLineSeries* s : p.measure) s->clear();
    for (QLineSeries* s : p.running) s->clear();
    for (QLineSeries* s : p.average) s->clear();
    for (QLineSeries* s : p.settled) s->clear();
    for (auto& [channel, series] : p.channels) {
      p.chart->removeSeries(series);
      delete series;
    }
    p.channels.clear();
    p.chart->legend()->hide();
    p.empty = true;
    p.x->setRange(0, 10);
    p.y->setRange(-1e-3, 1e-3);
  }
}

void ChartWindow::Begin(const std::string& title, bool calibration) {
  Clear();
  title_ = calibration ? title : "Текущие значения: " + title;
  ShowTitle();
}

void ChartWindow::Add(const ChartSample& sample) {
  samples_.push_back(sample);
  lastSeconds_ = std::max(lastSeconds_, sample.seconds);
  const int part = std::clamp(sample.part, 0, 1);
  for (std::size_t i = 0; i < plots_.size(); ++i) {
    Plot& p = plots_[i];
    const double value = sample.values[i];
    if (!std::isfinite(value)) continue;
    if (sample.channel >= 0) {   // a group run: each channel a line of its own colour
      QLineSeries*& line = p.channels[sample.channel];
      if (!line) {
        line = AddSeries(p.chart, QColor::fromHsv((sample.channel * 137) % 360, 200, 200), Qt::SolidLine, 1.4);
        line->setName(QString("канал %1").arg(sample.channel + 1));
        line->attachAxis(p.x);
        line->attachAxis(p.y);
        p.chart->legend()->setVisible(true);
        p.chart->legend()->setAlignment(Qt::AlignRight);
        // The legend names the channels only.
        for (QLegendMarker* marker : p.chart->legend()->markers())
          marker->setVisible(std::any_of(p.channels.begin(), p.channels.end(),
                                         [&](const auto& c) { return c.second == marker->series(); }));
      }
      line->append(sample.seconds, value);
    } else if (sample.phase == ChartPhase::Measure) {
      p.measure[part]->append(sample.seconds, value);
      p.running[part]->append(sample.seconds, sample.averages[i]);
    } else if (sample.phase == ChartPhase::Live) {
      p.measure[part]->append(sample.seconds, value);
    } else {
      p.settle[part]->append(sample.seconds, value);
    }
    p.low = p.empty ? value : std::min(p.low, value);
    p.high = p.empty ? value : std::max(p.high, value);
    p.empty = false;
    Rescale(p);
  }
}

void ChartWindow::Rescale(Plot& p) {
  const double middle = (p.low + p.high) / 2;
  const double span = std::max(p.high - p.low, MinimumSpan(middle)) * 1.1;
  p.y->setRange(middle - span / 2, middle + span / 2);
  for (QLineSeries* mark : p.settled)   // a vertical mark spans the axis as it now is
    if (mark->count() == 2)
      mark->replace({QPointF(mark->at(0).x(), p.y->min()), QPointF(mark->at(0).x(), p.y->max())});
  p.x->setRange(0, std::max(10.0, std::ceil(lastSeconds_ * 1.05)));
}

void ChartWindow::Settled(int part, double seconds) {
  settledSeconds_.push_back(seconds);
  for (Plot& p : plots_) {
    QLineSeries* mark = p.settled[static_cast<std::size_t>(std::clamp(part, 0, 1))];
    mark->clear();
    mark->append(seconds, p.y->min());
    mark->append(seconds, p.y->max());
  }
  ShowTitle();
}

void ChartWindow::Averages(int part, const std::array<double, 3>& averages) {
  const int index = std::clamp(part, 0, 1);
  double first = lastSeconds_, last = lastSeconds_;
  for (const ChartSample& s : samples_)
    if (s.phase == ChartPhase::Measure && s.part == part) {
      first = std::min(first, s.seconds);
      last = std::max(last, s.seconds);
    }
  for (std::size_t i = 0; i < plots_.size(); ++i) {
    plots_[i].average[index]->clear();
    plots_[i].average[index]->append(first, averages[i]);
    plots_[i].average[index]->append(last, averages[i]);
  }
}

void ChartWindow::ShowTitle() {
  QString text = QString::fromStdString(title_);
  for (double s : settledSeconds_)
    text += QString::fromStdString(FormatText("   Сигнал установился на %.0f с", s));
  TitleLabel->setText(text);
}

QString ChartWindow::CsvText() const {
  const bool group = std::any_of(samples_.begin(), samples_.end(), [](const ChartSample& s) { return s.channel >= 0; });
  QString csv = group ? "время_с,фаза,резистор,канал,U1,U2,U3,среднее_U1,среднее_U2,среднее_U3\n"
                      : "время_с,фаза,резистор,U1,U2,U3,среднее_U1,среднее_U2,среднее_U3\n";
  for (const ChartSample& s : samples_) {
    const char* phase = s.phase == ChartPhase::Settle    ? "выдержка"
                        : s.phase == ChartPhase::Measure ? "измерение"
                                                         : "чтение";
    std::string row = FormatText("%.3f,", s.seconds) + phase + FormatText(",%d", s.part + 1);
    if (s.channel >= 0) row += FormatText(",%d", s.channel + 1);
    for (double v : s.values) row += FormatText(",%.7f", v);
    for (double a : s.averages) row += s.phase == ChartPhase::Measure ? FormatText(",%.7f", a) : ",";
    csv += QString::fromStdString(row) + "\n";
  }
  return csv;
}

bool ChartWindow::SaveCsv(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(CsvText().toUtf8()) >= 0;
}

bool ChartWindow::SavePng(const QString& path) { return grab().save(path, "PNG"); }

void ChartWindow::SetSavingAllowed(bool allowed) {
  SaveCsvButton->setEnabled(allowed);
  SavePngButton->setEnabled(allowed);
}

void ChartWindow::SaveCsvAsked() {
  const QString path = AskSavePath("Сохранить данные графика", "CSV (*.csv)");
  if (!path.isEmpty() && !SaveCsv(path))
    QMessageBox::warning(this, windowTitle(), "Не удалось записать файл " + path);
}

void ChartWindow::SavePngAsked() {
  const QString path = AskSavePath("Сохранить картинку графика", "PNG (*.png)");
  if (!path.isEmpty() && !SavePng(path))
    QMessageBox::warning(this, windowTitle(), "Не удалось записать файл " + path);
}

}  // namespace adccal
