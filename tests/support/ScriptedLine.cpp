/*
 * Plays the scripted serial line. Each Write records the frame and schedules its reply's pieces on
 * the clock, taking a queued reply first, then the responder, otherwise silence. Read hands back
 * whatever has arrived by then.
 */
#include "support/ScriptedLine.h"

namespace adccal::test {

std::string CommandOfFrame(const std::string& frame) {
  std::size_t begin = 0;
  while (begin < frame.size() && begin < 4 && frame[begin] == '\xFF') ++begin;
  std::size_t end = frame.size();
  if (end > begin && frame[end - 1] == '\r') --end;
  return frame.substr(begin, end - begin);
}

void ScriptedLine::Inject(const std::string& bytes, int delayMs) {
  incoming_.Arrive(bytes, clock_.MonotonicMs() + delayMs);
}

std::vector<std::string> ScriptedLine::SentCommands() const {
  std::vector<std::string> commands;
  for (const std::string& frame : sent) commands.push_back(CommandOfFrame(frame));
  return commands;
}

bool ScriptedLine::Open(const std::string& device, int baud) {
  ++opens;
  openedDevice = device;
  openedBaud = baud;
  open_ = openSucceeds;
  // A failed open reports the configured failure; a successful one clears it and drops bytes left
  // over from before.
  lastFailure_ = open_ ? OpenFailure{} : failure;
  if (open_) incoming_.Clear();
  return open_;
}

void ScriptedLine::Close() { open_ = false; }

void ScriptedLine::Write(const std::uint8_t* data, std::size_t size, int) {
  // Writes on a closed line are neither recorded nor answered.
  if (!open_) return;
  const std::string frame(reinterpret_cast<const char*>(data), size);
  sent.push_back(frame);
  Reply reply;
  if (!replies_.empty()) {
    reply = std::move(replies_.front());
    replies_.pop_front();
  } else if (responder) {
    reply = responder(frame);
  }
  std::int64_t at = clock_.MonotonicMs();
  for (const Piece& piece : reply) {
    // Piece delays accumulate: pieces with delays 5 and 3 arrive at now+5 and now+8.
    at += piece.delayMs;
    incoming_.Arrive(piece.bytes, at);
  }
}

std::size_t ScriptedLine::Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) {
  const int timeoutMs = rule.timeoutMs;
  const int quietMs = rule.quietMs;
  ++reads;
  if (!open_) {
    // A closed line still spends the whole time-out on the clock before returning nothing.
    clock_.WaitUntil(clock_.MonotonicMs() + timeoutMs);
    return 0;
  }
  return incoming_.Read(buffer, capacity, timeoutMs, quietMs);
}

}  // namespace adccal::test
