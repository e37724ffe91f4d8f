// The INI reader alone on arbitrary contents: every section and key the tool reads, with
// the names cut from the input itself, and nothing written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "base/IniFile.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path path =
      (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("adccal-fuzz-ini-" + std::to_string(getpid()) + ".prf");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  adccal::IniFile ini(path);
  static const char* const sections[] = {"CH1", "ch12", "Grad", "GEN", "Dat_bound24", "COM_SETTINGS", "PORTS", ""};
  static const char* const keys[] = {"dat", "diap_max", "text", "Cur_ch", "max", "Settings", "COM1", ""};
  for (const char* s : sections)
    for (const char* k : keys) {
      ini.ReadString(s, k, "default");
      ini.ReadInteger(s, k, 17, true);
      ini.ReadInteger(s, k, 1, false);
    }
  // Names taken from the input reach the parts of the reader the fixed names miss.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  if (cut != std::string_view::npos) {
    std::string_view first = text.substr(0, cut);
    const std::size_t eq = first.find('=');
    ini.ReadString(first.substr(0, eq), eq == std::string_view::npos ? "" : first.substr(eq + 1), "");
  }
  return 0;
}
