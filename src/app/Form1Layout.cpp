// The controls of the window and where they stand.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "app/InstrumentsWindow.h"
#include "app/LaboratoryDialog.h"
#include "app/LaboratorySettings.h"
#include "app/AppResources.h"
#include "app/ChartWindow.h"
#include "app/Form1.h"
#include "profile/SensorCatalogue.h"

namespace adccal {

namespace {
// Sets the object name and returns the same pointer, so a widget is made and named in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent) {
  return Named(new QLabel(QString::fromUtf8(text), parent), name);
}

QLineEdit* MakeEdit(const char* name, QWidget* parent) {
  // The edit first shows its own name as text. RefreshWindow replaces that text in all fifteen
  // edits before the window is used.
  QLineEdit* edit = Named(new QLineEdit(name, parent), name);
  edit->setFixedWidth(110);
  edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);   // " 0.0000" over "-50.0000"
  return edit;
}

// The window's lists hold only their own entries: the model has no value for a typed text.
QComboBox* MakeList(const char* name, QWidget* parent, int width = 90) {
  // Up to 16 entries show before the drop-down scrolls. The width is fixed, and FitWidestEntry can
  // only widen it.
  QComboBox* list = Named(new QComboBox(parent), name);
  list->setEditable(false);
  list->setMaxVisibleItems(16);
  list->setFixedWidth(width);
  return list;
}

// A read-only display: lowered bevel on white.
QLabel* MakeDisplay(const char* name, QWidget* parent, int width = 130) {
  // The white background needs autoFillBackground, or the palette colour would not be painted. The
  // text can be selected, so a value can be copied.
  QLabel* panel = MakeLabel(name, " ", parent);
  panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  panel->setPalette(palette);
  panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panel->setMargin(3);
  panel->setFixedWidth(width);
  panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return panel;
}

// Enter on a focused button presses it, as operators used to Windows expect; Space still does.
class EnterPressesButton : public QObject {
public:
  using QObject::QObject;

protected:
  // Only a key press of Return or Enter on an enabled push button is handled. It clicks the button
  // and is consumed, so the key does nothing more. Every other event, and any key on a disabled
  // button, passes on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
  }
};

// Widens a list so that the longest of its entries shows whole.
void FitWidestEntry(QComboBox* list, const QStringList& entries) {
  // The style adds the frame and arrow to the widest text width. The list only grows: a fixed
  // width that is already large enough stays.
  int widest = 0;
  for (const QString& entry : entries) widest = std::max(widest, list->fontMetrics().horizontalAdvance(entry));
  QStyleOptionComboBox option;
  option.initFrom(list);
  const QSize needed = list->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                       QSize(widest, list->fontMetrics().height()), list);
  if (needed.width() > list->width()) list->setFixedWidth(needed.width());
}

QStringList SensorTypeNames() {
  QStringList names;
  // Names for type numbers 0 up to NamedSensorTypeCount - 1, in that order.
  for (int type = 0; type < NamedSensorTypeCount; ++type) names << QString::fromUtf8(SensorTypeName(type));
  return names;
}

QPushButton* MakeButton(const char* name, const char* text, QWidget* parent) {
  auto* button = Named(new QPushButton(QString::fromUtf8(text), parent), name);
  // The filter is a child of the button, so it is deleted with it.
  button->installEventFilter(new EnterPressesButton(button));
  return button;
}

QFrame* MakeBevel(const char* name, QWidget* parent) {
  QFrame* line = Named(new QFrame(parent), name);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A scale of 1.0 keeps the size. Bold is always set to the given flag, so false also clears it.
void Emphasise(QWidget* widget, double scale, bool bold) {
  QFont font = widget->font();
  if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
  font.setBold(bold);
  widget->setFont(font);
}
}  // namespace

