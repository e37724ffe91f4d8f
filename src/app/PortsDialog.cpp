/*
 * A modal dialog that shows the serial devices a lister finds and lets each of the PortCount ports
 * pick the device it opens. ListDevices fills the table and rebuilds every port's combo box. Each
 * entry's data is a device path: the first entry is the port's default device, then come the
 * listed devices, plus a kept choice that is no longer listed. The constructor lists with the
 * assignment it was given. Refresh lists again, passing the choices currently shown so they
 * survive, and Assignments reads the current entries' data back.
 */
#include "app/PortsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

#include "link/LinkSettingsFile.h"
#include "link/SystemSerialLine.h"

namespace adccal {

namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The header order must match the cells array built in ListDevices.
const char* const Columns[] = {"Устройство", "Описание", "Изготовитель", "Серийный номер",
                               "VID:PID", "Постоянное имя (/dev/serial/by-id)"};

// What the entry of a device says beside its name.
QString DeviceHint(const SerialDevice& device) {
  // The device's system path, then its description and serial number when they are not empty.
  QString hint = Q(device.systemLocation);
  if (!device.description.empty()) hint += " — " + Q(device.description);
  if (!device.serialNumber.empty()) hint += ", № " + Q(device.serialNumber);
  return hint;
}

}  // namespace

