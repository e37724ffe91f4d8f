#pragma once
// Key-by-key access to an INI text file with the semantics that the tool's files were
// written with: case-insensitive section and key names, values trimmed on read, a write
// replaces the value in place or appends the key to its section or appends the section,
// and every line the tool does not touch stays byte for byte.
// Texts given and returned are UTF-8; the file is code page 1251.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace adccal {

class IniFile {
public:
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& Path() const { return path_; }
  bool Exists() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal with optional sign, or hex after "0x"/"0X" (and "$" when allowDollarHex);
  // anything else gives the default.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue, bool allowDollarHex = false) const;

  // Throw FileError("Unable to write to <path>") when the file cannot be written;
  // the file on disk is then unchanged.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

private:
  std::filesystem::path path_;
};

}  // namespace adccal
