#pragma once
// A serial line wired straight to a simulated instrument, in memory: every request frame
// is answered at once (or as a fault shapes it), waiting on the clock it is given (in
// tests one they move themselves). For tests of the channel operations and calibration runs.

#include <string>

#include "base/Clock.h"
#include "base/SerialLine.h"
#include "sim/IncomingBytes.h"
#include "sim/Instrument.h"

namespace adccal::sim {

class SimulatedLine : public SerialLine {
public:
  SimulatedLine(Instrument& instrument, Clock& clock)
      : instrument_(instrument), clock_(clock), incoming_(clock) {}

  bool openSucceeds = true;
  std::string openedDevice;
  int openedBaud = 0;
  int turnaroundMs = 0;   // added before every reply

  bool Open(const std::string& device, int baud) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  void Write(const std::uint8_t* data, std::size_t size, int timeoutMs) override;
  // Waits for the quiet only: nothing here needs the end byte's shortcut.
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) override;
  void DiscardInput() override { incoming_.DropArrived(); }

  void SetOpen(bool open) { open_ = open; }
  bool Vanished() const { return vanished_; }

private:
  Instrument& instrument_;
  Clock& clock_;
  IncomingBytes incoming_;
  FrameReader frames_;
  bool open_ = true;
  bool vanished_ = false;
};

}  // namespace adccal::sim