PortsDialog::PortsDialog(const Assignment& assigned, SerialDeviceLister lister, QWidget* parent)
    : QDialog(parent), lister_(std::move(lister)) {
  setObjectName("PortsDialog");
  setWindowTitle("Порты");
  setModal(true);
  auto* column = new QVBoxLayout(this);

  DeviceCount = new QLabel(this);
  DeviceCount->setObjectName("DeviceCount");
  column->addWidget(DeviceCount);

  DeviceTable = new QTableWidget(0, static_cast<int>(std::size(Columns)), this);
  DeviceTable->setObjectName("DeviceTable");
  QStringList headers;
  for (const char* header : Columns) headers << header;
  DeviceTable->setHorizontalHeaderLabels(headers);
  DeviceTable->verticalHeader()->hide();
  DeviceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DeviceTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  DeviceTable->setSelectionMode(QAbstractItemView::SingleSelection);
  DeviceTable->horizontalHeader()->setStretchLastSection(true);
  DeviceTable->setWordWrap(false);
  DeviceTable->setTextElideMode(Qt::ElideMiddle);   // a long by-id name keeps both its ends
  DeviceTable->setFocusPolicy(Qt::NoFocus);
  DeviceTable->setMinimumSize(960, 150);
#ifdef _WIN32
  // Windows has no by-id names; its friendly name, the description, is the long one there.
  DeviceTable->setColumnHidden(static_cast<int>(std::size(Columns)) - 1, true);
  DeviceTable->horizontalHeader()->setStretchLastSection(false);
  DeviceTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
#endif
  column->addWidget(DeviceTable, 1);

  auto* ports = new QGroupBox("Какое устройство открывает порт", this);
  auto* form = new QFormLayout(ports);
  for (int i = 0; i < PortCount; ++i) {
    auto* choice = new QComboBox(ports);
    choice->setObjectName(QString("PortChoice%1").arg(i + 1));
    choice->setMinimumWidth(520);
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    PortChoices[static_cast<std::size_t>(i)] = choice;
    // The combo box's own tooltip follows the chosen entry's hint.
    connect(choice, &QComboBox::currentIndexChanged, choice, [choice](int entry) {
      choice->setToolTip(choice->itemData(entry, Qt::ToolTipRole).toString());
    });
    form->addRow(QString("COM%1").arg(i + 1), choice);
  }
  column->addWidget(ports);

  auto* bottom = new QHBoxLayout;
  RefreshButton = new QPushButton("Обновить", this);
  RefreshButton->setObjectName("RefreshButton");
  RefreshButton->setToolTip("Найти устройства заново (после того как адаптер подключили или вынули)");
  // Off, so Enter in the dialog keeps going to OK rather than to Refresh.
  RefreshButton->setAutoDefault(false);
  bottom->addWidget(RefreshButton);
  bottom->addStretch(1);
  Buttons = new QDialogButtonBox(this);
  Buttons->addButton("OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  Buttons->addButton("Отмена", QDialogButtonBox::RejectRole);
  bottom->addWidget(Buttons);
  column->addLayout(bottom);

  // Relisting reads the choices currently shown before they are cleared, so they are kept.
  connect(RefreshButton, &QPushButton::clicked, this, [this] { Refresh(); });
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  ListDevices(assigned);
}

void PortsDialog::Refresh() { ListDevices(Assignments()); }

void PortsDialog::ListDevices(const Assignment& keep) {
  // An empty lister counts as no devices found.
  devices_ = lister_ ? lister_() : std::vector<SerialDevice>{};
  DeviceCount->setText(devices_.empty() ? QString("Последовательные устройства не найдены")
                                        : QString("Найдено устройств: %1").arg(devices_.size()));
  // The table is rebuilt from scratch on every listing.
  DeviceTable->setRowCount(static_cast<int>(devices_.size()));
  for (std::size_t row = 0; row < devices_.size(); ++row) {
    const SerialDevice& d = devices_[row];
    const std::string cells[] = {d.systemLocation, d.description,     d.manufacturer,
                                 d.serialNumber,   d.VidPid(),        d.byIdPath};
    for (std::size_t c = 0; c < std::size(cells); ++c) {
      auto* item = new QTableWidgetItem(Q(cells[c]));
      item->setToolTip(Q(cells[c]));
      DeviceTable->setItem(static_cast<int>(row), static_cast<int>(c), item);
    }
  }
  // The last column stretches to the table's edge; sizing it to its contents would undo that.
  for (int column = 0; column + 1 < DeviceTable->columnCount(); ++column) DeviceTable->resizeColumnToContents(column);
  DeviceTable->resizeRowsToContents();

  for (int i = 0; i < PortCount; ++i) {
    QComboBox* choice = PortChoices[static_cast<std::size_t>(i)];
    const std::string fallback = DefaultPortDevice(i + 1);
    choice->clear();
    // Entry 0 is always the port's default device, with that device's path as its data.
    choice->addItem(QString("по умолчанию (%1)").arg(Q(fallback)), Q(fallback));
    choice->setItemData(0, QString("COM%1 открывает %2").arg(i + 1).arg(Q(fallback)), Qt::ToolTipRole);
    for (const SerialDevice& d : devices_) {
      // A device that is the default is skipped, because entry 0 already stands for it.
      if (d.PreferredName() == fallback) continue;
      choice->addItem(Q(d.PreferredName()), Q(d.PreferredName()));
      choice->setItemData(choice->count() - 1, DeviceHint(d), Qt::ToolTipRole);
    }
    // A device chosen before and not listed now (unplugged, or a pty) stays a choice.
    const QString kept = Q(keep[static_cast<std::size_t>(i)]);
    // An empty kept value selects the default. Otherwise findData looks for an entry holding the
    // same path.
    int at = kept.isEmpty() ? 0 : choice->findData(kept);
    if (at < 0) {
      // A kept path that is not listed is added anyway, marked "не найдено" when the system does
      // not have it now.
      const bool present = SerialDevicePresent(kept.toStdString());
      choice->addItem(present ? kept : kept + " (не найдено)", kept);
      at = choice->count() - 1;
      choice->setItemData(at, present ? kept : "Устройства сейчас нет в системе: " + kept, Qt::ToolTipRole);
    }
    choice->setCurrentIndex(at);
    // Set here as well: adding the first item already made the index 0, and setCurrentIndex(0)
    // then emits no change.
    choice->setToolTip(choice->itemData(at, Qt::ToolTipRole).toString());
  }
}

PortsDialog::Assignment PortsDialog::Assignments() const {
  Assignment chosen;
  // One path per port, in COM order.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const QComboBox* choice = PortChoices[i];
    chosen[i] = choice->currentData().toString().toStdString();   // the default carries its device
  }
  return chosen;
}

}  // namespace adccal
