/*
 * Keeps the bytes still on their way to the program in a deque sorted by arrival time, and serves
 * reads from it by the serial line's rules. Arrive files each piece in time order. Read consumes
 * from the front through Take, which copies part or all of the front piece. Read also moves the
 * shared clock forward with WaitUntil, so the caller sees the time the read would have taken.
 */
#include "sim/IncomingBytes.h"

#include <algorithm>
#include <cstring>

namespace adccal::sim {

void IncomingBytes::Arrive(std::string bytes, std::int64_t atMs) {
  if (bytes.empty()) return;
  // upper_bound puts the new piece after every piece with the same or an earlier atMs, so pieces
  // due in the same millisecond keep the order they were added in.
  auto later = std::upper_bound(pieces_.begin(), pieces_.end(), atMs,
                                [](std::int64_t at, const Piece& p) { return at < p.atMs; });
  pieces_.insert(later, Piece{atMs, std::move(bytes)});
}

void IncomingBytes::DropArrived() {
  const std::int64_t now = clock_.MonotonicMs();
  while (!pieces_.empty() && pieces_.front().atMs <= now) pieces_.pop_front();
}

std::int64_t IncomingBytes::LastArrivalMs() const {
  return pieces_.empty() ? clock_.MonotonicMs() : pieces_.back().atMs;
}

std::size_t IncomingBytes::Take(std::uint8_t* buffer, std::size_t capacity) {
  // Needs a non-empty deque, which Read checks before each call. A piece taken only in part keeps
  // its rest, and its atMs, at the front.
  Piece& first = pieces_.front();
  const std::size_t n = std::min(capacity, first.bytes.size());
  std::memcpy(buffer, first.bytes.data(), n);
  first.bytes.erase(0, n);
  if (first.bytes.empty()) pieces_.pop_front();
  return n;
}

std::size_t IncomingBytes::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs,
                                int quietMs) {
  const std::int64_t deadline = clock_.MonotonicMs() + std::max(0, timeoutMs);
  if (capacity == 0) return 0;
  // If nothing arrives by the deadline, the whole time-out passes and the read returns 0.
  if (pieces_.empty() || pieces_.front().atMs > deadline) {
    clock_.WaitUntil(deadline);
    return 0;
  }
  // The read ends when the buffer is full, or quietMs after the latest byte, or at the
  // deadline, whichever comes first.
  std::int64_t lastMs = std::max(clock_.MonotonicMs(), pieces_.front().atMs);
  std::size_t got = 0;
  while (got < capacity && !pieces_.empty()) {
    const std::int64_t at = pieces_.front().atMs;
    // Pieces due at or before lastMs have already arrived and are always taken. Example: lastMs
    // 100, quietMs 20: a piece at 110 is taken and lastMs becomes 110, one at 125 (≤130) is taken
    // too, and one at 151 (>145) ends the read.
    if (at > lastMs && (at > lastMs + quietMs || at > deadline)) break;
    lastMs = std::max(lastMs, at);
    got += Take(buffer + got, capacity - got);
  }
  // A full buffer returns at the last byte's arrival; otherwise the quiet gap is waited out,
  // capped at the deadline.
  clock_.WaitUntil(got == capacity ? lastMs : std::min(lastMs + quietMs, deadline));
  return got;
}

}  // namespace adccal::sim
