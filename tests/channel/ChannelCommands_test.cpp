// The Read and Write buttons per page, as the engineer meets them: confirmations, checks,
// messages, and what reaches the instrument.

#include <gtest/gtest.h>

#include <algorithm>

#include "channel/ChannelCommands.h"
#include "channel/OnSimulator.h"

namespace adccal {
namespace {

// Page numbers as passed to the Read and Write buttons.
constexpr int SettingsPage = 0, LiveValuesPage = 1, CalibrationPage = 2;

// The console records each question as "ask caption | text | buttons | icon -> answer". Each test
// appends the answer it expects.
const std::string SettingsFirstTime =
    "ask Подтвердите операцию | Вы ни разу не прочитали данные прибора и при этом хотите записать новые "
    "настройки канала | YesNo | Warning -> ";
const std::string SettingsAgain = "ask Подтвердите операцию | Вы хотите записать настройки канала | YesNo | Warning -> ";
const std::string CalibrationFirstTime =
    "ask Подтвердите операцию | Вы ни разу не прочитали градуировки прибора и при этом хотите записать новые "
    "градуировки канала | YesNo | Warning -> ";
const std::string CalibrationAgain =
    "ask Подтвердите операцию | Вы хотите записать градуировки канала | YesNo | Warning -> ";

// The form of an OK-only report, which the console always answers with Ok.
std::string Report(const std::string& caption, const std::string& text, const char* icon = "Error") {
  return "ask " + caption + " | " + text + " | OK | " + icon + " -> Ok";
}

// Every test starts on channel 2, shown to the engineer as channel 3.
class Commands : public test::OnSimulator {
protected:
  Commands() { session.state.CurrentChannel = 2; }

