// Settling through the window against benches that settle with a time constant of 1 s: on
// a quiet bench auto_settle moves on well before the settle count and still finds the
// hidden constant; behind a dead time or with a slow tail it waits and still finds it;
// Enter continues only once the signal has settled, and the chart shows both phases.
// The cycles pass five times faster than the program's second (PtyWindowBench::Pace): the
// bench still sees a reading a second, and the test waits a fifth of it.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "app/ChartWindow.h"
#include "app/JournalWindow.h"
#include "app/MultiChannelWindow.h"
#include "app/PlotWidget.h"
#include "calibration/Settling.h"
#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"
#include "support/BenchTruth.h"

using namespace adccal;
using namespace adccal::test;

namespace {

constexpr int Channel = PtyWindowBench::Channel;
constexpr int SettleCount = 40;
constexpr int Pace = 5;
// A quiet bench: noise below the readings' last digit. On a noisier one the readings alone
// cannot show a settled signal much before the count.
constexpr double Noise = 1e-8;
const QString SettledLine = "Сигнал установился — Enter: перейти к измерению";

std::string Profile(bool autoSettle, int measurements) {
  return "[Grad]\r\nusr_ku=" + std::to_string(measurements) + "\r\ndel_ku=40\r\nwr_grad_immid=1\r\n" +
         (autoSettle ? "auto_settle=1\r\n" : "") + "[GEN]\r\nCur_ch=7\r\n";
}

// The bench: nothing on channel 8 until the prompt asks for the voltage; then it settles.
std::string Prepare(PtyWindowBench& bench, bool autoSettle, const sim::SettlingModel& settling = {.tauSeconds = 1},
                    double noise = Noise, int measurements = 3) {
  bench.WriteProfile(Profile(autoSettle, measurements));
  sim::ChannelBench nothing;
  nothing.truth = HiddenConstants();
  bench.instrument.SetBench(Channel, nothing);
  bench.instrument.SetNoise(noise);
  bench.instrument.SetSettling(settling);
  bench.operatorAtBench.beforeAnswer = [&bench](const ShownBox& box) {
    if (box.text.contains("напряжение")) bench.instrument.Wire(Channel, sim::Wiring::Voltage, 100.0);
  };
  std::string problem = bench.ServeAndStart();
  if (problem.empty()) bench.ShowPage(2);
  bench.Pace(Pace);
  return problem;
}

// Readings the run took: one U1 read each (channel 8: module 1, k = 1).
int ReadingsTaken(const sim::Instrument& instrument) {
  const std::string u1 = FormatText(":1;26;1;%x;", 270 + 4);
  int n = 0;
  for (const std::string& c : instrument.Commands()) n += c == u1;
  return n;
}

}  // namespace

class SettlingTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void autoSettleMovesOnWellBeforeTheCount();
  void enterContinuesOnlyOnceSettled();
  void autoSettleWaitsForTheHiddenConstant_data();
  void autoSettleWaitsForTheHiddenConstant();
  void nothingConnectedIsQuestionedWithinTheWindow();
  void aNoisyBenchMovesOnEarlyOnceTheJournalKnowsIt();
  void enterAndEscActInEveryWindow_data();
  void enterAndEscActInEveryWindow();
};

void SettlingTest::autoSettleMovesOnWellBeforeTheCount() {
  PtyWindowBench bench;
  const std::string problem = Prepare(bench, true);
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  f.ActionChartOnRun->setChecked(true);
  bench.instrument.ClearCommands();

  bench.Press(f.Button6);

  const int readings = ReadingsTaken(bench.instrument);
  qInfo("readings taken: %d of at most %d", readings, SettleCount + 3);
  // The approach (15 s to the constant's last digit) and a window that rules out a slow
  // decay under the readings' last digit: about 28 of the 40.
  QVERIFY2(readings <= SettleCount - 5 + 3, qPrintable(QString::number(readings)));
  const float ku = bench.session.channels[Channel].ku;
  // Half the constant's last digit: the noise is far below it.
  QVERIFY2(std::abs(ku - 98.7) <= 5e-5 + 98.7 * 1e-7, qPrintable(QString::number(ku, 'f', 5)));
  QCOMPARE(bench.WritesSent(), 5);   // the four stored copies and the working value

  // The chart opened with the run and shows both phases and the moment it settled.
  QVERIFY(f.Chart->isVisible());
  const ChartWindow::Plot& u1 = f.Chart->PlotOf(0);
  QCOMPARE(u1.widget->Points(u1.settle[0]).size() + u1.widget->Points(u1.measure[0]).size(), readings);
  QCOMPARE(u1.widget->Points(u1.measure[0]).size(), 3);
  QVERIFY(u1.widget->MarkOf(u1.settled[0]).shown);
  QVERIFY(f.Chart->TitleLabel->text().contains("Сигнал установился"));
}

