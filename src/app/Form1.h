#pragma once
// The one window of the tool. It is a view of the session's records: CollectWindowInputs
// copies the controls into the model, RefreshWindow copies the model into the controls.
// Controls keep the names the rest of the system refers to them by (also their objectName).

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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
class QTabWidget;
class QTimer;

namespace adccal {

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

  void CollectWindowInputs();
  void RefreshWindow();

  // Runs one of the two profile dialogs and gives the chosen full path, or nothing when
  // the operator cancels. Tests put their own in place of the modal run.
  std::function<std::optional<std::filesystem::path>(QFileDialog&)> RunFileDialog;

  // Top bar.
  QLabel *Label1, *Label2, *Label3, *Label4;
  QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4;
  QPushButton *Button1, *Button2;

  QTabWidget* TabbedNotebook1;

  // Page 0 "Параметры канала".
  QLabel *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
  QComboBox *ComboBox5, *ComboBox6;
  QCheckBox* CheckBox1;

  // Page 1 "Текущие значения".
  QLabel *Label12, *Label13, *Label14, *Label15, *Label16, *Label17, *Label33;
  QLabel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6;
  QComboBox* ComboBox7;

  // Page 2 "Градуировка".
  QLabel *Label18, *Label19, *Label20, *Label21, *I, *Label22, *Label23, *Label24, *Label25,
      *Label26;
  QLabel *Label27, *Label28, *Label29, *Label30, *Label31, *Label32;
  QLineEdit *Edit5, *Edit6, *Edit7, *Edit8, *Edit9;
  QLineEdit *Edit10, *Edit11, *Edit12, *Edit13, *Edit14, *Edit15;
  QPushButton *Button3, *Button4, *Button5, *Button6, *Button7;
  QFrame *Bevel1, *Bevel2, *Bevel3, *Bevel4;

  // The progress panels over the notebook.
  QFrame* Panel7;
  QLabel *Label34, *Label35, *Label36, *Label37;
  QFrame* Panel8;
  QLabel *Label38, *Label39, *Label40, *Label41, *Label42, *Label43;

  QMenuBar* MainMenu1;
  QMenu* N3;
  QAction *N1, *N2;
  QTimer *Timer1, *Timer2;

  // Puts Panel7 or Panel8 over the notebook, or hides it.
  void SetOperationPanelVisible(bool visible);
  void SetCalibrationPanelVisible(bool visible);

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
  bool FormClose();   // false: a file error kept the window open
  void LoadRecordsFrom(const std::filesystem::path& profile);

  void TabbedNotebook1Change(int newPage);
  void N1Click();
  void N2Click();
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
};

}  // namespace adccal
