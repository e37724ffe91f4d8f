#pragma once
// The serial line of a POSIX system (termios): a real port, a USB adapter or a
// pseudo-terminal. Reads wait with poll(), so the read rules hold to the millisecond.

#include <string>

#include "base/SerialLine.h"

struct termios;

namespace adccal {

// The two termios calls the line is configured with; a test puts failing ones in their place.
struct TermiosCalls {
  int (*get)(int fd, termios* settings);
  int (*set)(int fd, int when, const termios* settings);
};

class PosixSerialLine : public SerialLine {
public:
  PosixSerialLine();
  explicit PosixSerialLine(TermiosCalls calls) : termios_(calls) {}
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // Opens the device exclusively. Speeds other than 4800..38400 leave the device's own.
  // A device that is not a terminal, or refuses the line settings, does not open.
  bool Open(const std::string& device, int baud) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  OpenFailure LastOpenFailure() const override { return failure_; }
  void Write(const std::uint8_t* data, std::size_t size, int timeoutMs) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) override;
  void DiscardInput() override;

private:
  bool ConfigureLine(int fd, int baud) const;
  bool Fail(int fd, OpenProblem problem, std::string detail = {});
  TermiosCalls termios_;
  int fd_ = -1;
  OpenFailure failure_;
};

// The other programs that hold the device open, as "name, PID n" joined by "; ", from
// /proc (only the processes this user may look into). Empty when none is found.
std::string DeviceHolders(const std::string& device);

}  // namespace adccal
