#pragma once
// dev.dat in the current directory: the link settings, read (and written back) at
// start-up, port, speed and address written at exit.

#include <array>
#include <filesystem>
#include <string>

#include "base/IniFile.h"
#include "session/Session.h"

namespace adccal {

std::filesystem::path LinkSettingsPath();   // <current directory>/dev.dat

// Throws FileError when the file cannot be written. Shows its two warnings through
// session.console.
void LoadLinkSettings(Session& session);
void SaveLinkSettings(Session& session);
// The same on a file already opened (on disk or in memory).
void LoadLinkSettings(Session& session, IniFile& ini);
void SaveLinkSettings(Session& session, IniFile& ini);

// The device behind COM<port> (1..PortCount) when dev.dat names none: /dev/ttyS<port-1>.
std::string DefaultPortDevice(int port);
// Writes dev.dat's [PORTS] section, the ports dialog's choice: COMn=<device> for each port
// given another device than its default, and no key for one left at its default. Every
// other line stays byte for byte; a missing section is added at the end. One replace of
// the file, or FileError ("Unable to write to …") and the file as it was.
void SavePortDevices(const std::array<std::string, PortCount>& devices);

}  // namespace adccal
