// The INI reader alone on arbitrary contents, in memory: every section and key the tool
// reads, with the names cut from the input itself, then a write of one key.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  adccal::IniFile ini =
      adccal::IniFile::InMemory(std::string(reinterpret_cast<const char*>(data), size));
  static const char* const sections[] = {"CH1", "ch12", "Grad", "GEN", "Dat_bound24", "COM_SETTINGS", "PORTS", ""};
  static const char* const keys[] = {"dat", "diap_max", "text", "Cur_ch", "max", "Settings", "COM1", ""};
  // The numbers are read only where there is a value: for a key that is not there the
  // lookup is the one ReadString already made.
  for (const char* s : sections)
    for (const char* k : keys)
      if (ini.ReadString(s, k, "\n") != "\n") {   // a value holds no line end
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
  // Whatever the file held, a key written reads back.
  ini.WriteString("Grad", "kalib_usr", "1");
  if (ini.ReadString("Grad", "kalib_usr", "") != "1") __builtin_trap();
  return 0;
}
