#pragma once
// What the core needs from the operating system outside the serial line: replacing a file
// whole, telling a changed file from the one already read, the local time of day, and the
// C library's number texts in the "C" locale. PosixPlatform.cpp and Win32Platform.cpp
// hold the two systems' calls; no other unit makes any.
//
// Texts are UTF-8 throughout the program; a path made from one goes through PathFromUtf8,
// so that a folder named in Cyrillic reaches the system as the same name (on Windows the
// narrow conversion of std::filesystem is the ANSI code page, which cannot hold it).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace adccal {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Which file a path names and how it stood: equal stamps mean the file is unchanged.
// A path that names no regular file gives exists == false.
struct FileStamp {
  bool exists = false;
  std::uint64_t volume = 0;
  std::uint64_t fileId = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::filesystem::path& path);

// Puts `bytes` in the file at `path` whole or not at all: through a temporary file in the
// same folder that then takes the file's place, keeping its permissions or attributes.
// A file marked read-only (no owner write permission; the read-only attribute) is refused,
// never replaced; a writable file in a folder that takes no new files is written in place.
// A link is followed to its file. False when the file on disk is unchanged.
bool ReplaceFileContents(const std::filesystem::path& path, const std::string& bytes);

// Why ReplaceFileContents(path, …) failed, for the operator ("папка … только для чтения"):
// read from the file system as it stands now, `error` the errno (or system error) saved
// right after the failed call for a cause the file system does not show.
std::string ReplaceFailureReason(const std::filesystem::path& path, int error);

// True when another process has the file open with a lock on it (POSIX record locks; on
// Windows, opened without leaving it shared). A file that cannot be asked counts as held.
// POSIX drops a process's record locks on a file when it closes any descriptor of it: not for
// a file this process itself holds open (the journal asks before it opens its own).
bool HeldByAnotherProcess(const std::filesystem::path& path);

std::tm LocalTimeOf(std::time_t seconds);

// For the life of the object the C library formats and scans numbers on this thread as in
// the "C" locale, whatever locale the process runs in.
class CLocaleScope {
public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
  void* previous_;   // the thread's locale before, in the system's own form
};

}  // namespace adccal
