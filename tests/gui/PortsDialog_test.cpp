// "Порты…": the devices of a fake enumeration listed, COM1..COM4 assigned (by-id names
// first), "Обновить", and OK writing dev.dat's [PORTS] from the window.

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/PortsDialog.h"
#include "gui/GuiBench.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// The device behind COMn when dev.dat names none, as the dialog's assignments hold it.
std::string Default(int port) { return DefaultDevice(port).toStdString(); }

// By-id path of the second bench device. A device with a by-id path is listed and assigned under
// that path, so the tests expect this string rather than /dev/ttyUSB0.
const std::string Ftdi = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// Two USB adapters (one with a stable name, one without) and the board's first UART.
std::vector<SerialDevice> BenchDevices() {
  // The first device is the one COM1 opens by default and has no other data. The second has both a
  // system name and a by-id path. The third has USB ids but no by-id path, so it can only be
  // listed under /dev/ttyACM0.
  return {
      {.systemLocation = Default(1)},
      {.systemLocation = "/dev/ttyUSB0", .description = "FT232R USB UART", .manufacturer = "FTDI",
       .serialNumber = "A50285BI", .vendorId = 0x0403, .productId = 0x6001, .byIdPath = Ftdi},
      {.systemLocation = "/dev/ttyACM0", .description = "CDC ACM", .vendorId = 0x2341, .productId = 0x0043},
  };
}

// Collects item texts in index order, so comparing against a QStringList also checks the order of
// the entries.
QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

QString Cell(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString("<none>");
}

// qFatal stops the test run when the entry is absent. Otherwise findText's -1 would go to
// setCurrentIndex and silently clear the choice, making later comparisons misleading.
void Choose(QComboBox* list, const QString& text) {
  const int at = list->findText(text);
  if (at < 0) qFatal("no entry %s", qPrintable(text));
  list->setCurrentIndex(at);
}

}  // namespace

class PortsDialogTest : public QObject {
  Q_OBJECT

private slots:
  // Stops Qt from quitting when a test's last window closes, so the remaining test functions still
  // run in the same application.
  void initTestCase() {
    qApp->setQuitOnLastWindowClosed(false);
    PrepareTestApplication();
  }
  void listsTheDevicesOfTheEnumeration();
  void assignmentsPreferTheById();
  void aChosenDeviceNotPresentStaysAChoice();
  void refreshListsAgainAndKeepsTheChoices();
  void noDevicesIsSaid();
  void menuItemOpensTheDialogAndOkWritesThePorts();
  void cancelWritesNothing();
  void aReadOnlyDevDatIsReportedAndNothingChanges();
  void portListHintsNameTheirDevices();
  void theSystemsEnumerationGivesDevicePaths();
  void screenshot();
};

// With every port on its default and the fake enumeration, the table shows one row per device in
// enumeration order, with six columns.
void PortsDialogTest::listsTheDevicesOfTheEnumeration() {
  PortsDialog dialog({Default(1), Default(2), Default(3), Default(4)}, BenchDevices);
  QCOMPARE(dialog.DeviceCount->text(), QString("Найдено устройств: 3"));
  const QTableWidget* t = dialog.DeviceTable;
  QCOMPARE(t->rowCount(), 3);
  QCOMPARE(t->columnCount(), 6);
  QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Устройство"));
  QCOMPARE(Cell(t, 1, 0), QString("/dev/ttyUSB0"));
  QCOMPARE(Cell(t, 1, 1), QString("FT232R USB UART"));
  QCOMPARE(Cell(t, 1, 2), QString("FTDI"));
  QCOMPARE(Cell(t, 1, 3), QString("A50285BI"));
  // The ids print as four hex digits each, joined by a colon: vendorId 0x0403 and productId 0x6001
  // give "0403:6001".
  QCOMPARE(Cell(t, 1, 4), QString("0403:6001"));
  QCOMPARE(Cell(t, 1, 5), QString::fromStdString(Ftdi));
  QCOMPARE(Cell(t, 2, 4), QString("2341:0043"));
  // Row 0 has no USB ids, so its id cell is empty rather than "0000:0000". Row 2 has no by-id
  // path, so column 5 is empty too.
  QCOMPARE(Cell(t, 0, 4), QString(""));
  QCOMPARE(Cell(t, 2, 5), QString(""));
}

