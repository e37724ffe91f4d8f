/*
 * Explains a failed whole-file replace in the operator's Russian by checking the file system as it
 * stands now, in a fixed order: missing folder, path not a regular file, read-only file, read-only
 * folder, then the saved system error, then a generic text.
 */
#include <system_error>

#include "base/Platform.h"

namespace adccal {

std::string ReplaceFailureReason(const std::filesystem::path& path, int error) {
  namespace fs = std::filesystem;
  std::error_code e;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, e)) return "папки " + PathToUtf8(folder) + " нет";
  // Errors land in e and are ignored: an unreadable status counts as no file, so the checks go on
  // to the folder.
  const fs::file_status file = fs::status(path, e);
  if (fs::exists(file)) {
    if (!fs::is_regular_file(file)) return PathToUtf8(path) + " — не файл";
    if ((file.permissions() & fs::perms::owner_write) == fs::perms::none) return "файл только для чтения";
  }
  if ((fs::status(folder, e).permissions() & fs::perms::owner_write) == fs::perms::none)
    return "папка " + PathToUtf8(folder) + " только для чтения";
  if (error != 0) return std::system_category().message(error);
  return "файл не записан";
}

}  // namespace adccal
