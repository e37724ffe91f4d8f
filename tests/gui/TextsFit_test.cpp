// Every text the program can show fits the room it is drawn in, with the program's own
// font and style: the window's labels, buttons and list entries (all sensor names among
// them), and every line and box the operations show. The operations' texts are gathered by
// running them against the simulated instrument, then shown in the real window.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "calibration/Calibration.h"
#include "channel/ChannelCommands.h"
#include "gui/GuiBench.h"
#include "link/LinkPort.h"
#include "link/LinkResult.h"
#include "link/LinkSettingsFile.h"
#include "sim/Instrument.h"
#include "sim/SimulatedLine.h"
#include "support/BenchTruth.h"
#include "support/ManualClock.h"
#include "support/ScriptedConsole.h"
#include "support/ScriptedLine.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// What a title bar needs beside its caption (icon, three buttons, margins) at the least.
constexpr int TitleBarButtonsPx = 100;

// Keeps every panel picture and box an operation shows.
class GatheringConsole : public ScriptedConsole {
public:
  std::vector<std::array<std::string, 6>> calibrationPanels;
  std::vector<std::pair<std::string, std::string>> operationPanels;

  void ShowCalibrationProgress(const std::array<std::string, 6>& lines) override {
    calibrationPanels.push_back(lines);
    ScriptedConsole::ShowCalibrationProgress(lines);
  }
  void ShowOperationProgress(const std::string& title, const std::string& step) override {
    operationPanels.emplace_back(title, step);
    ScriptedConsole::ShowOperationProgress(title, step);
  }
};

