// The chart window: what a run's readings become on it, its scale, its files, and when it
// opens by itself.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QSettings>
#include <QTest>

#include <cmath>

#include "app/AppResources.h"
#include "app/ChartWindow.h"
#include "app/Form1.h"
#include "app/JournalWindow.h"
#include "journal/Journal.h"
#include "app/PlotWidget.h"
#include "gui/GuiBench.h"

using namespace adccal;
using namespace adccal::test;

namespace {

ChartSample Sample(ChartPhase phase, int part, double seconds, std::array<double, 3> values,
                   std::array<double, 3> averages = {}) {
  return {phase, part, seconds, values, averages};
}

// A reference run in small: both resistors, a settle and a measurement phase each.
void FeedRun(ChartWindow& chart) {
  // FeedRun drives one whole reference run through the public calls in the order a calibration
  // makes them: Begin, then for each part the settle samples, Settled, the measure samples and
  // Averages.
  chart.Begin("Идет градуировка по UREF RREF.", true);
  // t is never reset between parts. Part 0 settles at 0–9 and measures at 10–12, and part 1
  // settles at 13–22 and measures at 23–25. That gives 26 samples in all, and the x positions,
  // mark positions and CSV line count checked later all follow from this timeline.
  double t = 0;
  for (int part = 0; part < 2; ++part) {
    const double level = part == 0 ? 0.14 : 0.55;
    for (int i = 0; i < 10; ++i, t += 1)
      chart.Add(Sample(ChartPhase::Settle, part, t, {0.002, level * (1 - std::exp(-i / 2.0)), 0}));
    // The loop's increment has already moved t one past the last settle second, so t − 1 names
    // that second: 9 for part 0 and 22 for part 1.
    chart.Settled(part, t - 1);
    double sum = 0;
    for (int i = 0; i < 3; ++i, t += 1) {
      sum += level;
      // The running average is sum/(i+1). Every reading here equals level, so the running curve
      // stays flat at level, and the averages columns of each measure row equal its values.
      chart.Add(Sample(ChartPhase::Measure, part, t, {0.002, level, 0}, {0.002, sum / (i + 1), 0}));
    }
    chart.Averages(part, {0.002, level, 0});
  }
}

}  // namespace

class ChartWindowTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    // Keeps the application alive when a test closes or hides the last visible window, so later
    // slots still have a running event loop.
    qApp->setQuitOnLastWindowClosed(false);
    PrepareTestApplication();
  }
  void aRunsReadingsGoToTheirPhaseAndPart();
  void theSettledMomentIsNamedOnce();
  void aFlatNoisySignalDoesNotFillTheAxis();
  void aGroupRunDrawsALinePerChannel();
  void dataAndPictureAreSaved();
  void aFileThatCannotBeWrittenIsNamedWithTheReason();
  void savingWaitsForTheOperationToEnd();
  void aCalibrationOpensTheWindowWhenTheOperatorWantsIt();
  void aRunReplayedFromTheJournalShowsTheSettleReadingsItTook();
};

void ChartWindowTest::aRunsReadingsGoToTheirPhaseAndPart() {
  ChartWindow chart;
  FeedRun(chart);
  // Index 1 selects the plot fed by the second entry of each sample's values array, the one
  // carrying the 0.14 and 0.55 levels.
  const ChartWindow::Plot& u2 = chart.PlotOf(1);
  const PlotWidget& plot = *u2.widget;
  for (int part = 0; part < 2; ++part) {
    // Each part keeps its own settle, measure and running curves: 10 settle points and 3 of each
    // of the others, as FeedRun added them.
    QCOMPARE(plot.Points(u2.settle[part]).size(), 10);
    QCOMPARE(plot.Points(u2.measure[part]).size(), 3);
    QCOMPARE(plot.Points(u2.running[part]).size(), 3);
    QVERIFY(plot.LevelOf(u2.average[part]).shown);   // over the measurement phase
    QVERIFY(plot.MarkOf(u2.settled[part]).shown);    // a vertical mark
  }
  // 13 is the first settle second of part 1 on FeedRun's shared timeline.
  QCOMPARE(plot.Points(u2.settle[1]).at(0).x(), 13.0);   // the second resistor follows the first
  const PlotWidget::Level& average = plot.LevelOf(u2.average[1]);
  // The average level is drawn only across the measurement phase of part 1, seconds 23 to 25, at
  // the 0.55 the Averages call reported.
  QCOMPARE(QPointF(average.from, average.value), QPointF(23, 0.55));
  QCOMPARE(QPointF(average.to, average.value), QPointF(25, 0.55));
  QCOMPARE(plot.MarkOf(u2.settled[0]).x, 9.0);
  // The title keeps the Begin text and appends one settled note per part, in part order: 9 for
  // part 0 and 22 for part 1.
  QCOMPARE(chart.TitleLabel->text(), QString("Идет градуировка по UREF RREF.   Сигнал установился на 9 с"
                                             "   Сигнал установился на 22 с"));
  QVERIFY(plot.XRange().high >= 25);
  QVERIFY(plot.YRange().low <= 0.0 && plot.YRange().high >= 0.55);

  // A Begin with false clears every curve and mark. It also replaces the title with the
  // live-values prefix followed by the given text.
  chart.Begin("канал 3", false);   // a live-values read starts afresh
  QCOMPARE(plot.Points(u2.settle[0]).size(), 0);
  QVERIFY(!plot.MarkOf(u2.settled[0]).shown);
  QCOMPARE(chart.TitleLabel->text(), QString("Текущие значения: канал 3"));
}

