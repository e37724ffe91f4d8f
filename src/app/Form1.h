#pragma once
// The one window of the tool. It is a view of the session's records: CollectWindowInputs
// copies the controls into the model, RefreshWindow copies the model into the controls.
// Controls keep the names the rest of the system refers to them by (also their objectName).

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/SerialDevices.h"
#include "link/LinkPort.h"
#include "link/LinkResult.h"
#include "session/Session.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace adccal {

class ChartWindow;
class Journal;
class JournalRecorder;
class JournalWindow;
class LabFacts;
class InstrumentsWindow;
class MultiChannelWindow;
class StandardsWindow;
struct JournalEntry;
class PortsDialog;
class QtOperatorConsole;

// The filter of both profile dialogs, in Qt's form.
inline constexpr const char* ProfileFileFilter = "профиль настроек (*.prf);;все файлы (*)";

class TForm1 : public QMainWindow {
  Q_OBJECT
public:
  // Builds the window and runs FormCreate. Timer2 runs from here on: the first tick, about
  // a second later once an event loop runs, ends the start-up busy time.
  TForm1(Session& session, QtOperatorConsole& console, QWidget* parent = nullptr);
  ~TForm1() override;

  // Collects with the page in front, or with the given page: Edit4 and Edit15 show the
  // same field, and the one on that page counts.
  void CollectWindowInputs();
  void CollectWindowInputs(int shownPage);
  void RefreshWindow();
  // What a file saved from the chart of this run is named after: the channel and the constant.
  QStringList ChartFileParts(const std::string& title, bool calibration) const;

  // Runs one of the two profile dialogs and gives the chosen full path, or nothing when
  // the operator cancels. Tests put their own in place of the modal run.
  std::function<std::optional<std::filesystem::path>(QFileDialog&)> RunFileDialog;
  // The ports dialog's list of devices, and its modal run (QDialog::exec's result).
  // Tests put a fake enumeration and their own run in place.
  SerialDeviceLister ListPorts;
  std::function<int(PortsDialog&)> RunPortsDialog;

  // Top bar.
  QLabel* Label1;         // "Порт"
  QComboBox* ComboBox1;   // PortNumber: COM1..COM4
  QLabel* Label2;         // "Скорость"
  QComboBox* ComboBox2;   // BaudRate: 4800..38400
  QLabel* Label4;         // "Сетевой номер"
  QComboBox* ComboBox4;   // NetAdrr: 0..255
  QLabel* Label3;         // "Канал"
  QComboBox* ComboBox3;   // CurrentChannel, shown 1..12
  QPushButton* Button1;   // "Записать": the page's write command
  QPushButton* Button2;   // "Прочитать": the page's read command

  QTabWidget* TabbedNotebook1;   // pages 0 settings, 1 live values, 2 calibration

  // Page 0 "Параметры канала": the current channel's settings.
  QLabel* Label5;         // "Минимум диапазона"
  QLineEdit* Edit1;       // diap_min
  QLabel* Label6;         // "Максимум диапазона"
  QLineEdit* Edit2;       // diap_max
  QLabel* Label7;         // "Смещение"
  QLineEdit* Edit3;       // shift
  QLabel* Label10;        // "Линия"
  QLineEdit* Edit4;       // lin (also Edit15)
  QLabel* Label8;         // "Тип датчика"
  QComboBox* ComboBox5;   // dat: the 23 sensor names
  QLabel* Label9;         // "Корнеизвлечение"
  QCheckBox* CheckBox1;   // flag
  QLabel* Label11;        // "Число проводов термометра сопротивления"
  QComboBox* ComboBox6;   // wire: 2 or 3

  // Page 1 "Текущие значения": the current channel's live values.
  QLabel *Label12, *Label13, *Label14, *Label15;   // "U1", "U2", "U3", "ERR"
  QLabel* Panel1;         // U1
  QLabel* Panel2;         // U2
  QLabel* Panel3;         // U3
  QLabel* Panel4;         // ERR, its low byte in decimal
  QLabel* Panel6;         // ERR in words
  QLabel *Label16, *Label17;   // "Измеренное " "значение"
  QLabel* Panel5;         // measured
  QLabel* Label33;        // "Число усреднений"
  QComboBox* ComboBox7;   // read_u_ns: 1..16

