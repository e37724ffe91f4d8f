// The tool windows while a calibration runs: every button of the journal and group windows
// is clicked in the run's own waits. Nothing may change and no dialog may open until the run
// ends; then they work again.

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/JournalWindow.h"
#include "app/MultiChannelWindow.h"
#include "e2e/PtyWindowBench.h"
#include "journal/Journal.h"

using namespace adccal;
using namespace adccal::test;

namespace {
constexpr int Channel = PtyWindowBench::Channel;
}  // namespace

class ToolWindowsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void nothingInTheToolWindowsActsWhileARunIsUnderWay();
};

void ToolWindowsTest::nothingInTheToolWindowsActsWhileARunIsUnderWay() {
  PtyWindowBench bench;
  const std::string problem = bench.StartShortKuRun();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  Journal& journal = *f.CalibrationJournal();

  // An earlier run in the journal: every journal button has something to act on.
  RunRecord earlier;
  earlier.run = "KU";
  earlier.address = 1;
  earlier.channel = Channel + 1;
  earlier.readings = {{0, true, 1.0, {1, 2, 3}}};
  earlier.outcome = run_outcome::Written;
  const std::int64_t runId = journal.StartRun(earlier);
  journal.FinishRun(runId, earlier);
  ConstantWrite write;
  write.address = 1;
  write.channel = Channel + 1;
  write.constant = "KU";
  write.asFound = 94.5;
  write.asLeft = 98.0;
  journal.AddWrite(write, write_source::Run, runId);

  f.ShowJournal();
  JournalWindow& jw = *f.JournalView;
  QVERIFY(QTest::qWaitForWindowExposed(&jw));
  jw.Select(0);
  int savesAsked = 0, rollbacks = 0, charts = 0;
  jw.AskSavePath = [&](const QString&, const QString&) {
    ++savesAsked;
    return QString();
  };
  jw.RollbackRequested = [&](const JournalEntry&) { ++rollbacks; };
  jw.ChartRequested = [&](const JournalRun&) { ++charts; };

  f.ShowMultiChannel();
  MultiChannelWindow& group = *f.MultiChannel;
  QVERIFY(QTest::qWaitForWindowExposed(&group));
  GroupRunOutcome pending;
  GroupChannelResult r;
  r.channel = 2;
  r.computable = true;
  r.results = {{"KU", 98.0, 75, 115, true}};
  pending.channels = {r};
  group.ShowResults(GroupRunKind::Ku, pending);
  QVERIFY(group.CancelRunButton->isEnabled());

  QList<QAbstractButton*> buttons;
  for (QAbstractButton* b : jw.findChildren<QAbstractButton*>()) buttons << b;
  for (QAbstractButton* b : group.findChildren<QAbstractButton*>()) buttons << b;
  QVERIFY(buttons.size() > 10);

  // Clicked in the run's waits, with no box of the run open.
  QStringList enabledDuringRun;
  int rounds = 0;
  QTimer clicker;
  clicker.setInterval(150);
  connect(&clicker, &QTimer::timeout, &clicker, [&] {
    if (!bench.console.OperationRunning() || QApplication::activeModalWidget()) return;
    ++rounds;
    for (QAbstractButton* b : buttons) {
      if (b->isEnabled() && b->isVisible() && !enabledDuringRun.contains(b->objectName()))
        enabledDuringRun << b->objectName();
      QTest::mouseClick(b, Qt::LeftButton);
    }
  });
  clicker.start();
  bench.ShowPage(2);
  bench.Press(f.Button6);
  clicker.stop();

  QVERIFY2(rounds > 0, "the run gave no wait to click in");
  QVERIFY2(enabledDuringRun.isEmpty(), qPrintable(enabledDuringRun.join(", ")));
  QCOMPARE(savesAsked, 0);
  QCOMPARE(rollbacks, 0);
  QCOMPARE(charts, 0);
  QVERIFY(bench.operatorAtBench.fileDialogs.empty());
  QVERIFY2(group.ResultsPending(), "the group's results were dropped during the run");
  QCOMPARE(journal.Count({}), std::size_t{2});   // the earlier one and the run's own

  // Once the run is over, they act again.
  jw.Select(0);
  QVERIFY(jw.ExportCsvButton->isEnabled());
  QVERIFY(jw.RollbackButton->isEnabled());
  QTest::mouseClick(jw.ExportCsvButton, Qt::LeftButton);
  QCOMPARE(savesAsked, 1);
  QVERIFY(group.CancelRunButton->isEnabled());
}

QTEST_MAIN(ToolWindowsTest)
#include "ToolWindows_test.moc"
