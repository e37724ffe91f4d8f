#pragma once
// The serial line of the system the program is built for: a build choice, not a setting.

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