void PortsDialogTest::assignmentsPreferTheById() {
  PortsDialog dialog({Default(1), Default(2), Default(3), Default(4)}, BenchDevices);
  // Each port: its default, then every device by its stable name where it has one; the
  // default device itself is not listed twice.
  QCOMPARE(Entries(dialog.PortChoices[0]),
           (QStringList{"по умолчанию (" + DefaultDevice(1) + ")", QString::fromStdString(Ftdi), "/dev/ttyACM0"}));
  // COM2's list includes COM1's default device as an ordinary entry. Only a port's own default is
  // folded into its first "по умолчанию" entry.
  QCOMPARE(Entries(dialog.PortChoices[1]), (QStringList{"по умолчанию (" + DefaultDevice(2) + ")", DefaultDevice(1),
                                                        QString::fromStdString(Ftdi), "/dev/ttyACM0"}));
  // Ports whose assignment equals their default start on entry 0.
  for (QComboBox* choice : dialog.PortChoices) QCOMPARE(choice->currentIndex(), 0);
  // The hint of an entry names the device behind it.
  QCOMPARE(dialog.PortChoices[0]->itemData(1, Qt::ToolTipRole).toString(),
           QString("/dev/ttyUSB0 — FT232R USB UART, № A50285BI"));
  // The default entry's hint names the port and the device it opens, for example "COM1 открывает "
  // followed by DefaultDevice(1).
  QCOMPARE(dialog.PortChoices[0]->itemData(0, Qt::ToolTipRole).toString(), "COM1 открывает " + DefaultDevice(1));

  // Entries are chosen by their shown text. Assignments() then returns the device string, which
  // for the adapter is its by-id path.
  Choose(dialog.PortChoices[0], QString::fromStdString(Ftdi));
  Choose(dialog.PortChoices[3], "/dev/ttyACM0");
  // The combo's own hint follows its current entry, matching the hint of entry 1.
  QCOMPARE(dialog.PortChoices[0]->toolTip(), QString("/dev/ttyUSB0 — FT232R USB UART, № A50285BI"));
  const PortsDialog::Assignment expected = {Ftdi, Default(2), Default(3), "/dev/ttyACM0"};
  QVERIFY(dialog.Assignments() == expected);
}

// A by-id path that the fake enumeration never lists.
void PortsDialogTest::aChosenDeviceNotPresentStaysAChoice() {
  const std::string gone = "/dev/serial/by-id/usb-Prolific_Technology_Inc-port0";
  PortsDialog dialog({gone, Default(2), Default(3), Ftdi}, BenchDevices);
  // A saved device that is absent is still shown, with " (не найдено)" appended to its text, and
  // selected.
  QCOMPARE(dialog.PortChoices[0]->currentText(), QString::fromStdString(gone) + " (не найдено)");
  // COM4's saved by-id path is present, so it is shown unmarked.
  QCOMPARE(dialog.PortChoices[3]->currentText(), QString::fromStdString(Ftdi));
  const PortsDialog::Assignment expected = {gone, Default(2), Default(3), Ftdi};
  // The mark appears only in the text: Assignments() returns the bare saved path, so pressing OK
  // keeps the choice.
  QVERIFY(dialog.Assignments() == expected);
}

void PortsDialogTest::refreshListsAgainAndKeepsTheChoices() {
  int scans = 0;
  bool plugged = false;
  // The enumerator counts its calls and adds a fourth device once plugged is set, standing in for
  // an adapter plugged in while the dialog is open.
  PortsDialog dialog({Default(1), Default(2), Default(3), Default(4)}, [&] {
    ++scans;
    std::vector<SerialDevice> devices = BenchDevices();
    if (plugged)
      devices.push_back({.systemLocation = "/dev/ttyUSB1", .description = "CP2102",
                         .manufacturer = "Silicon Labs", .serialNumber = "0001", .vendorId = 0x10c4,
                         .productId = 0xea60,
                         .byIdPath = "/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0"});
    return devices;
  });
  // Building the dialog enumerates exactly once.
  QCOMPARE(scans, 1);
  Choose(dialog.PortChoices[1], "/dev/ttyACM0");
  plugged = true;
  // The click runs the enumeration a second time, and the table and count then show 4 devices.
  QTest::mouseClick(dialog.RefreshButton, Qt::LeftButton);
  QCOMPARE(scans, 2);
  QCOMPARE(dialog.DeviceTable->rowCount(), 4);
  QCOMPARE(dialog.DeviceCount->text(), QString("Найдено устройств: 4"));
  // The choice made before the refresh survives it.
  QCOMPARE(dialog.PortChoices[1]->currentText(), QString("/dev/ttyACM0"));
  // The new device appears under its by-id path. Its index is greater than 0 because entry 0 is
  // always the port's default.
  QVERIFY(dialog.PortChoices[2]->findText("/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0") > 0);
}

