#include "base/Platform.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace adccal {

namespace {

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool OwnerMayWrite(const struct stat& info) { return (info.st_mode & S_IWUSR) != 0; }

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The new contents go to a temporary file beside the original, which then replaces it in
// one rename: a crash of the program or a full disk leaves the old file or the new one,
// never half of it. No fsync: it costs tens of milliseconds per write on some disks, and a
// start-up writes dev.dat eight times; the file system orders data before such a rename.
bool ReplaceThroughTemporary(const std::filesystem::path& target, const std::string& bytes,
                             const struct stat* original) {
  static unsigned counter = 0;
  const auto folder = target.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto temporary = folder / ("." + target.filename().string() + ".tmp" +
                                     std::to_string(::getpid()) + "_" + std::to_string(counter++));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = true;
    if (original) {
      ok = ::fchmod(fd, original->st_mode & 07777) == 0;
      if (ok && (original->st_uid != ::geteuid() || original->st_gid != ::getegid()))
        (void)!::fchown(fd, original->st_uid, original->st_gid);   // best effort
    }
    ok = ok && WriteAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
  }
  return false;
}

bool OverwriteInPlace(const std::filesystem::path& target, const std::string& bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes);
  return (::close(fd) == 0) && ok;
}

}  // namespace

FileStamp StampOf(const std::filesystem::path& path) {
  FileStamp stamp;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return stamp;
  stamp.exists = true;
  stamp.volume = info.st_dev;
  stamp.fileId = info.st_ino;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modifiedNs = Nanoseconds(info.st_mtim);
  stamp.changedNs = Nanoseconds(info.st_ctim);
  return stamp;
}

// A file without its owner's write permission counts as read-only, whoever runs the tool
// (as the read-only attribute does on the files' home platform), and is never replaced.
bool ReplaceFileContents(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code error;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, error)) {
    target = std::filesystem::canonical(path, error);
    if (error) return false;
  }
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && (!S_ISREG(info.st_mode) || !OwnerMayWrite(info) || ::access(target.c_str(), W_OK) != 0))
    return false;

  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return false;
  const bool folderWritable = OwnerMayWrite(folderInfo) && ::access(folder.c_str(), W_OK | X_OK) == 0;
  if (folderWritable) return ReplaceThroughTemporary(folder / target.filename(), bytes, exists ? &info : nullptr);
  // A writable file in a folder that takes no new files is still written, in place.
  return exists && OverwriteInPlace(target, bytes);
}

bool HeldByAnotherProcess(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;
  struct flock lock {};
  lock.l_type = F_WRLCK;   // would a write lock over the whole file meet anyone's lock?
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  const int r = ::fcntl(fd, F_GETLK, &lock);
  ::close(fd);
  return r != 0 || lock.l_type != F_UNLCK;
}

std::tm LocalTimeOf(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

namespace {
locale_t CLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
}  // namespace

CLocaleScope::CLocaleScope() : previous_(::uselocale(CLocale())) {}
CLocaleScope::~CLocaleScope() { ::uselocale(static_cast<locale_t>(previous_)); }

}  // namespace adccal
