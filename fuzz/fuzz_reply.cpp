// Any bytes the line can deliver, in any pieces, through the whole transaction.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/SerialLine.h"
#include "link/Transaction.h"
#include "support/ScriptedConsole.h"

namespace {

// Time moves only when PieceLine reads, so the transaction's deadlines are reached through reads
// rather than real waiting.
class FakeClock : public adccal::Clock {
public:
  std::int64_t now = 0;
  std::int64_t MonotonicMs() override { return now; }
  adccal::TimeOfDay LocalTime() override { return {}; }
};

// Hands out the fuzz input in pieces whose sizes come from the input itself.
class PieceLine : public adccal::SerialLine {
public:
  PieceLine(FakeClock& clock, std::string_view bytes) : clock_(clock), bytes_(bytes) {}
  bool Open(const std::string&, int) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  void Write(const std::uint8_t*, std::size_t, int) override {}
  // The first remaining byte sets the piece size and is itself dropped, not delivered: 0x29 gives
  // 1 + 41 % 40 = 2 bytes, clipped to the capacity and to what is left. Once the bytes run out,
  // each read returns nothing and advances the clock by the rule's whole time-out.
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity, const adccal::ReadRule& rule) override {
    const int timeoutMs = rule.timeoutMs;
    if (bytes_.empty()) {
      clock_.now += timeoutMs;
      return 0;
    }
    std::size_t piece = 1 + static_cast<std::uint8_t>(bytes_[0]) % 40;
    bytes_.remove_prefix(1);
    piece = std::min({piece, capacity, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), piece);
    bytes_.remove_prefix(piece);
    // Each delivering read costs one millisecond, so even a long stream of small pieces moves the
    // clock forward.
    clock_.now += 1;
    return piece;
  }

private:
  FakeClock& clock_;
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::int32_t i = 0;
  float f = 0;
  // The parsers get the whole input with no check of their results; only a crash counts here.
  adccal::ClassifyWriteReply(input);
  adccal::ParseIntReply(input, i);
  adccal::ParseFloatReply(input, f);

  // The first byte is needed to choose the reply kind; the rest is what the line delivers.
  if (input.empty()) return 0;
  FakeClock clock;
  adccal::test::ScriptedConsole console;
  adccal::Session session(console, clock);
  PieceLine line(clock, input.substr(1));
  session.line = &line;
  session.link.NOfReadings = 2;
  session.link.TimeOutMs = 1000;
  // The first byte modulo 3 picks one of the first three reply kinds.
  auto kind = static_cast<adccal::ReplyKind>(static_cast<std::uint8_t>(input[0]) % 3);
  adccal::TransactionValue value;
  int result = adccal::RunTransaction(session, ":1;26;0;10e;", kind, &value);
  // Whatever the line delivered, the result must stay between 0 and 20.
  if (result < 0 || result > 20) __builtin_trap();
  return 0;
}