// The signal may settle, stray and settle again in a phase: the title and the mark name the
// last moment, once; the other resistor's moment stands beside it.
void ChartWindowTest::theSettledMomentIsNamedOnce() {
  ChartWindow chart;
  chart.Begin("Идет градуировка по Ku 0-100 mV.", true);
  for (int i = 0; i < 20; ++i) chart.Add(Sample(ChartPhase::Settle, 0, i, {0.45, 0, 0}));
  // Two Settled calls for the same part: only the later second, 16, may appear in the title and on
  // the mark.
  chart.Settled(0, 13);
  chart.Settled(0, 16);
  QCOMPARE(chart.TitleLabel->text(), QString("Идет градуировка по Ku 0-100 mV.   Сигнал установился на 16 с"));
  const ChartWindow::Plot& u1 = chart.PlotOf(0);
  QCOMPARE(u1.widget->MarkOf(u1.settled[0]).x, 16.0);
  // Part 1 never settled here, so its mark stays hidden.
  QVERIFY(!u1.widget->MarkOf(u1.settled[1]).shown);
}

void ChartWindowTest::aFlatNoisySignalDoesNotFillTheAxis() {
  ChartWindow chart;
  chart.Begin("Идет градуировка по Ku 0-100 mV.", true);
  for (int i = 0; i < 20; ++i)
    chart.Add(Sample(ChartPhase::Settle, 0, i, {1.0132 + (i % 2 ? 1e-4 : -1e-4), 0, 0}));
  const plot::Range y = chart.PlotOf(0).widget->YRange();
  const double noise = 2e-4;
  // The noise must fill less than 15% of the y span, so the span has to exceed about 0.00133. On
  // failure the message prints the span actually chosen.
  QVERIFY2(noise / (y.high - y.low) < 0.15, qPrintable(QString::number(y.high - y.low)));
  // A wide enough span must still contain both noise extremes.
  QVERIFY(y.low < 1.0131 && y.high > 1.0133);
}

// A group run: each channel a line of its own in every plot, the legend naming the channels
// and nothing else, and the CSV telling the channels apart.
void ChartWindowTest::aGroupRunDrawsALinePerChannel() {
  ChartWindow chart;
  chart.show();
  // This test shows the window before feeding it, so the legend is built on a visible, exposed
  // widget.
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  chart.Begin("Идет градуировка группы каналов по Ku 0-100 mV.", true);
  for (int i = 0; i < 4; ++i)
    for (int channel : {0, 4}) {
      // Seconds 0–2 are settle samples and second 3 is a measure sample. U1 is 0.5 + channel, so
      // channel 4 reads 4.5, and each second adds one sample per channel.
      ChartSample s = Sample(i < 3 ? ChartPhase::Settle : ChartPhase::Measure, 0, i, {0.5 + channel, 0.001, 0});
      s.channel = channel;
      chart.Add(s);
    }
  const ChartWindow::Plot& u1 = chart.PlotOf(0);
  // Channels are keyed by their channel number, giving one curve per distinct channel, two here.
  QCOMPARE(u1.channels.size(), std::size_t{2});
  QCOMPARE(u1.widget->Points(u1.channels.at(4)).size(), 4);
  QCOMPARE(u1.widget->Points(u1.channels.at(4)).at(3), QPointF(3, 4.5));
  // Legend entries show the channel number plus one: channels 0 and 4 appear as 1 and 5.
  QCOMPARE(u1.widget->LegendNames(), (QStringList{"канал 1", "канал 5"}));
  const QStringList lines = chart.CsvText().split("\r\n", Qt::SkipEmptyParts);
  // The header plus 8 rows, 4 seconds × 2 channels. Rows are split on CRLF.
  QCOMPARE(lines.size(), 1 + 8);
  QCOMPARE(lines[0], QString("\uFEFFвремя_с;фаза;резистор;канал;U1;U2;U3;среднее_U1;среднее_U2;среднее_U3"));
  // Row 2 is the second sample added, channel 4 at second 0, printed as 5. It uses comma decimals,
  // three places for time and seven for values. A settle row leaves its three average columns
  // empty.
  QCOMPARE(lines[2], QString("0,000;выдержка;1;5;4,5000000;0,0010000;0,0000000;;;"));
}

