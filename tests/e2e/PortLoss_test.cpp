// The port going away in the middle of an operation (a pulled adapter), and the way back:
// the instrument reappears on the same path and the operator chooses the port again.

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"

using namespace adccal;
using namespace adccal::test;

namespace {

constexpr int Module = PtyWindowBench::Module;
constexpr std::uint32_t K = PtyWindowBench::K;

}  // namespace

class PortLossTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void aVanishedPortFailsTheReadAndChoosingThePortAgainRecovers();
  void choosingAnotherPortOpensItOnce();
};

void PortLossTest::aVanishedPortFailsTheReadAndChoosingThePortAgainRecovers() {
  PtyWindowBench bench;
  bench.instrument.SetInt(3, Module, 366 + K, 19);
  bench.instrument.SetFloat(3, Module, 414 + 4 * K, 250.5f);
  std::string problem = bench.Serve();
  QVERIFY2(problem.empty(), problem.c_str());
  bench.WriteLinkSettings();
  QVERIFY(bench.Start());
  bench.ChooseChannel(PtyWindowBench::Channel);
  TForm1& f = *bench.form;
  bench.ShowPage(0);
  const QString rangeBefore = f.Edit2->text();
  // The fourth request of the read takes the port with it.
  sim::Fault pulled;
  pulled.kind = sim::FaultKind::PortVanishes;
  pulled.fromRequest = 4;
  pulled.count = 1;
  bench.instrument.AddFault(pulled);

  bench.Press(f.Button2);

  QCOMPARE(bench.TakeBoxTexts(), QStringList{"Прибор не ответил (ERR 2)"});
  QVERIFY(!f.Panel7->isVisible());
  QCOMPARE(f.Edit2->text(), rangeBefore);   // a failed read leaves the window as it was
  QCOMPARE(bench.instrument.RequestCount(), 4);

  // Still usable: the next read says the same, and pages still change.
  bench.Press(f.Button2);
  QCOMPARE(bench.TakeBoxTexts(), QStringList{"Прибор не ответил (ERR 2)"});
  bench.ShowPage(1);
  bench.ShowPage(0);
  QCOMPARE(f.TabbedNotebook1->currentIndex(), 0);

  // The instrument is back on the same path; the operator chooses COM1 again in the list,
  // the entry it already shows.
  bench.instrument.ClearFaults();
  problem = bench.Serve();
  QVERIFY2(problem.empty(), problem.c_str());
  bench.Pick(f.ComboBox1, 0);
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});

  bench.Press(f.Button2);

  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  QCOMPARE(f.ComboBox5->currentIndex(), 19);
  QCOMPARE(f.Edit2->text(), QString::fromStdString(FloatToText(250.5f)));
}

void PortLossTest::choosingAnotherPortOpensItOnce() {
  PtyWindowBench bench;
  const std::string problem = bench.Serve();
  QVERIFY2(problem.empty(), problem.c_str());
  // COM2 names no device here.
  bench.WriteLinkSettings("COM2=" + bench.folder.File("absent").string() + "\r\n");
  QVERIFY(bench.Start());
  TForm1& f = *bench.form;

  bench.Pick(f.ComboBox1, 1);
  QCOMPARE(bench.TakeBoxTexts(),
           QStringList{"Невозможно открыть последовательный порт\n" +
                       QString::fromStdString(bench.folder.File("absent").string()) +
                       ": нет такого устройства (адаптер не подключён?)"});
  QCOMPARE(bench.session.link.PortNumber, 2);
  bench.Pick(f.ComboBox1, 0);
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  QVERIFY(bench.line.IsOpen());
  bench.Pick(f.ComboBox2, 2);   // 19200: the pty takes any speed
  QCOMPARE(bench.session.link.BaudRate, 19200);
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  QVERIFY(bench.line.IsOpen());
}

QTEST_MAIN(PortLossTest)
#include "PortLoss_test.moc"
