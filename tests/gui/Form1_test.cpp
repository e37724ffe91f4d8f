// The window as the engineer meets it: lists, hints, start-up, the binding between the
// controls and the records, the handlers, and the files left behind at exit.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>


#include "app/InstrumentsWindow.h"
#include "app/JournalWindow.h"
#include "app/LaboratoryDialog.h"
#include "app/StandardsWindow.h"
#include "base/Platform.h"
#include "gui/GuiBench.h"
#include "profile/SensorCatalogue.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// Builds the call text the bench's line records for an open, from DefaultDevice(port) and the
// speed, so checks compare against the exact recorded string.
std::string Opened(int port, int baud) {
  return QString("open %1 %2").arg(DefaultDevice(port)).arg(baud).toStdString();
}
// Wraps a UTF-8 literal as a QString so Cyrillic expectations compare correctly.
QString Expected(const char* utf8) { return QString::fromUtf8(utf8); }

// Splits text on LF, drops one trailing CR from each line and discards empty lines. A final line
// without a newline is still kept. For example, "a\r\n\r\nb" gives {"a", "b"}.
std::vector<std::string> NonBlankLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Lists, in file order, the lines that open an ini section. front() is valid because NonBlankLines
// never returns an empty line.
std::vector<std::string> Sections(const std::string& text) {
  std::vector<std::string> sections;
  for (const std::string& line : NonBlankLines(text))
    if (line.front() == '[') sections.push_back(line);
  return sections;
}

// Matches whole lines exactly, after the CR is stripped. "shift=4" does not match "shift=
// 4.0000".
bool HasLine(const std::string& text, const std::string& wanted) {
  for (const std::string& line : NonBlankLines(text))
    if (line == wanted) return true;
  return false;
}
}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    qApp->setQuitOnLastWindowClosed(false);
    // The laboratory test changes the program's settings; other test programs running at the
    // same time must not see its laboratory.
    qputenv("XDG_CONFIG_HOME", settingsFolder_.path().toUtf8());
  }
  void listsHoldTheirEntries();
  void theMenuBarSpeaksOfEachTaskByItsName();
  void controlsCarryTheirHints_data();
  void controlsCarryTheirHints();
  void startsOnPageZeroWithTheProfileInTheCaption();
  void clampsTheNumberOfAttempts_data();
  void clampsTheNumberOfAttempts();
  void ignoresInputDuringTheFirstSecond();
  void aStartupBoxHeldPastTheFirstTickLeavesTheModelAlone();
  void collectsEveryControlIntoTheCurrentChannel();
  void refreshShowsTheModel();
  void listsWithoutAnEntryForTheValueShowNothing();
  void lineResistanceComesFromThePageBeingLeft();
  void sensorTypeAppliesTheRangeRule_data();
  void sensorTypeAppliesTheRangeRule();
  void switchingPagesRestoresTheCatalogueRange();
  void errCodeShowsItsText_data();
  void errCodeShowsItsText();
  void changingTheChannelDropsWhatWasTyped();
  void networkAddressAndAveragesGoToTheModel();
  void portAndSpeedListsReopenTheLine_data();
  void portAndSpeedListsReopenTheLine();
  void aPortThatDoesNotOpenIsReported();
  void menuLoadsAProfileThatDoesNotExistYet();
  void menuSavesUnderTheNameAsTyped();
  void cancelledDialogsChangeNothing();
  void closingWritesDevDatAndRecentPrf();
  void closingSavesToRecentPrfAfterAMenuLoad();
  void aReadOnlyDevDatKeepsTheWindowOpen();
  void closingAgainAfterTheErrorRunsFormCloseAgain();
  void aStartupStoppedByDevDatWritesNoFileAtExit_data();
  void aStartupStoppedByDevDatWritesNoFileAtExit();
  void theLaboratoryLineShowsOnlyWithALabAndNeverAPassword();
  void aChangedLaboratoryReachesTheWindowsAlreadyOpen();

private:
  // A member, so the folder lives and its path stays valid for every slot. QTemporaryDir removes
  // it when the test object is destroyed.
  QTemporaryDir settingsFolder_;
};

// No line without a laboratory; a connection string holding a password is not used (nor
// shown); a server that is not there is said so while the bench works on.
void Form1Test::theLaboratoryLineShowsOnlyWithALabAndNeverAPassword() {
  // line is the status text expected for a laboratory string. With an empty string the label must
  // stay hidden.
  struct Case {
    const char* lab;
    const char* line;   // nullptr: no line
  } cases[] = {
      {"", nullptr},
#ifdef ADCCAL_WITH_LAB
      {"host=/nonexistent dbname=adccal password=hunter2-x",
       "Лаборатория: не подключена (в строке подключения пароль — он хранится только в ~/.pgpass)"},
      {"host=/nonexistent-adccal-socket dbname=adccal", "Лаборатория: нет связи (сервер недоступен)"},
#endif
  };
  for (const Case& c : cases) {
    // Set before the bench starts so the form reads the laboratory string during start-up.
    qputenv("ADCCAL_LAB", c.lab);
    WindowBench bench;
    bench.Start();
    QLabel* line = bench.form->LabStatusLine;
    if (!c.line) {
      QVERIFY(line->isHidden());
      continue;
    }
    // QTRY waits because the status for an unreachable server may appear only after the connection
    // attempt returns.
    QTRY_COMPARE(line->text(), QString::fromUtf8(c.line));
    QVERIFY(!line->isHidden());
    // Every bench's journal is read only with a connection string the line does not refuse.
    bench.form->ActionJournal->trigger();
    QCOMPARE(bench.form->JournalView->JournalSource->isVisibleTo(bench.form->JournalView),
             QString(c.line).contains("нет связи"));
  }
  // Unset so later slots start without a laboratory.
  qunsetenv("ADCCAL_LAB");
}