// Benches the readings alone could take for settled too early: the reading holds its old
// value for 7 s before it moves, or a slow tail of 1 % follows the fast approach. With
// auto_settle and eight measurements KU still comes within two standard errors of the
// hidden constant (at the noise of each bench, which the fixed count also meets).
void SettlingTest::autoSettleWaitsForTheHiddenConstant_data() {
  QTest::addColumn<double>("dead");
  QTest::addColumn<double>("slowShare");
  QTest::addColumn<double>("noise");
  QTest::newRow("dead time 7 s") << 7.0 << 0.0 << 2e-5;
  QTest::newRow("1 % tail of 8 s") << 0.0 << 0.01 << 2e-4;
}

void SettlingTest::autoSettleWaitsForTheHiddenConstant() {
  QFETCH(double, dead);
  QFETCH(double, slowShare);
  QFETCH(double, noise);
  PtyWindowBench bench;
  const std::string problem =
      Prepare(bench, true, {.tauSeconds = 1, .deadSeconds = dead, .slowTauSeconds = 8, .slowShare = slowShare},
              noise, 8);
  QVERIFY2(problem.empty(), problem.c_str());
  bench.instrument.ClearCommands();

  bench.Press(bench.form->Button6);

  const int readings = ReadingsTaken(bench.instrument);
  qInfo("readings taken: %d of at most %d", readings, SettleCount + 8);
  QVERIFY(readings > 8);
  const float ku = bench.session.channels[Channel].ku;
  // KU = U / U1: two standard errors of eight readings, as a share of U1 = 100 / 98.7.
  const double tolerance = 98.7 * 2 * noise / std::sqrt(8.0) / (100 / 98.7);
  QVERIFY2(std::abs(ku - 98.7) <= tolerance, qPrintable(QString::number(ku, 'f', 5)));
  QCOMPARE(bench.WritesSent(), 5);
}

void SettlingTest::enterContinuesOnlyOnceSettled() {
  PtyWindowBench bench;
  const std::string problem = Prepare(bench, false);
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.instrument.ClearCommands();
  // Enter once early, with the counter at 38, and once the panel says it has settled.
  bool early = false, late = false;
  int readingsAtLate = 0;
  QTimer watch;
  watch.setInterval(20);
  connect(&watch, &QTimer::timeout, [&] {
    if (!f.Panel8->isVisible()) return;
    if (!early && f.Label40->text() == "До окончания осталось циклов 38") {
      early = true;
      QTest::keyClick(&f, Qt::Key_Return);
    }
    if (!late && f.Label41->text() == SettledLine) {
      late = true;
      readingsAtLate = ReadingsTaken(bench.instrument);
      QTest::keyClick(&f, Qt::Key_Return);
    }
  });
  watch.start();

  bench.Press(f.Button6);

  QVERIFY(early);
  QVERIFY(late);
  QVERIFY2(readingsAtLate > 3, "the early Enter ended the wait");
  // The settle phase ended at the poll after the second Enter; three measurements followed.
  QCOMPARE(ReadingsTaken(bench.instrument), readingsAtLate + 3);
  QVERIFY(readingsAtLate < SettleCount);
  QVERIFY(std::abs(bench.session.channels[Channel].ku - 98.7f) < 0.01f);
}

