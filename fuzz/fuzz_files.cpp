// Arbitrary file contents as profile and as dev.dat.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/FileError.h"
#include "base/IniFile.h"
#include "link/LinkSettingsFile.h"
#include "profile/Profile.h"
#include "support/ScriptedConsole.h"

namespace fs = std::filesystem;

namespace {
const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    // A memory file system when there is one: every load writes its keys back, and on
    // disk the renames would make each run a hundred times slower.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path p = base / ("adccal-fuzz-" + std::to_string(getpid()));
    fs::create_directories(p);
    fs::current_path(p);
    return p;
  }();
  return folder;
}

void Put(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& folder = WorkFolder();
  adccal::test::ScriptedConsole console;
  adccal::Session session(console);
  try {
    Put(folder / "fuzz.prf", data, size);
    adccal::IniFile ini(folder / "fuzz.prf");
    ini.ReadString("CH1", "text", "x");
    ini.ReadInteger("CH1", "dat", 17, true);
    adccal::LoadProfile(session, folder / "fuzz.prf");
    if (session.state.CurrentChannel < 0 || session.state.CurrentChannel > 11) __builtin_trap();
    adccal::SaveProfile(session, folder / "fuzz.prf");

    Put(folder / "dev.dat", data, size);
    adccal::LoadLinkSettings(session);
    adccal::SaveLinkSettings(session);
  } catch (const adccal::FileError&) {
  }
  return 0;
}