// The laboratory set in its dialog, refused, or taken away again reaches the windows that
// read its server while they are open, not only those opened afterwards.
void Form1Test::aChangedLaboratoryReachesTheWindowsAlreadyOpen() {
#ifndef ADCCAL_WITH_LAB
  // Only builds with ADCCAL_WITH_LAB have a laboratory dialog to drive.
  QSKIP("built without the laboratory database");
#endif
  qunsetenv("ADCCAL_LAB");
  WindowBench bench;
  bench.Start();
  TForm1& f = *bench.form;
  // setLab turns off the bench's automatic answering and queues a zero-delay callback. The
  // callback runs inside the dialog's modal loop, fills in the connection and accepts. Answering
  // is restored once trigger returns.
  auto setLab = [&](const QString& connection) {
    bench.operatorAtBench.answering = false;
    QTimer::singleShot(0, [connection] {
      auto* dialog = qobject_cast<LaboratoryDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->LabConnectionEdit->setText(connection);
      dialog->accept();
    });
    f.ActionLaboratory->trigger();
    bench.operatorAtBench.answering = true;
  };
  setLab("");
  // All three windows are opened before any laboratory is set, so the later checks prove that an
  // already open window follows the change.
  for (QAction* open : {f.ActionJournal, f.ActionStandards, f.ActionInstruments}) open->trigger();
  QVERIFY(f.JournalView && f.StandardsView && f.InstrumentsView);
  auto labShown = [&] {
    return QList<bool>{f.JournalView->JournalSource->isVisibleTo(f.JournalView),
                       f.StandardsView->LabNote->isVisibleTo(f.StandardsView),
                       f.InstrumentsView->LabNote->isVisibleTo(f.InstrumentsView)};
  };
  // With no laboratory, none of the three windows shows its laboratory note or source chooser.
  QCOMPARE(labShown(), QList<bool>({false, false, false}));

  // An unreachable socket with a 2-second connect timeout, so the connection failure arrives
  // quickly.
  setLab("host=/nonexistent-adccal-socket dbname=adccal connect_timeout=2");
  QCOMPARE(f.StandardsView->LabNote->isVisibleTo(f.StandardsView), true);
  // QTRY waits for the note text to change after the failed connection.
  QTRY_VERIFY2(f.StandardsView->LabNote->text().startsWith("Нет связи с лабораторной базой"),
               qPrintable(f.StandardsView->LabNote->text()));
  QCOMPARE(f.InstrumentsView->LabNote->isVisibleTo(f.InstrumentsView), true);
#ifdef ADCCAL_WITH_LAB
  QCOMPARE(f.JournalView->JournalSource->isVisibleTo(f.JournalView), true);
  // Choosing the second source entry switches the journal to reading all benches.
  f.JournalView->JournalSource->setCurrentIndex(1);
  QVERIFY(f.JournalView->AllBenches());
#endif

  // Clearing the laboratory again hides everything in the windows that are still open.
  setLab("");
  QCOMPARE(labShown(), QList<bool>({false, false, false}));
}

// The group calibration is a task, not a view: it has a menu of its own.
void Form1Test::theMenuBarSpeaksOfEachTaskByItsName() {
  WindowBench bench;
  bench.Start();
  QStringList menus;
  QString groupIn;
  // Walks the menu bar's top-level entries in order, recording their titles and which one holds
  // the group calibration action in its submenu.
  for (QAction* entry : bench.form->MainMenu1->actions()) {
    menus << entry->text();
    if (entry->menu() && entry->menu()->actions().contains(bench.form->ActionMultiChannel)) groupIn = entry->text();
  }
  QCOMPARE(menus, QStringList({"Файл", "Вид", "Градуировка", "Связь"}));
  QCOMPARE(groupIn, QString("Градуировка"));
  QCOMPARE(bench.form->ActionMultiChannel->text(), QString("Градуировка группы каналов"));
}

void Form1Test::listsHoldTheirEntries() {
  WindowBench bench;
  bench.Start();
  TForm1& f = *bench.form;
  // Each row gives a list's entry count and its first and last texts. Lists must not be editable,
  // so only listed values can be chosen.
  struct Row {
    QComboBox* list;
    int count;
    const char* first;
    const char* last;
  } rows[] = {
      {f.ComboBox1, 4, "1", "4"},   {f.ComboBox2, 4, "4800", "38400"},
      {f.ComboBox4, 256, "0", "255"}, {f.ComboBox3, 12, "1", "12"},
      {f.ComboBox7, 16, "1", "16"}, {f.ComboBox6, 2, "2", "3"},
      {f.ComboBox5, 23, SensorTypeName(0), SensorTypeName(22)},
  };
  for (const Row& row : rows) {
    QCOMPARE(row.list->count(), row.count);
    QCOMPARE(row.list->itemText(0), Expected(row.first));
    QCOMPARE(row.list->itemText(row.count - 1), Expected(row.last));
    QVERIFY2(!row.list->isEditable(), qPrintable(row.list->objectName()));
  }
  // The speed list runs 4800, 9600, 19200, 38400. Later tests rely on these positions to turn an
  // index into a speed.
  QCOMPARE(f.ComboBox2->itemText(2), Expected("19200"));
  QCOMPARE(f.ComboBox5->itemText(9), Expected(SensorTypeName(9)));
  QVERIFY(!f.ComboBox5->itemText(22).isEmpty());
}