void ChartWindowTest::dataAndPictureAreSaved() {
  WorkFolder folder;
  ChartWindow chart;
  chart.show();
  FeedRun(chart);
  const QStringList lines = chart.CsvText().split("\r\n", Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 1 + 26);
  // With no sample setting a channel, the header has no channel column. The leading byte-order
  // mark sits at the start of the header line.
  QCOMPARE(lines[0], QString("\uFEFFвремя_с;фаза;резистор;U1;U2;U3;среднее_U1;среднее_U2;среднее_U3"));
  QCOMPARE(lines[1], QString("0,000;выдержка;1;0,0020000;0,0000000;0,0000000;;;"));
  // The last row is second 25, a measurement of part 1 printed as resistor 2, with the averages
  // filled in from the running mean.
  QCOMPARE(lines[26], QString("25,000;измерение;2;0,0020000;0,5500000;0,0000000;0,0020000;0,5500000;0,0000000"));

  QStringList asked;
  // Save paths come from AskSavePath instead of a dialog. The first call gets run.csv and the
  // second run.png, chosen by how many captions have been recorded so far.
  chart.AskSavePath = [&](const QString& caption, const QString&) {
    asked << caption;
    return QString::fromStdString(folder.File(asked.size() == 1 ? "run.csv" : "run.png").string());
  };
  QTest::mouseClick(chart.SaveCsvButton, Qt::LeftButton);
  QTest::mouseClick(chart.SavePngButton, Qt::LeftButton);
  QCOMPARE(asked.size(), 2);
  QCOMPARE(QString::fromStdString(folder.Read("run.csv")), chart.CsvText());
  const QImage picture(QString::fromStdString(folder.File("run.png").string()));
  QVERIFY(!picture.isNull());
  // The picture is the whole window in device pixels, not logical pixels.
  QCOMPARE(picture.size(), chart.size() * chart.devicePixelRatio());
  QVERIFY(chart.SavedLabel->text().contains(QDir::toNativeSeparators(QString::fromStdString(folder.File("run.png").string()))));
  // Saved again over the file: the file is replaced whole, and no temporary stays behind.
  QTest::mouseClick(chart.SaveCsvButton, Qt::LeftButton);
  QCOMPARE(QString::fromStdString(folder.Read("run.csv")), chart.CsvText());
  // Exactly two files, run.csv and run.png, remain after the second save of run.csv, so
  // overwriting left nothing extra beside them.
  QCOMPARE(QDir(QString::fromStdString(folder.Path().string())).entryList(QDir::Files).size(), 2);
}

// A file that cannot be written: the operator is told which and why, and a file that was
// there is left as it was.
void ChartWindowTest::aFileThatCannotBeWrittenIsNamedWithTheReason() {
  WorkFolder folder;
  ModalOperator operatorAtBench;
  ChartWindow chart;
  chart.show();
  FeedRun(chart);
  folder.Write("kept.csv", "as it was");
  // kept.csv becomes readable but not writable by its owner, so a save onto it must be refused.
  QFile::setPermissions(QString::fromStdString(folder.File("kept.csv").string()), QFile::ReadOwner);
  // The target's parent folder does not exist, which is the other refusal case.
  const QString missing = QString::fromStdString((folder.Path() / "no such folder" / "run.csv").string());
  const QString kept = QString::fromStdString(folder.File("kept.csv").string());
  struct Case {
    QString path;
    QString reason;
  };
  for (const Case& c : {Case{missing, "не существует"}, Case{kept, "защищен от записи"}}) {
    // The lambda captures c by reference. That works because it is used only by the click made
    // inside the same iteration.
    chart.AskSavePath = [&](const QString&, const QString&) { return c.path; };
    // Boxes are cleared per case so each case counts exactly its own message.
    operatorAtBench.boxes.clear();
    QTest::mouseClick(chart.SaveCsvButton, Qt::LeftButton);
    QCOMPARE(operatorAtBench.boxes.size(), std::size_t{1});
    // The message must name the path in native separators together with the reason for that case.
    QVERIFY2(operatorAtBench.boxes[0].text.contains(QDir::toNativeSeparators(c.path)) &&
                 operatorAtBench.boxes[0].text.contains(c.reason),
             qPrintable(operatorAtBench.boxes[0].text));
    QVERIFY(chart.SavedLabel->text().startsWith("Не сохранено"));
  }
  QCOMPARE(folder.Read("kept.csv"), std::string("as it was"));
  // A failed save must not create the missing folder or file.
  QVERIFY(!QFileInfo::exists(missing));
}