void PortsDialogTest::noDevicesIsSaid() {
  PortsDialog dialog({Default(1), Default(2), Default(3), Default(4)},
                     [] { return std::vector<SerialDevice>{}; });
  // An empty enumeration replaces the count with a sentence instead of "Найдено устройств: 0".
  QCOMPARE(dialog.DeviceCount->text(), QString("Последовательные устройства не найдены"));
  QCOMPARE(dialog.DeviceTable->rowCount(), 0);
  // Each port list then holds only its default entry.
  QCOMPARE(dialog.PortChoices[0]->count(), 1);
}

void PortsDialogTest::menuItemOpensTheDialogAndOkWritesThePorts() {
  WindowBench bench;
  // dev.dat starts with a COM_SETTINGS section and a comment line. The expected file is the old
  // text unchanged with [PORTS] appended, so existing content and CRLF line ends are kept.
  const std::string devDat = "[COM_SETTINGS]\r\nNumber=1\r\nSettings=38400,N,8,2\r\n; the bench PC\r\n";
  bench.folder.Write("dev.dat", devDat);
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  // The "Порты…" action must sit in the "Связь" menu, which in turn sits in the main menu bar.
  QCOMPARE(f.MenuLink->title(), QString("Связь"));
  QCOMPARE(f.ActionPorts->text(), QString("Порты…"));
  QVERIFY(f.MenuLink->actions().contains(f.ActionPorts));
  QVERIFY(f.MainMenu1->actions().contains(f.MenuLink->menuAction()));

  // ListPorts and RunPortsDialog are the form's hooks. Replacing them gives the fake devices and
  // drives the dialog from the lambda instead of a modal run.
  f.ListPorts = BenchDevices;
  int runs = 0;
  f.RunPortsDialog = [&runs](PortsDialog& dialog) {
    ++runs;
    Choose(dialog.PortChoices[0], QString::fromStdString(Ftdi));
    Choose(dialog.PortChoices[2], "/dev/ttyACM0");
    // The first button of the box is taken as OK. The dialog's result is handed back as the modal
    // run's result would be.
    QTest::mouseClick(dialog.Buttons->buttons().first(), Qt::LeftButton);   // OK
    return dialog.result();
  };
  const std::string before = bench.folder.Read("dev.dat");
  // Clears the line's recorded calls so that only the calls caused by the action are compared.
  bench.line.calls.clear();
  f.ActionPorts->trigger();
  QCOMPARE(runs, 1);
  QVERIFY(bench.operatorAtBench.boxes.empty());
  // Only changed ports are written: COM2 and COM4 stay on their defaults and get no line.
  QCOMPARE(bench.folder.Read("dev.dat"), before + "[PORTS]\r\nCOM1=" + Ftdi + "\r\nCOM3=/dev/ttyACM0\r\n");
  QCOMPARE(bench.session.link.PortDevices[0], Ftdi);
  QCOMPARE(bench.session.link.PortDevices[2], std::string("/dev/ttyACM0"));
  // COM1 is the port in use: it now opens the adapter.
  const std::vector<std::string> reopened = {"close", "open " + Ftdi + " 38400"};
  QCOMPARE(bench.line.calls, reopened);
  // The main window's port list hint follows the new assignment.
  QCOMPARE(f.ComboBox1->itemData(0, Qt::ToolTipRole).toString(), QString::fromStdString("COM1: " + Ftdi));
}

void PortsDialogTest::cancelWritesNothing() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  f.ListPorts = BenchDevices;
  f.RunPortsDialog = [](PortsDialog& dialog) {
    Choose(dialog.PortChoices[0], "/dev/ttyACM0");
    // The last button of the box is taken as Отмена.
    QTest::mouseClick(dialog.Buttons->buttons().last(), Qt::LeftButton);   // Отмена
    return dialog.result();
  };
  const std::string before = bench.folder.Read("dev.dat");
  bench.line.calls.clear();
  f.ActionPorts->trigger();
  QCOMPARE(bench.folder.Read("dev.dat"), before);
  // After a cancel no [PORTS] section is created at all.
  QVERIFY(bench.folder.Read("dev.dat").find("PORTS") == std::string::npos);
  QCOMPARE(bench.session.link.PortDevices[0], Default(1));   // the system's own name
  QVERIFY(bench.line.calls.empty());
}