void Form1Test::controlsCarryTheirHints_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("hint");
  // One hint shared by Edit4 and Edit15, the two line-resistance fields on pages 0 and 2.
  const char* line = "Задайте сопротивление линии для двухпроводного включения термометра сопротивления";
  const std::pair<const char*, const char*> hints[] = {
      {"CheckBox1", "Включение извлечения корня при расчете датчиков с унифицированными сигналами"},
      {"ComboBox1", "Задайте номер порта для обмена"},
      {"ComboBox2", "Задайте скорость для обмена"},
      {"ComboBox3", "Задайте номер канала прибора с которым надо работать"},
      {"ComboBox4", "Задайте сетевой номер прибора"},
      {"ComboBox5", "Задайте тип датчика в канале"},
      {"ComboBox6", "Задайте число проводов подключения термометра сопротивления"},
      {"ComboBox7", "Задайте число усреднений при чтении данных АЦП"},
      {"Edit1", "Задайте минимум диапазона в канале"},
      {"Edit2", "Задайте максимум диапазона в канале"},
      {"Edit3", "Задайте смещение канала"},
      {"Edit4", line},
      {"Edit15", line},
      {"Edit5", "Задайте сопротивление первого резистора при градуировке"},
      {"Edit6", "Задайте сопротивление второго резистора при градуировке"},
      {"Edit7", "Задайте ток при градуировке по 5 мА"},
      {"Edit8", "Задайте ток при градуировке по 20 мА"},
      {"Edit9", "Задайте напряжение при градуировке по 100 мВ"},
      {"Edit10", "Задайте градуировочное значение UREF для термометров сопротивления"},
      {"Edit11", "Задайте градуировочное значение RREF для термометров сопротивления"},
      {"Edit12", "Задайте градуировочное значение KI05 для тока 5 мА"},
      {"Edit13", "Задайте градуировочное значение KI020 для тока 20 мА"},
      {"Edit14", "Задайте градуировочное значение KU для напряжения 100 мВ"},
      {"Button1", "Записать параметры на закладке"},
      {"Button2", "Прочитать параметры на закладке"},
      {"Button3", "Откалибровать UREF RREF"},
      {"Button4", "Откалибровать I 0-5"},
      {"Button5", "Откалибровать I 0-20"},
      {"Button6", "Откалибровать U 100 mV"},
      {"Button7", "Откалибровать RL"},
  };
  // One data row per control, named by its object name.
  for (auto [control, hint] : hints) QTest::newRow(control) << control << Expected(hint);
}

void Form1Test::controlsCarryTheirHints() {
  QFETCH(QString, control);
  QFETCH(QString, hint);
  WindowBench bench;
  bench.Start();
  // Controls are found by object name, so renaming a widget breaks this lookup.
  QWidget* widget = bench.form->findChild<QWidget*>(control);
  QVERIFY2(widget, qPrintable(control));
  QCOMPARE(widget->toolTip(), hint);
}

void Form1Test::startsOnPageZeroWithTheProfileInTheCaption() {
  WindowBench bench;
  bench.Start();
  TForm1& f = *bench.form;
  QCOMPARE(f.objectName(), QString("Form1"));
  QCOMPARE(f.TabbedNotebook1->currentIndex(), 0);
  QCOMPARE(f.TabbedNotebook1->tabText(0), Expected("Параметры канала"));
  QCOMPARE(f.TabbedNotebook1->tabText(1), Expected("Текущие значения"));
  QCOMPARE(f.TabbedNotebook1->tabText(2), Expected("Градуировка"));
  const QString recent =
      QString::fromStdString((std::filesystem::current_path() / "recent.prf").string());
  // The caption is the fixed title, two spaces, then the full path of recent.prf in the current
  // directory.
  QCOMPARE(f.windowTitle(), Expected("Градуировка ЗУРМАКС-7Ф1 V1.0.0  ") + recent);
  QVERIFY(!f.Panel7->isVisible());
  QVERIFY(!f.Panel8->isVisible());
  // Minimum equal to maximum means the window cannot be resized.
  QCOMPARE(f.minimumSize(), f.maximumSize());
  QVERIFY(!f.windowIcon().isNull());
  // The first refresh replaced the design-time texts with the new profile's values.
  QCOMPARE(f.Edit2->text(), QString("100.0000"));
  // 17 is the new profile's sensor type, which the first refresh put in the list.
  QCOMPARE(f.ComboBox5->currentIndex(), 17);
  QCOMPARE(f.ComboBox1->currentText(), QString("1"));
  QCOMPARE(f.ComboBox2->currentText(), QString("4800"));
  // Start-up opens the line exactly once, on port 1 at 4800.
  QCOMPARE(bench.line.calls, std::vector<std::string>{Opened(1, 4800)});
  QVERIFY(bench.operatorAtBench.boxes.empty());
}

void Form1Test::clampsTheNumberOfAttempts_data() {
  QTest::addColumn<QString>("inFile");
  QTest::addColumn<int>("attempts");
  // The file value and the attempts the link ends up with: 0 and 1 become 2, 3 and 5 stay, 7
  // becomes 5, and -1 becomes 5, not 2.
  QTest::newRow("0") << "0" << 2;
  QTest::newRow("1") << "1" << 2;
  QTest::newRow("3") << "3" << 3;
  QTest::newRow("5") << "5" << 5;
  QTest::newRow("7") << "7" << 5;
  QTest::newRow("-1") << "-1" << 5;
}

void Form1Test::clampsTheNumberOfAttempts() {
  QFETCH(QString, inFile);
  QFETCH(int, attempts);
  WindowBench bench;
  // A dev.dat holding only this one setting, with CRLF line ends like the files the program
  // writes.
  bench.folder.Write("dev.dat", "[SETTINGS]\r\nNOfReadings=" + inFile.toStdString() + "\r\n");
  bench.Start();
  QCOMPARE(bench.session.link.NOfReadings, attempts);
}

