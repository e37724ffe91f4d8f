// A KU run over channels 1, 2 and 3 from the group window, through the real window on a pty:
// one prompt for the three, each channel's own KU (97, 98 and 99 hidden in the simulator)
// in the results table, and after "Записать выбранные" each in its own four stored copies
// and working address, journaled.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cmath>

#include "app/ChartWindow.h"
#include "app/PlotWidget.h"
#include "app/MultiChannelWindow.h"
#include "e2e/PtyWindowBench.h"
#include "journal/Journal.h"
#include "support/BenchTruth.h"

using namespace adccal;
using namespace adccal::test;

class GroupCalibrationTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void kuOverThreeChannelsWritesEachItsOwn();
  void aGroupWhoseRecordsDifferRunsAtTheValueTypedAndShowsWhatWasWritten();
};

void GroupCalibrationTest::kuOverThreeChannelsWritesEachItsOwn() {
  PtyWindowBench bench;
  bench.WriteProfile("[Grad]\r\nusr_ku=3\r\ndel_ku=2\r\nwr_grad_immid=1\r\nku_min=75\r\nku_max=115\r\n[GEN]\r\nCur_ch=0\r\n");
  const double hidden[] = {97.0, 98.0, 99.0};
  bench.operatorAtBench.beforeAnswer = [&](const ShownBox& box) {
    if (!box.text.contains("напряжение")) return;
    for (int channel = 0; channel < 3; ++channel) {
      sim::ChannelBench wired;
      wired.wiring = sim::Wiring::Voltage;
      wired.value = 100.0;
      wired.truth = HiddenConstants();
      wired.truth.ku = hidden[channel];
      bench.instrument.SetBench(channel, wired);
    }
  };
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.TakeBoxTexts();

  f.ActionMultiChannel->trigger();
  MultiChannelWindow& w = *f.MultiChannel;
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.objectName(), QString("MultiChannelWindow"));
  for (int channel : {1, 2, 3}) w.findChild<QCheckBox*>(QString("ChannelBox%1").arg(channel))->setChecked(true);
  w.RunKindBox->setCurrentIndex(3);   // Ku 0-100 mV
  bench.instrument.ClearCommands();

  bench.Press(w.StartButton);

  const QStringList boxes = bench.TakeBoxTexts();
  QVERIFY2(boxes.size() == 1 && boxes[0] == "Подключите ко входам каналов 1, 2, 3 напряжение 100.0000  mV",
           qPrintable(boxes.join(" / ")));
  QCOMPARE(w.ResultsTable->rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    QCOMPARE(w.ResultsTable->item(row, 0)->checkState(), Qt::Checked);
    QVERIFY2(w.ResultsTable->item(row, 1)->text().contains(QString::asprintf("KU=%.1f", hidden[row])),
             qPrintable(w.ResultsTable->item(row, 1)->text()));
  }
  QCOMPARE(bench.WritesSent(), 0);
  // The run had the main window (its panel) in front; the results then wait in front.
  QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w));
  // The chart: a line per channel on each reading's plot.
  QCOMPARE(f.Chart->PlotOf(0).channels.size(), std::size_t{3});
  QCOMPARE(f.Chart->PlotOf(0).widget->Points(f.Chart->PlotOf(0).channels.at(2)).size(), 5);

  bench.Press(w.WriteSelectedButton);
  for (int channel = 0; channel < 3; ++channel) {
    const float ku = bench.session.channels[static_cast<std::size_t>(channel)].ku;
    QVERIFY2(std::abs(ku - hidden[channel]) < 0.001, qPrintable(QString::number(ku)));
    // Channels 1..3: module 0, local index 0..2; KU's stored base 0x38, working 0x1B6.
    const std::uint32_t k = static_cast<std::uint32_t>(channel);
    for (std::uint32_t copy = 0x38 + 4 * k; copy < 0x38 + 4 * k + 2048; copy += 512)
      QVERIFY(std::abs(bench.instrument.Float(4, 0, copy) - ku) < 0.0001);
    QVERIFY(std::abs(bench.instrument.Float(3, 0, 0x1B6 + 4 * k) - ku) < 0.0001);
  }
  QCOMPARE(bench.WritesSent(), 15);
  QVERIFY(!w.ResultsPending());
  const std::vector<JournalEntry> entries = f.CalibrationJournal()->Entries({});
  QCOMPARE(entries.size(), std::size_t{3});
  for (const JournalEntry& e : entries) QCOMPARE(e.source, std::string(write_source::Run));
}

