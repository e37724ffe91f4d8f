#pragma once
// One framed request, its reply collected, judged and retried; every attempt optionally
// logged to the exchange log.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

enum class ReplyKind { Write, ReadInt, ReadFloat };

struct TransactionValue {
  std::int32_t integer = 0;
  float real = 0;
};

LinkResult RunTransaction(Session& session, std::string_view command, ReplyKind kind,
                          TransactionValue* value = nullptr);

// Judges and parsers of a collected reply (the bytes as received). The reply is taken as
// a zero-terminated text: a zero byte ends it, as it ends it in the exchange log.
LinkResult ClassifyWriteReply(std::string_view reply);
LinkResult ParseIntReply(std::string_view reply, std::int32_t& value);
LinkResult ParseFloatReply(std::string_view reply, float& value);

// One attempt: the frame as sent, the reply as collected and when the receive began and
// ended. A receive holds at most 256 + 32 bytes, so both buffers always have room.
struct ExchangeAttempt {
  static constexpr std::size_t BufferSize = 512;
  std::array<std::uint8_t, BufferSize> TxBuffer{};
  std::size_t txLength = 0;
  std::array<std::uint8_t, BufferSize> RxBuffer{};
  std::size_t rxLength = 0;
  TimeOfDay SendTime;
  TimeOfDay AnswerTime;
  std::int64_t sendMs = 0;
  std::int64_t answerMs = 0;

  std::string_view Request() const;
  std::string_view Reply() const;   // up to the first zero byte
};

// Builds the frame of the command text into a cleared attempt.
void PrepareAttempt(ExchangeAttempt& attempt, std::string_view command);

// Collects one reply: LinkOk once a carriage return came, ReplyTooLong when more than 256
// bytes came first, NoReply when the reply time-out ran out.
LinkResult ReceiveReply(Session& session, ExchangeAttempt& attempt);

// Four lines for the attempt when UseLogFile is 1; nothing when the file cannot be opened.
void AppendExchangeLog(const Session& session, const ExchangeAttempt& attempt);

}  // namespace adccal