  std::vector<std::string> Asked() const { return console.EventsStartingWith("ask "); }
  bool Refreshed() const { return !console.EventsStartingWith("refresh").empty(); }
};

TEST_F(Commands, SettingsReadRefreshesAndSilencesTheFirstTimeWarning) {
  ReadButtonCommand(session, SettingsPage);
  // Twelve requests is the settings read's full set of parameters.
  EXPECT_EQ(Sent().size(), 12u);
  EXPECT_EQ(console.events.back(), "refresh");
  EXPECT_TRUE(Asked().empty());
  EXPECT_EQ(session.state.SettingsNeverRead, 0);
  // Each page's read clears only its own never-read flag.
  EXPECT_EQ(session.state.CalibrationNeverRead, 1) << "only the calibration read clears it";

  // One read silences the warning for every channel.
  session.state.CurrentChannel = 5;
  // When no answer is queued the console answers Yes, as the write tests below rely on.
  console.answers = {Answer::No};
  WriteButtonCommand(session, SettingsPage);
  // The flag is session-wide, so after reading channel 2 the question for channel 5 is already the
  // short one.
  EXPECT_EQ(Asked().back(), SettingsAgain + "No");
}

TEST_F(Commands, FailedSettingsReadShowsItsMessageAndNoRefresh) {
  // The settings read takes type, max, min, wires, then flag, so the fifth request is the flag.
  // 0x1a6 is channel 2's working range maximum.
  instrument.AddFault({.kind = sim::FaultKind::Garbage, .fromRequest = 5});   // the fifth read: flag
  instrument.SetFloat(3, 0, 0x1a6, 500);
  ReadButtonCommand(session, SettingsPage);
  // Garbage ends the read with code 3, shown to the engineer as an error report.
  EXPECT_EQ(Asked(), (std::vector<std::string>{Report("Ошибка", "Прибор не смог разобрать команду (ERR 3)")}));
  EXPECT_FALSE(Refreshed());
  EXPECT_EQ(session.state.SettingsNeverRead, 1);
  // The first four fields were read before the failure, so the record holds the new maximum.
  EXPECT_EQ(session.channels[2].diap_max, 500) << "fields read before the failure are in the record";
}

TEST_F(Commands, StoppedReadShowsTheOperatorMessage) {
  // A stop at the first poll ends the read before any request.
  console.escapeAtPoll = {console.EscapePolls()};
  ReadButtonCommand(session, CalibrationPage);
  EXPECT_EQ(Asked(), (std::vector<std::string>{Report(
                         "Информация пользователю", "Ход процесса остановлен пользователем (ERR 20)")}));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(session.state.CalibrationNeverRead, 1);
}

TEST_F(Commands, LiveValuesReadAveragesTheChannelsOwnCount) {
  session.state.CurrentChannel = 3;
  // The live read takes its count from this channel's record. A count of 16 gives 80 requests
  // here.
  session.live[3].read_u_ns = 16;
  ReadButtonCommand(session, LiveValuesPage);
  EXPECT_EQ(Sent().size(), 80u);
  EXPECT_EQ(console.events.back(), "refresh");
}

TEST_F(Commands, CalibrationReadClearsOnlyItsOwnFlag) {
  ReadButtonCommand(session, CalibrationPage);
  EXPECT_EQ(Sent().size(), 6u);
  EXPECT_EQ(console.events.back(), "refresh");
  EXPECT_EQ(session.state.CalibrationNeverRead, 0);
  EXPECT_EQ(session.state.SettingsNeverRead, 1);
}

TEST_F(Commands, ChannelOutsideTheTableIsRefusedWithFour) {
  // Both an index past the table and a negative one are refused with code 4 before any request.
  for (int channel : {12, -1}) {
    SCOPED_TRACE(channel);
    session.state.CurrentChannel = channel;
    console.events.clear();
    ReadButtonCommand(session, SettingsPage);
    EXPECT_EQ(Asked(), (std::vector<std::string>{Report("Ошибка", "Слишком большой операнд (ERR 4)")}));
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Commands, SettingsWriteNoTouchesNothing) {
  console.answers = {Answer::No};
  WriteButtonCommand(session, SettingsPage);
  // After No nothing is collected from the page and nothing is sent.
  EXPECT_EQ(console.events, (std::vector<std::string>{SettingsFirstTime + "No"}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Commands, SettingsWriteCollectsChecksAndWrites) {
  console.collect = [this] { session.channels[2].diap_max = 250; };
  WriteButtonCommand(session, SettingsPage);
  ASSERT_GE(console.events.size(), 3u);
  EXPECT_EQ(console.events[0], SettingsFirstTime + "Yes");
  EXPECT_EQ(console.events[1], "collect");
  EXPECT_EQ(console.events[2], "panel7 on");
  // 63 requests is seven settings at nine requests each.
  EXPECT_EQ(Sent().size(), 63u);
  EXPECT_EQ(instrument.Float(3, 0, 0x1a6), 250.0f);
  EXPECT_EQ(Asked().size(), 1u) << "success shows nothing more";
  EXPECT_FALSE(Refreshed());
  EXPECT_EQ(session.state.SettingsNeverRead, 1) << "a write does not count as a read";
}

TEST_F(Commands, SettingsWriteSendsTheClampedRange) {
  // 12000 goes out as 9999.999, so the range is clamped before it is written.
  console.collect = [this] { session.channels[2].diap_max = 12000; };
  WriteButtonCommand(session, SettingsPage);
  const auto sent = Sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), ":1;25;0;1a6;9999.9990;"), sent.end());
}

TEST_F(Commands, CheckRefusalIsReportedAndNothingSent) {
  // Each edit trips a different check remark. The two tests differ in the code reported, 17 or 16.
  struct Case { std::function<void(ChannelRecord&)> edit; std::string report; };
  const std::vector<Case> cases = {
      {[](ChannelRecord& r) { r.his1 = 0; },
       Report("Замечание по настройкам", "Прекратили запись чтобы поправить настройки (ERR 17)", "Warning")},
      {[](ChannelRecord& r) { r.ns = 11; },
       Report("Замечание по настройкам", "Прекратили запись для уточнения настроек (ERR 16)", "Warning")},
  };
  for (const Case& c : cases) {
    session.channels[2] = test::StartRecord(2);
    console.events.clear();
    console.collect = [this, &c] { c.edit(session.channels[2]); };
    // The answers are: Yes to the confirmation, No at the remark. The third question is the report
    // of the stop.
    console.answers = {Answer::Yes, Answer::No};   // confirm, then stop at a remark
    WriteButtonCommand(session, SettingsPage);
    const auto asked = Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back(), c.report);
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Commands, FailedSettingsWriteIsReported) {
  // A differing integer read-back fails the type's first copy twice. That gives 4 requests and
  // code 15.
  instrument.AddFault({.kind = sim::FaultKind::ReadBackDiffers, .command = 20});
  WriteButtonCommand(session, SettingsPage);
  EXPECT_EQ(Asked().back(), Report("Ошибка", "Не совпадает записанное и прочитанное (ERR 15)"));
  EXPECT_EQ(Sent().size(), 4u);
}

TEST_F(Commands, LiveValuesPageHasNothingToWrite) {
  WriteButtonCommand(session, LiveValuesPage);
  EXPECT_TRUE(console.events.empty());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Commands, CalibrationWriteCollectsBeforeAsking) {
  console.collect = [this] { session.channels[2].ku = 99.5f; };
  console.answers = {Answer::No};
  WriteButtonCommand(session, CalibrationPage);
  // On the calibration page the values are collected before the question, whatever the answer.
  EXPECT_EQ(console.events, (std::vector<std::string>{"collect", CalibrationFirstTime + "No"}));
  EXPECT_EQ(session.channels[2].ku, 99.5f) << "No keeps the collected values";
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Commands, CalibrationWriteAfterARead) {
  ReadButtonCommand(session, CalibrationPage);
  instrument.ClearCommands();
  console.events.clear();
  console.collect = [this] { session.channels[2].ku = 99.5f; };
  WriteButtonCommand(session, CalibrationPage);
  EXPECT_EQ(Asked(), (std::vector<std::string>{CalibrationAgain + "Yes"}));
  // 54 requests is six constants at nine each. 0x640 is KU's fourth stored copy, 0x40 + 3 * 0x200.
  EXPECT_EQ(Sent().size(), 54u);
  EXPECT_EQ(instrument.Float(4, 0, 0x640), 99.5f);
  // A successful write does not refresh the page.
  EXPECT_FALSE(Refreshed());
}

TEST_F(Commands, CalibrationWriteRunsTheFullCheck) {
  // The calibration write runs the whole settings check, so a range that is out of order stops it.
  console.collect = [this] { session.channels[2].diap_min = 200; };   // not a constant at all
  WriteButtonCommand(session, CalibrationPage);
  const auto asked = Asked();
  ASSERT_EQ(asked.size(), 3u);
  // The caption names the channel counted from 1.
  EXPECT_EQ(asked[1], Report("Ошибка в настройках канала 3",
                             "Неправильное соотношение между диапазонами. Прибор не будет работать правильно."));
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace adccal
