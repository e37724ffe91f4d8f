#pragma once
// What the bench's sending to the laboratory's server is doing, as the main window's status
// bar tells it. Kept apart from the sender so that a build without the laboratory database
// still reads the same words.

#include <cstddef>
#include <string>

namespace adccal {

struct LabStatus {
  enum class State {
    Connecting,   // not yet tried
    Connected,    // the server took the last batch or answered the last look
    Offline,      // no connection or the server refused: retried with back-off
    Stopped,      // sending stopped for good until the cause is mended (see `reason`)
  };
  State state = State::Connecting;
  std::size_t waiting = 0;   // records not yet confirmed on the server
  std::string reason;        // Offline, Stopped: short, never a password
};

// "5 записей ждут отправки", with the Russian plural of the count.
std::string WaitingText(std::size_t n);
// The status bar's line: "Лаборатория: связь есть", "Лаборатория: N записей ждут отправки",
// "Лаборатория: нет связи (причина)".
std::string LabStatusText(const LabStatus& status);

}  // namespace adccal
