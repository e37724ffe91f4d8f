#pragma once
// A serial line for tests that plays replies from a script: each request frame written
// gets the next scripted reply, in pieces with delays, or silence. It records every
// frame sent and waits on the clock it is given (a ManualClock: nothing sleeps for real).

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/SerialLine.h"
#include "sim/IncomingBytes.h"

namespace adccal::test {

class ScriptedLine : public SerialLine {
public:
  using Piece = sim::ReplyPiece;
  using Reply = std::vector<Piece>;   // empty: the instrument stays silent

  explicit ScriptedLine(Clock& clock) : clock_(clock), incoming_(clock) {}

  // The reply to the next request not yet answered; requests beyond the script get silence.
  void QueueReply(Reply reply) { replies_.push_back(std::move(reply)); }
  void QueueReply(const std::string& bytes) { QueueReply(Reply{{0, bytes}}); }
  void QueueSilence() { QueueReply(Reply{}); }
  // Bytes that arrive delayMs from now whatever is sent.
  void Inject(const std::string& bytes, int delayMs = 0);
  // Answers every request not covered by the queue (called with the frame as sent).
  std::function<Reply(const std::string& frame)> responder;

  // Every Write, as the bytes written, and the command texts (preamble and CR removed).
  std::vector<std::string> sent;
  std::vector<std::string> SentCommands() const;
  int reads = 0;

  bool openSucceeds = true;
  OpenFailure failure;   // what a failing Open gives as its reason
  std::string openedDevice;
  int openedBaud = 0;
  int opens = 0;

  bool Open(const std::string& device, int baud) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  OpenFailure LastOpenFailure() const override { return lastFailure_; }
  void Write(const std::uint8_t* data, std::size_t size, int timeoutMs) override;
  // Waits for the quiet only: nothing here needs the end byte's shortcut.
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, const ReadRule& rule) override;
  void DiscardInput() override { incoming_.DropArrived(); }

  // An open line from the start, as most tests want it.
  void SetOpen(bool open) { open_ = open; }

private:
  Clock& clock_;
  sim::IncomingBytes incoming_;
  std::deque<Reply> replies_;
  bool open_ = true;
  OpenFailure lastFailure_;
};

// The command text of a frame: without the four 0xFF bytes and the final CR.
std::string CommandOfFrame(const std::string& frame);

}  // namespace adccal::test
