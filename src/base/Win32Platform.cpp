#include "base/Platform.h"
#include "base/Win32Handle.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <locale.h>

#include <algorithm>
#include <cstring>

namespace adccal {

Win32Handle::Win32Handle(void* handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}

Win32Handle& Win32Handle::operator=(Win32Handle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

bool Win32Handle::Close() {
  if (handle_ == nullptr) return true;
  const bool ok = ::CloseHandle(Release()) != 0;
  return ok;
}

namespace {

using Handle = Win32Handle;

std::int64_t Nanoseconds(std::int64_t hundredsOfNs) { return hundredsOfNs * 100; }

std::int64_t Nanoseconds(const FILETIME& time) {
  return Nanoseconds(static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime));
}

constexpr DWORD NoAttributes = INVALID_FILE_ATTRIBUTES;

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

enum class Outcome { Replaced, Failed, FolderRefuses };

// As on POSIX: the new contents go to a temporary file beside the original, which then
// takes its place in one step, so a crash leaves the old file or the new one. ReplaceFileW
// gives the new file the old one's attributes; a new file is moved in with write-through,
// so the name is on disk when the call returns.
Outcome ReplaceThroughTemporary(const std::filesystem::path& target, const std::string& bytes,
                                bool exists) {
  static unsigned counter = 0;
  const auto folder = target.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto temporary =
        folder / (L"." + target.filename().wstring() + L".tmp" +
                  std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(counter++));
    Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error == ERROR_ACCESS_DENIED ? Outcome::FolderRefuses : Outcome::Failed;
    }
    bool ok = WriteAll(file.Get(), bytes);
    ok = file.Close() && ok;
    if (ok && exists)
      ok = ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                          nullptr, nullptr) != 0;
    else if (ok)
      ok = ::MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) ::DeleteFileW(temporary.c_str());
    return ok ? Outcome::Replaced : Outcome::Failed;
  }
  return Outcome::Failed;
}

bool OverwriteInPlace(const std::filesystem::path& target, const std::string& bytes) {
  Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  const bool ok = WriteAll(file.Get(), bytes);
  return file.Close() && ok;
}

}  // namespace

FileStamp StampOf(const std::filesystem::path& path) {
  FileStamp stamp;
  Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return stamp;
  stamp.exists = true;
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.modifiedNs = Nanoseconds(info.ftLastWriteTime);
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic))
    stamp.changedNs = Nanoseconds(basic.ChangeTime.QuadPart);
  return stamp;
}

// The read-only attribute is what marks a file not to be replaced; a folder's attribute
// means nothing to the system, so whether it takes a new file shows when one is made.
bool HeldByAnotherProcess(const std::filesystem::path& path) {
  // Opened sharing nothing: fails while any other handle to the file is open.
  const Handle file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !file.Valid() && ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool ReplaceFileContents(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code error;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, error)) {
    target = std::filesystem::canonical(path, error);
    if (error) return false;
  }
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != NoAttributes;
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;

  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const DWORD folderAttributes = ::GetFileAttributesW(folder.c_str());
  if (folderAttributes == NoAttributes || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  switch (ReplaceThroughTemporary(folder / target.filename(), bytes, exists)) {
    case Outcome::Replaced: return true;
    case Outcome::Failed: return false;
    case Outcome::FolderRefuses: break;
  }
  // A writable file in a folder that takes no new files is still written, in place.
  return exists && OverwriteInPlace(target, bytes);
}

std::tm LocalTimeOf(std::time_t seconds) {
  std::tm local{};
  ::localtime_s(&local, &seconds);
  return local;
}

namespace {
struct SavedLocale {
  int mode;              // the thread's locale mode: its own or the process's
  std::string numeric;   // the thread's LC_NUMERIC before
};
}  // namespace

// The usual case, a process in the "C" locale, costs one look and nothing to undo.
CLocaleScope::CLocaleScope() : previous_(nullptr) {
  const char* numeric = ::setlocale(LC_NUMERIC, nullptr);
  if (numeric != nullptr && std::strcmp(numeric, "C") == 0) return;
  auto* saved = new SavedLocale{::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE),
                                numeric != nullptr ? numeric : "C"};
  ::setlocale(LC_NUMERIC, "C");
  previous_ = saved;
}

CLocaleScope::~CLocaleScope() {
  auto* saved = static_cast<SavedLocale*>(previous_);
  if (saved == nullptr) return;
  ::setlocale(LC_NUMERIC, saved->numeric.c_str());
  ::_configthreadlocale(saved->mode);
  delete saved;
}

}  // namespace adccal
