// The group window's results: only an accepted channel can be ticked (one outside its limits
// or dropped from the run cannot), the write buttons follow the ticks, and what is not ticked
// is what the window hands back as not chosen.

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/MultiChannelWindow.h"
#include "gui/GuiBench.h"
#include "support/ScriptedConsole.h"

using namespace adccal;
using namespace adccal::test;

namespace {

GroupChannelResult Result(int channel, float ku, bool within) {
  GroupChannelResult r;
  r.channel = channel;
  r.results.push_back({"KU", ku, 90, 110, within});
  r.computable = true;
  return r;
}

std::vector<int> ChannelsOf(const std::vector<GroupChannelResult>& results) {
  std::vector<int> channels;
  for (const GroupChannelResult& r : results) channels.push_back(r.channel);
  return channels;
}

}  // namespace

class MultiChannelWindowTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { PrepareTestApplication(); }
  void onlyAcceptedChannelsCanBeTicked();
};

void MultiChannelWindowTest::onlyAcceptedChannelsCanBeTicked() {
  ScriptedConsole console;
  Session session{console};
  MultiChannelWindow window(nullptr, session);
  GroupRunOutcome outcome;
  outcome.channels = {Result(0, 98.5f, true), Result(4, 131.0f, false), Result(7, 0, true)};
  outcome.channels[2].dropCode = 2;   // its read failed during the run
  outcome.channels[2].results.clear();
  outcome.channels[2].computable = false;
  window.ShowResults(GroupRunKind::Ku, outcome);

  QTableWidget& table = *window.ResultsTable;
  QCOMPARE(table.rowCount(), 3);
  QVERIFY(table.item(0, 0)->flags() & Qt::ItemIsUserCheckable);
  QCOMPARE(table.item(0, 0)->checkState(), Qt::Checked);
  for (int row : {1, 2}) QVERIFY2(!(table.item(row, 0)->flags() & Qt::ItemIsUserCheckable), qPrintable(QString::number(row)));
  QCOMPARE(table.item(1, 3)->text(), QString("нет"));
  QCOMPARE(ChannelsOf(window.Ticked()), std::vector<int>{0});
  QCOMPARE(ChannelsOf(window.NotTicked()), (std::vector<int>{4, 7}));
  QVERIFY(window.WriteSelectedButton->isEnabled());
  QVERIFY(window.StoreOnlyButton->isEnabled());

  // A tick forced onto a row that cannot take one still does not choose it.
  table.item(1, 0)->setCheckState(Qt::Checked);
  QCOMPARE(ChannelsOf(window.Ticked()), std::vector<int>{0});

  table.item(0, 0)->setCheckState(Qt::Unchecked);
  QVERIFY(window.Ticked().empty());
  QCOMPARE(ChannelsOf(window.NotTicked()), (std::vector<int>{0, 4, 7}));
  QVERIFY(!window.WriteSelectedButton->isEnabled());
  QVERIFY(!window.StoreOnlyButton->isEnabled());
  QVERIFY2(window.CancelRunButton->isEnabled(), "Отмена stays: the results still wait for a decision");
  QVERIFY(!window.StartButton->isEnabled());
}

QTEST_MAIN(MultiChannelWindowTest)
#include "MultiChannelWindow_test.moc"
