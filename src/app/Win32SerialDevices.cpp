#include "app/SerialDevices.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they build on; initguid.h first, so that the class and interface
// GUIDs are defined here rather than looked for in a library.
#include <initguid.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <winioctl.h>
#include <setupapi.h>

#include <algorithm>
#include <set>

#include "base/Platform.h"

namespace adccal {

namespace {

std::string Utf8(const wchar_t* text) { return text ? PathToUtf8(std::filesystem::path(text)) : std::string(); }

// A text property of the device ("USB Serial Port (COM3)"), empty where it has none.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t text[512] = {};
  DWORD type = 0;
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof(wchar_t), nullptr) ||
      (type != REG_SZ && type != REG_MULTI_SZ))
    return {};
  return Utf8(text);
}

// A port the interface, the class and the system's map all name is listed once.
bool Listed(const std::vector<SerialDevice>& devices, const std::string& name) {
  return std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& d) { return d.systemLocation == name; });
}

// The COM name the port's driver keeps in its device key ("COM3").
std::string PortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t name[256] = {};
  DWORD type = 0, size = sizeof name - sizeof(wchar_t);
  const LSTATUS status = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? Utf8(name) : std::string();
}

// The instance IDs of the device and of up to three devices above it.
std::vector<std::string> InstanceChain(DEVINST device) {
  std::vector<std::string> chain;
  for (int level = 0; level < 4; ++level) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) break;
    chain.push_back(Utf8(id));
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) break;
    device = parent;
  }
  return chain;
}

// The ports of one device class or interface, each once by name.
void AddPortsOf(const GUID& guid, DWORD flags, std::vector<SerialDevice>& devices) {
  const HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &info); ++index) {
    SerialDevice device;
    device.systemLocation = PortName(set, info);
    // The class of ports holds printer ports (LPT1) too.
    if (device.systemLocation.rfind("COM", 0) != 0) continue;
    if (Listed(devices, device.systemLocation)) continue;
    device.description = Property(set, info, SPDRP_FRIENDLYNAME);
    if (device.description.empty()) device.description = Property(set, info, SPDRP_DEVICEDESC);
    device.manufacturer = Property(set, info, SPDRP_MFG);
    const UsbIdentity usb = UsbIdentityOf(InstanceChain(info.DevInst));
    device.vendorId = usb.vendorId;
    device.productId = usb.productId;
    device.serialNumber = usb.serialNumber;
    devices.push_back(std::move(device));
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

// Ports that have no device of their own (a virtual port's driver; Wine's mapped ports) are
// named only in the system's map of serial devices.
void AddMappedPorts(std::vector<SerialDevice>& devices) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  for (DWORD index = 0;; ++index) {
    wchar_t value[256] = {}, data[256] = {};
    DWORD valueLength = 255, type = 0, size = sizeof data - sizeof(wchar_t);
    const LSTATUS status = ::RegEnumValueW(key, index, value, &valueLength, nullptr, &type,
                                           reinterpret_cast<BYTE*>(data), &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string name = Utf8(data);
    if (name.empty() || Listed(devices, name)) continue;
    devices.push_back({.systemLocation = name});
  }
  ::RegCloseKey(key);
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices() {
  std::vector<SerialDevice> devices;
  AddPortsOf(GUID_DEVINTERFACE_COMPORT, DIGCF_DEVICEINTERFACE, devices);
  AddPortsOf(GUID_DEVCLASS_PORTS, 0, devices);
  AddMappedPorts(devices);
  std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return PortNameBefore(a.systemLocation, b.systemLocation);
  });
  return devices;
}

}  // namespace adccal