// The order matters. The two panels are parented to centralWidget(), which exists only after
// setCentralWidget. PlaceOnScreen runs last, because the window's size depends on everything built
// before it.
void TForm1::BuildWindow() {
  setObjectName("Form1");
  setWindowTitle("Градуировка модуля АЦП");
  setWindowIcon(AppIcon());

  auto* central = new QWidget(this);
  central->setObjectName("Form1Client");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(10, 8, 10, 10);
  layout->setSpacing(8);
  layout->addWidget(BuildTopBar());

  TabbedNotebook1 = Named(new QTabWidget(central), "TabbedNotebook1");
  TabbedNotebook1->addTab(BuildSettingsPage(), "Параметры канала");
  TabbedNotebook1->addTab(BuildLiveValuesPage(), "Текущие значения");
  TabbedNotebook1->addTab(BuildCalibrationPage(), "Градуировка");
  TabbedNotebook1->setCurrentIndex(1);   // the design-time page; start-up selects page 0
  // Stretch 1 gives the notebook all the height the top bar leaves.
  layout->addWidget(TabbedNotebook1, 1);
  setCentralWidget(central);

  // The panels are children of the central widget but not part of its layout. They float, and
  // their Set…Visible methods place them over the notebook.
  Panel7 = BuildOperationPanel();
  Panel8 = BuildCalibrationPanel();
  BuildMenuAndComponents();
  PlaceOnScreen();
}

// Labels sit in row 0 and lists in row 1, in columns 0 to 3. The loop leaves column at 4, which
// becomes the stretch column; Button1 goes in column 5 and Button2 in column 6, each spanning both
// rows.
QWidget* TForm1::BuildTopBar() {
  auto* bar = new QWidget(this);
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(2);

  Label1 = MakeLabel("Label1", "Порт", bar);
  ComboBox1 = MakeList("ComboBox1", bar, 70);
  Label2 = MakeLabel("Label2", "Скорость", bar);
  ComboBox2 = MakeList("ComboBox2", bar, 90);
  Label4 = MakeLabel("Label4", "Сетевой номер", bar);
  ComboBox4 = MakeList("ComboBox4", bar, 90);
  Label3 = MakeLabel("Label3", "Канал", bar);
  ComboBox3 = MakeList("ComboBox3", bar, 80);
  Button1 = MakeButton("Button1", "Записать", bar);
  Button2 = MakeButton("Button2", "Прочитать", bar);
  // Cast to QWidget* so the initializer list has one element type.
  for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(ComboBox3),
                     static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)})
    Emphasise(w, 1.25, true);
  Button1->setMinimumSize(130, 34);
  Button2->setMinimumSize(130, 34);

  int column = 0;
  for (auto [label, list] : {std::pair{Label1, ComboBox1}, std::pair{Label2, ComboBox2},
                             std::pair{Label4, ComboBox4}, std::pair{Label3, ComboBox3}}) {
    grid->addWidget(label, 0, column, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(list, 1, column, Qt::AlignLeft);
    ++column;
  }
  grid->setColumnStretch(column++, 1);
  grid->addWidget(Button1, 0, column++, 2, 1, Qt::AlignVCenter);
  grid->addWidget(Button2, 0, column, 2, 1, Qt::AlignVCenter);
  return bar;
}

