// The calibration journal through the window on a pty: a KU run's Да leaves an entry with
// the instrument's old KU as found and the new one as left; "Вернуть прежнее значение" puts
// the old one back in all four stored copies and the working address; the CSV and the PDF
// certificate hold those values.

#include <QLabel>
#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <cmath>

#include "app/AppResources.h"
#include "app/ChartWindow.h"
#include "app/JournalWindow.h"
#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"
#include "journal/Journal.h"
#include "report/JournalReport.h"

using namespace adccal;
using namespace adccal::test;

namespace {

constexpr int Channel = PtyWindowBench::Channel;
constexpr float OldKu = 94.5f;
// KU of channel 8 (module 1, local index 1): the first stored copy and the working value.
constexpr std::uint32_t Stored = 0x38 + 4, Working = 0x1B6 + 4;

void ExpectKuInInstrument(const sim::Instrument& instrument, float value) {
  for (std::uint32_t copy : {Stored, Stored + 512, Stored + 1024, Stored + 1536})
    QCOMPARE(instrument.Float(4, PtyWindowBench::Module, copy), value);
  QCOMPARE(instrument.Float(3, PtyWindowBench::Module, Working), value);
}

}  // namespace

class JournalTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void aRunIsJournaledRolledBackAndExported();
  void aRegisteredStandardGivesTheEntryItsBudgetAndAnExpiredOneAsksFirst();
};

void JournalTest::aRunIsJournaledRolledBackAndExported() {
  PtyWindowBench bench;
  bench.PrepareShortKuRun();
  for (std::uint32_t copy : {Stored, Stored + 512, Stored + 1024, Stored + 1536})
    bench.instrument.SetFloat(4, PtyWindowBench::Module, copy, OldKu);
  bench.instrument.SetFloat(3, PtyWindowBench::Module, Working, OldKu);
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  QVERIFY(f.CalibrationJournal());
  bench.ShowPage(2);

  bench.Press(f.Button6);
  const float newKu = bench.session.channels[Channel].ku;
  QVERIFY2(std::abs(newKu - 98.7f) < 0.01f, qPrintable(QString::number(newKu)));
  ExpectKuInInstrument(bench.instrument, newKu);

  std::vector<JournalEntry> entries = f.CalibrationJournal()->Entries({});
  QCOMPARE(entries.size(), std::size_t{1});
  QCOMPARE(entries[0].write.constant, std::string("KU"));
  QCOMPARE(entries[0].write.channel, Channel + 1);
  QCOMPARE(*entries[0].write.asFound, double{OldKu});
  QCOMPARE(entries[0].write.asLeft, double{newKu});
  QCOMPARE(entries[0].source, std::string(write_source::Run));
  const std::optional<JournalRun> run = f.CalibrationJournal()->Run(*entries[0].runId);
  QVERIFY(run);
  QCOMPARE(run->record.outcome, std::string(run_outcome::Written));
  QCOMPARE(run->record.readings.size(), std::size_t{5});

  f.ShowJournal();
  JournalWindow& journal = *f.JournalView;
  QVERIFY(QTest::qWaitForWindowExposed(&journal));
  QCOMPARE(journal.JournalTable->model()->rowCount(), 1);
  journal.Select(0);
  QVERIFY(journal.RollbackButton->isEnabled());
  QCOMPARE(journal.RunReadings->rowCount(), 5);
  bench.TakeBoxTexts();

  bench.Press(journal.RollbackButton);
  const QStringList boxes = bench.TakeBoxTexts();
  QVERIFY2(boxes.size() == 1 && boxes[0].contains("Вернуть прежнее значение KU канала 8") &&
               boxes[0].contains(QString::fromStdString(FloatToText(OldKu))) &&
               boxes[0].contains(QString::fromStdString(FloatToText(newKu))),
           qPrintable(boxes.join(" / ")));
  ExpectKuInInstrument(bench.instrument, OldKu);
  QCOMPARE(bench.session.channels[Channel].ku, OldKu);

  entries = f.CalibrationJournal()->Entries({});
  QCOMPARE(entries.size(), std::size_t{2});
  QCOMPARE(entries[0].source, std::string(write_source::Rollback));
  QCOMPARE(*entries[0].rollbackOf, entries[1].id);
  // The instrument holds what the line carried: "%4.4f" of the new KU.
  QVERIFY(std::abs(*entries[0].write.asFound - newKu) < 1e-4);
  QCOMPARE(entries[0].write.asLeft, double{OldKu});
  QCOMPARE(journal.JournalTable->model()->rowCount(), 2);

  const QString csvPath = QString::fromStdString(bench.folder.File("journal.csv").string());
  QVERIFY(journal.SaveCsv(csvPath));
  QFile csvFile(csvPath);
  QVERIFY(csvFile.open(QIODevice::ReadOnly));
  const QByteArray csv = csvFile.readAll();
  QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
  QVERIFY(csv.contains("Константа"));
  QVERIFY(csv.contains(";KU;94,5000;"));
  QVERIFY2(csv.contains(";" + QByteArray::fromStdString(FloatToText(newKu)).trimmed().replace('.', ',') + ";"),
           csv.constData());
  QVERIFY(csv.contains("возврат"));

  const QString pdfPath = QString::fromStdString(bench.folder.File("protocol.pdf").string());
  QVERIFY(journal.SavePdf(pdfPath));
  QProcess text;
  text.start("pdftotext", {"-layout", pdfPath, "-"});
  QVERIFY2(text.waitForFinished(30000), "pdftotext did not run (poppler-utils)");
  const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
  QVERIFY2(pdf.contains("Протокол калибровки"), qPrintable(pdf));
  QVERIFY2(pdf.contains("сетевой адрес 1"), qPrintable(pdf));
  QVERIFY2(pdf.contains("94.5000"), qPrintable(pdf));
  QVERIFY2(pdf.contains(QString::fromStdString(FloatToText(newKu)).trimmed()), qPrintable(pdf));
  QVERIFY2(pdf.contains("100.0000 mV"), qPrintable(pdf));
  QVERIFY2(pdf.contains("Подпись"), qPrintable(pdf));
}

