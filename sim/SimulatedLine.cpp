/*
 * Write runs each complete request frame through the instrument and schedules its reply bytes on
 * the clock. Read hands out what has arrived by then.
 */
#include "sim/SimulatedLine.h"

namespace adccal::sim {

bool SimulatedLine::Open(const std::string& device, int baud) {
  openedDevice = device;
  openedBaud = baud;
  // A vanished port stays vanished: nothing here clears the flag, so every later open fails.
  open_ = openSucceeds && !vanished_;
  incoming_.Clear();
  frames_ = FrameReader{};
  return open_;
}

void SimulatedLine::Write(const std::uint8_t* data, std::size_t size, int) {
  if (!open_ || vanished_) return;
  for (const RequestFrame& frame : frames_.Feed({reinterpret_cast<const char*>(data), size})) {
    Response response = instrument_.Answer(frame);
    if (response.portVanishes) {
      vanished_ = true;
      incoming_.Clear();
      return;
    }
    // Delays add up: at clock 100 with a turnaround of 10, pieces delayed 0 and 5 arrive at 110
    // and 115.
    std::int64_t at = clock_.MonotonicMs() + turnaroundMs;
    for (ReplyPiece& piece : response.pieces) {
      at += piece.delayMs;
      incoming_.Arrive(std::move(piece.bytes), at);
    }
  }
}

std::size_t SimulatedLine::Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) {
  const int timeoutMs = rule.timeoutMs;
  const int quietMs = rule.quietMs;
  if (!open_ || vanished_) {
    clock_.WaitUntil(clock_.MonotonicMs() + timeoutMs);
    return 0;
  }
  return incoming_.Read(buffer, capacity, timeoutMs, quietMs);
}

}  // namespace adccal::sim