// Range, shift and line edits fill rows 0 to 3 of columns 0 and 1. Column 2 is a 30 px gap. The
// sensor type, root extraction and wire count go in columns 3 and 4. The stretch in column 5 and
// in row 4 keeps the whole block at the top left.
QWidget* TForm1::BuildSettingsPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);

  Label5 = MakeLabel("Label5", "Минимум диапазона", page);
  Edit1 = MakeEdit("Edit1", page);
  Label6 = MakeLabel("Label6", "Максимум диапазона", page);
  Edit2 = MakeEdit("Edit2", page);
  Label7 = MakeLabel("Label7", "Смещение", page);
  Edit3 = MakeEdit("Edit3", page);
  Label10 = MakeLabel("Label10", "Линия", page);
  Edit4 = MakeEdit("Edit4", page);
  Label8 = MakeLabel("Label8", "Тип датчика", page);
  ComboBox5 = MakeList("ComboBox5", page, 300);
  // Starts at 300 px and widens only if the longest sensor type name needs more.
  FitWidestEntry(ComboBox5, SensorTypeNames());
  Label9 = MakeLabel("Label9", "Корнеизвлечение", page);
  CheckBox1 = Named(new QCheckBox(" ", page), "CheckBox1");
  Label11 = MakeLabel("Label11", "Число проводов термометра сопротивления", page);
  ComboBox6 = MakeList("ComboBox6", page, 70);

  int row = 0;
  for (auto [label, edit] : {std::pair{Label5, Edit1}, std::pair{Label6, Edit2},
                             std::pair{Label7, Edit3}, std::pair{Label10, Edit4}}) {
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1, Qt::AlignLeft);
    ++row;
  }
  grid->setColumnMinimumWidth(2, 30);
  grid->addWidget(Label8, 0, 3);
  grid->addWidget(ComboBox5, 1, 3, 1, 2, Qt::AlignLeft);
  grid->addWidget(Label9, 2, 3);
  grid->addWidget(CheckBox1, 2, 4, Qt::AlignLeft);
  grid->addWidget(Label11, 3, 3);
  grid->addWidget(ComboBox6, 3, 4, Qt::AlignLeft);
  grid->setColumnStretch(5, 1);
  grid->setRowStretch(row, 1);
  return page;
}

// Rows 0 to 2 hold U1 to U3, their panels spanning columns 1 and 2. Row 3 holds ERR: its number in
// Panel4 and its text in Panel6, both filled by RefreshWindow. The measured value takes column 5
// across rows 0 and 1, with its two-line label in column 4.
QWidget* TForm1::BuildLiveValuesPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);

  Label12 = MakeLabel("Label12", "U1", page);
  Panel1 = MakeDisplay("Panel1", page);
  Label13 = MakeLabel("Label13", "U2", page);
  Panel2 = MakeDisplay("Panel2", page);
  Label14 = MakeLabel("Label14", "U3", page);
  Panel3 = MakeDisplay("Panel3", page);
  Label15 = MakeLabel("Label15", "ERR", page);
  Panel4 = MakeDisplay("Panel4", page, 60);
  Panel6 = MakeDisplay("Panel6", page, 230);
  Panel6->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label16 = MakeLabel("Label16", "Измеренное ", page);
  Label17 = MakeLabel("Label17", "значение", page);
  Panel5 = MakeDisplay("Panel5", page, 200);
  Emphasise(Panel5, 1.6, false);
  Label33 = MakeLabel("Label33", "Число усреднений", page);
  ComboBox7 = MakeList("ComboBox7", page, 70);

  int row = 0;
  for (auto [label, panel] : {std::pair{Label12, Panel1}, std::pair{Label13, Panel2},
                              std::pair{Label14, Panel3}}) {
    grid->addWidget(label, row, 0);
    grid->addWidget(panel, row, 1, 1, 2, Qt::AlignLeft);
    ++row;
  }
  grid->addWidget(Label15, row, 0);
  grid->addWidget(Panel4, row, 1, Qt::AlignLeft);
  grid->addWidget(Panel6, row, 2, Qt::AlignLeft);
  ++row;

  auto* measuredLabel = new QVBoxLayout;
  measuredLabel->setSpacing(0);
  measuredLabel->addWidget(Label16);
  measuredLabel->addWidget(Label17);
  grid->setColumnMinimumWidth(3, 30);
  grid->addLayout(measuredLabel, 0, 4, 2, 1, Qt::AlignVCenter);
  grid->addWidget(Panel5, 0, 5, 2, 1, Qt::AlignVCenter);
  // Room for the 1.6-times font of the measured value.
  Panel5->setMinimumHeight(44);
  grid->addWidget(Label33, 3, 4);
  grid->addWidget(ComboBox7, 3, 5, Qt::AlignLeft);
  grid->setColumnStretch(6, 1);
  grid->setRowStretch(row, 1);
  return page;
}

