#pragma once
// The Read and Write buttons per notebook page, as the window runs them.

#include "session/Session.h"

namespace adccal {

void ReadButtonCommand(Session& session, int page);
void WriteButtonCommand(Session& session, int page);

}  // namespace adccal
