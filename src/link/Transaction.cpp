#include "link/Transaction.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/NumberText.h"
#include "base/Platform.h"
#include "base/SerialLine.h"

namespace adccal {

namespace {

constexpr std::size_t ReadPiece = 32;     // bytes asked of the port per read
constexpr std::size_t MaxReply = 256;     // more than this without a CR is a runaway line
constexpr int ShortestLimitMs = 1000;     // a reply time-out below this is raised to it
constexpr char Preamble = '\xFF';
constexpr char CarriageReturn = '\r';
constexpr const char* LogLineEnd = "\r\n";

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

bool Contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

int ReplyLimitMs(const LinkSettings& link) {
  return link.TimeOutMs >= ShortestLimitMs ? link.TimeOutMs : ShortestLimitMs;
}

LinkResult EndReceive(Session& session, ExchangeAttempt& attempt, LinkResult result) {
  attempt.AnswerTime = session.clock.LocalTime();
  attempt.answerMs = session.clock.MonotonicMs();
  return result;
}

// The value text of a read reply: what stands between the first '!' and the next ';'.
LinkResult FindValueText(std::string_view reply, std::string_view& valueText) {
  reply = UpToZero(reply);
  const std::size_t bang = reply.find('!');
  if (bang == std::string_view::npos || !Contains(reply, ";")) return ReplyNotUnderstood;
  if (bang > 64) return ReplyTooLong;
  const std::size_t semicolon = reply.find(';', bang + 1);
  if (semicolon == std::string_view::npos) return ReplyNotUnderstood;
  valueText = reply.substr(bang + 1, semicolon - bang - 1);
  return LinkOk;
}

LinkResult JudgeReply(std::string_view reply, ReplyKind kind, TransactionValue& value) {
  switch (kind) {
    case ReplyKind::Write:
      return ClassifyWriteReply(reply);
    case ReplyKind::ReadInt:
      return ParseIntReply(reply, value.integer);
    case ReplyKind::ReadFloat:
      return ParseFloatReply(reply, value.real);
  }
  return ReplyNotUnderstood;
}

// A runaway whose CR came in the read that took it past 256 bytes has nothing left to
// read away; waiting for another CR would only cost the reply limit.
bool HoldsCarriageReturn(const ExchangeAttempt& attempt) {
  return std::memchr(attempt.RxBuffer.data(), CarriageReturn, attempt.rxLength) != nullptr;
}

// The rest of a runaway reply (more than 256 bytes before its CR) is read away up to its CR,
// within the reply limit. Left on the line, it would be taken for the next attempt's reply,
// and every exchange after it would pair a request with the reply to the one before.
void DiscardRestOfRunaway(Session& session, const ExchangeAttempt& attempt) {
  const int byteMs = session.ByteTimeoutMs;
  const int readTimeoutMs = byteMs * static_cast<int>(ReadPiece) + byteMs;
  const int limitMs = ReplyLimitMs(session.link);
  do {
    std::uint8_t piece[ReadPiece];
    const std::size_t got =
        std::min(session.line->Read(piece, ReadPiece,
                                    {.timeoutMs = readTimeoutMs, .quietMs = byteMs, .end = CarriageReturn}),
                 ReadPiece);
    if (std::memchr(piece, CarriageReturn, got) != nullptr) return;
  } while (session.clock.MonotonicMs() - attempt.sendMs <= limitMs);
}

LinkResult RunAttempt(Session& session, std::string_view command, ReplyKind kind,
                      TransactionValue& value) {
  ExchangeAttempt attempt;
  PrepareAttempt(attempt, command);
  if (session.line != nullptr) {
    session.line->Write(attempt.TxBuffer.data(), attempt.txLength,
                        session.ByteTimeoutMs * static_cast<int>(attempt.txLength) +
                            session.ByteTimeoutMs);
  }
  const LinkResult received = ReceiveReply(session, attempt);
  AppendExchangeLog(session, attempt);
  if (received == ReplyTooLong && session.line != nullptr && !HoldsCarriageReturn(attempt))
    DiscardRestOfRunaway(session, attempt);
  if (received != LinkOk) return received;
  return JudgeReply(attempt.Reply(), kind, value);
}

}  // namespace

std::string_view ExchangeAttempt::Request() const {
  return {reinterpret_cast<const char*>(TxBuffer.data()), txLength};
}

std::string_view ExchangeAttempt::Reply() const {
  return UpToZero({reinterpret_cast<const char*>(RxBuffer.data()), rxLength});
}

void PrepareAttempt(ExchangeAttempt& attempt, std::string_view command) {
  attempt = ExchangeAttempt{};
  // Command texts are a few dozen characters; the cut only keeps a wild caller in bounds.
  command = command.substr(0, ExchangeAttempt::BufferSize - 6);
  std::uint8_t* frame = attempt.TxBuffer.data();
  std::memset(frame, static_cast<unsigned char>(Preamble), 4);
  std::memcpy(frame + 4, command.data(), command.size());
  frame[4 + command.size()] = CarriageReturn;
  attempt.txLength = command.size() + 5;
}

LinkResult ReceiveReply(Session& session, ExchangeAttempt& attempt) {
  attempt.SendTime = session.clock.LocalTime();
  attempt.sendMs = session.clock.MonotonicMs();
  attempt.rxLength = 0;
  if (session.line == nullptr) return EndReceive(session, attempt, NoReply);

  const int byteMs = session.ByteTimeoutMs;
  const int readTimeoutMs = byteMs * static_cast<int>(ReadPiece) + byteMs;
  const int limitMs = ReplyLimitMs(session.link);
  for (;;) {
    std::uint8_t piece[ReadPiece];
    const std::size_t got =
        std::min(session.line->Read(piece, ReadPiece,
                                    {.timeoutMs = readTimeoutMs, .quietMs = byteMs, .end = CarriageReturn}),
                 ReadPiece);
    if (got > 0) {
      // At most MaxReply bytes are held before this read, so the buffer has room.
      std::memcpy(attempt.RxBuffer.data() + attempt.rxLength, piece, got);
      attempt.rxLength += got;
      if (attempt.rxLength > MaxReply) return EndReceive(session, attempt, ReplyTooLong);
      if (std::memchr(piece, CarriageReturn, got) != nullptr)
        return EndReceive(session, attempt, LinkOk);
    }
    if (session.clock.MonotonicMs() - attempt.sendMs > limitMs)
      return EndReceive(session, attempt, NoReply);
  }
}

void AppendExchangeLog(const Session& session, const ExchangeAttempt& attempt) {
  if (session.link.UseLogFile != 1 || session.link.LogFileName.empty()) return;
  std::ofstream log(PathFromUtf8(session.link.LogFileName), std::ios::binary | std::ios::app);
  if (!log) return;
  const TimeOfDay& sent = attempt.SendTime;
  const TimeOfDay& answered = attempt.AnswerTime;
  const std::int64_t waitedMs = std::max<std::int64_t>(0, attempt.answerMs - attempt.sendMs);
  std::string record = std::string(40, '_') + LogLineEnd;
  record += FormatText("Send cmd at %02u:%02u:%02u :", sent.hour, sent.minute, sent.second);
  record += UpToZero(attempt.Request());
  record += LogLineEnd;
  record += FormatText("Answ at %02u:%02u:%02u :", answered.hour, answered.minute,
                       answered.second);
  record += attempt.Reply();
  record += LogLineEnd;
  record += FormatText("Wait for answ %u ms", static_cast<unsigned>(waitedMs));
  record += LogLineEnd;
  log.write(record.data(), static_cast<std::streamsize>(record.size()));
}

LinkResult ClassifyWriteReply(std::string_view reply) {
  reply = UpToZero(reply);
  if (Contains(reply, "!"))
    return Contains(reply, "ok") || Contains(reply, "OK") ? LinkOk : ReplyNotUnderstood;
  if (!Contains(reply, "$")) return LinkOk;   // a bare CR: the instrument took the write
  // Longer tokens first: "ERR11" also contains "ERR1".
  static constexpr struct {
    const char* token;
    LinkResult result;
  } Tokens[] = {{"ERR11", NoSuchModule},     {"ERR12", ModuleNoReply},
                {"ERR13", ModuleNoReply},    {"ERR14", ModuleAddressTooLarge},
                {"ERR15", ModuleReplyFailed}, {"ERR1", AddressTooLarge},
                {"ERR2", OperandTooLarge},   {"ERR3", ReplyNotUnderstood}};
  for (const auto& t : Tokens)
    if (Contains(reply, t.token)) return t.result;
  return InstrumentError;
}

LinkResult ParseIntReply(std::string_view reply, std::int32_t& value) {
  std::string_view text;
  if (LinkResult found = FindValueText(reply, text); found != LinkOk) return found;
  std::uint32_t number = 0;
  if (!ScanHex(text, number)) return ReplyNotUnderstood;
  value = static_cast<std::int32_t>(number);
  return LinkOk;
}

LinkResult ParseFloatReply(std::string_view reply, float& value) {
  std::string_view text;
  if (LinkResult found = FindValueText(reply, text); found != LinkOk) return found;
  if (!ScanFloat(text, value)) return ReplyNotUnderstood;
  return LinkOk;
}

LinkResult RunTransaction(Session& session, std::string_view command, ReplyKind kind,
                          TransactionValue* value) {
  // Every attempt resends the whole frame: the instrument keeps no half-heard request, and
  // a late reply to the previous attempt is simply read as the start of this one's.
  const int attempts = std::max(1, session.link.NOfReadings);
  // The status bar already says the device is gone and the port closed: no reply can come.
  if (session.line != nullptr && session.portLost && !session.line->IsOpen()) return FileNotOpened;
  // The instrument speaks only when asked, so bytes already waiting answer an earlier
  // request (one that gave up before its reply came). Read as this request's reply, they
  // would store one parameter's value in another's field without any error.
  if (session.line != nullptr) session.line->DiscardInput();
  LinkResult result = LinkOk;
  for (int made = 0; made < attempts; ++made) {
    TransactionValue parsed;
    result = RunAttempt(session, command, kind, parsed);
    if (result == LinkOk) {
      if (value != nullptr) *value = parsed;
      return LinkOk;
    }
  }
  return result;
}

}  // namespace adccal
