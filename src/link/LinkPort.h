#pragma once
// Opening and closing the instrument's port from the link settings.

#include "session/Session.h"

namespace adccal {

// Line definition text and per-byte time-out of a speed; false for other speeds.
bool LineDefinitionForSpeed(int baud, const char** text, int* byteTimeoutMs);

void OpenLinkPort(Session& session);    // reports "Невозможно открыть последовательный порт"
void CloseLinkPort(Session& session);
// What the port and speed lists do once a new value is in LinkSettings: close, open,
// refresh the window. The lists' handlers check StartupBusy before they set the value.
void ReopenLinkPort(Session& session);

}  // namespace adccal
