// The fault matrix through the window: the simulated instrument on a pty misbehaves on one
// chosen request while the engineer presses the real buttons of a settings write, a
// constants write, a live-values read or a Ki 0-5 run. The box the engineer sees, the
// panels hidden again, what the instrument holds, and the same operation working at once
// when the fault is gone. Silent faults cost a second per attempt, so there are few of them.

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"
#include "support/ChannelSlots.h"
#include "support/InstrumentFaults.h"

using namespace adccal;
using namespace adccal::test;

namespace {

using sim::Fault;
using sim::FaultKind;

constexpr int Channel = PtyWindowBench::Channel;
constexpr int Module = PtyWindowBench::Module;

enum class Op { SettingsWrite, ConstantsWrite, LiveRead, Ki05Run };

// Channel 8's settings and constants, none of them what the instrument holds from the
// factory (a 4-20 mA input, so that the range is the profile's and not the catalogue's);
// two readings for the live values; one settle cycle and one measurement for Ki 0-5.
constexpr const char* Profile =
    "[CH8]\r\ndat=19\r\ndiap_max=150.5\r\ndiap_min=-20.25\r\nlin=3.75\r\nwire=2\r\nflag=1\r\n"
    "shift=-0.5\r\nuref=25.5\r\nrref=7400\r\nku=95.5\r\nki05=18.5\r\nki020=18.25\r\nread_u_ns=2\r\n"
    "[Grad]\r\nusr_ki=1\r\ndel_ki=1\r\nwr_grad_immid=1\r\n[GEN]\r\nCur_ch=7\r\n";
constexpr float ProfileKi05 = 18.5f;
constexpr double TrueKi05 = 19.0;

using namespace adccal::test::channel8;

// What each operation writes: the profile's values, and the run's result.
const std::vector<Setting> Settings = {{Dat, 19},  {DiapMax, 150.5}, {DiapMin, -20.25}, {Wire, 2},
                                       {Flag, 1},  {Lin, 3.75},      {Shift, -0.5}};
const std::vector<Setting> Constants = {{Uref, 25.5},  {Rref, 7400}, {Ki05, 18.5},
                                        {Ki020, 18.25}, {Ku, 95.5},  {Lin, 3.75}};
const std::vector<Setting> RunResult = {{Ki05, TrueKi05}};

// The window journals every constant it writes: before each, two reads of what the
// instrument holds (its working value and first stored copy). The constants write reaches
// Ki 0-5 after UREF and RREF, so three constants' reads come before its third copy.
constexpr int AsFoundReads = 2;
constexpr int JournaledCopyWrite = ConstantsCopyWrite + 3 * AsFoundReads;
constexpr int JournaledCopyRead = ConstantsCopyRead + 3 * AsFoundReads;

// The Ki 0-5 run (one settle reading, one measuring reading, the as-found reads, then the
// write): the write and read-back of the result's third stored copy.
constexpr int RunCopyWrite = 15 + AsFoundReads, RunCopyRead = 16 + AsFoundReads;

struct Case {
  const char* name;
  Op op;
  Fault fault;
  const char* message;   // the error box (caption "Ошибка"); nullptr: none
  int slotsWritten;      // slots holding the new value afterwards; AllSlots: every one
  bool runStored;        // the run's result reached the record and the window
};

const Case Cases[] = {
    {"settings: module silent", Op::SettingsWrite, ErrorToken(12, SettingsCopyWrite),
     Err9, SettingsBeforeWrite, false},
    {"settings: read-back differs", Op::SettingsWrite,
     At(FaultKind::ReadBackDiffers, SettingsCopyRead), Err15, SettingsBeforeRead, false},
    {"settings: no reply", Op::SettingsWrite, At(FaultKind::NoReply, SettingsCopyRead),
     Err2, SettingsBeforeRead, false},
    {"settings: reply in pieces", Op::SettingsWrite, Pieces(SettingsCopyWrite, 10),
     nullptr, AllSlots, false},
    {"constants: overlong reply", Op::ConstantsWrite, At(FaultKind::Overlong, JournaledCopyRead),
     Err1, ConstantsBeforeRead, false},
    {"constants: unparsable command", Op::ConstantsWrite, ErrorToken(3, JournaledCopyWrite),
     Err3, ConstantsBeforeWrite, false},
    {"constants: late reply", Op::ConstantsWrite, Late(JournaledCopyWrite, 400),
     nullptr, AllSlots, false},
    {"constants: port vanishes", Op::ConstantsWrite,
     At(FaultKind::PortVanishes, JournaledCopyWrite), Err2, ConstantsBeforeWrite, false},
    {"live: garbage", Op::LiveRead, At(FaultKind::Garbage, LiveReading),
     Err3, 0, false},
    {"live: no carriage return", Op::LiveRead, At(FaultKind::NoCarriageReturn, LiveReading),
     Err2, 0, false},
    // A read takes any error reply as one it cannot parse.
    {"live: error reply", Op::LiveRead, ErrorToken(12, LiveReading),
     Err3, 0, false},
    {"live: one lost reply", Op::LiveRead, At(FaultKind::NoReply, LiveReading, 1),
     nullptr, 0, false},
    {"ki05: garbage while measuring", Op::Ki05Run, At(FaultKind::Garbage, RunReading),
     Err3, 0, false},
    // A failed write of the result is reported by the run; the result stays in the record.
    {"ki05: read-back differs", Op::Ki05Run, At(FaultKind::ReadBackDiffers, RunCopyRead),
     Err15, RunBeforeRead, true},
    {"ki05: module error", Op::Ki05Run, ErrorToken(15, RunCopyWrite),
     Err13, RunBeforeWrite, true},
    {"ki05: address too large", Op::Ki05Run, ErrorToken(1, RunCopyWrite),
     Err5, RunBeforeWrite, true},
};

QString Shown(double value) {
  return QString::fromStdString(FloatToText(static_cast<float>(value)));
}

const std::vector<Setting>& WrittenBy(Op op) {
  static const std::vector<Setting> nothing;
  return op == Op::SettingsWrite    ? Settings
         : op == Op::ConstantsWrite ? Constants
         : op == Op::Ki05Run        ? RunResult
                                    : nothing;
}

QPushButton* ButtonOf(TForm1& f, Op op) {
  return op == Op::SettingsWrite || op == Op::ConstantsWrite ? f.Button1
         : op == Op::LiveRead                                ? f.Button2
                                                             : f.Button4;
}

int PageOf(Op op) {
  return op == Op::SettingsWrite ? 0 : op == Op::LiveRead ? 1 : 2;
}

}  // namespace

class FaultsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void theOperatorSeesTheFaultAndTheWindowWorksOn_data();
  void theOperatorSeesTheFaultAndTheWindowWorksOn();

private:
  // The boxes one press of the operation brings before any error; `result`: the run got as
  // far as offering its result.
  static QStringList BoxesBefore(const TForm1& f, Op op, bool result);
  static void ExpectLiveValuesShown(const TForm1& f, const sim::Instrument& in);
};

QStringList FaultsTest::BoxesBefore(const TForm1& f, Op op, bool result) {
  switch (op) {
    case Op::SettingsWrite:
      return {"Подтвердите операцию | Вы ни разу не прочитали данные прибора и при этом хотите "
              "записать новые настройки канала"};
    case Op::ConstantsWrite:
      return {"Подтвердите операцию | Вы ни разу не прочитали градуировки прибора и при этом "
              "хотите записать новые градуировки канала"};
    case Op::LiveRead:
      return {};
    case Op::Ki05Run: {
      QStringList boxes{"Градуировка параметра Ki 0-5 мА | Подключите ко входу ток   5.0000  mA"};
      if (result)
        boxes << "Результат градуировки | В результате получили Ki 0-5=" + f.Edit12->text() +
                     ".  Записать в прибор сразу?";
      return boxes;
    }
  }
  return {};
}

void FaultsTest::ExpectLiveValuesShown(const TForm1& f, const sim::Instrument& in) {
  const auto reading = in.NoiselessReadings(Channel);
  QCOMPARE(f.Panel1->text(), Shown(reading.U1));
  QCOMPARE(f.Panel2->text(), Shown(reading.U2));
  QCOMPARE(f.Panel3->text(), Shown(reading.U3));
  QCOMPARE(f.Panel5->text(), Shown(reading.measured));
  QCOMPARE(f.Panel4->text(), QString("0"));
}

void FaultsTest::theOperatorSeesTheFaultAndTheWindowWorksOn_data() {
  QTest::addColumn<int>("index");
  for (int i = 0; i < static_cast<int>(std::size(Cases)); ++i) QTest::newRow(Cases[i].name) << i;
}