void Form1Test::ignoresInputDuringTheFirstSecond() {
  WindowBench bench;
  // holdFirstTick keeps the start-up tick from firing, so the window stays in its busy first
  // second.
  bench.holdFirstTick = true;
  bench.Start();
  TForm1& f = *bench.form;
  QCOMPARE(bench.session.state.StartupBusy, 1);
  // The start-up open is forgotten, so any later line call would have come from the input below.
  bench.line.calls.clear();
  f.Edit2->setText("55");
  f.ComboBox4->setCurrentIndex(7);
  f.ComboBox3->setCurrentIndex(5);
  f.ComboBox1->setCurrentIndex(2);
  f.ComboBox2->setCurrentIndex(1);
  f.ComboBox7->setCurrentIndex(9);
  f.ComboBox5->setCurrentIndex(3);
  f.TabbedNotebook1->setCurrentIndex(1);
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QTest::mouseClick(f.Button1, Qt::LeftButton);
  f.N2->trigger();
  // Every value is still the start-up default: address 1, port 1, 4800, channel 0, 4 averages,
  // type 17 and maximum 100. None of the input reached the model or the line, and no dialog or box
  // appeared.
  QCOMPARE(bench.session.link.NetAdrr, 1);
  QCOMPARE(bench.session.link.PortNumber, 1);
  QCOMPARE(bench.session.link.BaudRate, 4800);
  QCOMPARE(bench.session.state.CurrentChannel, 0);
  QCOMPARE(bench.session.live[0].read_u_ns, 4);
  QCOMPARE(bench.session.channels[0].dat, 17);
  QCOMPARE(bench.session.channels[0].diap_max, 100.0f);
  QVERIFY(bench.line.calls.empty());
  QVERIFY(bench.operatorAtBench.fileDialogs.empty());
  QVERIFY(bench.operatorAtBench.boxes.empty());

  // The tick comes about a second after the window was built (here: after it is let go), and
  // refreshes the window.
  QCOMPARE(bench.session.state.StartupBusy, 1);
  // The tick is released by hand, and QTRY allows up to 5 s for StartupBusy to fall to 0.
  f.Timer2->start();
  QTRY_COMPARE_WITH_TIMEOUT(bench.session.state.StartupBusy, 0, 5000);
  // The timer fires only once and then stays stopped.
  QVERIFY(!f.Timer2->isActive());
  // The tick's refresh undid the typed input: list index 1 is address 1, since the address list
  // starts at 0, and Edit2 is back to 100.
  QCOMPARE(f.ComboBox4->currentIndex(), 1);
  QCOMPARE(f.Edit2->text(), QString("100.0000"));
  f.ComboBox4->setCurrentIndex(7);
  // Once busy has ended, the same list change reaches the model at once.
  QCOMPARE(bench.session.link.NetAdrr, 7);
}

void Form1Test::aStartupBoxHeldPastTheFirstTickLeavesTheModelAlone() {
  WindowBench bench;
  // A TimeOut of 5 makes start-up warn the operator. holdMs keeps that box open for 1.5 s, past
  // the tick.
  bench.folder.Write("dev.dat", "[DEVICE]\r\nNetAdrr=7\r\n[SETTINGS]\r\nTimeOut=5\r\n");
  bench.operatorAtBench.holdMs = 1500;   // the tick comes while the warning is open
  bench.Start();
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  QCOMPARE(bench.operatorAtBench.boxes[0].text,
           Expected("Задан большой тайм аут. Работать будет можно, но неудобно."));
  // The tick ran while the box was open.
  QCOMPARE(bench.session.state.StartupBusy, 0);
  QVERIFY(!bench.form->Timer2->isActive());   // one tick only, also when it came early
  // Filling the lists afterwards is no choice of the operator's.
  QCOMPARE(bench.session.link.NetAdrr, 7);
  QCOMPARE(bench.form->ComboBox4->currentText(), QString("7"));
  QCOMPARE(bench.session.link.PortNumber, 1);
  QCOMPARE(bench.session.channels[0].dat, 17);   // the profile, not the blank controls
  QCOMPARE(bench.session.channels[0].set_rb, 160.0f);
  QCOMPARE(bench.form->TabbedNotebook1->currentIndex(), 0);
  // Still a single open, on port 1 at 4800.
  QCOMPARE(bench.line.calls, std::vector<std::string>{Opened(1, 4800)});
}

void Form1Test::collectsEveryControlIntoTheCurrentChannel() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // List index 4 selects channel record 4, shown to the operator as channel 5.
  f.ComboBox3->setCurrentIndex(4);
  // Parsing rules shown by the results below: "12abc" gives 12, " 0.25" gives 0.25, and an empty
  // field gives 0.
  const std::pair<QLineEdit*, const char*> typed[] = {
      {f.Edit1, "-1.5"}, {f.Edit2, "12abc"}, {f.Edit3, " 0.25"}, {f.Edit4, "3"},
      {f.Edit5, "41"},   {f.Edit6, "161"},   {f.Edit7, "5.5"},   {f.Edit8, "20.5"},
      {f.Edit9, "99"},   {f.Edit10, "26.5"}, {f.Edit11, "7490"}, {f.Edit12, "18.5"},
      {f.Edit13, "18.25"}, {f.Edit14, ""},   {f.Edit15, "9"}};
  for (auto [edit, text] : typed) edit->setText(text);
  {
    // Blocking the lists' signals keeps their handlers from collecting, refreshing or reopening
    // the line before CollectWindowInputs runs.
    QSignalBlocker quiet5(f.ComboBox5), quiet6(f.ComboBox6), quiet7(f.ComboBox7);
    QSignalBlocker quiet1(f.ComboBox1), quiet2(f.ComboBox2), quiet4(f.ComboBox4);
    // Index to value for each list: type = index (19), wires = index + 2 (2), averages = index + 1
    // (8), port = index + 1 (4), speed = entry (19200), address = index (200).
    f.ComboBox5->setCurrentIndex(19);
    f.ComboBox6->setCurrentIndex(0);
    f.ComboBox7->setCurrentIndex(7);
    f.ComboBox1->setCurrentIndex(3);
    f.ComboBox2->setCurrentIndex(2);
    f.ComboBox4->setCurrentIndex(200);
  }
  // A checked CheckBox1 is stored as flag 1.
  f.CheckBox1->setChecked(true);
  f.CollectWindowInputs();

  const ChannelRecord& r = bench.session.channels[4];
  QCOMPARE(bench.session.state.CurrentChannel, 4);
  QCOMPARE(bench.session.link.PortNumber, 4);
  QCOMPARE(bench.session.link.BaudRate, 19200);
  QCOMPARE(bench.session.link.NetAdrr, 200);
  QCOMPARE(bench.session.live[4].read_u_ns, 8);
  QCOMPARE(r.dat, 19);
  QCOMPARE(r.wire, 2);
  QCOMPARE(r.flag, 1);
  QCOMPARE(r.diap_min, -1.5f);
  QCOMPARE(r.diap_max, 12.0f);
  QCOMPARE(r.shift, 0.25f);
  QCOMPARE(r.lin, 3.0f);   // page 0 in front: Edit4
  QCOMPARE(r.set_ra, 41.0f);
  QCOMPARE(r.set_rb, 161.0f);
  QCOMPARE(r.set_ki05, 5.5f);
  QCOMPARE(r.set_ki020, 20.5f);
  QCOMPARE(r.set_ku, 99.0f);
  QCOMPARE(r.uref, 26.5f);
  QCOMPARE(r.rref, 7490.0f);
  QCOMPARE(r.ki05, 18.5f);
  QCOMPARE(r.ki020, 18.25f);
  QCOMPARE(r.ku, 0.0f);   // no number: 0, without a word
  QCOMPARE(bench.session.channels[0].set_ra, 40.0f);   // other channels untouched
  QVERIFY(bench.operatorAtBench.boxes.empty());
}