  // Page 2 "Градуировка": the five runs' inputs and start buttons, and the constants.
  QLabel* Label18;        // "Градуировка UREF RREF"
  QLabel *Label19, *Label20;   // "RA", "RB"
  QLineEdit* Edit5;       // set_ra
  QLineEdit* Edit6;       // set_rb
  QPushButton* Button3;   // starts CalibrateUrefRref
  QLabel* Label21;        // "Градуировка I0-5"
  QLabel* I;              // "I"
  QLineEdit* Edit7;       // set_ki05
  QPushButton* Button4;   // starts CalibrateKi05
  QLabel* Label22;        // "Градуировка 0-20"
  QLabel* Label23;        // "I"
  QLineEdit* Edit8;       // set_ki020
  QPushButton* Button5;   // starts CalibrateKi020
  QLabel* Label24;        // "Градуировка U"
  QLabel* Label25;        // "U"
  QLineEdit* Edit9;       // set_ku
  QPushButton* Button6;   // starts CalibrateKu
  QLabel* Label26;        // "Градуировка Rl"
  QPushButton* Button7;   // starts CalibrateRl
  QFrame *Bevel1, *Bevel2, *Bevel3, *Bevel4;   // lines between the run groups
  QLabel *Label27, *Label28, *Label29, *Label30, *Label31, *Label32;   // the constants' names
  QLineEdit* Edit10;      // uref
  QLineEdit* Edit11;      // rref
  QLineEdit* Edit12;      // ki05
  QLineEdit* Edit13;      // ki020
  QLineEdit* Edit14;      // ku
  QLineEdit* Edit15;      // lin (also Edit4)

  // The progress panels over the notebook.
  QFrame* Panel7;         // a device operation's progress
  QLabel* Label34;        // "Ход процесса"
  QLabel* Label35;        // ProgressTitle
  QLabel* Label36;        // ProgressStep
  QLabel* Label37;        // "Для остановки обмена нажмите ESC"
  QFrame* Panel8;         // a calibration run's six lines
  QLabel *Label38, *Label39, *Label40, *Label41, *Label42, *Label43;   // title, phase, counter, -, readings, ESC hint

  QMenuBar* MainMenu1;
  QMenu* N3;              // "Файл"
  QAction* N1;            // "Загрузить из файла"
  QAction* N2;            // "Сохранить в файл"
  QMenu* MenuView;              // "Вид"
  QAction* ActionChart;         // shows the chart window
  QAction* ActionChartOnRun;    // whether a calibration run opens it (the program's own setting)
  ChartWindow* Chart;           // "График измерений"
  QAction* ActionJournal;       // shows the journal window
  JournalWindow* JournalView = nullptr;   // "Журнал градуировок", made when first shown
  QLabel* JournalWaiting = nullptr;       // the status bar's count of journal records waiting
  QLabel* LabStatusLine = nullptr;        // the status bar's "Лаборатория: …"; hidden without a lab
  QAction* ActionInstruments;   // shows "Приборы"
  InstrumentsWindow* InstrumentsView = nullptr;   // "Приборы", made when first shown
  QLabel* InstrumentOverdue = nullptr;    // the status bar's line when the instrument's calibration is overdue
  QAction* ActionLaboratory;    // "Настройки лаборатории…"
  void ShowInstruments();
  QMenu* MenuCalibration;       // "Градуировка"
  QAction* ActionMultiChannel;  // shows the group calibration window
  MultiChannelWindow* MultiChannel = nullptr;   // "Градуировка группы каналов", made when first shown
  QAction* ActionStandards;     // shows the register of standards
  StandardsWindow* StandardsView = nullptr;      // "Эталоны", made when first shown
  void ShowStandards();
  void ShowMultiChannel();

  // The journal in the working folder; none when it could not be opened (then every
  // constant write tells the operator once that journaling is off).
  Journal* CalibrationJournal() const { return journal_.get(); }
  void ShowJournal();
  // The tool windows' actions that change data or open a dialog are off while an operation
  // runs: its nested event loops would run them in the middle of its work.
  void ToolWindowsDuringOperation(bool running);
  // Puts the entry's as-found back into the instrument, after the operator's Да.
  void RollBack(const JournalEntry& entry);
  QMenu* MenuLink;              // "Связь"
  QAction* ActionPorts;         // "Порты…": which device each of COM1..COM4 opens
  QTimer* Timer1;         // kept for its name; nothing listens to it
  QTimer* Timer2;         // ends the start-up second
  QTimer* PortWatchTimer; // every second: the port's device gone or back (hot-plug)
  QStatusBar* StatusBar1; // short notes that need no box

