/*
 * Checks that the current record and live values stay within their tables: channel 11 reaches its
 * own entry, while 12 or -1 fall back to entry 0.
 */
#include "session/Records.h"

#include <gtest/gtest.h>

#include "session/Session.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

TEST(Records, TheCurrentRecordStaysInsideTheTable) {
  test::ScriptedConsole console;
  Session session{console};
  session.state.CurrentChannel = 11;
  EXPECT_EQ(&session.CurrentRecord(), &session.channels[11]);
  session.state.CurrentChannel = 12;
  EXPECT_EQ(&session.CurrentRecord(), &session.channels[0]);
  session.state.CurrentChannel = -1;
  EXPECT_EQ(&session.CurrentLive(), &session.live[0]);
}

}  // namespace
}  // namespace adccal
