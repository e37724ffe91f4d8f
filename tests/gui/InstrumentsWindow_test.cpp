// "Приборы" in the real window: the instruments with due and overdue marked, the status bar's
// line at start-up when the connected instrument is overdue, and a certificate issued from
// the list (the serial number asked for once).

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "app/Form1.h"
#include "app/InstrumentsWindow.h"
#include "gui/GuiBench.h"
#include "journal/Journal.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// A KU written by a run `monthsAgo` months (and a day more) before now, at `address`.
void Calibrated(Journal& journal, int address, int monthsAgo, int daysMore = 0) {
  // Months are taken off first, then days: monthsAgo 12 and daysMore 1 give a time one year and
  // one day before now. The time is written as a UTC ISO string with milliseconds.
  const QDateTime when = QDateTime::currentDateTimeUtc().addMonths(-monthsAgo).addDays(-daysMore);
  const std::string time = when.toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString();
  RunRecord run;
  run.run = "KU";
  run.address = address;
  run.channel = 1;
  run.started = time;
  // The run id ties the write and the finish to the same run.
  const std::int64_t id = journal.StartRun(run);
  ConstantWrite w;
  w.address = address;
  w.channel = 1;
  w.constant = "KU";
  w.asFound = 94.0;
  w.asLeft = 94.02;
  // The write carries the run's id and time, so the instrument's last calibration is dated by
  // `time`.
  journal.AddWrite(w, write_source::Run, id, std::nullopt, time);
  run.outcome = run_outcome::Written;
  journal.FinishRun(id, run, time);
}

// Column 0 holds the address and column 8 the state. A missing address gives "(no row)", so the
// QCOMPARE failure shows it.
QString StateOfRow(const QTableWidget& table, int address) {
  for (int row = 0; row < table.rowCount(); ++row)
    if (table.item(row, 0)->text() == QString::number(address)) return table.item(row, 8)->text();
  return "(no row)";
}

}  // namespace

class InstrumentsWindowTest : public QObject {
  Q_OBJECT

private slots:
  // This runs here because the narrow-window test builds its window without a WindowBench.
  void initTestCase() { PrepareTestApplication(); }
  void theListMarksDueAndOverdueAndTheStatusBarSaysWhenTheConnectedOneIsOverdue();
  void aCertificateIsIssuedFromTheListWithTheSerialNumberAskedForOnce();
  void theLastColumnStaysInSightInANarrowWindow();
};

// On a 1024x768 bench screen the list is narrower than its columns' texts: the widest give up
// room rather than "Состояние" going off the side, the narrow ones stay whole; widened, all are
// whole again.
void InstrumentsWindowTest::theLastColumnStaysInSightInANarrowWindow() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string());
  QVERIFY(o.journal);
  Calibrated(*o.journal, 1, 12, 1);
  Instrument first = *o.journal->InstrumentById(o.journal->InstrumentAt(1));
  // A long owner and serial make the texts wider than a narrow window.
  first.owner = "Общество с ограниченной ответственностью «Приборостроительный завод Северо-Запад»";
  first.serial = "7Ф1-0101-2026-000017";
  o.journal->UpdateInstrument(first);
  InstrumentsWindow window(nullptr, o.journal.get());
  QTableWidget& table = *window.InstrumentsTable;
  // The pixel end of the last column in viewport coordinates; it must not pass the viewport's
  // width.
  auto rightEdge = [&] { return table.columnViewportPosition(8) + table.columnWidth(8); };
  auto sum = [&] {
    int total = 0;
    for (int c = 0; c < 9; ++c) total += table.columnWidth(c);
    return total;
  };
  // At 1400 px every column fits whole, and these widths are kept as the reference.
  window.resize(1400, 420);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const int whole = sum();
  const int ownerWhole = table.columnWidth(3);
  const int addressWhole = table.columnWidth(0);
  QVERIFY(whole <= table.viewport()->width());

  // The layout follows the resize through event processing, so the checks wait with QTRY.
  window.resize(900, 420);
  QTRY_VERIFY(table.viewport()->width() < whole);
  QTRY_VERIFY2(rightEdge() <= table.viewport()->width(),
               qPrintable(QString("%1 > %2").arg(rightEdge()).arg(table.viewport()->width())));
  // The owner column gives up room while the address column keeps its width, and there is no
  // horizontal scrolling.
  QVERIFY(table.columnWidth(3) < ownerWhole);
  QCOMPARE(table.columnWidth(0), addressWhole);
  QVERIFY(table.columnWidth(8) > 40);   // "Состояние" still readable, not squeezed to nothing
  QCOMPARE(table.horizontalScrollBar()->maximum(), 0);

  window.resize(1400, 420);
  // Widened again, the total must come back exactly to the reference width.
  QTRY_COMPARE(sum(), whole);
}