void FaultsTest::theOperatorSeesTheFaultAndTheWindowWorksOn() {
  QFETCH(int, index);
  const Case& c = Cases[index];
  PtyWindowBench bench;
  bench.WriteProfile(Profile);
  sim::ChannelBench wired;
  wired.wiring = sim::Wiring::Current;
  wired.value = 5;
  wired.truth.ki05 = TrueKi05;
  wired.range = sim::CurrentRange::Range5mA;
  bench.instrument.SetBench(Channel, wired);
  const std::string problem = bench.ServeAndStart();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  bench.ShowPage(PageOf(c.op));

  const std::vector<Slot> places = SlotsOf(WrittenBy(c.op));
  std::vector<double> before;
  for (const Slot& s : places) {
    before.push_back(Held(bench.instrument, Module, s));
    QVERIFY2(std::abs(before.back() - s.value) > 0.01,
             "the new value must differ from the instrument's");
  }
  // Slots up to `written` hold the new value, the rest what they held before.
  const auto expectInstrumentHolds = [&](int written) {
    const std::size_t n = written == AllSlots ? places.size() : static_cast<std::size_t>(written);
    for (std::size_t i = 0; i < places.size(); ++i) {
      const double expected = i < n ? places[i].value : before[i];
      // The run's result is as exact as its measurement and "%4.4f" on the line.
      const double allowed = c.op == Op::Ki05Run && i < n ? 0.002 : 1e-4;
      QVERIFY2(std::abs(Held(bench.instrument, Module, places[i]) - expected) <= allowed,
               qPrintable(QString("space %1 address %2 holds %3, not %4")
                              .arg(places[i].space)
                              .arg(places[i].address)
                              .arg(Held(bench.instrument, Module, places[i]))
                              .arg(expected)));
    }
  };
  const auto livePanels = [&f] {
    return QStringList{f.Panel1->text(), f.Panel2->text(), f.Panel3->text(), f.Panel5->text(),
                       f.Panel4->text()};
  };
  const QStringList panelsBefore = livePanels();
  const QString ki05Before = f.Edit12->text();
  QCOMPARE(ki05Before, Shown(ProfileKi05));

  Fault fault = c.fault;
  fault.fromRequest += bench.instrument.RequestCount();
  bench.instrument.AddFault(fault);
  bench.instrument.ClearCommands();
  bench.Press(ButtonOf(f, c.op));

  const bool faultShown = c.message != nullptr;
  const bool runFinished = c.op == Op::Ki05Run && (!faultShown || c.runStored);
  QStringList expected = BoxesBefore(f, c.op, runFinished);
  if (faultShown) expected << QString("Ошибка | ") + c.message;
  QCOMPARE(bench.BoxesShown(), expected);
  if (faultShown) QCOMPARE(bench.operatorAtBench.boxes.back().icon, int{QMessageBox::Critical});
  QVERIFY(!f.Panel7->isVisible());
  QVERIFY(!f.Panel8->isVisible());
  expectInstrumentHolds(c.slotsWritten);
  switch (c.op) {
    case Op::LiveRead:
      QCOMPARE(bench.WritesSent(), 0);
      if (faultShown) {
        // A failed read leaves the panels as they were.
        QCOMPARE(livePanels(), panelsBefore);
      } else {
        ExpectLiveValuesShown(f, bench.instrument);
      }
      break;
    case Op::Ki05Run: {
      const float ki05 = bench.session.channels[Channel].ki05;
      if (runFinished) {
        QVERIFY2(std::abs(ki05 - TrueKi05) <= 0.002, qPrintable(QString::number(ki05)));
        QCOMPARE(f.Edit12->text(), Shown(ki05));
      } else {
        QCOMPARE(ki05, ProfileKi05);
        QCOMPARE(f.Edit12->text(), ki05Before);
        QCOMPARE(bench.WritesSent(), 0);
      }
      break;
    }
    default:
      break;
  }

  // The same operation again, the fault gone: through the same window it works.
  bench.instrument.ClearFaults();
  bench.operatorAtBench.boxes.clear();
  if (c.fault.kind == FaultKind::PortVanishes) {
    // The adapter is back under the same name and the engineer chooses COM1 again.
    const std::string again = bench.Serve();
    QVERIFY2(again.empty(), again.c_str());
    bench.Pick(f.ComboBox1, 0);
    QCOMPARE(bench.TakeBoxTexts(), QStringList{});
  }
  bench.instrument.ClearCommands();
  bench.Press(ButtonOf(f, c.op));

  QCOMPARE(bench.BoxesShown(), BoxesBefore(f, c.op, true));
  QVERIFY(!f.Panel7->isVisible());
  QVERIFY(!f.Panel8->isVisible());
  expectInstrumentHolds(AllSlots);
  QCOMPARE(bench.WritesSent(), static_cast<int>(places.size()));
  if (c.op == Op::LiveRead) ExpectLiveValuesShown(f, bench.instrument);
  if (c.op == Op::Ki05Run) {
    const float ki05 = bench.session.channels[Channel].ki05;
    QVERIFY2(std::abs(ki05 - TrueKi05) <= 0.002, qPrintable(QString::number(ki05)));
    QCOMPARE(f.Edit12->text(), Shown(ki05));
  }
  if (c.op == Op::SettingsWrite) {
    QCOMPARE(f.Edit2->text(), Shown(150.5));
    QCOMPARE(f.Edit1->text(), Shown(-20.25));
  }
}

QTEST_MAIN(FaultsTest)
#include "Faults_test.moc"
