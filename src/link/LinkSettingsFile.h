#pragma once
// dev.dat in the current directory: the link settings, read (and written back) at
// start-up, port, speed and address written at exit.

#include <filesystem>

#include "session/Session.h"

namespace adccal {

std::filesystem::path LinkSettingsPath();   // <current directory>/dev.dat

// Throws FileError when the file cannot be written. Shows its two warnings through
// session.console.
void LoadLinkSettings(Session& session);
void SaveLinkSettings(Session& session);

}  // namespace adccal