void ChartWindowTest::savingWaitsForTheOperationToEnd() {
  WindowBench bench;
  bench.Start();
  ChartWindow& chart = *bench.form->Chart;
  QVERIFY(chart.SaveCsvButton->isEnabled());
  {
    // While the operation scope lives, both save buttons are disabled. Leaving the block destroys
    // the scope and enables them again.
    QtOperatorConsole::OperationScope operation(bench.console);
    QVERIFY(!chart.SaveCsvButton->isEnabled());
    QVERIFY(!chart.SavePngButton->isEnabled());
  }
  QVERIFY(chart.SaveCsvButton->isEnabled());
}

void ChartWindowTest::aCalibrationOpensTheWindowWhenTheOperatorWantsIt() {
  // Each setting gets a fresh bench, so the first pass's shown window cannot leak into the second.
  for (bool wanted : {false, true}) {
    WindowBench bench;
    bench.Start();
    TForm1& f = *bench.form;
    f.ActionChartOnRun->setChecked(wanted);
    // Checking the action writes the setting under ChartOnRunKey at once, without waiting for
    // exit.
    QCOMPARE(ProgramSettings().value(ChartOnRunKey).toBool(), wanted);
    bench.console.ChartBegin("канал 1", false);
    QVERIFY(!f.Chart->isVisible());   // a live-values read never opens it
    bench.console.ChartBegin("Идет градуировка по Ku 0-100 mV.", true);
    // A calibration Begin, with true, shows the window only when the option is on.
    QCOMPARE(f.Chart->isVisible(), wanted);
    // The view action opens the window whatever the option says.
    f.ActionChart->trigger();
    QVERIFY(f.Chart->isVisible());
  }
}

// A KU run whose settle phase Enter ended after 13 of the profile's 20 readings, replayed from
// the journal window: the chart marks where the phase ended and both windows say 13 of 20.
void ChartWindowTest::aRunReplayedFromTheJournalShowsTheSettleReadingsItTook() {
  WindowBench bench;
  bench.Start();
  TForm1& f = *bench.form;
  // The form must hold a calibration journal for the replay to have a source.
  QVERIFY(f.CalibrationJournal());
  // The profile asks for 20 settle readings and 3 measurements, the numbers the two windows must
  // quote.
  RunRecord run{.run = "KU", .address = 1, .channel = 8, .references = {100.0}, .referenceUnit = "mV",
                .settleCount = 20, .measurementCount = 3};
  // Thirteen readings with the second field false, at seconds 1–13, followed by three with it
  // true, at 14–16. The end of the false group, second 13, is where the chart's settled mark must
  // fall.
  for (int second = 1; second <= 13; ++second) run.readings.push_back({0, false, double(second), {1.0, 0, 0}});
  for (int second = 14; second <= 16; ++second) run.readings.push_back({0, true, double(second), {1.02, 0, 0}});
  const std::int64_t id = f.CalibrationJournal()->StartRun(run);
  // The outcome is set before FinishRun so the finished record carries it into the journal.
  run.outcome = run_outcome::Stored;
  f.CalibrationJournal()->FinishRun(id, run);

  f.ShowJournal();
  JournalWindow& journal = *f.JournalView;
  QVERIFY(QTest::qWaitForWindowExposed(&journal));
  // The run wrote no coefficients yet still appears as the table's single row.
  QCOMPARE(journal.JournalTable->model()->rowCount(), 1);   // a run that wrote nothing is listed
  journal.Select(0);
  QVERIFY2(journal.RunLabel->text().contains("выдержка 13 из 20, измерений 3"), qPrintable(journal.RunLabel->text()));
  QVERIFY(journal.ShowChartButton->isEnabled());
  // The journal's button opens the form's own chart window, the one checked below, rather than a
  // separate window.
  QTest::mouseClick(journal.ShowChartButton, Qt::LeftButton);

  ChartWindow& chart = *f.Chart;
  QVERIFY(chart.isVisible());
  const ChartWindow::Plot& u1 = chart.PlotOf(0);
  QVERIFY(u1.widget->MarkOf(u1.settled[0]).shown);
  // The mark stands at the last settle second, 13, not at the first measurement second, 14.
  QCOMPARE(u1.widget->MarkOf(u1.settled[0]).x, 13.0);
  QVERIFY2(chart.TitleLabel->text().contains("выдержка: 13 из 20, окончена на 13 с"), qPrintable(chart.TitleLabel->text()));
  QVERIFY2(chart.TitleLabel->text().contains("сохранена без записи"), qPrintable(chart.TitleLabel->text()));
}

QTEST_MAIN(ChartWindowTest)
#include "ChartWindow_test.moc"