void Form1Test::refreshShowsTheModel() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  Session& s = bench.session;
  // Sets channel record 7 by hand, so the refresh must read everything from the model.
  s.state.CurrentChannel = 7;
  s.link.PortNumber = 2;
  s.link.BaudRate = 19200;
  s.link.NetAdrr = 255;
  ChannelRecord& r = s.channels[7];
  r.dat = 20;
  r.diap_max = 7491;
  r.diap_min = -50;
  r.shift = 0.2f;
  r.lin = 5;
  r.wire = 2;
  r.flag = 3;
  r.set_ra = 40;
  r.set_rb = 160;
  r.set_ki05 = 5;
  r.set_ki020 = 20;
  r.set_ku = 100;
  r.uref = 26.32f;
  r.rref = 7491;
  r.ki05 = 18.43f;
  r.ki020 = 18.5f;
  r.ku = 94.44f;
  LiveValues& live = s.live[7];
  live.U1 = 1.5f;
  live.U2 = -2.25f;
  live.U3 = 0;
  live.measured = 123.456f;
  live.read_u_ns = 16;
  f.RefreshWindow();

  // Record 7 shows as channel 8, and 16 averages as "16".
  QCOMPARE(f.ComboBox3->currentText(), QString("8"));
  QCOMPARE(f.ComboBox1->currentText(), QString("2"));
  QCOMPARE(f.ComboBox2->currentText(), QString("19200"));
  QCOMPARE(f.ComboBox4->currentText(), QString("255"));
  QCOMPARE(f.ComboBox7->currentText(), QString("16"));
  // Type 20 selects list index 20, and the nonzero flag 3 shows as checked.
  QCOMPARE(f.ComboBox5->currentIndex(), 20);
  QCOMPARE(f.ComboBox6->currentText(), QString("2"));
  QVERIFY(f.CheckBox1->isChecked());
  // Numbers are right-aligned in 8 characters with 4 decimals: 40 shows as " 40.0000", while 7491
  // needs 9 characters and overflows the width. Edit4 and Edit15 both show lin.
  const std::pair<QLineEdit*, const char*> shown[] = {
      {f.Edit2, "7491.0000"}, {f.Edit1, "-50.0000"}, {f.Edit3, "  0.2000"},
      {f.Edit4, "  5.0000"},  {f.Edit5, " 40.0000"}, {f.Edit6, "160.0000"},
      {f.Edit7, "  5.0000"},  {f.Edit8, " 20.0000"}, {f.Edit9, "100.0000"},
      {f.Edit10, " 26.3200"}, {f.Edit11, "7491.0000"}, {f.Edit12, " 18.4300"},
      {f.Edit13, " 18.5000"}, {f.Edit14, " 94.4400"}, {f.Edit15, "  5.0000"}};
  for (auto [edit, text] : shown) QCOMPARE(edit->text(), QString(text));
  // Panels 1–3 show U1–U3 and Panel5 the measured value, in the same 8.4 format.
  QCOMPARE(f.Panel1->text(), QString("  1.5000"));
  QCOMPARE(f.Panel2->text(), QString(" -2.2500"));
  QCOMPARE(f.Panel3->text(), QString("  0.0000"));
  QCOMPARE(f.Panel5->text(), QString("123.4560"));
  // The channel list shows the channel; nothing was collected or handled on the way.
  QCOMPARE(s.state.CurrentChannel, 7);
  // Only the start-up open appears, so refreshing never touches the line.
  QVERIFY(bench.line.calls.size() == 1);

  s.link.BaudRate = 57600;   // a speed the list does not offer shows as 38400
  r.wire = 7;
  f.RefreshWindow();
  // A speed of 57600 and a wire count of 7 are both shown as the last entry of their lists.
  QCOMPARE(f.ComboBox2->currentText(), QString("38400"));
  QCOMPARE(f.ComboBox6->currentText(), QString("3"));
}

void Form1Test::listsWithoutAnEntryForTheValueShowNothing() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  Session& s = bench.session;
  // Port 5, type 23 and 0 averages have no entry in their lists.
  s.link.PortNumber = 5;
  s.channels[0].dat = 23;
  s.live[0].read_u_ns = 0;
  f.RefreshWindow();
  for (QComboBox* list : {f.ComboBox1, f.ComboBox5, f.ComboBox7}) {
    // With no matching entry a list shows no selection and no text.
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->currentText(), QString());
  }
  // Collecting from empty lists applies the same index rules to index −1: port −1+1 = 0, type −1,
  // averages −1+1 = 0.
  f.CollectWindowInputs();
  QCOMPARE(s.link.PortNumber, 0);
  QCOMPARE(s.channels[0].dat, -1);
  QCOMPARE(s.live[0].read_u_ns, 0);
}

void Form1Test::lineResistanceComesFromThePageBeingLeft() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  f.Edit4->setText("5");
  f.Edit15->setText("8");
  // Leaving page 0 collects Edit4 as the line resistance. The refresh that follows copies 5 into
  // both fields.
  f.TabbedNotebook1->setCurrentIndex(1);   // leaving page 0: Edit4 counts
  QCOMPARE(bench.session.channels[0].lin, 5.0f);
  QCOMPARE(f.Edit15->text(), QString("  5.0000"));
  QCOMPARE(f.Edit4->text(), QString("  5.0000"));

  f.TabbedNotebook1->setCurrentIndex(2);
  f.Edit4->setText("6");
  f.Edit15->setText("7");
  // Leaving page 2 collects Edit15 instead, so 7 wins over the 6 typed in Edit4.
  f.TabbedNotebook1->setCurrentIndex(0);   // leaving page 2: Edit15 counts
  QCOMPARE(bench.session.channels[0].lin, 7.0f);
  QCOMPARE(f.Edit4->text(), QString("  7.0000"));

  // An emptied offset field is collected as 0 on the next page change.
  f.Edit3->clear();
  f.TabbedNotebook1->setCurrentIndex(1);
  QCOMPARE(bench.session.channels[0].shift, 0.0f);
}

