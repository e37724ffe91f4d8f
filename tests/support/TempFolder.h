#pragma once
// A fresh folder that the test works in as its current directory, removed afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace adccal::test {

class TempFolder {
public:
  TempFolder() : previous_(std::filesystem::current_path()) {
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
      auto candidate = std::filesystem::temp_directory_path() / ("adccal-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
      else if (attempt == 100) throw std::runtime_error("no fresh folder in " + candidate.parent_path().string());
    }
    std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Folders made read-only by a test must become writable again to be removed.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A folder without its owner's write permission takes no new files on POSIX. On Windows a
// folder's read-only attribute means nothing to the system (only an access list refuses
// new files, and Wine keeps none), so the tests of such a folder do not run there.
#ifdef _WIN32
inline constexpr bool ReadOnlyFoldersRefuseNewFiles = false;
#else
inline constexpr bool ReadOnlyFoldersRefuseNewFiles = true;
#endif
inline constexpr const char* NoReadOnlyFolders =
    "a read-only folder still takes new files on this system";

inline void MakeReadOnly(const std::filesystem::path& path) {
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

}  // namespace adccal::test
