#pragma once
// The serial line of Windows: a COM port through the Win32 communications calls. Reads keep
// the same rules as on POSIX: each wait is handed to the port as its read time-out.

#include <string>

#include "base/SerialLine.h"
#include "base/Win32Handle.h"

namespace adccal {

class Win32SerialLine : public SerialLine {
public:
  Win32SerialLine() = default;
  Win32SerialLine(const Win32SerialLine&) = delete;
  Win32SerialLine& operator=(const Win32SerialLine&) = delete;

  // "COM1", "COM12" or a full device name ("\\.\COM12"). Opened exclusively: a port another
  // program holds is refused. Speeds other than 4800..38400 leave the port's own. A device
  // that is not a serial port, or refuses the line settings, does not open.
  bool Open(const std::string& device, int baud) override;
  void Close() override;
  bool IsOpen() const override;
  OpenFailure LastOpenFailure() const override { return failure_; }
  void Write(const std::uint8_t* data, std::size_t size, int timeoutMs) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) override;
  void DiscardInput() override;

private:
  bool SetTimeouts(int readWaitMs, int writeMs);
  Win32Handle port_;   // not Valid when closed
  OpenFailure failure_;
  // The time-outs the port holds now, so that a read that needs the same sets nothing.
  int readWaitMs_ = -1;
  int writeMs_ = -1;
};

}  // namespace adccal
