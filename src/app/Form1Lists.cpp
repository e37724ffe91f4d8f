// The hints and the entries of the window's lists, set once at start-up.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/Form1.h"
#include "link/LineSpeeds.h"
#include "profile/SensorCatalogue.h"

namespace adccal {

namespace {
// Appends the decimal text of each integer from first to last inclusive. AddNumbers(list, 1, 16)
// adds the 16 entries "1" to "16", and a first greater than last adds nothing.
void AddNumbers(QComboBox* list, int first, int last) {
  for (int i = first; i <= last; ++i) list->addItem(QString::number(i));
}
}  // namespace

// Gives each control its tooltip, then fills the seven lists while their signals are blocked. It
// ends with UpdatePortHints, which needs the port list already filled.
void TForm1::FillWindowLists() {
  const QString lineHint =
      "Задайте сопротивление линии для двухпроводного включения термометра сопротивления";
  // Each pair binds a control to its hint text. The two line-resistance edits, Edit4 and Edit15,
  // share one text through lineHint.
  const std::pair<QWidget*, QString> hints[] = {
      {CheckBox1, "Включение извлечения корня при расчете датчиков с унифицированными сигналами"},
      {ComboBox1, "Задайте номер порта для обмена"},
      {ComboBox2, "Задайте скорость для обмена"},
      {ComboBox3, "Задайте номер канала прибора с которым надо работать"},
      {ComboBox4, "Задайте сетевой номер прибора"},
      {ComboBox5, "Задайте тип датчика в канале"},
      {ComboBox6, "Задайте число проводов подключения термометра сопротивления"},
      {ComboBox7, "Задайте число усреднений при чтении данных АЦП"},
      {Edit1, "Задайте минимум диапазона в канале"},
      {Edit2, "Задайте максимум диапазона в канале"},
      {Edit3, "Задайте смещение канала"},
      {Edit4, lineHint},
      {Edit15, lineHint},
      {Edit5, "Задайте сопротивление первого резистора при градуировке"},
      {Edit6, "Задайте сопротивление второго резистора при градуировке"},
      {Edit7, "Задайте ток при градуировке по 5 мА"},
      {Edit8, "Задайте ток при градуировке по 20 мА"},
      {Edit9, "Задайте напряжение при градуировке по 100 мВ"},
      {Edit10, "Задайте градуировочное значение UREF для термометров сопротивления"},
      {Edit11, "Задайте градуировочное значение RREF для термометров сопротивления"},
      {Edit12, "Задайте градуировочное значение KI05 для тока 5 мА"},
      {Edit13, "Задайте градуировочное значение KI020 для тока 20 мА"},
      {Edit14, "Задайте градуировочное значение KU для напряжения 100 мВ"},
      {Button1, "Записать параметры на закладке"},
      {Button2, "Прочитать параметры на закладке"},
      {Button3, "Откалибровать UREF RREF"},
      {Button4, "Откалибровать I 0-5"},
      {Button5, "Откалибровать I 0-20"},
      {Button6, "Откалибровать U 100 mV"},
      {Button7, "Откалибровать RL"},
  };
  // The structured binding splits each pair. Every control pointer is dereferenced, so each entry
  // must name an existing widget.
  for (const auto& [control, hint] : hints) control->setToolTip(hint);

  // Filling a list selects its first entry; that is no operator's choice, and a start-up box
  // kept open past the first Timer2 tick would otherwise let it reach the model.
  const QSignalBlocker blocks[] = {QSignalBlocker(ComboBox1), QSignalBlocker(ComboBox2),
                                   QSignalBlocker(ComboBox3), QSignalBlocker(ComboBox4),
                                   QSignalBlocker(ComboBox5), QSignalBlocker(ComboBox6),
                                   QSignalBlocker(ComboBox7)};

  // Ports are listed from 1 to PortCount, so entry index i stands for port i + 1. UpdatePortHints
  // relies on that same mapping.
  AddNumbers(ComboBox1, 1, PortCount);
  // Speeds appear in the order of the LineSpeeds table, so a speed's index in the list equals its
  // index in that table.
  for (const LineSpeed& speed : LineSpeeds) ComboBox2->addItem(speed.text);
  // Network numbers run from 0 to 255, which is 256 entries, so an entry's index equals the number
  // itself. Channels start at 1, so a channel's index is its number minus one.
  AddNumbers(ComboBox4, 0, 255);
  AddNumbers(ComboBox3, 1, ChannelCount);
  AddNumbers(ComboBox7, 1, 16);
  // One entry is added per named sensor type, in type order, so the selected index equals the type
  // number passed to SensorTypeName.
  for (int type = 0; type < NamedSensorTypeCount; ++type)
    ComboBox5->addItem(QString::fromUtf8(SensorTypeName(type)));
  // Only two entries are offered: index 0 is the two-wire connection and index 1 the three-wire
  // one.
  ComboBox6->addItems({"2", "3"});
  UpdatePortHints();
}

// Attaches to port entry i a tooltip built from i + 1 and the device text in
// session_.link.PortDevices[i]; for example, index 2 gets "COM3: " followed by that device. The
// loop stops at whichever is smaller, the list's count or PortCount.
void TForm1::UpdatePortHints() {
  for (int i = 0; i < ComboBox1->count() && i < PortCount; ++i) {
    // The int index is cast because the device table is indexed by std::size_t.
    const std::string& device = session_.link.PortDevices[static_cast<std::size_t>(i)];
    ComboBox1->setItemData(i, QString("COM%1: %2").arg(i + 1).arg(QString::fromStdString(device)),
                           Qt::ToolTipRole);
  }
}

}  // namespace adccal