// OK with a dev.dat that cannot be written must leave the file, the link, the open line and the
// hints as they were.
void PortsDialogTest::aReadOnlyDevDatIsReportedAndNothingChanges() {
  WindowBench bench;
  bench.Start();
  bench.EndStartup();
  TForm1& f = *bench.form;
  const std::string before = bench.folder.Read("dev.dat");
  QVERIFY(!before.empty());
  MakeReadOnly(bench.folder.File("dev.dat"));
  f.ListPorts = BenchDevices;
  f.RunPortsDialog = [](PortsDialog& dialog) {
    Choose(dialog.PortChoices[0], QString::fromStdString(Ftdi));
    // accept() sets the dialog result directly, without a button click.
    dialog.accept();
    return dialog.result();
  };
  bench.line.calls.clear();
  f.ActionPorts->trigger();
  QCOMPARE(bench.operatorAtBench.boxes.size(), std::size_t{1});
  QCOMPARE(bench.operatorAtBench.boxes[0].caption, QString("Ошибка"));
  QCOMPARE(bench.operatorAtBench.boxes[0].text,
           "Unable to write to " + QDir::toNativeSeparators(QString::fromStdString(bench.folder.File("dev.dat").string())));
  QCOMPARE(bench.folder.Read("dev.dat"), before);
  QCOMPARE(bench.session.link.PortDevices[0], Default(1));   // the system's own name
  QVERIFY(bench.line.calls.empty());
  QCOMPARE(f.ComboBox1->itemData(0, Qt::ToolTipRole).toString(), "COM1: " + DefaultDevice(1));
  // Gives dev.dat its write permission back once the checks have passed.
  MakeReadOnly(bench.folder.File("dev.dat"), false);
}

void PortsDialogTest::portListHintsNameTheirDevices() {
  WindowBench bench;
  // Only COM2 is mapped in dev.dat, so the other ports keep their defaults.
  bench.folder.Write("dev.dat", "[PORTS]\r\nCOM2=/dev/ttyUSB0\r\n");
  bench.Start();
  bench.EndStartup();
  const QComboBox* list = bench.form->ComboBox1;
  QCOMPARE(list->count(), 4);
  const QStringList expected = {"COM1: " + DefaultDevice(1), "COM2: /dev/ttyUSB0", "COM3: " + DefaultDevice(3), "COM4: " + DefaultDevice(4)};
  // Each entry of the main window's port list has a hint of the form "COMn: device".
  for (int i = 0; i < 4; ++i) QCOMPARE(list->itemData(i, Qt::ToolTipRole).toString(), expected[i]);
}

// The real enumeration (whatever this machine has): device paths (COM names on Windows), in order.
void PortsDialogTest::theSystemsEnumerationGivesDevicePaths() {
  // Uses the real enumeration, so the loop may run zero times on a machine without serial devices.
  const std::vector<SerialDevice> devices = ListSerialDevices();
#ifdef _WIN32
  // rfind with position 0 is a prefix test: every name must begin with "COM".
  for (const SerialDevice& device : devices) QVERIFY(device.systemLocation.rfind("COM", 0) == 0);
#else
  for (std::size_t i = 0; i < devices.size(); ++i) {
    QVERIFY(devices[i].systemLocation.rfind("/dev/", 0) == 0);
    // The strict < requires sorted order and also fails on two equal names.
    if (i > 0) QVERIFY(devices[i - 1].systemLocation < devices[i].systemLocation);
  }
#endif
}

// With ADCCAL_SCREENSHOT set (a PNG path), the dialog as the engineer sees it is saved there.
void PortsDialogTest::screenshot() {
  const QByteArray path = qgetenv("ADCCAL_SCREENSHOT");
  // Without the variable the test is reported as skipped, not passed.
  if (path.isEmpty()) QSKIP("ADCCAL_SCREENSHOT not set");
  // The saved assignments include a by-id path, a plain device and two defaults, so both kinds of
  // entry are visible in the picture.
  PortsDialog dialog({Ftdi, Default(2), "/dev/ttyACM0", Default(4)}, BenchDevices);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Runs the event loop a further 300 ms after the window is exposed, before grabbing.
  QTest::qWait(300);
  // grab() renders the dialog into a pixmap, and save() picks the image format from the path's
  // suffix.
  QVERIFY(dialog.grab().save(QString::fromLocal8Bit(path)));
}

// QTEST_MAIN builds the application and runs the slots in order. The .moc include is needed
// because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(PortsDialogTest)
#include "PortsDialog_test.moc"
