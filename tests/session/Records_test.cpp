#include "session/Records.h"

#include <gtest/gtest.h>

#include "session/Session.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

// What the run holds before dev.dat and the profile are read.
TEST(Records, StartValuesBeforeAnyFileIsRead) {
  test::ScriptedConsole console;
  Session session{console};
  EXPECT_EQ(session.state.StartupBusy, 1);
  EXPECT_EQ(session.state.SettingsNeverRead, 1);
  EXPECT_EQ(session.state.CalibrationNeverRead, 1);
  EXPECT_EQ(session.state.CurrentChannel, 0);
  EXPECT_EQ(session.state.AdcModule, 0);
  EXPECT_TRUE(session.state.ProgressTitle.empty());

  EXPECT_EQ(session.link.PortNumber, 1);
  EXPECT_EQ(session.link.BaudRate, 38400);
  EXPECT_EQ(session.link.NetAdrr, 1);
  EXPECT_EQ(session.link.NOfReadings, 1);
  EXPECT_EQ(session.link.TimeOutMs, 1000);
  EXPECT_EQ(session.link.UseLogFile, 0);
  EXPECT_TRUE(session.link.LogFileName.empty());

  for (const auto& record : session.channels) {
    EXPECT_EQ(record.dat, 0);
    EXPECT_EQ(record.uref, 0.0f);
    EXPECT_EQ(record.set_ki020, 0.0f);
    EXPECT_TRUE(record.text.empty());
    EXPECT_TRUE(record.unit.empty());
  }
  for (const auto& live : session.live) EXPECT_EQ(live.read_u_ns, 0);
  EXPECT_EQ(session.catalogue.bounds[24].max, 0.0f);
  EXPECT_STREQ(TitlePrefix, "Градуировка ЗУРМАКС-7Ф1 V1.0.0  ");
}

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
