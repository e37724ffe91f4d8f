#pragma once
// Opening and closing the instrument's port from the link settings.

#include <string>

#include "session/Session.h"

namespace adccal {

// Line definition text and per-byte time-out of a speed; false for other speeds.
bool LineDefinitionForSpeed(int baud, const char** text, int* byteTimeoutMs);

inline constexpr const char* OpenPortFailed = "Невозможно открыть последовательный порт";
// The box's second line: the device and why it did not open (no permission adds a third
// line with the fix).
std::string OpenFailureText(const std::string& device, const OpenFailure& failure);

// The device of the port chosen (COM1..COM4); none for another port number.
const std::string* ChosenDevice(const Session& session);

// Reports a failure in one box: OpenPortFailed, then OpenFailureText on a second line.
void OpenLinkPort(Session& session);
void CloseLinkPort(Session& session);

// Hot-plug: what the port's device did since the last check.
enum class PortChange { None, Lost, Back };

// Watches the device of the chosen port while no operation runs (the window checks every
// second). An open port whose device is gone is closed (Lost); once the same device is
// there again it is opened by itself (Back). A port whose device was missing when it was
// opened is awaited the same way. Nothing is asked or shown here: the caller shows
// PortChangeText as a status line. A failed reopen (the device not yet usable) is tried
// again at the next check.
class PortWatch {
public:
  PortChange Check(Session& session);
  const std::string& Awaited() const { return awaited_; }   // the device awaited back, if any

private:
  std::string awaited_;
};

// "COM1: устройство /dev/ttyUSB0 отключено, порт закрыт" and the like; empty for None.
std::string PortChangeText(const Session& session, PortChange change);
// What the port and speed lists do once a new value is in LinkSettings: close, open,
// refresh the window. The lists' handlers check StartupBusy before they set the value.
void ReopenLinkPort(Session& session);

}  // namespace adccal
