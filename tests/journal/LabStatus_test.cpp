// The status bar's laboratory line: the Russian plural of the records waiting, and each state.
#include <gtest/gtest.h>

#include "journal/LabStatus.h"

namespace adccal {
namespace {

// The cases follow the last two digits: those ending 11–14 take "записей", so 111 and 112 do;
// otherwise a last digit of 1 takes "запись ждёт" (21, 101), 2–4 takes "записи" (22, 1004), and 0
// or 5–9 takes "записей".
TEST(LabStatus, TheCountWaitingTakesTheRussianPluralOfItsLastDigitsAndTheTeensTakeTheMany) {
  const std::pair<std::size_t, const char*> cases[] = {
      {1, "1 запись ждёт отправки"},       {2, "2 записи ждут отправки"},       {4, "4 записи ждут отправки"},
      {5, "5 записей ждут отправки"},      {10, "10 записей ждут отправки"},    {11, "11 записей ждут отправки"},
      {12, "12 записей ждут отправки"},    {14, "14 записей ждут отправки"},    {21, "21 запись ждёт отправки"},
      {22, "22 записи ждут отправки"},     {25, "25 записей ждут отправки"},    {101, "101 запись ждёт отправки"},
      {111, "111 записей ждут отправки"},  {112, "112 записей ждут отправки"},  {1004, "1004 записи ждут отправки"},
      {100000, "100000 записей ждут отправки"},
  };
  // Streaming n names the failing count in the message, since the loop shares one test.
  for (const auto& [n, text] : cases) EXPECT_EQ(WaitingText(n), text) << n;
}

TEST(LabStatus, EachStateHasItsLineAndTheReasonAndCountWhereThereAreAny) {
  using S = LabStatus::State;
  // Each status is braced as state, waiting count, reason. A count of 0 drops the waiting clause,
  // and the Offline and Stopped cases put their reason in parentheses before it.
  const std::pair<LabStatus, const char*> cases[] = {
      {{S::Connected, 0, ""}, "Лаборатория: связь есть"},
      {{S::Connected, 3, ""}, "Лаборатория: 3 записи ждут отправки"},
      {{S::Offline, 0, "сервер недоступен"}, "Лаборатория: нет связи (сервер недоступен)"},
      {{S::Offline, 1, "сервер недоступен"}, "Лаборатория: нет связи (сервер недоступен), 1 запись ждёт отправки"},
      {{S::Stopped, 5, "причина"}, "Лаборатория: отправка остановлена (причина), 5 записей ждут отправки"},
      {{S::Connecting, 0, ""}, "Лаборатория: подключение…"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(LabStatusText(status), text);
}

}  // namespace
}  // namespace adccal
