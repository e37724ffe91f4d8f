#pragma once
// The simulated instrument's faults as the fault tests switch them on, and the error texts the
// operator sees for them.

#include "sim/Instrument.h"

namespace adccal::test {

inline constexpr const char* Err1 = "Слишком много символов  (ERR 1)";
inline constexpr const char* Err2 = "Прибор не ответил (ERR 2)";
inline constexpr const char* Err3 = "Прибор не смог разобрать команду (ERR 3)";
inline constexpr const char* Err4 = "Слишком большой операнд (ERR 4)";
inline constexpr const char* Err5 = "Слишком большой адрес (ERR 5)";
inline constexpr const char* Err7 = "Прибор сообщает о какой-то ошибке (ERR 7)";
inline constexpr const char* Err9 = "Нет ответа модуля (ERR 9)";
inline constexpr const char* Err10 = "Такого модуля в приборе нет (ERR 10)";
inline constexpr const char* Err12 = "Слишком большой адрес в запросе модуля (ERR 12)";
inline constexpr const char* Err13 = "Ошибка при ответе модуля (ERR 13)";
inline constexpr const char* Err15 = "Не совпадает записанное и прочитанное (ERR 15)";

// `count` requests from `request` on; -1: every one.
inline sim::Fault At(sim::FaultKind kind, int request, int count = -1) {
  sim::Fault f;
  f.kind = kind;
  f.fromRequest = request;
  f.count = count;
  return f;
}
inline sim::Fault Late(int request, int delayMs, int count = 1) {
  sim::Fault f = At(sim::FaultKind::LateReply, request, count);
  f.delayMs = delayMs;
  return f;
}
// Gaps longer than the line's quiet time: the receive must go on collecting.
inline sim::Fault Pieces(int request, int count) {
  sim::Fault f = At(sim::FaultKind::Pieces, request, count);
  f.pieceBytes = 3;
  f.delayMs = 8;
  return f;
}
// The instrument's "$ERR<n>;".
inline sim::Fault ErrorToken(int token, int request) {
  sim::Fault f = At(sim::FaultKind::ErrorReply, request);
  f.errorCode = token;
  return f;
}

}  // namespace adccal::test
