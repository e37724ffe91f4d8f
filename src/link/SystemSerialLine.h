#pragma once
// The serial line of the system the program is built for: a build choice, not a setting.

#include <string>

#ifdef _WIN32
#include "link/Win32SerialLine.h"
namespace adccal {
using SystemSerialLine = Win32SerialLine;
}
#else
#include "link/PosixSerialLine.h"
namespace adccal {
using SystemSerialLine = PosixSerialLine;
}
#endif

namespace adccal {
// Whether the system has the device now: a device node (a by-id link followed to it), or a
// COM port the system knows. The port watch asks this while the port is closed or open.
bool SerialDevicePresent(const std::string& device);
}  // namespace adccal
