#pragma once
// Bytes on their way from the instrument to the program, each piece with the moment it
// arrives, read with the serial line's rules: return when the buffer is full, when the
// total time-out has run out, or once bytes have come and the line stayed quiet.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "base/Clock.h"

namespace adccal::sim {

// A piece of a reply and how long after the previous piece (the first: after the request)
// it arrives.
struct ReplyPiece {
  int delayMs = 0;
  std::string bytes;
};

class IncomingBytes {
public:
  explicit IncomingBytes(Clock& clock) : clock_(clock) {}

  // The bytes arrive whole at atMs (pieces are kept in order of arrival).
  void Arrive(std::string bytes, std::int64_t atMs);
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs, int quietMs);
  void Clear() { pieces_.clear(); }
  // Drops the bytes that have arrived by now; those still on their way stay.
  void DropArrived();
  bool Empty() const { return pieces_.empty(); }
  // The moment the last scheduled byte arrives (now when nothing is on its way).
  std::int64_t LastArrivalMs() const;

private:
  struct Piece {
    std::int64_t atMs;
    std::string bytes;
  };
  std::size_t Take(std::uint8_t* buffer, std::size_t capacity);

  Clock& clock_;
  std::deque<Piece> pieces_;
};

}  // namespace adccal::sim
