// The five calibrations through the window: the bench wired as each prompt asks, real
// one-second cycles, the operator answering "Да"; the constant found must be the bench's
// hidden one and must reach the instrument. Also what the operator sees while a run goes.

#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"
#include "support/BenchTruth.h"

using namespace adccal;
using namespace adccal::test;

namespace {

constexpr int Channel = PtyWindowBench::Channel;
constexpr int Module = PtyWindowBench::Module;
constexpr std::uint32_t K = PtyWindowBench::K;

// One settle cycle and two measurements per phase keep a run at a few seconds. For the
// line run the page holds the bench's reference constants, as a reference run before it
// would have left them.
std::string Profile(bool referenceKnown) {
  std::string profile;
  if (referenceKnown) profile += "[CH8]\r\nuref=25.1\r\nrref=7800.0\r\n";
  return profile +
         "[Grad]\r\nusr_ref=2\r\nusr_ku=2\r\nusr_ki=2\r\ndel_ref=1\r\ndel_ku=1\r\ndel_ki=1\r\n"
         "wr_grad_immid=1\r\n[GEN]\r\nCur_ch=7\r\n";
}

constexpr double Noise = 2e-7;   // on every reading U1, U2, U3; RREF moves by about 2 Ohm

struct Run {
  QPushButton* TForm1::*button;
  sim::Wiring wiring;
  double wired;                    // what the (first) prompt asks for
  sim::CurrentRange range;
  QStringList prompts;             // "caption | text"
  QLineEdit* TForm1::*edit;        // where the constant is shown
  const char* resultLabel;         // of the result question; the value and its ending follow
  float ChannelRecord::*field;
  double truth, tolerance;
  std::uint32_t storedBase, workingBase;
};

const Run& RunNamed(const QString& name) {
  static const std::map<QString, Run> runs = {
      {"Rref",
       {&TForm1::Button3, sim::Wiring::Resistance, 40.0, sim::CurrentRange::BySensorType,
        {"Градуировка параметров Uref и Rref | Подключите ко входу резистор сопротивлением  40.0000  Ом",
         "Градуировка параметров Uref и Rref | Подключите ко входу резистор сопротивлением 160.0000  Ом"},
        &TForm1::Edit11, "", &ChannelRecord::rref, 7800.0, 15.0, 152, 534}},
      {"Ki05",
       {&TForm1::Button4, sim::Wiring::Current, 5.0, sim::CurrentRange::Range5mA,
        {"Градуировка параметра Ki 0-5 мА | Подключите ко входу ток   5.0000  mA"},
        &TForm1::Edit12, "В результате получили Ki 0-5=", &ChannelRecord::ki05, 17.2, 0.002, 80, 462}},
      {"Ki020",
       {&TForm1::Button5, sim::Wiring::Current, 20.0, sim::CurrentRange::Range20mA,
        {"Градуировка параметра Ki 0-20 мА | Подключите ко входу ток  20.0000  mA"},
        &TForm1::Edit13, "В результате получили Ki 0-20=", &ChannelRecord::ki020, 19.6, 0.002, 104, 486}},
      {"Ku",
       {&TForm1::Button6, sim::Wiring::Voltage, 100.0, sim::CurrentRange::BySensorType,
        {"Градуировка параметра Ku 0-100 mV | Подключите ко входу напряжение 100.0000  mV"},
        &TForm1::Edit14, "В результате получили Ku 0-100 mV=", &ChannelRecord::ku, 98.7, 0.002, 56, 438}},
      {"Rl",
       {&TForm1::Button7, sim::Wiring::ShortedLine, 1.5, sim::CurrentRange::BySensorType,
        {"Градуировка параметра Rl Om | На дальнем конце линии датчика ТС замкните накоротко оба провода"},
        &TForm1::Edit15, "В результате получили Rl  Om=", &ChannelRecord::lin, 1.5, 0.01, 176, 558}},
  };
  return runs.at(name);
}

QString Shown(float value) { return QString::fromStdString(FloatToText(value)); }

// The instrument holds the value in the four stored copies and the working address, as
// far as "%4.4f" on the line and single precision let it.
void ExpectInInstrument(const sim::Instrument& in, std::uint32_t storedBase,
                        std::uint32_t workingBase, float value) {
  const double allowed = 0.00006 + std::abs(value) * 2e-7;
  const std::uint32_t a = storedBase + 4 * K;
  for (std::uint32_t copy : {a, a + 512, a + 1024, a + 1536})
    QVERIFY2(std::abs(in.Float(4, Module, copy) - value) <= allowed,
             qPrintable(QString("stored copy at %1: %2").arg(copy).arg(in.Float(4, Module, copy))));
  const std::uint32_t working = workingBase + 4 * K;
  QVERIFY2(std::abs(in.Float(3, Module, working) - value) <= allowed,
           qPrintable(QString("working address %1").arg(working)));
}

// Records the calibration panel's lines, as painted, every 50 ms while it is shown.
class PanelWatch : public QObject {
public:
  explicit PanelWatch(TForm1& form) : form_(form) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (!form_.Panel8->isVisible()) return;
      counters.insert(form_.Label40->text());
      readings.insert(form_.Label42->text());
      if (onLook) onLook();
    });
    timer_.start();
  }
  std::set<QString> counters, readings;
  std::function<void()> onLook;

