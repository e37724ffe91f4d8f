// The journal window on a journal of its own: the filters, an entry whose as-found is
// unknown cannot be put back, a long journal is read as the table is scrolled, and the CSV
// holds every filtered entry, not only those read so far.

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/JournalWindow.h"
#include "gui/GuiBench.h"
#include "journal/Journal.h"

using namespace adccal;
using namespace adccal::test;

namespace {

struct SteppedTimes {
  int next = 0;
  std::string operator()() {
    char text[40];
    std::snprintf(text, sizeof text, "2026-12-%02dT10:00:%02d.000Z", 1 + next / 60, next % 60);
    ++next;
    return text;
  }
};

ConstantWrite Write(int channel, std::optional<double> found) {
  ConstantWrite w;
  w.address = 3;
  w.channel = channel;
  w.constant = channel % 2 ? "KU" : "KI05";
  w.asFound = found;
  w.asFoundCode = found ? 0 : 3;
  w.asLeft = 1.25;
  return w;
}

}  // namespace

class JournalWindowTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { PrepareTestApplication(); }
  void filtersAndTheWayBack();
  void aLongJournalIsReadAsItIsScrolledAndExportedWhole();
};

void JournalWindowTest::filtersAndTheWayBack() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  o.journal->AddWrite(Write(1, 17.5), write_source::Page, std::nullopt);
  o.journal->AddWrite(Write(2, std::nullopt), write_source::Page, std::nullopt);
  o.journal->AddWrite(Write(3, 18.0), write_source::Page, std::nullopt);

  JournalWindow w(nullptr, o.journal.get());
  std::optional<JournalEntry> asked;
  w.RollbackRequested = [&](const JournalEntry& e) { asked = e; };
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.JournalTable->model()->rowCount(), 3);

  w.Select(1);   // channel 2, as-found unknown
  QVERIFY(!w.RollbackButton->isEnabled());
  QVERIFY(!w.RollbackButton->toolTip().isEmpty());
  w.Select(0);   // channel 3, newest
  QVERIFY(w.RollbackButton->isEnabled());
  QTest::mouseClick(w.RollbackButton, Qt::LeftButton);
  QVERIFY(asked);
  QCOMPARE(asked->write.channel, 3);

  w.FilterChannel->setCurrentIndex(2);
  QCOMPARE(w.JournalTable->model()->rowCount(), 1);
  w.FilterChannel->setCurrentIndex(0);
  w.FilterConstant->setCurrentText("KU");
  QCOMPARE(w.JournalTable->model()->rowCount(), 2);
  w.FilterConstant->setCurrentIndex(0);
  w.FilterAddress->setText("4");
  emit w.FilterAddress->editingFinished();
  QCOMPARE(w.JournalTable->model()->rowCount(), 0);
  QVERIFY(!w.ExportCsvButton->isEnabled());
  w.FilterAddress->setText("3");
  emit w.FilterAddress->editingFinished();
  w.FilterFrom->setDate(QDate(2030, 1, 1));
  QCOMPARE(w.JournalTable->model()->rowCount(), 0);
  w.FilterFrom->setDate(w.FilterFrom->minimumDate());
  QCOMPARE(w.JournalTable->model()->rowCount(), 3);
}

void JournalWindowTest::aLongJournalIsReadAsItIsScrolledAndExportedWhole() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  constexpr int Entries = 1200;
  for (int i = 0; i < Entries; ++i) o.journal->AddWrite(Write(1 + i % 12, 1.0 + i), write_source::Page, std::nullopt);

  JournalWindow w(nullptr, o.journal.get());
  w.resize(900, 500);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const int first = w.JournalTable->model()->rowCount();
  QVERIFY2(first < Entries, qPrintable(QString::number(first)));
  for (int i = 0; i < 10 && w.JournalTable->model()->rowCount() < Entries; ++i) {
    w.JournalTable->scrollToBottom();
    QApplication::processEvents();
  }
  QCOMPARE(w.JournalTable->model()->rowCount(), Entries);

  w.Reload();   // back to the first page
  const QString csv = QString::fromStdString(folder.File("all.csv").string());
  QVERIFY(w.SaveCsv(csv));
  QFile file(csv);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll().count("\r\n"), Entries + 1);
}

QTEST_MAIN(JournalWindowTest)
#include "JournalWindow_test.moc"
