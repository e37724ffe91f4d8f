#pragma once
// A file layer under SQLite for the journal's tests, made the default for the whole test
// program: it passes every call to the system's layer, and can fail one read, or keep what
// each file held before the writes not yet synced and put it back, as a power loss would.

#include <cstdint>

namespace adccal::test {

struct FaultVfs {
  static void Install();          // once; later calls do nothing
  static void Reset();            // no faults, counters at zero

  static inline int reads = 0;          // xRead calls so far
  static inline int failRead = 0;       // the read (1-based) that fails with SQLITE_IOERR_READ; 0: none
  static inline bool keepUndo = false;  // remember what unsynced writes overwrote
  static inline int writes = 0;         // xWrite calls so far
  static inline int powerLossAt = 0;    // at this write (1-based), before it, lose power and _exit(0)
  static inline int killAt = 0;         // at this write (1-based), before it, the process kills itself (SIGKILL)

  // Every open file back to what it held at its last sync.
  static void PowerLoss();
};

}  // namespace adccal::test