void InstrumentsWindowTest::theListMarksDueAndOverdueAndTheStatusBarSaysWhenTheConnectedOneIsOverdue() {
  WindowBench bench;
  {
    // The Opening is destroyed at the end of the block, before Start builds the window over the
    // same file.
    Journal::Opening o = Journal::Open(bench.folder.File(JournalFileName).string());
    QVERIFY(o.journal);
    Calibrated(*o.journal, 1, 12, 1);   // due yesterday: overdue
    // Eleven months and ten days ago.
    Calibrated(*o.journal, 2, 11, 10);  // due in about three weeks
    Calibrated(*o.journal, 3, 1);
    Instrument first = *o.journal->InstrumentById(o.journal->InstrumentAt(1));
    first.serial = "7Ф1-0101";
    o.journal->UpdateInstrument(first);
  }
  bench.Start();
  TForm1& f = *bench.form;
  auto* overdue = Find<QLabel>(f, "InstrumentOverdue");
  QVERIFY(overdue);
  QVERIFY(!overdue->isHidden());
  // The status-bar label names the overdue instrument by address and serial number.
  QVERIFY2(overdue->text().startsWith("Прибор с адресом 1, заводской № 7Ф1-0101: калибровка просрочена (срок "),
           qPrintable(overdue->text()));
  // Address 2 is only due soon, so it gives no overdue line for today.
  QCOMPARE(OverdueLine(*f.CalibrationJournal(), 2, QDate::currentDate().toString(Qt::ISODate).toStdString()),
           QString());

  // ShowInstruments creates InstrumentsView, which the checks below read.
  f.ShowInstruments();
  QTableWidget& table = *f.InstrumentsView->InstrumentsTable;
  QCOMPARE(table.rowCount(), 3);
  QCOMPARE(StateOfRow(table, 1), QString("просрочена"));
  QCOMPARE(StateOfRow(table, 2), QString("скоро срок"));
  QCOMPARE(StateOfRow(table, 3), QString("действует"));
  // Only address 1 counts as overdue.
  QVERIFY(f.InstrumentsView->InstrumentsNote->text().startsWith("Просрочена калибровка приборов: 1."));
  bench.Close();
}

void InstrumentsWindowTest::aCertificateIsIssuedFromTheListWithTheSerialNumberAskedForOnce() {
  WindowBench bench;
  {
    Journal::Opening o = Journal::Open(bench.folder.File(JournalFileName).string());
    QVERIFY(o.journal);
    Calibrated(*o.journal, 3, 1);
  }
  bench.Start();
  TForm1& f = *bench.form;
  f.ShowInstruments();
  InstrumentsWindow& w = *f.InstrumentsView;
  int asked = 0;
  // Replaces the serial-number prompt with a lambda that counts how often it is asked.
  w.AskSerial = [&asked]() -> std::optional<std::string> {
    ++asked;
    return "7Ф1-0003";
  };
  const QString path = QString::fromStdString(bench.folder.File("сертификат.pdf").string());
  // The PDF path comes straight from the test, so no file dialog opens.
  w.AskPdfPath = [&path](const QString&) { return path; };
  // The journal holds one instrument, so index 0 is the one written at address 3.
  const std::int64_t id = f.CalibrationJournal()->Instruments().at(0).id;
  w.Select(id);
  QVERIFY(w.CertificateButton->isEnabled());
  QTest::mouseClick(w.CertificateButton, Qt::LeftButton);
  // One prompt, one file and one journal entry, and the serial that was asked for is stored on the
  // instrument.
  QCOMPARE(asked, 1);
  QVERIFY(QFile::exists(path));
  const std::vector<IssuedCertificate> issued = f.CalibrationJournal()->Certificates(id);
  QCOMPARE(issued.size(), std::size_t{1});
  QCOMPARE(f.CalibrationJournal()->InstrumentById(id)->serial, std::string("7Ф1-0003"));
  // The last message box seen by the operator is the one that reports the new certificate's
  // number.
  QVERIFY(!bench.operatorAtBench.boxes.empty());
  QVERIFY2(bench.operatorAtBench.boxes.back().text.contains("Сертификат № " + QString::fromStdString(issued[0].number) +
                                                            " выпущен"),
           qPrintable(bench.operatorAtBench.boxes.back().text));
  // A second one: the serial number is known now.
  QTest::mouseClick(w.CertificateButton, Qt::LeftButton);
  // The serial now stored on the instrument is reused, so the prompt count stays at 1 while the
  // certificates become 2.
  QCOMPARE(asked, 1);
  QCOMPARE(f.CalibrationJournal()->Certificates(id).size(), std::size_t{2});
  bench.Close();
}

// QTEST_MAIN supplies main() with a QApplication; the .moc include is needed because the Q_OBJECT
// class lives in this .cpp.
QTEST_MAIN(InstrumentsWindowTest)
#include "InstrumentsWindow_test.moc"