void SettlingTest::nothingConnectedIsQuestionedWithinTheWindow() {
  PtyWindowBench bench;
  // Noisy enough that the detector would wait to the count: the question needs only steady readings.
  const std::string problem = Prepare(bench, false, {.tauSeconds = 1}, 2e-5);
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.operatorAtBench.beforeAnswer = nullptr;   // the voltage is never connected
  bench.operatorAtBench.buttonAnswers = {"Да", "Нет"};
  bench.instrument.ClearCommands();
  const QString kuShown = f.Edit14->text();

  bench.Press(f.Button6);

  const QStringList boxes = bench.BoxesShown();
  QCOMPARE(boxes.size(), 2);
  QVERIFY2(boxes[1].startsWith("Градуировка параметра Ku 0-100 mV | Показания не соответствуют "
                               "подключенному эталону: U1="),
           qPrintable(boxes[1]));
  const int readings = ReadingsTaken(bench.instrument);
  QVERIFY2(readings <= static_cast<int>(SettleWindow) + 2, qPrintable(QString::number(readings)));
  QCOMPARE(bench.WritesSent(), 0);
  QCOMPARE(bench.session.channels[Channel].ku, 94.44f);
  QCOMPARE(f.Edit14->text(), kuShown);
  QVERIFY(!f.Panel8->isVisible());
  // Нет ended the run: the status line keeps why, and the chart no longer says it goes on.
  QCOMPARE(f.statusBar()->currentMessage(),
           QString("Градуировка прекращена: показания не соответствуют подключенному эталону. Ничего не сохранено."));
  QCOMPARE(f.Chart->TitleLabel->text(), QString("Градуировка по Ku 0-100 mV: прекращена оператором."));
  // Its data saved under a name typed without an extension: the file gets one, and the window
  // says where it went; the name suggested says which channel and constant.
  QCOMPARE(f.Chart->SuggestedName("csv"),
           "график_канал8_KU_" + QDate::currentDate().toString("yyyy-MM-dd") + ".csv");
  const QString typed = QString::fromStdString(bench.folder.File("ku run").string());
  f.Chart->AskSavePath = [&](const QString&, const QString&) { return typed; };
  QTest::mouseClick(f.Chart->SaveCsvButton, Qt::LeftButton);
  QVERIFY(QFileInfo::exists(typed + ".csv"));
  QCOMPARE(f.Chart->SavedLabel->text(), "Сохранено: " + QDir::toNativeSeparators(typed + ".csv"));
}

// At the demo bench's noise the readings alone wait to the count; with earlier fixed-count KU
// runs of this bench in the journal the model they give lets the third move on well before
// it, and the chart says so. The window's cycles are not all of one length (the reads and
// the window's own work vary, more so on a loaded machine or under the sanitizers), so the
// model has to hold with the readings' moments a little off.
void SettlingTest::aNoisyBenchMovesOnEarlyOnceTheJournalKnowsIt() {
  constexpr double DemoNoise = 2e-4;
  PtyWindowBench bench;
  const std::string problem = Prepare(bench, false, {.tauSeconds = 1}, DemoNoise, 8);
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  QVERIFY(f.CalibrationJournal());
  f.ActionChartOnRun->setChecked(true);
  sim::ChannelBench nothing;
  nothing.truth = HiddenConstants();
  for (int run = 0; run < 2; ++run) {
    bench.instrument.SetBench(Channel, nothing);
    bench.instrument.ClearCommands();
    bench.Press(f.Button6);
    QCOMPARE(ReadingsTaken(bench.instrument), SettleCount + 8);
  }
  // The second fixed-count run had the first for its model; whether its readings still
  // followed it at the count's end is up to their noise, but the chart says which.
  QVERIFY2(f.Chart->TitleLabel->text().contains("Установление: по модели стенда из прошлых прогонов (1: ") ||
               f.Chart->TitleLabel->text().contains("Установление: по показаниям (они не согласуются с моделью стенда)"),
           qPrintable(f.Chart->TitleLabel->text()));

  bench.session.grad.auto_settle = 1;
  bench.instrument.SetBench(Channel, nothing);
  bench.instrument.ClearCommands();
  bench.Press(f.Button6);

  const int readings = ReadingsTaken(bench.instrument);
  qInfo("readings taken: %d of at most %d", readings, SettleCount + 8);
  QVERIFY2(readings <= SettleCount / 2 + 8, qPrintable(QString::number(readings)));
  const float ku = bench.session.channels[Channel].ku;
  const double tolerance = 98.7 * 2 * DemoNoise / std::sqrt(8.0) / (100 / 98.7);
  QVERIFY2(std::abs(ku - 98.7) <= tolerance, qPrintable(QString::number(ku, 'f', 5)));
  QVERIFY2(f.Chart->TitleLabel->text().contains("Установление: по модели стенда из прошлых прогонов (2: "),
           qPrintable(f.Chart->TitleLabel->text()));
}

