#include "app/SerialDevices.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

namespace adccal {

namespace {

// The by-id links by the device each points at.
std::map<std::filesystem::path, std::filesystem::path> StableNames(const std::filesystem::path& folder) {
  std::map<std::filesystem::path, std::filesystem::path> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return names;
  for (const auto& entry : entries) {
    const auto target = std::filesystem::canonical(entry.path(), error);
    if (error) continue;
    auto& name = names[target];
    // Two links to one device (if00 and a by-path name put there): the first in order wins.
    if (name.empty() || entry.path() < name) name = entry.path();
  }
  return names;
}

}  // namespace

std::string SerialDevice::VidPid() const {
  if (vendorId < 0 || productId < 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendorId & 0xffff, productId & 0xffff);
  return text;
}

void AddStableNames(std::vector<SerialDevice>& devices, const std::filesystem::path& byIdFolder) {
  const auto stable = StableNames(byIdFolder);
  for (SerialDevice& device : devices) {
    std::error_code error;
    const auto real = std::filesystem::canonical(device.systemLocation, error);
    if (!error)
      if (const auto found = stable.find(real); found != stable.end()) device.byIdPath = found->second.string();
  }
}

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
  std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return a.systemLocation < b.systemLocation;
  });
  return devices;
}

}  // namespace adccal
