/*
 * Turns a LabStatus into the status bar's Russian line, with the waiting count in its plural form.
 */
#include "journal/LabStatus.h"

namespace adccal {

std::string WaitingText(std::size_t n) {
  // 1, 21 and 101 take "запись ждёт"; 2–4 and 22 take "записи ждут"; 0, 5–20 and 111–114 take
  // "записей ждут".
  const std::size_t last = n % 10, lastTwo = n % 100;
  const bool teens = lastTwo >= 11 && lastTwo <= 14;
  const char* words = "записей ждут";
  if (!teens && last == 1) words = "запись ждёт";
  else if (!teens && last >= 2 && last <= 4) words = "записи ждут";
  return std::to_string(n) + " " + words + " отправки";
}

std::string LabStatusText(const LabStatus& status) {
  const std::string head = "Лаборатория: ";
  switch (status.state) {
    case LabStatus::State::Connecting:
      // While records wait, the count replaces the connection word. Offline and Stopped keep their
      // reason and append the count.
      return head + (status.waiting ? WaitingText(status.waiting) : "подключение…");
    case LabStatus::State::Connected:
      return head + (status.waiting ? WaitingText(status.waiting) : "связь есть");
    case LabStatus::State::Offline:
      return head + "нет связи (" + status.reason + ")" + (status.waiting ? ", " + WaitingText(status.waiting) : "");
    case LabStatus::State::Stopped:
      return head + "отправка остановлена (" + status.reason + ")" +
             (status.waiting ? ", " + WaitingText(status.waiting) : "");
  }
  // Reached only by a state value outside the four cases.
  return head;
}

}  // namespace adccal
