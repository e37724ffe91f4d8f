// A KU calibration through the window over the system's own serial line, against the
// simulator program on the other end of a port the system knows (on Windows, Wine's COM1
// linked to the simulator's pty; here, a link to it that dev.dat names). The instrument is
// a separate program: what it holds is read back through the window, as the operator would.
// Run by tests/support/on_sim_program.sh, which serves the instrument and names the port in
// ADCCAL_SIM_PORT.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <memory>

#include "app/Form1.h"
#include "base/NumberText.h"
#include "gui/GuiBench.h"
#include "journal/Journal.h"
#include "link/SystemSerialLine.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// Channel 8 as the operator counts; the simulator is started with 100 mV wired to it and
// a hidden KU of 98.7.
constexpr int Channel = 7;
constexpr double HiddenKu = 98.7;

QString Shown(float value) { return QString::fromStdString(FloatToText(value)); }

}  // namespace

class ComPortCalibrationTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void kuRunOverTheSerialPortIsWrittenAndJournaled();
};

void ComPortCalibrationTest::kuRunOverTheSerialPortIsWrittenAndJournaled() {
  const QString port = qEnvironmentVariable("ADCCAL_SIM_PORT");
  QVERIFY2(!port.isEmpty(), "ADCCAL_SIM_PORT names no port: run through on_sim_program.sh");
  WorkFolder folder;
  std::string linkSettings = "[COM_SETTINGS]\r\nNumber=1\r\nSettings=38400,N,8,2\r\n";
  if (port != "COM1") linkSettings += "[PORTS]\r\nCOM1=" + port.toStdString() + "\r\n";
  folder.Write("dev.dat", linkSettings);
  folder.Write("recent.prf",
               "[Grad]\r\nusr_ku=3\r\ndel_ku=2\r\nwr_grad_immid=1\r\nku_min=75\r\nku_max=115\r\n[GEN]\r\nCur_ch=7\r\n");

  PrepareTestApplication();
  ModalOperator operatorAtBench;
  QtOperatorConsole console;
  SystemSerialLine line;
  Session session{console};
  session.line = &line;
  auto form = std::make_unique<TForm1>(session, console);
  TForm1& f = *form;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  QVERIFY(QTest::qWaitFor([&] { return session.state.StartupBusy == 0; }, 10000));
  QCOMPARE(operatorAtBench.Shown(), QStringList{});
  f.ComboBox3->setCurrentIndex(Channel);
  f.TabbedNotebook1->setCurrentIndex(2);

  // The constants as the instrument holds them before the run.
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(operatorAtBench.Shown(), QStringList{});
  bool failed = true;
  const double asFound = TextToFloat(f.Edit14->text().toStdString(), &failed);
  QVERIFY2(!failed, qPrintable(f.Edit14->text()));

  QTest::mouseClick(f.Button6, Qt::LeftButton);

  const float ku = session.channels[Channel].ku;
  QCOMPARE(operatorAtBench.Shown(), (QStringList{
                      "Градуировка параметра Ku 0-100 mV | Подключите ко входу напряжение 100.0000  mV",
                      "Результат градуировки | В результате получили Ku 0-100 mV=" + Shown(ku) +
                          ".  Записать в прибор сразу?"}));
  QVERIFY2(std::abs(ku - HiddenKu) <= 0.002, qPrintable(QString::number(ku, 'f', 6)));
  QCOMPARE(f.Edit14->text(), Shown(ku));

  // The instrument holds the new value: read back over the line it shows again.
  f.Edit14->setText("0");
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(f.Edit14->text(), Shown(ku));

  QVERIFY(f.CalibrationJournal());
  const std::vector<JournalEntry> entries = f.CalibrationJournal()->Entries({});
  QCOMPARE(entries.size(), std::size_t{1});
  QCOMPARE(entries[0].write.constant, std::string("KU"));
  QCOMPARE(entries[0].write.channel, Channel + 1);
  QVERIFY(entries[0].write.asFound);
  QVERIFY2(std::abs(*entries[0].write.asFound - asFound) < 1e-4,
           qPrintable(QString::number(*entries[0].write.asFound)));
  QCOMPARE(entries[0].write.asLeft, double{ku});
  QCOMPARE(entries[0].source, std::string(write_source::Run));
  const std::optional<JournalRun> run = f.CalibrationJournal()->Run(*entries[0].runId);
  QVERIFY(run);
  QCOMPARE(run->record.outcome, std::string(run_outcome::Written));
  QCOMPARE(run->record.readings.size(), std::size_t{5});
  form.reset();   // destroyed without closing: nothing is written at exit
}

QTEST_MAIN(ComPortCalibrationTest)
#include "ComPortCalibration_test.moc"
