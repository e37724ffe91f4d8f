#pragma once
// Key-by-key access to an INI text file with the semantics that the tool's files were
// written with: case-insensitive section and key names, values trimmed on read, a write
// replaces the value in place or appends the key to its section or appends the section,
// and every line the tool does not touch stays byte for byte.
// Texts given and returned are UTF-8; the file is code page 1251.
//
// The object keeps the parsed file between calls (checked against the file's identity and
// time stamp before each use), so hundreds of reads cost one parse. Each write call puts
// the whole file on disk at once, through a temporary file in the same folder and a
// rename; inside a WriteBatch the writes collect in memory and reach the disk together.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace adccal {

class IniFile {
public:
  explicit IniFile(std::filesystem::path path);
  // A file held in memory alone, with the given contents: reads and writes behave as on disk
  // but nothing reaches a disk (the fuzz targets parse through this). Contents() gives them.
  static IniFile InMemory(std::string bytes);
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  const std::filesystem::path& Path() const { return path_; }
  bool Exists() const;
  // The bytes the file holds now (read from disk for a file on disk).
  std::string Contents() const;

  // A string value is read to at most 1023 characters.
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
  // Removes the key's lines from the section (the section and every other line stay).
  // Nothing is written when the key is not there. Throws FileError as the writes do.
  void DeleteKey(std::string_view section, std::string_view key);

  // Many writes as one: while a batch lives, writes change only the object's copy, and
  // Commit puts them on disk in one replace (or throws FileError and leaves the disk as it
  // was). A batch that ends without Commit drops its writes.
  class WriteBatch {
  public:
    explicit WriteBatch(IniFile& file);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    void Commit();

  private:
    IniFile& file_;
    bool open_ = true;
  };

  struct Content;   // the parsed file

private:
  Content& Current() const;
  void Store();

  std::filesystem::path path_;
  bool inMemory_ = false;
  std::string memory_;   // an in-memory file's bytes
  bool memoryBehind_ = false;   // content_ holds writes that memory_ does not
  mutable std::unique_ptr<Content> content_;
  int batchDepth_ = 0;
};

}  // namespace adccal