// Runs every operation of the tool, in the ways that show different texts, against the
// simulated instrument.
GatheringConsole GatherOperationTexts() {
  GatheringConsole console;
  test::ManualClock clock;
  sim::Instrument instrument{1, 3};
  sim::SimulatedLine line{instrument, clock};
  Session session{console, clock};
  session.line = &line;
  session.link.NetAdrr = 1;
  session.link.NOfReadings = 2;
  session.link.TimeOutMs = 1000;
  constexpr int Channel = 11;   // the widest channel number
  session.state.CurrentChannel = Channel;
  CalibrationSettings& g = session.grad;
  g.rref_min = 6000.0f, g.rref_max = 9000.0f, g.uref_min = 18.0f, g.uref_max = 32.0f;
  g.ku_min = 75.0f, g.ku_max = 115.0f, g.ki05_min = 14.0f, g.ki05_max = 22.0f;
  g.ki020_min = 14.0f, g.ki020_max = 22.0f;
  g.usr_ref = g.usr_ku = g.usr_ki = 2;
  g.del_ref = g.del_ku = g.del_ki = 2;
  g.wr_grad_immid = 1;
  ChannelRecord& r = session.channels[Channel];
  r.set_ra = 40.0f, r.set_rb = 160.0f, r.set_ku = 100.0f, r.set_ki05 = 5.0f, r.set_ki020 = 20.0f;
  r.uref = 25.1f, r.rref = 7800.0f;

  struct Wired {
    LinkResult (*run)(Session&, std::uint32_t);
    sim::Wiring wiring;
    double value;
    sim::CurrentRange range;
  };
  const Wired runs[] = {
      {CalibrateUrefRref, sim::Wiring::Resistance, 40.0, sim::CurrentRange::BySensorType},
      {CalibrateKi05, sim::Wiring::Current, 5.0, sim::CurrentRange::Range5mA},
      {CalibrateKi020, sim::Wiring::Current, 20.0, sim::CurrentRange::Range20mA},
      {CalibrateKu, sim::Wiring::Voltage, 100.0, sim::CurrentRange::BySensorType},
      {CalibrateRl, sim::Wiring::ShortedLine, 1.5, sim::CurrentRange::BySensorType},
  };
  console.onEvent = [&](const std::string& e) {
    if (e.find("160.0000") != std::string::npos)
      instrument.Wire(Channel, sim::Wiring::Resistance, 160.0);
  };
  const auto runAll = [&] {
    for (const Wired& w : runs) {
      sim::ChannelBench bench;
      bench.wiring = w.wiring;
      bench.value = w.value;
      bench.truth = HiddenConstants();
      bench.range = w.range;
      instrument.SetBench(Channel, bench);
      StartCalibrationCommand(session, w.run);
    }
  };
  runAll();                                  // accepted, written
  const CalibrationSettings accepting = g;
  g.rref_max = g.uref_max = g.ku_max = g.ki05_max = g.ki020_max = 1.0f;
  runAll();                                  // each refused with its own warning
  g = accepting;
  g.rref_min = 0.0f, g.rref_max = 1e9f;
  runAll();
  instrument.Wire(Channel, sim::Wiring::Nothing, 0.0);   // nothing to compute from
  for (const Wired& w : runs) StartCalibrationCommand(session, w.run);
  g.del_ku = 24;                             // long enough for the settled line (a flat
                                             // bench shows it after twice the window)
  StartCalibrationCommand(session, CalibrateKu);
  g.del_ku = 2;
  g.usr_ku = 0;                              // counts the tool refuses to start with
  StartCalibrationCommand(session, CalibrateKu);
  g.usr_ku = 2, g.del_ku = -1;
  StartCalibrationCommand(session, CalibrateKu);
  g = accepting;

  // Reading and writing on each page, first without a read before the write; then a write
  // the settings checks stop.
  session.state.StartupBusy = 0;
  session.state.SettingsNeverRead = session.state.CalibrationNeverRead = 1;
  for (int page = 0; page <= 2; ++page) WriteButtonCommand(session, page);
  for (int page = 0; page <= 2; ++page) ReadButtonCommand(session, page);
  for (int page = 0; page <= 2; ++page) WriteButtonCommand(session, page);
  r.diap_max = -100.0f;
  r.lin = 500.0f;
  WriteButtonCommand(session, 0);
  console.answers.assign(8, Answer::No);
  WriteButtonCommand(session, 0);
  instrument.AddFault(
      {.kind = sim::FaultKind::NoReply, .fromRequest = instrument.RequestCount() + 1});
  ReadButtonCommand(session, 0);

  // The link settings' warnings and a port that does not open.
  {
    WorkFolder folder;
    folder.Write("dev.dat", "[COM_SETTINGS]\r\nNumber=9\r\n[SETTINGS]\r\nTimeOut=9\r\n");
    LoadLinkSettings(session);
    RecordingLine refusing;
    refusing.opens = false;
    session.line = &refusing;
    session.link.PortNumber = 1;
    OpenLinkPort(session);
    // Each reason a port gives for not opening, on a long by-id name.
    test::ScriptedLine failing{clock};
    failing.openSucceeds = false;
    session.line = &failing;
    session.link.PortDevices[0] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    for (const OpenFailure& failure : {OpenFailure{OpenProblem::NoDevice, ""},
                                       OpenFailure{OpenProblem::NoPermission, ""},
                                       OpenFailure{OpenProblem::Busy, "ModemManager, PID 123456"},
                                       OpenFailure{OpenProblem::NotSerial, ""},
                                       OpenFailure{OpenProblem::Refused, ""}}) {
      failing.failure = failure;
      OpenLinkPort(session);
    }
    session.line = &line;
  }

  for (LinkResult code = 1; code <= 20; ++code) console.dialogs.push_back(LinkResultDialog(code));
  return console;
}

QString Describe(const QWidget* w, const QString& text) {
  return QString("%1 \"%2\"").arg(w->objectName(), text);
}

// Empty when the label's text shows whole; else what is cut.
QString LabelOverflow(const QLabel* label) {
  const QString text = label->text();
  if (text.trimmed().isEmpty()) return {};
  const QFontMetrics metrics = label->fontMetrics();
  const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                    -label->margin(), -label->margin());
  if (!label->wordWrap()) {
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest > room.width() ? Describe(label, text) : QString();
  }
  for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
    if (metrics.horizontalAdvance(word) > room.width()) return Describe(label, text);
  const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, text);
  return needed.height() > room.height() ? Describe(label, text) + " (height)" : QString();
}

// The room a list gives the entry it shows.
int EntryRoom(QComboBox* list) {
  QStyleOptionComboBox option;
  option.initFrom(list);
  option.editable = list->isEditable();
  return list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width();
}

}  // namespace

class TextsFitTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void theProgramBringsItsFontAndIcon();
  void everyControlOfTheWindowShowsItsTextWhole();
  void everyOperationTextFitsItsPanelOrBox();
};