// Two columns. On the left are the calibration groups with their set values and start buttons; on
// the right are the resulting constants. Edit15 also shows the line resistance, as Edit4 does on
// the first page.
QWidget* TForm1::BuildCalibrationPage() {
  auto* page = new QWidget;
  auto* columns = new QHBoxLayout(page);
  columns->setContentsMargins(16, 10, 16, 10);
  columns->setSpacing(30);

  auto* left = new QGridLayout;
  left->setHorizontalSpacing(10);
  left->setVerticalSpacing(4);
  Label18 = MakeLabel("Label18", "Градуировка UREF RREF", page);
  Label19 = MakeLabel("Label19", "RA", page);
  Edit5 = MakeEdit("Edit5", page);
  Label20 = MakeLabel("Label20", "RB", page);
  Edit6 = MakeEdit("Edit6", page);
  Button3 = MakeButton("Button3", "Начать", page);
  Bevel1 = MakeBevel("Bevel1", page);
  Label21 = MakeLabel("Label21", "Градуировка I0-5", page);
  I = MakeLabel("I", "I", page);
  Edit7 = MakeEdit("Edit7", page);
  Button4 = MakeButton("Button4", "Начать", page);
  Bevel2 = MakeBevel("Bevel2", page);
  Label22 = MakeLabel("Label22", "Градуировка 0-20", page);
  Label23 = MakeLabel("Label23", "I", page);
  Edit8 = MakeEdit("Edit8", page);
  Button5 = MakeButton("Button5", "Начать", page);
  Bevel3 = MakeBevel("Bevel3", page);
  Label24 = MakeLabel("Label24", "Градуировка U", page);
  Label25 = MakeLabel("Label25", "U", page);
  Edit9 = MakeEdit("Edit9", page);
  Button6 = MakeButton("Button6", "Начать", page);
  Bevel4 = MakeBevel("Bevel4", page);
  Label26 = MakeLabel("Label26", "Градуировка Rl", page);
  Button7 = MakeButton("Button7", "Начать", page);

  // Each group: heading, inputs, and its start button at the right of the inputs.
  int row = 0;
  // Example for the first group: the heading fills row 0 across five columns; row 1 holds RA with
  // Edit5 in columns 0 and 1, RB with Edit6 in columns 2 and 3, and Button3 in column 4; Bevel1
  // fills row 2; the next group starts at row 3. A group with no inputs leaves its button alone on
  // its row.
  auto group = [&](QLabel* heading, std::initializer_list<std::pair<QLabel*, QLineEdit*>> inputs,
                   QPushButton* start, QFrame* bevelAfter) {
    left->addWidget(heading, row++, 0, 1, 5);
    int column = 0;
    for (auto [label, edit] : inputs) {
      left->addWidget(label, row, column++, Qt::AlignRight);
      left->addWidget(edit, row, column++);
    }
    left->addWidget(start, row++, 4, Qt::AlignRight);
    if (bevelAfter) left->addWidget(bevelAfter, row++, 0, 1, 5);
  };
  group(Label18, {{Label19, Edit5}, {Label20, Edit6}}, Button3, Bevel1);
  group(Label21, {{I, Edit7}}, Button4, Bevel2);
  group(Label22, {{Label23, Edit8}}, Button5, Bevel3);
  group(Label24, {{Label25, Edit9}}, Button6, Bevel4);
  group(Label26, {}, Button7, nullptr);
  // Keeps the start button column at least 90 px wide, even for the group that has no inputs.
  left->setColumnMinimumWidth(4, 90);
  left->setRowStretch(row, 1);
  columns->addLayout(left);

  auto* separator = new QFrame(page);
  separator->setFrameShape(QFrame::VLine);
  separator->setFrameShadow(QFrame::Sunken);
  columns->addWidget(separator);

  auto* right = new QGridLayout;
  right->setHorizontalSpacing(10);
  right->setVerticalSpacing(10);
  Label27 = MakeLabel("Label27", "UREF", page);
  Edit10 = MakeEdit("Edit10", page);
  Label28 = MakeLabel("Label28", "RREF", page);
  Edit11 = MakeEdit("Edit11", page);
  Label29 = MakeLabel("Label29", "KI05", page);
  Edit12 = MakeEdit("Edit12", page);
  Label30 = MakeLabel("Label30", "KI020", page);
  Edit13 = MakeEdit("Edit13", page);
  Label31 = MakeLabel("Label31", "KU", page);
  Edit14 = MakeEdit("Edit14", page);
  Label32 = MakeLabel("Label32", "RL", page);
  Edit15 = MakeEdit("Edit15", page);
  row = 0;
  for (auto [label, edit] : {std::pair{Label27, Edit10}, std::pair{Label28, Edit11},
                             std::pair{Label29, Edit12}, std::pair{Label30, Edit13},
                             std::pair{Label31, Edit14}, std::pair{Label32, Edit15}}) {
    right->addWidget(label, row, 0);
    right->addWidget(edit, row, 1);
    ++row;
  }
  right->setRowStretch(row, 1);
  columns->addLayout(right);
  columns->addStretch(1);
  return page;
}

