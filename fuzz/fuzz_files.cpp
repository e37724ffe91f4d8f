// Arbitrary file contents as profile and as dev.dat, loaded and saved back in memory: the
// same reading and writing as on disk, without the disk's renames in every run.
#include <cstdint>
#include <string>

#include "base/FileError.h"
#include "base/IniFile.h"
#include "link/LinkSettingsFile.h"
#include "profile/Profile.h"
#include "support/ScriptedConsole.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  adccal::test::ScriptedConsole console;
  adccal::Session session(console);
  try {
    adccal::IniFile profile = adccal::IniFile::InMemory(bytes);
    profile.ReadString("CH1", "text", "x");
    profile.ReadInteger("CH1", "dat", 17, true);
    adccal::LoadProfile(session, profile);
    if (session.state.CurrentChannel < 0 || session.state.CurrentChannel > 11) __builtin_trap();
    adccal::SaveProfile(session, profile);

    adccal::IniFile devDat = adccal::IniFile::InMemory(bytes);
    adccal::LoadLinkSettings(session, devDat);
    adccal::SaveLinkSettings(session, devDat);
  } catch (const adccal::FileError&) {
  }
  return 0;
}