// What the texts are measured in is the font the window asks for (on Windows, the one
// inside the program), not a fallback; and the program's resources are linked into it.
void TextsFitTest::theProgramBringsItsFontAndIcon() {
  PrepareTestApplication();
  QCOMPARE(QFontInfo(QApplication::font()).family(), QString("DejaVu Sans"));
  QVERIFY(QFile::exists(":/adccal/adccal.png"));
  QVERIFY(!QApplication::windowIcon().availableSizes().isEmpty());
}

void TextsFitTest::everyControlOfTheWindowShowsItsTextWhole() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  QStringList cut;
  int looked = 0;
  for (int page = 0; page < f.TabbedNotebook1->count(); ++page) {
    f.TabbedNotebook1->setCurrentIndex(page);
    QCoreApplication::processEvents();
    for (QLabel* label : f.findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      ++looked;
      if (QString why = LabelOverflow(label); !why.isEmpty()) cut << why;
    }
    for (QAbstractButton* button : f.findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || !(qobject_cast<QPushButton*>(button) || qobject_cast<QCheckBox*>(button)))
        continue;
      ++looked;
      if (button->sizeHint().width() > button->width()) cut << Describe(button, button->text());
    }
    for (QComboBox* list : f.findChildren<QComboBox*>()) {
      if (!list->isVisible()) continue;
      const int room = EntryRoom(list);
      for (int i = 0; i < list->count(); ++i) {
        ++looked;
        if (list->fontMetrics().horizontalAdvance(list->itemText(i)) > room)
          cut << Describe(list, list->itemText(i));
      }
    }
  }
  QCOMPARE(f.ComboBox5->count(), 23);
  QVERIFY2(looked > 300, qPrintable(QString::number(looked)));
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

void TextsFitTest::everyOperationTextFitsItsPanelOrBox() {
  const GatheringConsole gathered = GatherOperationTexts();
  QVERIFY2(gathered.calibrationPanels.size() > 50, "the runs showed too little");
  QVERIFY2(gathered.dialogs.size() > 40, "too few boxes");
  const auto captionShown = [&gathered](const std::string& caption) {
    for (const Dialog& d : gathered.dialogs)
      if (d.caption == caption) return true;
    return false;
  };
  QVERIFY(captionShown("Проверьте параметры установления связи с прибором"));
  QVERIFY(captionShown("Ошибка калибровки"));
  QVERIFY(std::any_of(gathered.calibrationPanels.begin(), gathered.calibrationPanels.end(),
                      [](const auto& lines) { return lines[3].find("Сигнал установился") == 0; }));

  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  QStringList cut;

  bench.console.SetCalibrationPanelVisible(true);
  const std::array<QLabel*, 6> lines = {f.Label38, f.Label39, f.Label40, f.Label41, f.Label42, f.Label43};
  for (const auto& panel : gathered.calibrationPanels) {
    bench.console.ShowCalibrationProgress(panel);
    for (QLabel* line : lines)
      if (QString why = LabelOverflow(line); !why.isEmpty()) cut << why;
  }
  bench.console.SetCalibrationPanelVisible(false);

  bench.console.SetOperationPanelVisible(true);
  for (const auto& [title, step] : gathered.operationPanels) {
    bench.console.ShowOperationProgress(title, step);
    for (QLabel* line : {f.Label34, f.Label35, f.Label36, f.Label37})
      if (QString why = LabelOverflow(line); !why.isEmpty()) cut << why;
  }
  bench.console.SetOperationPanelVisible(false);

  bench.operatorAtBench.beforeAnswer = [&cut](const ShownBox& shown) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    QFont title = box->font();
    title.setBold(true);
    const int needed = QFontMetrics(title).horizontalAdvance(shown.caption) + TitleBarButtonsPx;
    if (box->width() < needed)
      cut << QString("box %1 px for caption \"%2\"").arg(box->width()).arg(shown.caption);
    if (auto* text = box->findChild<QLabel*>("qt_msgbox_label"))
      if (QString why = LabelOverflow(text); !why.isEmpty()) cut << why;
  };
  for (const Dialog& dialog : gathered.dialogs) bench.console.Ask(dialog);
  QCOMPARE(bench.operatorAtBench.boxes.size(), gathered.dialogs.size());
  cut.removeDuplicates();
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

QTEST_MAIN(TextsFitTest)
#include "TextsFit_test.moc"