// The raised frame fills its own background, so the notebook under it is hidden while it shows. It
// stays hidden until SetOperationPanelVisible(true).
QFrame* TForm1::BuildOperationPanel() {
  auto* panel = Named(new QFrame(centralWidget()), "Panel7");
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  panel->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(30, 30, 30, 30);
  column->setSpacing(16);
  Label34 = MakeLabel("Label34", "Ход процесса", panel);
  Label35 = MakeLabel("Label35", " ", panel);
  Label36 = MakeLabel("Label36", " ", panel);
  Label37 = MakeLabel("Label37", "Для остановки обмена нажмите ESC", panel);
  for (QLabel* label : {Label34, Label35, Label36}) Emphasise(label, 1.4, true);
  Emphasise(Label37, 1.0, true);
  for (QLabel* label : {Label34, Label35, Label36, Label37}) label->setWordWrap(true);
  column->addWidget(Label34);
  column->addWidget(Label35);
  column->addWidget(Label36);
  column->addStretch(1);
  column->addWidget(Label37);
  panel->hide();
  return panel;
}

// Six word-wrapped lines for the calibration phases. RunLinesOnScreen measures this layout's
// height.
QFrame* TForm1::BuildCalibrationPanel() {
  auto* panel = Named(new QFrame(centralWidget()), "Panel8");
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  panel->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(30, 20, 30, 20);
  column->setSpacing(10);
  // Pointers to the members, so the loop assigns Label38 to Label43 themselves.
  QLabel** lines[] = {&Label38, &Label39, &Label40, &Label41, &Label42, &Label43};
  const char* names[] = {"Label38", "Label39", "Label40", "Label41", "Label42", "Label43"};
  for (int i = 0; i < 6; ++i) {
    *lines[i] = MakeLabel(names[i], " ", panel);
    Emphasise(*lines[i], 1.4, true);
    (*lines[i])->setWordWrap(true);   // the phase texts are longer than the panel is wide
    column->addWidget(*lines[i]);
  }
  column->addStretch(1);
  panel->hide();
  return panel;
}