private:
  TForm1& form_;
  QTimer timer_;
};

}  // namespace

class CalibrationTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void runFindsTheHiddenConstantAndWritesIt_data();
  void runFindsTheHiddenConstantAndWritesIt();
  void escapeDuringARunStopsItWithNothingStored();
  void escapeInAQuestionIsLatchedForTheNextPoll();
  void escapeAtTheResultQuestionWritesNeitherUrefNorRref();
};

namespace {
// The window on the calibration page, channel 8 wired to 100 mV. Empty when it worked.
std::string StartWithVoltageWired(PtyWindowBench& bench) {
  bench.WriteProfile(Profile(false));
  bench.instrument.Wire(Channel, sim::Wiring::Voltage, 100.0);
  std::string problem = bench.ServeAndStart();
  if (problem.empty()) bench.ShowPage(2);
  return problem;
}

// Presses ESC in the box on screen; true when the box is still open afterwards.
bool PressEscapeInTheBox() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box) return false;
  QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
  return box->isVisible();
}
}  // namespace

void CalibrationTest::runFindsTheHiddenConstantAndWritesIt_data() {
  QTest::addColumn<QString>("run");
  for (const char* name : {"Rref", "Ki05", "Ki020", "Ku", "Rl"}) QTest::newRow(name) << name;
}

void CalibrationTest::runFindsTheHiddenConstantAndWritesIt() {
  QFETCH(QString, run);
  const Run& c = RunNamed(run);
  PtyWindowBench bench;
  bench.WriteProfile(Profile(c.field == &ChannelRecord::lin));
  sim::ChannelBench wired;
  wired.wiring = c.wiring;
  wired.value = c.wired;
  wired.truth = test::HiddenConstants();
  wired.range = c.range;
  bench.instrument.SetBench(Channel, wired);
  bench.instrument.SetNoise(Noise);
  // The reference run asks for the second resistor once the first is measured.
  bench.operatorAtBench.beforeAnswer = [&bench](const ShownBox& box) {
    if (box.text.contains("160.0000"))
      bench.instrument.Wire(Channel, sim::Wiring::Resistance, 160.0);
  };
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.ShowPage(2);
  PanelWatch watch(f);

  bench.Press(f.*c.button);

  const ChannelRecord& record = bench.session.channels[Channel];
  QStringList expected = c.prompts;
  if (c.field == &ChannelRecord::rref)
    expected << "Результат градуировки | В результате получили Uref=" + f.Edit10->text() +
                    "   Rref=" + f.Edit11->text() + ".   Записать в прибор сразу?";
  else
    expected << QString("Результат градуировки | ") + c.resultLabel + (f.*c.edit)->text() +
                    ".  Записать в прибор сразу?";
  QCOMPARE(bench.BoxesShown(), expected);
  QVERIFY2(std::abs(record.*c.field - c.truth) <= c.tolerance,
           qPrintable(QString::number(record.*c.field, 'f', 6)));
  QCOMPARE((f.*c.edit)->text(), Shown(record.*c.field));
  ExpectInInstrument(bench.instrument, c.storedBase, c.workingBase, record.*c.field);
  if (c.field == &ChannelRecord::rref) {
    QVERIFY2(std::abs(record.uref - 25.1f) <= 0.05f, qPrintable(QString::number(record.uref)));
    QCOMPARE(f.Edit10->text(), Shown(record.uref));
    ExpectInInstrument(bench.instrument, 128, 510, record.uref);
  }
  if (c.field == &ChannelRecord::lin) QCOMPARE(f.Edit4->text(), Shown(record.lin));
  // The window was painted through the run: the countdown, every measurement and a fresh
  // readings line each second.
  QVERIFY(watch.counters.count("До окончания осталось циклов 1"));
  QVERIFY(watch.counters.count("Измерение 1 из 2"));
  QVERIFY(watch.counters.count("Измерение 2 из 2"));
  QVERIFY2(watch.readings.size() >= 3, qPrintable(QString::number(watch.readings.size())));
  QVERIFY(!f.Panel8->isVisible());
}