void Form1Test::sensorTypeAppliesTheRangeRule_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<float>("max");
  QTest::addColumn<float>("min");
  QTest::addColumn<QString>("maxText");
  QTest::addColumn<QString>("minText");
  // Type 9 replaces the typed 500/10 with 1300/−50. Types 19 and 21 keep what was typed, shown
  // with leading spaces as " 10.0000".
  QTest::newRow("thermocouple K") << 9 << 1300.0f << -50.0f << "1300.0000" << "-50.0000";
  QTest::newRow("current 4-20 keeps the range") << 19 << 500.0f << 10.0f << "500.0000"
                                                << " 10.0000";
  QTest::newRow("voltage keeps the range") << 21 << 500.0f << 10.0f << "500.0000" << " 10.0000";
}

void Form1Test::sensorTypeAppliesTheRangeRule() {
  QFETCH(int, type);
  QFETCH(float, max);
  QFETCH(float, min);
  QFETCH(QString, maxText);
  QFETCH(QString, minText);
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // The range is typed first, so only the type change can alter it.
  f.Edit2->setText("500");
  f.Edit1->setText("10");
  f.ComboBox5->setCurrentIndex(type);
  const ChannelRecord& r = bench.session.channels[0];
  QCOMPARE(r.dat, type);
  QCOMPARE(r.diap_max, max);
  QCOMPARE(r.diap_min, min);
  QCOMPARE(f.Edit2->text(), maxText);
  QCOMPARE(f.Edit1->text(), minText);
}

void Form1Test::switchingPagesRestoresTheCatalogueRange() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // Type 9 is chosen first and a different range is typed afterwards. The page change must put the
  // catalogue range back.
  f.ComboBox5->setCurrentIndex(9);
  f.Edit1->setText("0");
  f.Edit2->setText("500");
  f.TabbedNotebook1->setCurrentIndex(2);
  QCOMPARE(bench.session.channels[0].diap_max, 1300.0f);
  QCOMPARE(bench.session.channels[0].diap_min, -50.0f);
  QCOMPARE(f.Edit2->text(), QString("1300.0000"));
}

void Form1Test::errCodeShowsItsText_data() {
  QTest::addColumn<int>("err");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("text");
  // Code 0 shows no text. Code 255 shows the same text as 4.
  QTest::newRow("0") << 0 << "0" << "";
  QTest::newRow("4") << 4 << "4" << Expected("Ошибка в вычислениях");
  QTest::newRow("7") << 7 << "7" << Expected("Ошибка в обмене с АЦП");
  QTest::newRow("8") << 8 << "8" << Expected("Выход за диапазон");
  QTest::newRow("9") << 9 << "9" << Expected("Обрыв");
  QTest::newRow("255") << 255 << "255" << Expected("Ошибка в вычислениях");
}

void Form1Test::errCodeShowsItsText() {
  QFETCH(int, err);
  QFETCH(QString, code);
  QFETCH(QString, text);
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  // A first refresh with code 9 fills Panel6, so each row also proves the new code replaces it,
  // and 0 clears it.
  bench.session.live[0].ERR = 9;
  bench.form->RefreshWindow();
  bench.session.live[0].ERR = static_cast<std::uint8_t>(err);
  bench.form->RefreshWindow();
  QCOMPARE(bench.form->Panel4->text(), code);
  QCOMPARE(bench.form->Panel6->text(), text);
}

void Form1Test::changingTheChannelDropsWhatWasTyped() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // Channel 3 already holds an offset of 2.5 for the refresh to show.
  bench.session.channels[3].shift = 2.5f;
  f.Edit3->setText("9");
  f.ComboBox3->setCurrentIndex(3);
  QCOMPARE(bench.session.state.CurrentChannel, 3);
  // The 9 typed for channel 0 is thrown away instead of being collected into it.
  QCOMPARE(bench.session.channels[0].shift, 0.0f);
  QCOMPARE(f.Edit3->text(), QString("  2.5000"));
}

void Form1Test::networkAddressAndAveragesGoToTheModel() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  f.ComboBox3->setCurrentIndex(2);
  f.Edit3->setText("9");   // not collected by either handler
  f.ComboBox4->setCurrentIndex(42);
  QCOMPARE(bench.session.link.NetAdrr, 42);
  QCOMPARE(f.Edit3->text(), QString("  0.0000"));   // ComboBox4 refreshes
  f.Edit3->setText("9");
  f.ComboBox7->setCurrentIndex(11);
  // List index 11 means 12 averages, stored for channel record 2 only. Channel 0 keeps its 4.
  QCOMPARE(bench.session.live[2].read_u_ns, 12);
  QCOMPARE(bench.session.live[0].read_u_ns, 4);
  QCOMPARE(f.Edit3->text(), QString("9"));   // ComboBox7 does not refresh
  QCOMPARE(bench.session.channels[2].shift, 0.0f);
}

void Form1Test::portAndSpeedListsReopenTheLine_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<int>("entry");
  QTest::addColumn<int>("port");
  QTest::addColumn<int>("baud");
  QTest::addColumn<QString>("opened");
  QTest::newRow("port 3") << "ComboBox1" << 2 << 3 << 4800 << QString::fromStdString(Opened(3, 4800));
  QTest::newRow("port 1") << "ComboBox1" << 0 << 1 << 4800 << QString::fromStdString(Opened(1, 4800));
  QTest::newRow("9600") << "ComboBox2" << 1 << 2 << 9600 << QString::fromStdString(Opened(2, 9600));
  QTest::newRow("19200") << "ComboBox2" << 2 << 2 << 19200 << QString::fromStdString(Opened(2, 19200));
  QTest::newRow("38400") << "ComboBox2" << 3 << 2 << 38400 << QString::fromStdString(Opened(2, 38400));
}