  // Puts Panel7 or Panel8 over the notebook, or hides it.
  void SetOperationPanelVisible(bool visible);
  void SetCalibrationPanelVisible(bool visible);
  // The window from its top down to the last of the calibration panel's lines, on the screen.
  QRect RunLinesOnScreen() const;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildWindow();
  QWidget* BuildTopBar();
  QWidget* BuildSettingsPage();
  QWidget* BuildLiveValuesPage();
  QWidget* BuildCalibrationPage();
  QFrame* BuildOperationPanel();
  QFrame* BuildCalibrationPanel();
  void BuildMenuAndComponents();
  // OpenDialog1 or SaveDialog1, made anew for each use and gone after it.
  std::unique_ptr<QFileDialog> MakeProfileDialog(bool forSaving);
  std::optional<std::filesystem::path> AskProfilePath(bool forSaving);
  void ConnectHandlers();
  void PlaceOnScreen();
  void FillWindowLists();

  void FormCreate();
  void SelectFirstPage();
  void Timer2Timer();
  // Hot-plug, while nothing else runs: no operation, no box or dialog open.
  void PortWatchTimerTimer();
  bool FormClose();   // false: a file error kept the window open
  void LoadRecordsFrom(const std::filesystem::path& profile);

  void TabbedNotebook1Change(int newPage);
  void N1Click();
  void N2Click();
  void PortsClick();
  // Each entry of the port list names, in its hint, the device it opens.
  void UpdatePortHints();
  void ComboBox1Change();
  void ComboBox2Change();
  void ComboBox3Change();
  void ComboBox4Change();
  void ComboBox5Change();
  void ComboBox7Change();
  void Button1Click();
  void Button2Click();
  void StartCalibration(LinkResult (*run)(Session&, std::uint32_t));

  // Runs a handler; a file error (or any other error) escaping it is shown to the operator
  // and the program goes on. Returns false when one escaped.
  bool RunHandler(const std::function<void()>& handler);
  // The same for a device operation: while it runs, the window takes no input but ESC/Enter.
  void RunOperation(const std::function<void()>& operation);

  Session& session_;
  QtOperatorConsole& console_;
  // The page the notebook showed before the current change: Qt reports a page change after
  // the switch, and the collect of a page change reads the page being left.
  int shownPage_ = 1;
  // The list whose change of entry was just handled; its activation follows.
  QComboBox* changedList_ = nullptr;
  // Whether the model holds what dev.dat and a profile held. A start-up that stopped before
  // reading them leaves start values in the records, and writing those at exit would put
  // zeros over the engineer's calibration constants and link settings.
  bool linkSettingsRead_ = false;
  QString profileFolder_;   // where the profile dialogs open: the folder of the last one chosen
  bool profileRead_ = false;
  std::filesystem::path profileInUse_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<JournalRecorder> recorder_;
  std::shared_ptr<void> labSender_;   // the laboratory sender, where the build has one
  // The laboratory's register brought into the journal's copy at start and every quarter of an
  // hour, so that a standard retired on the server is offered on this bench no more even
  // where the register's window is never opened.
  std::shared_ptr<LabFacts> labRegister_;
  QTimer* labRegisterTimer_ = nullptr;
  std::unique_ptr<BenchStandards> benchStandards_;   // the standards chosen on this bench
  std::string journalOff_;   // why the journal could not be opened
  void OpenJournal();
  void ShowJournalWaiting(std::size_t waiting);
  // Starts (or starts afresh, after the settings changed) sending the journal to the
  // laboratory's server, where one is configured.
  void StartLab();
  // The open windows that read the laboratory's server take the changed setting.
  void LabChangedInWindows();
  void ShowLab(const std::string& line);
  void SetProfileInUse(const std::filesystem::path& profile);
  PortWatch portWatch_;
};

}  // namespace adccal
