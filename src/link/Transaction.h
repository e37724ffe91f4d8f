#pragma once
// One framed request, its reply collected, judged and retried; every attempt optionally
// logged to the exchange log.

#include <cstdint>
#include <string>
#include <string_view>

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

// Judges and parsers of a collected reply (the bytes as received).
LinkResult ClassifyWriteReply(std::string_view reply);
LinkResult ParseIntReply(std::string_view reply, std::int32_t& value);
LinkResult ParseFloatReply(std::string_view reply, float& value);

}  // namespace adccal