void Form1Test::portAndSpeedListsReopenTheLine() {
  QFETCH(QString, list);
  QFETCH(int, entry);
  QFETCH(int, port);
  QFETCH(int, baud);
  QFETCH(QString, opened);
  WindowBench bench;
  // dev.dat starts the line on port 2 at 4800, so each row's change differs from the start-up
  // state.
  bench.folder.Write("dev.dat", "[COM_SETTINGS]\r\nNumber=2\r\nSettings=4800,N,8,2\r\n");
  bench.Start();
  bench.EndStartup();
  bench.line.calls.clear();
  bench.form->findChild<QComboBox*>(list)->setCurrentIndex(entry);
  QCOMPARE(bench.session.link.PortNumber, port);
  QCOMPARE(bench.session.link.BaudRate, baud);
  // A list change closes the line and opens it again with the new port or speed, and nothing else.
  const std::vector<std::string> expected = {"close", opened.toStdString()};
  QString calls;
  for (const std::string& call : bench.line.calls) calls += QString::fromStdString(call) + "; ";
  QVERIFY2(bench.line.calls == expected, qPrintable(calls));
  QVERIFY(bench.operatorAtBench.boxes.empty());
  // Nothing reaches dev.dat before exit.
  QVERIFY(HasLine(bench.folder.Read("dev.dat"), "Number=2"));
  QVERIFY(HasLine(bench.folder.Read("dev.dat"), "Settings=4800,N,8,2"));
}

void Form1Test::aPortThatDoesNotOpenIsReported() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  // From here on every open of the line fails.
  bench.line.opens = false;
  bench.form->ComboBox1->setCurrentIndex(2);
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  const ShownBox& box = bench.operatorAtBench.boxes[0];
  // The message names the device the failed open was aimed at, port 3.
  QCOMPARE(box.text, Expected("Невозможно открыть последовательный порт\n") + DefaultDevice(3));
  QCOMPARE(box.caption, Expected("Ошибка"));
  QCOMPARE(box.icon, int(QMessageBox::Critical));
  QCOMPARE(box.buttons, QStringList{"OK"});
  // After the failed open the line is left closed.
  QVERIFY(!bench.line.IsOpen());
  // The list keeps the operator's choice even though the port did not open.
  QCOMPARE(bench.form->ComboBox1->currentText(), QString("3"));
}

void Form1Test::menuLoadsAProfileThatDoesNotExistYet() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  f.Edit3->setText("4");
  // A Cyrillic file name, passed on as UTF-8, that does not exist yet.
  const std::filesystem::path other = bench.folder.File("другой.prf");
  // Queued answer for the next file dialog.
  bench.operatorAtBench.fileAnswers.push_back(QString::fromStdString(PathToUtf8(other)));
  f.N1->trigger();
  QCOMPARE(bench.operatorAtBench.fileDialogs, std::vector<QString>{"OpenDialog1"});
  // Loading a missing profile creates it, with defaults for all 12 channels.
  QVERIFY(std::filesystem::exists(other));
  // The caption shows the loaded file's path in native separators.
  QCOMPARE(f.windowTitle(), Expected("Градуировка ЗУРМАКС-7Ф1 V1.0.0  ") +
                                QDir::toNativeSeparators(QString::fromStdString(PathToUtf8(other))));
  // The window shows the loaded profile: a new one holds the defaults.
  QCOMPARE(f.Edit3->text(), QString("  0.0000"));
  QCOMPARE(f.Edit2->text(), QString("100.0000"));
  QVERIFY(HasLine(bench.folder.Read("другой.prf"), "[CH12]"));
  QVERIFY(bench.operatorAtBench.boxes.empty());
}

void Form1Test::menuSavesUnderTheNameAsTyped() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  const QString caption = f.windowTitle();
  f.Edit3->setText("4");
  // An existing file without an extension, holding a section the program does not write.
  bench.folder.Write("copy", "[Mine]\r\nkept=yes\r\n");
  bench.operatorAtBench.fileAnswers.push_back(QString::fromStdString(bench.folder.File("copy").string()));
  f.N2->trigger();
  QCOMPARE(bench.operatorAtBench.fileDialogs, std::vector<QString>{"SaveDialog1"});
  // The name is used as typed, without appending .prf.
  QVERIFY(!std::filesystem::exists(bench.folder.File("copy.prf")));
  const std::string saved = bench.folder.Read("copy");
  // The save keeps the file's foreign section and adds the collected offset of 4.
  QVERIFY(HasLine(saved, "kept=yes"));
  QVERIFY(HasLine(saved, "shift=  4.0000"));
  // Saving under another name leaves the caption on the current profile.
  QCOMPARE(f.windowTitle(), caption);
  QVERIFY(bench.operatorAtBench.boxes.empty());   // no question before replacing
}

void Form1Test::cancelledDialogsChangeNothing() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  const QString caption = f.windowTitle();
  f.Edit3->setText("4");
  // No answers are queued, so both dialogs come back cancelled.
  f.N1->trigger();
  f.N2->trigger();
  const std::vector<QString> both = {"OpenDialog1", "SaveDialog1"};
  QCOMPARE(bench.operatorAtBench.fileDialogs, both);
  QCOMPARE(f.windowTitle(), caption);
  // A cancelled dialog does not even collect the typed offset: the model keeps 0 and the field
  // keeps "4".
  QCOMPARE(bench.session.channels[0].shift, 0.0f);
  QCOMPARE(f.Edit3->text(), QString("4"));
}

