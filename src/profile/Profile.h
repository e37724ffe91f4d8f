#pragma once
// .prf profiles: all twelve channels, the calibration tuning values, the catalogue bounds
// and the current channel.

#include <filesystem>
#include <string_view>

#include "base/IniFile.h"
#include "session/Session.h"

namespace adccal {

std::filesystem::path RecentProfilePath();   // <current directory>/recent.prf

// Both throw FileError when the file cannot be written.
void LoadProfile(Session& session, const std::filesystem::path& path);
void SaveProfile(Session& session, const std::filesystem::path& path);
// The same on a file already opened (on disk or in memory).
void LoadProfile(Session& session, IniFile& ini);
void SaveProfile(Session& session, IniFile& ini);

// At most the first 16 characters read with "%f"; the field keeps its value when they
// hold no number.
void ProfileTextToFloat(std::string_view text, float& field);

}  // namespace adccal