// The operator's keys reach the run from the window in front, not only from the main one:
// on a small screen the chart covers the panel. The key goes through the window system to
// whatever has the focus in that window.
void SettlingTest::enterAndEscActInEveryWindow_data() {
  QTest::addColumn<QString>("window");
  QTest::addColumn<int>("key");
  QTest::newRow("Enter in the chart") << "chart" << int(Qt::Key_Return);
  QTest::newRow("ESC in the chart") << "chart" << int(Qt::Key_Escape);
  QTest::newRow("ESC in the journal") << "journal" << int(Qt::Key_Escape);
  QTest::newRow("ESC in the group window") << "group" << int(Qt::Key_Escape);
}

void SettlingTest::enterAndEscActInEveryWindow() {
  QFETCH(QString, window);
  QFETCH(int, key);
  const bool escape = key == Qt::Key_Escape;
  PtyWindowBench bench;
  // A bench that settles at once: Enter is taken as soon as the detector has its window.
  const std::string problem = Prepare(bench, false, {.tauSeconds = 0.05});
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  f.ActionChartOnRun->setChecked(true);
  QWidget* front = f.Chart;
  if (window == "journal") {
    f.ShowJournal();
    front = f.JournalView;
  } else if (window == "group") {
    f.ShowMultiChannel();
    front = f.MultiChannel;
  }
  bench.instrument.ClearCommands();
  const float kuBefore = bench.session.channels[Channel].ku;
  // ESC while the settle count runs; Enter once the panel says the signal has settled.
  const QString trigger = escape ? QString("До окончания осталось циклов 38") : SettledLine;
  bool pressed = false;
  int readingsAtPress = 0;
  QTimer watch;
  watch.setInterval(20);
  connect(&watch, &QTimer::timeout, [&] {
    if (pressed || !f.Panel8->isVisible() || !front->isVisible() || QApplication::activeModalWidget()) return;
    if ((escape ? f.Label40 : f.Label41)->text() != trigger) return;
    front->raise();
    front->activateWindow();
    if (QApplication::activeWindow() != front) return;
    pressed = true;
    readingsAtPress = ReadingsTaken(bench.instrument);
    QTest::keyClick(front->windowHandle(), Qt::Key(key));
  });
  watch.start();

  bench.Press(f.Button6);
  watch.stop();

  QVERIFY2(pressed, "the window never came to the front during the settle phase");
  const int readings = ReadingsTaken(bench.instrument);
  if (escape) {
    QVERIFY2(readings <= readingsAtPress + 1, qPrintable(QString::number(readings - readingsAtPress)));
    QCOMPARE(bench.WritesSent(), 0);
    QCOMPARE(bench.session.channels[Channel].ku, kuBefore);
  } else {
    // The settle phase ended at the poll after Enter; three measurements followed.
    QCOMPARE(readings, readingsAtPress + 3);
    QVERIFY(readingsAtPress < SettleCount);
    QVERIFY(std::abs(bench.session.channels[Channel].ku - 98.7f) < 0.01f);
  }
  QVERIFY(front->isVisible());   // the key was the run's, not the window's
}

QTEST_MAIN(SettlingTest)
#include "Settling_test.moc"
