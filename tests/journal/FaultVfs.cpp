/*
 * A SQLite VFS shim that wraps the default VFS, registers itself as the default and passes every
 * file call through, while counting reads and writes to inject faults. It can fail a chosen read
 * with an I/O error, kill the process with SIGKILL at a chosen write, or imitate a power loss. For
 * power loss, when keepUndo is set, every write and truncation first saves the bytes it will
 * overwrite, per open file, since that file's last successful sync. PowerLoss restores those bytes
 * in reverse order, truncates each file to its size at that sync and the process exits. Install
 * must run before databases are opened; Reset clears counters and logs between cases.
 */
#include "FaultVfs.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace adccal::test {

namespace {

struct Undo {
  sqlite3_int64 offset;
  // Growth past the end is undone by truncation instead.
  std::string bytes;   // what was there; shorter than the write where the file ended
};

struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
};

struct FileLog {
  bool sized = false;
  // Captured at the first remembered change after the log was created. Logs are erased on sync and
  // close, so this is the size at the last sync or open.
  sqlite3_int64 size = 0;   // the size at the last sync
  std::vector<Undo> undo;
};

// The real default VFS, the copy registered in its place, and the undo logs keyed by each open
// shim file.
sqlite3_vfs* system = nullptr;
sqlite3_vfs shim;
std::map<ShimFile*, FileLog> logs;

// The real file lives in the same block right after the ShimFile; see Open.
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// Saves only the bytes that already exist. Example: in a 4096-byte file, a 1024-byte write at 3584
// gives have = min(1024, 512) = 512 bytes saved.
void Remember(ShimFile* f, sqlite3_int64 offset, int amount) {
  FileLog& log = logs[f];
  sqlite3_int64 size = 0;
  f->real->pMethods->xFileSize(f->real, &size);
  if (!log.sized) {
    log.sized = true;
    log.size = size;
  }
  Undo u{offset, {}};
  const sqlite3_int64 have = std::min<sqlite3_int64>(amount, std::max<sqlite3_int64>(0, size - offset));
  if (have > 0) {
    u.bytes.resize(static_cast<std::size_t>(have));
    f->real->pMethods->xRead(f->real, u.bytes.data(), static_cast<int>(have), offset);
  }
  log.undo.push_back(std::move(u));
}

int Close(sqlite3_file* f) {
  // Dropping the log keeps PowerLoss from writing through a closed handle whose address may be
  // reused.
  logs.erase(reinterpret_cast<ShimFile*>(f));
  const int r = Real(f)->pMethods->xClose(Real(f));
  return r;
}
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  // reads is counted before the comparison, so the first read is 1 and failRead = 0 never fires.
  if (++FaultVfs::reads == FaultVfs::failRead) return SQLITE_IOERR_READ;
  return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  if (++FaultVfs::writes == FaultVfs::powerLossAt) {
    FaultVfs::PowerLoss();
    // _exit skips destructors and atexit handlers, so SQLite writes nothing after the rollback;
    // the current write never reaches the file.
    _exit(0);
  }
  // The write is counted but not made before the kill.
  if (FaultVfs::writes == FaultVfs::killAt) raise(SIGKILL);
  if (FaultVfs::keepUndo) Remember(reinterpret_cast<ShimFile*>(f), offset, amount);
  return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (FaultVfs::keepUndo) {
    sqlite3_int64 now = 0;
    Real(f)->pMethods->xFileSize(Real(f), &now);
    // Saves the tail that truncation cuts off, so power loss can restore it.
    if (now > size) Remember(reinterpret_cast<ShimFile*>(f), size, static_cast<int>(now - size));
  }
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  const int r = Real(f)->pMethods->xSync(Real(f), flags);
  // After a successful sync the writes count as durable, so the log starts afresh; a failed sync
  // keeps it.
  if (r == SQLITE_OK) logs.erase(reinterpret_cast<ShimFile*>(f));
  return r;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }

// Version 2: no memory mapping, so that every read comes through xRead.
const sqlite3_io_methods methods = {2,         Close,       Read,        Write,          Truncate,
                                    Sync,      FileSize,    Lock,        Unlock,         CheckReservedLock,
                                    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock,
                                    ShmBarrier, ShmUnmap,   nullptr,     nullptr};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = reinterpret_cast<ShimFile*>(file);
  // Space for the real file was reserved after the ShimFile by szOsFile in Install. It is zeroed
  // before the real xOpen fills it.
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  std::memset(f->real, 0, static_cast<std::size_t>(system->szOsFile));
  const int r = system->xOpen(system, name, f->real, flags, outFlags);
  // If the real open left no methods, the shim reports none either, so SQLite calls no xClose on
  // it.
  f->base.pMethods = f->real->pMethods ? &methods : nullptr;
  return r;
}

}  // namespace

void FaultVfs::Install() {
  // Calling it again does nothing, so system keeps the real VFS rather than the shim.
  if (system) return;
  system = sqlite3_vfs_find(nullptr);
  shim = *system;
  shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + system->szOsFile;
  shim.zName = "adccal-fault";
  shim.xOpen = Open;
  // The second argument 1 makes the shim the default, so ordinary opens pass through it.
  sqlite3_vfs_register(&shim, 1);
}

void FaultVfs::Reset() {
  reads = failRead = writes = powerLossAt = killAt = 0;
  keepUndo = false;
  logs.clear();
}

void FaultVfs::PowerLoss() {
  for (auto& [file, log] : logs) {
    // Reverse order lets the oldest saved bytes win where writes overlapped, giving the content at
    // the last sync.
    for (auto u = log.undo.rbegin(); u != log.undo.rend(); ++u)
      if (!u->bytes.empty())
        file->real->pMethods->xWrite(file->real, u->bytes.data(), static_cast<int>(u->bytes.size()), u->offset);
    // Truncating to the synced size removes anything the file grew by since then.
    if (log.sized) file->real->pMethods->xTruncate(file->real, log.size);
  }
  logs.clear();
}

}  // namespace adccal::test