// A 100 mV standard registered in the journal and chosen for the voltage on this bench: the KU
// run's entry has the expanded uncertainty worked by hand from its journaled readings. The same
// standard past its date brings the box before the run; Нет leaves nothing written.
void JournalTest::aRegisteredStandardGivesTheEntryItsBudgetAndAnExpiredOneAsksFirst() {
  PtyWindowBench bench;
  const std::string problem = bench.StartShortKuRun();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  Journal& journal = *f.CalibrationJournal();
  ReferenceStandard source = PtyWindowBench::HundredMillivoltStandard();
  const std::int64_t id = bench.ChooseVoltageStandard(source);
  bench.ShowPage(2);

  bench.Press(f.Button6);
  std::vector<JournalEntry> entries = journal.Entries({});
  QCOMPARE(entries.size(), std::size_t{1});
  QVERIFY(entries[0].expandedUncertainty && entries[0].coverageFactor);
  const JournalRun run = *journal.Run(*entries[0].runId);
  QCOMPARE(run.record.standards.size(), std::size_t{1});
  QCOMPARE(run.record.standards[0].id, id);
  // By hand: KU = 100/A1 with A1 the mean of the three readings measured; c_U = 1/A1,
  // c_A1 = −100/A1². The standard 0.02/2; the readings' scatter s/√3 (ν = 2); their step (the
  // instrument's readings stand still here: the step of a float at A1, negligible).
  std::vector<double> u1;
  for (const RecordedReading& r : run.record.readings)
    if (r.measuring) u1.push_back(r.values[0]);
  QCOMPARE(u1.size(), std::size_t{3});
  const double a1 = (u1[0] + u1[1] + u1[2]) / 3;
  double squares = 0;
  for (double v : u1) squares += (v - a1) * (v - a1);
  const double s = std::sqrt(squares / 2);
  const double standard = 0.01 / a1, scatter = 100 / (a1 * a1) * s / std::sqrt(3.0);
  const double uc = std::sqrt(standard * standard + scatter * scatter);
  const double expanded = *entries[0].coverageFactor * uc;
  QVERIFY2(std::abs(*entries[0].expandedUncertainty - expanded) < 0.01 * expanded,
           qPrintable(QString("U %1, by hand %2").arg(*entries[0].expandedUncertainty).arg(expanded)));
  // Two settle cycles are too few for the detector to judge what is left of the approach.
  QCOMPARE(entries[0].budgetComplete, std::optional<bool>(false));
  // The chart gives the constant with the same U (k) under its title.
  const QString uText = QString::fromStdString(
      ExpandedUncertaintyText(entries[0].expandedUncertainty, entries[0].coverageFactor, entries[0].budgetComplete));
  QVERIFY2(f.Chart->TitleLabel->text().contains("KU = ") && f.Chart->TitleLabel->text().contains(uText),
           qPrintable(f.Chart->TitleLabel->text() + " / " + uText));

  // The certificate has run out: revised in the register, the bench's choice follows it.
  source.validUntil = "2020-01-31";
  journal.ReviseStandard(id, source);
  bench.TakeBoxTexts();
  const int writes = bench.WritesSent();
  bench.operatorAtBench.buttonAnswers = {"Нет"};
  bench.Press(f.Button6);
  const QStringList boxes = bench.TakeBoxTexts();
  QVERIFY2(boxes.size() == 1 && boxes[0].contains("Эталон № В-1187 (свидетельство С-2026/0412) годен до 2020-01-31: срок истёк."),
           qPrintable(boxes.join(" / ")));
  QCOMPARE(bench.WritesSent(), writes);
  QCOMPARE(journal.Entries({}).size(), std::size_t{1});
}

QTEST_MAIN(JournalTest)
#include "Journal_test.moc"
