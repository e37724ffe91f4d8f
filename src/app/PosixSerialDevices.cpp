/*
 * Builds the list of serial devices from Qt's serial port enumeration. For each one it copies the
 * location, description, manufacturer and serial number, and the vendor and product ids when Qt
 * reports them. It then gives each device its /dev/serial/by-id link and sorts the list by system
 * location.
 */
#include "app/SerialDevices.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace adccal {

std::vector<SerialDevice> ListSerialDevices() {
  std::vector<SerialDevice> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SerialDevice device;
    device.systemLocation = info.systemLocation().toStdString();
    device.description = info.description().toStdString();
    device.manufacturer = info.manufacturer().toStdString();
    device.serialNumber = info.serialNumber().toStdString();
    if (info.hasVendorIdentifier()) device.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) device.productId = info.productIdentifier();
    devices.push_back(std::move(device));
  }
  AddStableNames(devices, "/dev/serial/by-id");
  // Plain string order, so /dev/ttyUSB10 sorts before /dev/ttyUSB2.
  std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return a.systemLocation < b.systemLocation;
  });
  return devices;
}

}  // namespace adccal
