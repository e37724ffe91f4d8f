#pragma once
// "Порты…": the serial devices present and which of them COM1..COM4 open. The dialog only
// chooses; the window writes the choice to dev.dat's [PORTS] on OK.

#include <QDialog>

#include <array>
#include <string>

#include "app/SerialDevices.h"
#include "session/Records.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace adccal {

class PortsDialog : public QDialog {
  Q_OBJECT
public:
  using Assignment = std::array<std::string, PortCount>;

  // assigned: the device of each port now; lister: the devices present (asked again on
  // "Обновить").
  PortsDialog(const Assignment& assigned, SerialDeviceLister lister, QWidget* parent = nullptr);

  // The device chosen for each port (the default one for a port left at its default).
  Assignment Assignments() const;
  // Lists the devices again; each port keeps its choice.
  void Refresh();

  QLabel* DeviceCount;                        // "Найдено устройств: n"
  QTableWidget* DeviceTable;                  // one row a device
  std::array<QComboBox*, PortCount> PortChoices;   // COM1..COM4
  QPushButton* RefreshButton;                 // "Обновить"
  QDialogButtonBox* Buttons;                  // OK, Отмена

private:
  // Asks the lister for the devices and offers them to every port, each keeping `keep`.
  void ListDevices(const Assignment& keep);
  SerialDeviceLister lister_;
  std::vector<SerialDevice> devices_;
};

}  // namespace adccal