void CalibrationTest::escapeDuringARunStopsItWithNothingStored() {
  PtyWindowBench bench;
  const std::string problem = StartWithVoltageWired(bench);
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  const QString kuBefore = f.Edit14->text();
  bench.instrument.ClearCommands();
  PanelWatch watch(f);
  bool pressed = false;
  watch.onLook = [&] {
    if (pressed || f.Label40->text() != "Измерение 1 из 2") return;
    pressed = true;
    QTest::keyClick(&f, Qt::Key_Escape);
  };

  bench.Press(f.Button6);

  QVERIFY(pressed);
  QCOMPARE(bench.BoxesShown().size(), 2);
  QCOMPARE(bench.operatorAtBench.boxes[1].text,
           QString("Ход процесса остановлен пользователем (ERR 20)"));
  QVERIFY(!watch.counters.count("Измерение 2 из 2"));
  QCOMPARE(f.Edit14->text(), kuBefore);
  QCOMPARE(bench.session.channels[Channel].ku, 94.44f);
  QCOMPARE(bench.WritesSent(), 0);
  QVERIFY(!f.Panel8->isVisible());

  // And the window takes the next command: the constants read back as the instrument has them.
  bench.operatorAtBench.boxes.clear();
  bench.Press(f.Button2);
  QCOMPARE(bench.BoxesShown(), QStringList{});
  QCOMPARE(f.Edit14->text(), Shown(bench.instrument.Float(3, Module, 438 + 4 * K)));
}

void CalibrationTest::escapeInAQuestionIsLatchedForTheNextPoll() {
  PtyWindowBench bench;
  const std::string problem = StartWithVoltageWired(bench);
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.instrument.ClearCommands();
  PanelWatch watch(f);
  std::vector<bool> stayed;
  bench.operatorAtBench.beforeAnswer = [&](const ShownBox& box) {
    if (box.caption.startsWith("Градуировка")) stayed.push_back(PressEscapeInTheBox());
  };

  bench.Press(f.Button6);   // the operator answers Да after the ESC

  QCOMPARE(stayed, std::vector<bool>{true});
  QCOMPARE(bench.BoxesShown(),
           (QStringList{"Градуировка параметра Ku 0-100 mV | Подключите ко входу напряжение 100.0000  mV",
                        "Информация пользователю | Ход процесса остановлен пользователем (ERR 20)"}));
  QCOMPARE(watch.counters, std::set<QString>{"До окончания осталось циклов 1"});
  QCOMPARE(bench.session.channels[Channel].ku, 94.44f);
  QCOMPARE(bench.WritesSent(), 0);
}

void CalibrationTest::escapeAtTheResultQuestionWritesNeitherUrefNorRref() {
  PtyWindowBench bench;
  bench.WriteProfile(Profile(false));
  sim::ChannelBench wired;
  wired.wiring = sim::Wiring::Resistance;
  wired.value = 40.0;
  wired.truth = test::HiddenConstants();
  bench.instrument.SetBench(Channel, wired);
  bool stayed = false;
  bench.operatorAtBench.beforeAnswer = [&](const ShownBox& box) {
    if (box.text.contains("160.0000")) bench.instrument.Wire(Channel, sim::Wiring::Resistance, 160.0);
    if (box.caption == "Результат градуировки") stayed = PressEscapeInTheBox();
  };
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.ShowPage(2);
  bench.instrument.ClearCommands();

  bench.Press(f.Button3);   // Да to every question, ESC first at the result

  QVERIFY2(stayed, "ESC answered the result question");
  const QStringList boxes = bench.BoxesShown();
  QCOMPARE(boxes.size(), 4);
  QVERIFY2(boxes[2].startsWith("Результат градуировки | В результате получили Uref="), qPrintable(boxes[2]));
  QCOMPARE(boxes[3], QString("Информация пользователю | Ход процесса остановлен пользователем (ERR 20)"));
  QCOMPARE(bench.WritesSent(), 0);
  // Answered Да: both values are in the record and on the page, for a later write.
  const ChannelRecord& record = bench.session.channels[Channel];
  QVERIFY2(std::abs(record.rref - 7800.0f) <= 15.0f, qPrintable(QString::number(record.rref)));
  QCOMPARE(f.Edit10->text(), Shown(record.uref));
  QCOMPARE(f.Edit11->text(), Shown(record.rref));
}

QTEST_MAIN(CalibrationTest)
#include "Calibration_test.moc"