void TForm1::BuildMenuAndComponents() {
  MainMenu1 = Named(new QMenuBar(this), "MainMenu1");
  setMenuBar(MainMenu1);
  N3 = Named(MainMenu1->addMenu("Файл"), "N3");
  // The hint of the item under the pointer, beside the menu: Qt's own tip under the
  // pointer would cover the next item.
  connect(N3, &QMenu::hovered, this, [this](QAction* action) {
    // The tip is placed 4 px right of the menu, level with the top of the hovered item.
    const QRect item = N3->actionGeometry(action);
    QToolTip::showText(N3->mapToGlobal(QPoint(N3->width() + 4, item.top())), action->toolTip(), N3);
  });
  connect(N3, &QMenu::aboutToHide, this, [] { QToolTip::hideText(); });
  N1 = Named(N3->addAction("Загрузить из файла"), "N1");
  N1->setToolTip("Прочитать файл профиля настроек");
  N1->setStatusTip(N1->toolTip());
  N2 = Named(N3->addAction("Сохранить в файл"), "N2");
  N2->setToolTip("Записать в файл профиля настроек");
  N2->setStatusTip(N2->toolTip());

  MenuView = Named(MainMenu1->addMenu("Вид"), "MenuView");
  ActionChart = Named(MenuView->addAction("График измерений"), "ActionChart");
  ActionChartOnRun = Named(MenuView->addAction("Открывать график при градуировке"), "ActionChartOnRun");
  ActionChartOnRun->setCheckable(true);
  // Chart-on-run is on unless the settings say otherwise, and every toggle is stored at once.
  ActionChartOnRun->setChecked(ProgramSettings().value(ChartOnRunKey, true).toBool());
  connect(ActionChartOnRun, &QAction::toggled, this,
          [](bool on) { ProgramSettings().setValue(ChartOnRunKey, on); });
  Chart = new ChartWindow(this);
  // The chart asks for the screen area of the run lines, so it can keep them visible.
  Chart->KeepInSight = [this] { return RunLinesOnScreen(); };
  connect(ActionChart, &QAction::triggered, this, [this] {
    Chart->show();
    Chart->raise();
    Chart->activateWindow();
  });
  MenuView->addSeparator();
  ActionJournal = Named(MenuView->addAction("Журнал градуировок"), "ActionJournal");
  connect(ActionJournal, &QAction::triggered, this, [this] { RunHandler([this] { ShowJournal(); }); });
  ActionStandards = Named(MenuView->addAction("Эталоны"), "ActionStandards");
  ActionStandards->setToolTip("Реестр эталонов и эталоны, стоящие на стенде");
  ActionStandards->setStatusTip(ActionStandards->toolTip());
  connect(ActionStandards, &QAction::triggered, this, [this] { RunHandler([this] { ShowStandards(); }); });
  ActionInstruments = Named(MenuView->addAction("Приборы"), "ActionInstruments");
  connect(ActionInstruments, &QAction::triggered, this, [this] { RunHandler([this] { ShowInstruments(); }); });

  MenuCalibration = Named(MainMenu1->addMenu("Градуировка"), "MenuCalibration");
  ActionMultiChannel = Named(MenuCalibration->addAction("Градуировка группы каналов"), "ActionMultiChannel");
  connect(ActionMultiChannel, &QAction::triggered, this, [this] { RunHandler([this] { ShowMultiChannel(); }); });
  MenuCalibration->addSeparator();
  ActionLaboratory = Named(MenuCalibration->addAction("Настройки лаборатории…"), "ActionLaboratory");
  // The laboratory settings are saved on every accept. The lab restarts only when the trimmed
  // connection or bench text differs from what is stored; otherwise the instruments window, if
  // open, just reloads.
  connect(ActionLaboratory, &QAction::triggered, this, [this] {
    LaboratoryDialog dialog(this, LoadLaboratorySettings(ProgramSettings()));
    dialog.LabConnectionEdit->setText(ProgramSettings().value(LabConnectionKey).toString());
    dialog.LabBenchEdit->setText(ProgramSettings().value(LabBenchKey).toString());
    // An empty bench field shows the name used when none is set.
    dialog.LabBenchEdit->setPlaceholderText(QString::fromStdString(BenchName(ProgramSettings())));
    if (dialog.exec() != QDialog::Accepted) return;
    SaveLaboratorySettings(ProgramSettings(), dialog.Settings());
    const QString connection = dialog.LabConnectionEdit->text().trimmed();
    const QString bench = dialog.LabBenchEdit->text().trimmed();
    if (connection != ProgramSettings().value(LabConnectionKey).toString() ||
        bench != ProgramSettings().value(LabBenchKey).toString()) {
      ProgramSettings().setValue(LabConnectionKey, connection);
      ProgramSettings().setValue(LabBenchKey, bench);
      ProgramSettings().sync();
      StartLab();
      LabChangedInWindows();
    } else if (InstrumentsView) {
      InstrumentsView->Reload();   // the intervals may have changed
    }
  });

  MenuLink = Named(MainMenu1->addMenu("Связь"), "MenuLink");
  ActionPorts = Named(MenuLink->addAction("Порты…"), "ActionPorts");
  ActionPorts->setToolTip("Выбрать, какое устройство открывают порты COM1..COM4");
  ActionPorts->setStatusTip(ActionPorts->toolTip());

  Timer1 = Named(new QTimer(this), "Timer1");   // kept for its name; nothing listens to it
  // The one-second tick whose handler, Timer2Timer, refreshes the window and ends the start-up
  // busy time.
  Timer2 = Named(new QTimer(this), "Timer2");
  Timer2->setInterval(1000);
  Timer2->start();
  // Checked every 1000 ms. PortWatchTimerTimer skips ticks while busy, running an operation or
  // showing a modal box.
  PortWatchTimer = Named(new QTimer(this), "PortWatchTimer");
  PortWatchTimer->setInterval(1000);
  PortWatchTimer->start();
  StatusBar1 = Named(statusBar(), "StatusBar1");
}

