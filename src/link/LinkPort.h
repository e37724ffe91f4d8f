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

// Reports a failure in one box: OpenPortFailed, then OpenFailureText on a second line.
void OpenLinkPort(Session& session);
void CloseLinkPort(Session& session);
// What the port and speed lists do once a new value is in LinkSettings: close, open,
// refresh the window. The lists' handlers check StartupBusy before they set the value.
void ReopenLinkPort(Session& session);

}  // namespace adccal
