// Hot-plug against the simulator's pty behind a by-id-like link the test makes and removes:
// while no operation runs, the program closes the port when its device goes and opens it
// again by itself when the same device is back, with a status line and no box.

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>

#include <filesystem>

#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"

using namespace adccal;
using namespace adccal::test;

namespace {

constexpr int Module = PtyWindowBench::Module;
constexpr std::uint32_t K = PtyWindowBench::K;
// The watch looks every second; the device's change is seen within two.
constexpr int NoticedWithinMs = 2000 + 500;

QString Status(const TForm1& form) { return form.StatusBar1->currentMessage(); }

}  // namespace

class HotPlugTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void theLinkRemovedClosesThePortAndMadeAgainReopensIt();
  void aPtyThatGoesAwayDuringAReadIsLeftToTheRead();
};

void HotPlugTest::theLinkRemovedClosesThePortAndMadeAgainReopensIt() {
  PtyWindowBench bench;
  bench.instrument.SetInt(3, Module, 366 + K, 19);
  bench.instrument.SetFloat(3, Module, 414 + 4 * K, 250.5f);
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  QVERIFY(bench.line.IsOpen());
  const QString device = QString::fromStdString(bench.PortLink().string());

  // The adapter is pulled: udev takes its by-id link away with the node.
  bench.StopServing();
  std::filesystem::remove(bench.PortLink());
  QVERIFY(QTest::qWaitFor([&] { return !bench.line.IsOpen(); }, NoticedWithinMs));
  QCOMPARE(Status(f), "COM1: устройство " + device + " отключено, порт закрыт");
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  QTest::qWait(1500);   // still gone: nothing more happens
  QVERIFY(!bench.line.IsOpen());
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});

  // A read meanwhile says at once that the port is not open, not that the instrument is silent.
  bench.ShowPage(0);
  QElapsedTimer read;
  read.start();
  bench.Press(f.Button2);
  QCOMPARE(bench.TakeBoxTexts(), QStringList{"Файл не открывается (ERR 14)"});
  QVERIFY2(read.elapsed() < 1000, qPrintable(QString::number(read.elapsed())));

  // Plugged in again: a new node, and the same by-id link to it.
  const std::string served = bench.Serve();
  QVERIFY2(served.empty(), served.c_str());
  QVERIFY(QTest::qWaitFor([&] { return bench.line.IsOpen(); }, NoticedWithinMs));
  QCOMPARE(Status(f), "COM1: устройство " + device + " подключено, порт открыт");
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});

  // And it works as before.
  bench.ShowPage(0);
  bench.Press(f.Button2);
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  QCOMPARE(f.ComboBox5->currentIndex(), 19);
  QCOMPARE(f.Edit2->text(), QString::fromStdString(FloatToText(250.5f)));
}

void HotPlugTest::aPtyThatGoesAwayDuringAReadIsLeftToTheRead() {
  PtyWindowBench bench;
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.ShowPage(0);
  sim::Fault pulled;
  pulled.kind = sim::FaultKind::PortVanishes;
  pulled.fromRequest = 2;
  pulled.count = 1;
  bench.instrument.AddFault(pulled);
  // The read waits out its attempts on the dead port (several seconds, well past a watch
  // tick): the watch keeps out of it and the read reports the loss itself.
  bench.Press(f.Button2);
  QCOMPARE(bench.TakeBoxTexts(), QStringList{"Прибор не ответил (ERR 2)"});
  QCOMPARE(Status(f), QString());
  QVERIFY(QTest::qWaitFor([&] { return !bench.line.IsOpen(); }, NoticedWithinMs));
  QVERIFY(Status(f).endsWith("отключено, порт закрыт"));
  QCOMPARE(bench.TakeBoxTexts(), QStringList{});
}

QTEST_MAIN(HotPlugTest)
#include "HotPlug_test.moc"