std::unique_ptr<QFileDialog> TForm1::MakeProfileDialog(bool forSaving) {
  // A fresh dialog for each use: a reused one kept the last name typed (the next name was
  // typed after it) and could leave its completer's list drawn over the window.
  // Qt's own dialog, so the load dialog takes a name that does not exist yet (the profile
  // is then created) on every desktop.
  auto dialog = std::make_unique<QFileDialog>(this, forSaving ? "Сохранить в файл" : "Загрузить из файла",
                                              profileFolder_);
  // It starts in profileFolder_, which AskProfilePath updates to the folder of each chosen file.
  dialog->setObjectName(forSaving ? "SaveDialog1" : "OpenDialog1");
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Saving over an existing profile asks nothing.
  if (forSaving) dialog->setOption(QFileDialog::DontConfirmOverwrite);
  dialog->setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile lets the load dialog accept a name that does not exist yet.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(ProfileFileFilter);
  dialog->setModal(true);
  return dialog;
}

// Never smaller than 760×420. Example: a size hint of 700×450 gives 760×450. The window is centred
// in the primary screen's available area; with no primary screen it stays where it is.
void TForm1::PlaceOnScreen() {
  // Fixed size and centred: the layout is made for one size.
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  adjustSize();
  setFixedSize(sizeHint().expandedTo(QSize(760, 420)));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

QRect TForm1::RunLinesOnScreen() const {
  // The panel lies over the notebook, its lines at its top and empty room below them.
  const int width = TabbedNotebook1->width();
  const int lines = Panel8->layout()->hasHeightForWidth() ? Panel8->layout()->totalHeightForWidth(width)
                                                          : Panel8->layout()->totalSizeHint().height();
  const QRect frame = frameGeometry();
  const int bottom = TabbedNotebook1->mapToGlobal(QPoint(0, 0)).y() + lines - 1;
  return QRect(frame.topLeft(), QPoint(frame.right(), std::min(bottom, frame.bottom())));
}

void TForm1::SetOperationPanelVisible(bool visible) {
  // The geometry is copied on every call, so the panel covers the notebook as it is now. raise
  // puts it above its sibling notebook.
  Panel7->setGeometry(TabbedNotebook1->geometry());
  Panel7->setVisible(visible);
  if (visible) Panel7->raise();
}

void TForm1::SetCalibrationPanelVisible(bool visible) {
  // Same as SetOperationPanelVisible: the panel takes the notebook's current place and is raised
  // above it while shown.
  Panel8->setGeometry(TabbedNotebook1->geometry());
  Panel8->setVisible(visible);
  if (visible) Panel8->raise();
}

}  // namespace adccal
