#pragma once
// The result of every exchange and of every operation built on exchanges:
// 0 is success, 1..20 each have one operator message.

#include "session/OperatorConsole.h"

namespace adccal {

using LinkResult = int;

inline constexpr LinkResult LinkOk = 0;
inline constexpr LinkResult StoppedByOperator = 20;

// The message box of a code 1..20 (caption, text, icon, OK button).
Dialog LinkResultDialog(LinkResult code);

// Raises the window, clears the ESC and Enter latches, and shows the code's message
// (nothing for 0 or a code outside 1..20). Always returns 0.
int ReportLinkResult(OperatorConsole& console, LinkResult code);

}  // namespace adccal