void Form1Test::closingWritesDevDatAndRecentPrf() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // Speed index 2 is 19200, address index 3 is 3, and channel index 1 is the second channel.
  f.ComboBox2->setCurrentIndex(2);
  f.ComboBox4->setCurrentIndex(3);
  f.ComboBox3->setCurrentIndex(1);
  f.Edit3->setText("1.5");
  QVERIFY(f.close());
  QVERIFY(!f.isVisible());
  // Closing the window closes the line.
  QCOMPARE(bench.line.calls.back(), std::string("close"));

  // dev.dat is rewritten whole, with these sections and keys in this order. The speed and address
  // chosen above appear in it.
  const std::vector<std::string> devDat = {
      "[COM_SETTINGS]", "Number=1",   "Settings=19200,N,8,2", "[DEVICE]",
      "EnableNetAdrr=1", "NetAdrr=3", "[SETTINGS]",           "NOfReadings=2",
      "TimeOut=1",       "[LOG]",     "UseLogFile=1",         "LogFileName=COM.txt"};
  QCOMPARE(NonBlankLines(bench.folder.Read("dev.dat")), devDat);

  const std::string recent = bench.folder.Read("recent.prf");
  std::vector<std::string> sections;
  // recent.prf sections in order: CH1–CH12, RELE, BUFER, Grad, Dat_bound0–24, then GEN, 41 in all.
  for (int ch = 1; ch <= 12; ++ch) sections.push_back("[CH" + std::to_string(ch) + "]");
  sections.insert(sections.end(), {"[RELE]", "[BUFER]", "[Grad]"});
  for (int type = 0; type <= 24; ++type) sections.push_back("[Dat_bound" + std::to_string(type) + "]");
  sections.push_back("[GEN]");
  QCOMPARE(Sections(recent), sections);
  QVERIFY(HasLine(recent, "shift=  1.5000"));   // the typed offset of channel 2 reached the file
  // The untouched default maximum of 100 is written in the same 4-decimal format.
  QVERIFY(HasLine(recent, "diap_max=100.0000"));
}

void Form1Test::closingSavesToRecentPrfAfterAMenuLoad() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // The answer names a profile that does not exist yet, so the menu load creates it.
  bench.operatorAtBench.fileAnswers.push_back(
      QString::fromStdString(bench.folder.File("line7.prf").string()));
  f.N1->trigger();
  const std::string loaded = bench.folder.Read("line7.prf");
  f.Edit3->setText("3.25");
  QVERIFY(f.close());
  // At exit the loaded profile is left as it was read, and the new offset goes to recent.prf
  // instead.
  QCOMPARE(bench.folder.Read("line7.prf"), loaded);
  QVERIFY(HasLine(bench.folder.Read("recent.prf"), "shift=  3.2500"));
}

void Form1Test::aReadOnlyDevDatKeepsTheWindowOpen() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  const std::string devDat = bench.folder.Read("dev.dat");
  const std::string recent = bench.folder.Read("recent.prf");
  // With dev.dat read-only, closing must fail.
  MakeReadOnly(bench.folder.File("dev.dat"));
  f.ComboBox2->setCurrentIndex(2);
  f.Edit3->setText("1.5");
  bench.line.calls.clear();

  // close returns false and the window stays visible, with one critical box naming dev.dat.
  QVERIFY(!f.close());
  QVERIFY(f.isVisible());
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  const ShownBox& box = bench.operatorAtBench.boxes[0];
  QCOMPARE(box.icon, int(QMessageBox::Critical));
  QVERIFY2(box.text.contains("dev.dat"), qPrintable(box.text));
  // No line call is made, so the dev.dat write is tried before the port is closed.
  QVERIFY(bench.line.calls.empty());   // the port stays open
  QVERIFY(bench.line.IsOpen());
  QCOMPARE(bench.folder.Read("dev.dat"), devDat);
  // recent.prf is not written either once dev.dat fails.
  QCOMPARE(bench.folder.Read("recent.prf"), recent);
  // The window goes on working.
  f.ComboBox4->setCurrentIndex(9);
  QCOMPARE(bench.session.link.NetAdrr, 9);
}

void Form1Test::closingAgainAfterTheErrorRunsFormCloseAgain() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // A profile that is read-only gets written all the same; a folder in its place cannot.
  std::filesystem::remove(bench.folder.File("recent.prf"));
  // A folder named recent.prf cannot be replaced by a file, so this step of closing must fail.
  std::filesystem::create_directory(bench.folder.File("recent.prf"));
  QVERIFY(!f.close());   // dev.dat written, port closed, recent.prf refused
  QVERIFY(!bench.line.IsOpen());
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  QVERIFY(bench.operatorAtBench.boxes[0].text.contains("recent.prf"));

  // With the folder removed, a second close goes through the whole closing path again. This time
  // it writes the new offset of 2 to recent.prf.
  std::filesystem::remove(bench.folder.File("recent.prf"));
  f.Edit3->setText("2");
  QVERIFY(f.close());
  QVERIFY(HasLine(bench.folder.Read("recent.prf"), "shift=  2.0000"));
  QCOMPARE(bench.line.calls.back(), std::string("close"));
}

void Form1Test::aStartupStoppedByDevDatWritesNoFileAtExit_data() {
  QTest::addColumn<bool>("fixedBeforeClosing");
  QTest::newRow("dev.dat made writable") << true;
  QTest::newRow("dev.dat still read-only") << false;
}

void Form1Test::aStartupStoppedByDevDatWritesNoFileAtExit() {
  QFETCH(bool, fixedBeforeClosing);
  WindowBench bench;
  // Both files hold distinct content that the byte-for-byte checks at the end can recognise.
  const std::string devDat = "[COM_SETTINGS]\r\nNumber=3\r\nSettings=19200,N,8,2\r\n";
  const std::string recent = "[CH1]\r\nuref=27.5000\r\nrref=7400.0000\r\n[GEN]\r\nCur_ch=4\r\n";
  bench.folder.Write("dev.dat", devDat);
  bench.folder.Write("recent.prf", recent);
  MakeReadOnly(bench.folder.File("dev.dat"));
  bench.Start();
  // Start-up stops on the read-only dev.dat with one box naming it.
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  QVERIFY(bench.operatorAtBench.boxes[0].text.contains("dev.dat"));
  bench.EndStartup();
  // The row decides whether dev.dat becomes writable again before the window closes.
  if (fixedBeforeClosing) MakeReadOnly(bench.folder.File("dev.dat"), false);

  // Neither file was read, so the records hold no values of theirs to write back.
  QVERIFY(bench.form->close());
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  QCOMPARE(bench.folder.Read("dev.dat"), devDat);
  QCOMPARE(bench.folder.Read("recent.prf"), recent);
}

QTEST_MAIN(Form1Test)
#include "Form1_test.moc"
