#pragma once
// A serial port as the transaction needs it. The operating system's error detail stays
// inside the implementation; only why an open failed comes out, as a reason of its own.

#include <cstddef>
#include <cstdint>
#include <string>

namespace adccal {

// Why the last Open failed, in the terms the operator can act on.
enum class OpenProblem {
  None,           // the last open succeeded, or the line does not tell
  NoDevice,       // no such device (ENOENT, ENODEV, ENXIO)
  NoPermission,   // the user may not open it (EACCES, EPERM)
  Busy,           // another program holds it (EBUSY, or its lock)
  NotSerial,      // it opens but is no terminal (a file, /dev/null, a folder)
  Refused,        // a terminal that refused the line settings
  Other,          // anything else: detail holds the system's text
};

struct OpenFailure {
  OpenProblem problem = OpenProblem::None;
  // Busy: the program holding the device ("minicom, PID 1234") where /proc tells;
  // Other: the system's error text. Empty otherwise.
  std::string detail;
};

// How long a read may wait and what ends it early.
struct ReadRule {
  static constexpr int NoEnd = -1;
  int timeoutMs = 0;   // the whole read
  int quietMs = 0;     // the pause after some bytes that ends it
  int end = NoEnd;     // a byte that ends it at once, or NoEnd
};

class SerialLine {
public:
  virtual ~SerialLine() = default;

  // 8N1 at the given speed, DTR and RTS raised, both queues cleared. False when the
  // device cannot be opened.
  virtual bool Open(const std::string& device, int baud) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Why the last Open returned false; None after one that succeeded.
  virtual OpenFailure LastOpenFailure() const { return {}; }

  // Writes all bytes or gives up after timeoutMs.
  virtual void Write(const std::uint8_t* data, std::size_t size, int timeoutMs) = 0;

  // Returns when `capacity` bytes have arrived, when rule.timeoutMs has run out, once bytes
  // have arrived and the line then stays quiet for rule.quietMs, or as soon as a read brings
  // rule.end (a reply is complete with its CR, and waiting for the line to fall quiet would
  // add a byte time-out to every exchange; a line that cannot tell just waits for the quiet).
  // Returns the number of bytes read, possibly 0. A port that is not open delivers nothing:
  // it waits the time-out (so a transaction on it runs to its limit without spinning).
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) = 0;

  // Drops whatever has already arrived and not been read.
  virtual void DiscardInput() {}
};

}  // namespace adccal