// The channels' records hold different voltages: the group's one field is left empty for the
// operator, a value typed there survives a change of the channels, and the run uses it. After
// "Записать выбранные" each row says it was written, its record column shows the new value, the
// ticks are gone and the label says which channels were written.
void GroupCalibrationTest::aGroupWhoseRecordsDifferRunsAtTheValueTypedAndShowsWhatWasWritten() {
  PtyWindowBench bench;
  bench.WriteProfile("[Grad]\r\nusr_ku=3\r\ndel_ku=2\r\nwr_grad_immid=1\r\nku_min=75\r\nku_max=115\r\n[GEN]\r\nCur_ch=0\r\n");
  bench.operatorAtBench.beforeAnswer = [&](const ShownBox& box) {
    if (!box.text.contains("напряжение")) return;
    for (int channel = 0; channel < 2; ++channel) {
      sim::ChannelBench wired;
      wired.wiring = sim::Wiring::Voltage;
      wired.value = 50.0;
      wired.truth = HiddenConstants();
      wired.truth.ku = 98.0;
      bench.instrument.SetBench(channel, wired);
    }
  };
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.TakeBoxTexts();
  bench.session.channels[0].set_ku = 100.0f;
  bench.session.channels[1].set_ku = 60.0f;
  bench.session.channels[2].set_ku = 100.0f;

  f.ActionMultiChannel->trigger();
  MultiChannelWindow& w = *f.MultiChannel;
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.RunKindBox->setCurrentIndex(3);   // Ku 0-100 mV
  QLineEdit& reference = *w.findChild<QLineEdit*>("ReferenceEdit1");
  w.ChannelBoxes[0]->setChecked(true);
  w.ChannelBoxes[2]->setChecked(true);
  QCOMPARE(reference.text(), QString("100.0000"));   // the records agree
  w.ChannelBoxes[2]->setChecked(false);
  w.ChannelBoxes[1]->setChecked(true);
  QCOMPARE(reference.text(), QString());            // they differ: the operator says
  QTest::keyClicks(&reference, "50");
  w.ChannelBoxes[2]->setChecked(true);
  w.ChannelBoxes[2]->setChecked(false);
  QCOMPARE(reference.text(), QString("50"));

  bench.Press(w.StartButton);

  const QStringList boxes = bench.TakeBoxTexts();
  QVERIFY2(boxes.size() == 1 && boxes[0] == "Подключите ко входам каналов 1, 2 напряжение  50.0000  mV",
           qPrintable(boxes.join(" / ")));
  QCOMPARE(w.ResultsTable->rowCount(), 2);
  bench.Press(w.WriteSelectedButton);

  QCOMPARE(w.ResultLabel->text(), QString("Записано в прибор и сохранено: каналы 1, 2."));
  for (int row = 0; row < 2; ++row) {
    const float ku = bench.session.channels[static_cast<std::size_t>(row)].ku;
    QVERIFY2(std::abs(ku - 98.0f) < 0.01f, qPrintable(QString::number(ku)));
    QCOMPARE(w.ResultsTable->item(row, 5)->text(), QString("записано в прибор"));
    QCOMPARE(w.ResultsTable->item(row, 2)->text(), QString::asprintf("KU=%.4f", ku));
    QVERIFY(!w.ResultsTable->item(row, 0)->data(Qt::CheckStateRole).isValid());
  }
  QCOMPARE(bench.session.channels[1].set_ku, 60.0f);   // the record keeps its own reference
}

QTEST_MAIN(GroupCalibrationTest)
#include "GroupCalibration_test.moc"
