#pragma once
// The serial devices present, as the ports dialog lists them: Qt SerialPort's enumeration
// (QSerialPortInfo; the line itself stays the termios one) with the stable name udev gives
// each USB adapter under /dev/serial/by-id. A test gives the dialog a list of its own.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace adccal {

struct SerialDevice {
  std::string systemLocation{};   // "/dev/ttyUSB0"
  std::string description{};      // "FT232R USB UART"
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

// Gives each device the link in `byIdFolder` that leads to it, where one does (of two, the
// first by name).
void AddStableNames(std::vector<SerialDevice>& devices, const std::filesystem::path& byIdFolder);

}  // namespace adccal
