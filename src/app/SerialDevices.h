#pragma once
// The serial devices present, as the ports dialog lists them. On Linux Qt SerialPort's
// enumeration (QSerialPortInfo; the line itself stays the termios one) with the stable name
// udev gives each USB adapter under /dev/serial/by-id; on Windows the system's device list
// (the COM ports with their friendly names, and what their USB device says of itself).
// A test gives the dialog a list of its own.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace adccal {

struct SerialDevice {
  std::string systemLocation{};   // "/dev/ttyUSB0", "COM3"
  std::string description{};      // "FT232R USB UART", "USB Serial Port (COM3)"
  std::string manufacturer{};
  std::string serialNumber{};
  int vendorId = -1;            // -1: none given
  int productId = -1;
  std::string byIdPath{};         // "/dev/serial/by-id/usb-FTDI_…-if00-port0", or empty

  // What a port is best assigned: the by-id name, which stays when the adapter is plugged
  // into another socket, else the system location.
  const std::string& PreferredName() const { return byIdPath.empty() ? systemLocation : byIdPath; }
  std::string VidPid() const;   // "0403:6001", or empty
};

using SerialDeviceLister = std::function<std::vector<SerialDevice>()>;

// The system's devices, sorted by system location, with their by-id names.
std::vector<SerialDevice> ListSerialDevices();

// What Windows' device instance IDs tell of a port's USB device, `chain` from the port's own
// ID up through its parents ("FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", then
// "USB\VID_0403&PID_6001\A50285BI"): the vendor and product from the first ID naming them,
// the serial number from the first USB device's ID, where the device gave one (an ID that
// Windows made up itself, with '&' in it, is no serial number).
struct UsbIdentity {
  int vendorId = -1;
  int productId = -1;
  std::string serialNumber{};
  bool operator==(const UsbIdentity&) const = default;
};
UsbIdentity UsbIdentityOf(const std::vector<std::string>& chain);

// Port names in the order a person counts them: "COM2" before "COM10".
bool PortNameBefore(std::string_view a, std::string_view b);

// Gives each device the link in `byIdFolder` that leads to it, where one does (of two, the
// first by name).
void AddStableNames(std::vector<SerialDevice>& devices, const std::filesystem::path& byIdFolder);

}  // namespace adccal
