// The check before a write: every rule as the operator meets it, in order, with its box.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "channel/SettingsCheck.h"
#include "channel/StartValues.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

using test::ScriptedConsole;

// Channel index 4; captions and texts number channels from 1, so the boxes say 5.
constexpr std::uint32_t Channel = 4;   // shown as 5

std::string AnswerText(Answer a) { return a == Answer::Yes ? "Yes" : a == Answer::No ? "No" : "Ok"; }

// This is the event the scripted console records for an error box: caption, text, buttons, icon
// and the answer given. An error box has only OK.
std::string ErrorBox(const std::string& text) {
  return "ask Ошибка в настройках канала 5 | " + text + " | OK | Error -> Ok";
}
// A clamp offer is shown under the error caption but asks Yes/No: Yes applies the limit and goes
// on, No refuses the write.
std::string ClampBox(const std::string& text, Answer a) {
  return "ask Ошибка в настройках канала 5 | " + text + " | YesNo | Error -> " + AnswerText(a);
}
// A remark is a warning that asks Yes/No. No refuses the write and Yes moves on to the next check.
std::string RemarkBox(const std::string& text, Answer a) {
  return "ask Замечание по настройкам канала 5 | " + text + " | YesNo | Warning -> " + AnswerText(a);
}

const std::string Rule1 =
    "Слишком большой максимальный диапазон. Он будет ограничен величиной 9999.999. Записать так как есть?";
const std::string Rule4 =
    "Слишком маленький минимальный диапазон. Он будет ограничен величиной -9999.999. Записать так как есть?";
const std::string Rule14 = "Задано слишком маленькое rref. Прибор не будет работать правильно.";
const std::string Rule24 =
    "При таком усреднении в канале теряется динамика отображения.Записать так как есть?";
const std::string Rule25 =
    "При таком усреднении, уставка 1,на скорость изменения, скорее всего, не сработает. Записать так как есть?";
const std::string Rule26 =
    "При таком усреднении, уставка 2,на скорость изменения, скорее всего, не сработает. Записать так как есть?";
const std::string Rule27 =
    "При величине уставки более 30% от диапазона, уставка 1,на скорость изменения, скорее всего, не сработает. Записать так как есть?";
const std::string Rule28 =
    "При величине уставки более 30% от диапазона, уставка 2,на скорость изменения, скорее всего, не сработает. Записать так как есть?";
const std::string Rule29 =
    "Длинное текстовое пояснение.В прибор будет записано только 12 символов текстового пояснения. Записать так как есть?";
const std::string Rule30 =
    "Длинное название единиц.В прибор будет записано только 6 символов текстового пояснения. Записать так как есть?";
const std::string Rule31 =
    "Довольно большое сопротивление линии для двухпроводного включения. Записать так как есть?";

// This text is shown for a NaN or infinite value; name is the field as the text puts it.
std::string NotANumber(const std::string& name) {
  return "Задано недопустимое значение " + name +
         " (не число или бесконечность). Прибор не будет работать правильно.";
}

// setup changes the start values for one case. answers are consumed one per Yes/No box. after,
// when set, inspects the record once the check returns.
struct CheckCase {
  const char* name;
  std::function<void(ChannelRecord&, CalibrationSettings&)> setup;
  std::vector<Answer> answers;
  LinkResult result;
  std::vector<std::string> boxes;
  std::function<void(const ChannelRecord&)> after = nullptr;
};

const float Nan = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// The argument order is maximum first, then minimum.
void ExpectRange(const ChannelRecord& r, float max, float min) {
  EXPECT_EQ(r.diap_max, max);
  EXPECT_EQ(r.diap_min, min);
}

// The table is static so that the parameter range and the test-name lambda see the same cases. An
// index into it is the test parameter.
const std::vector<CheckCase>& Cases() {
  using R = ChannelRecord;
  using G = CalibrationSettings;
  // The result is 0 when the write may go ahead, 17 after any error box or refused clamp, and 16
  // after a refused remark. Checks run as follows: non-finite values first, then clamps, then
  // errors, then remarks. The first error ends the check, while a remark answered Yes lets later
  // remarks follow. Some thresholds are worked through: 9999.5 triggers Rule1 but 9999.0 does not.
  // rref equal to grad.rref_min passes. th1 at 30 of a 100 span triggers Rule27; with diap_min 50
  // the span is 50, so 15.5 is over 30%. A text of 13 characters triggers Rule29 but one of 12
  // does not.
  static const std::vector<CheckCase> cases = {
      {"StartValuesPass", [](R&, G&) {}, {}, 0, {}},
      {"Rule1ClampYesGoesOn", [](R& r, G&) { r.diap_max = 12000; }, {Answer::Yes}, 0,
       {ClampBox(Rule1, Answer::Yes)}, [](const R& r) { ExpectRange(r, 9999.999f, 0); }},
      {"Rule1ClampNoKeepsValue", [](R& r, G&) { r.diap_max = 12000; }, {Answer::No}, 17,
       {ClampBox(Rule1, Answer::No)}, [](const R& r) { ExpectRange(r, 12000, 0); }},
      {"Rule1RaisesJustAboveThreshold", [](R& r, G&) { r.diap_max = 9999.5f; }, {Answer::Yes}, 0,
       {ClampBox(Rule1, Answer::Yes)},
       [](const R& r) { EXPECT_EQ(static_cast<double>(r.diap_max), 9999.9990234375); }},
      {"Rule1NotAtThreshold", [](R& r, G&) { r.diap_max = 9999.0f; }, {}, 0, {}},
      {"Rule2", [](R& r, G&) { r.diap_max = -10000; r.diap_min = -20000; }, {}, 17,
       {ErrorBox("Слишком маленький максимум диапазона. Прибор, скорее всего, не будет работать правильно.")}},
      {"Rule3", [](R& r, G&) { r.diap_max = 9999; r.diap_min = 9999.5f; }, {}, 17,
       {ErrorBox("Слишком большой минимальный диапазон. Прибор, скорее всего, не будет работать правильно.")}},
      {"Rule4ClampYesGoesOn", [](R& r, G&) { r.diap_min = -10000; }, {Answer::Yes}, 0,
       {ClampBox(Rule4, Answer::Yes)}, [](const R& r) { ExpectRange(r, 100, -9999.999f); }},
      {"Rule4ClampNo", [](R& r, G&) { r.diap_min = -10000; }, {Answer::No}, 17,
       {ClampBox(Rule4, Answer::No)}, [](const R& r) { ExpectRange(r, 100, -10000); }},
      {"Rule5EqualRange", [](R& r, G&) { r.diap_max = 50; r.diap_min = 50; }, {}, 17,
       {ErrorBox("Неправильное соотношение между диапазонами. Прибор не будет работать правильно.")}},
      {"Rule6", [](R& r, G&) { r.his1 = -0.5f; }, {}, 17,
       {ErrorBox("Задан отрицательный гистерезис 1. Прибор не будет работать правильно.")}},
      {"Rule7", [](R& r, G&) { r.his2 = -0.5f; }, {}, 17,
       {ErrorBox("Задан отрицательный гистерезис 2. Прибор не будет работать правильно.")}},
      {"Rule8ZeroIsNotNegative", [](R& r, G&) { r.his1 = 0; }, {}, 17,
       {ErrorBox("Задан нулевой гистерезис 1. Прибор не будет работать правильно.")}},
      {"Rule9", [](R& r, G&) { r.his2 = 0; }, {}, 17,
       {ErrorBox("Задан нулевой гистерезис 2. Прибор не будет работать правильно.")}},
      {"Rule10", [](R& r, G&) { r.his1 = 100.5f; }, {}, 17,
       {ErrorBox("Задан гистерезис 1 превышающий максимум диапазона. Прибор не будет работать правильно.")}},
      {"Rule11", [](R& r, G&) { r.his2 = 100.5f; }, {}, 17,
       {ErrorBox("Задан гистерезис 2 превышающий максимум диапазона. Прибор не будет работать правильно.")}},
      {"Rule12", [](R& r, G&) { r.lin = -0.1f; }, {}, 17,
       {ErrorBox("Задано отрицательное сопротивление линии для двухпроводного включения. Прибор не будет работать правильно.")}},
      {"Rule13", [](R& r, G&) { r.lin = 100.5f; }, {}, 17,
       {ErrorBox("Задано слишком большое сопротивление линии для двухпроводного включения. Прибор не будет работать правильно.")}},
      {"Rule14", [](R& r, G&) { r.rref = 5999; }, {}, 17, {ErrorBox(Rule14)}},
      {"Rule14LimitFromSettings", [](R& r, G& g) { r.rref = 6500; g.rref_min = 7000; }, {}, 17,
       {ErrorBox(Rule14)}},
      {"Rule14LimitItselfPasses", [](R& r, G&) { r.rref = 6000; }, {}, 0, {}},
      {"Rule15", [](R& r, G&) { r.rref = 9001; }, {}, 17,
       {ErrorBox("Задано слишком большое rref. Прибор не будет работать правильно.")}},
      {"Rule16", [](R& r, G&) { r.uref = 17.9f; }, {}, 17,
       {ErrorBox("Задано слишком маленькое uref. Прибор не будет работать правильно.")}},
      {"Rule17", [](R& r, G&) { r.uref = 32.1f; }, {}, 17,
       {ErrorBox("Задано слишком большое uref. Прибор не будет работать правильно.")}},
      {"Rule18", [](R& r, G&) { r.ku = 74.9f; }, {}, 17,
       {ErrorBox("Задано слишком маленькое ku. Прибор не будет работать правильно.")}},
      {"Rule19", [](R& r, G&) { r.ku = 115.1f; }, {}, 17,
       {ErrorBox("Задано слишком большое ku. Прибор не будет работать правильно.")}},
      {"Rule20", [](R& r, G&) { r.ki05 = 13.9f; }, {}, 17,
       {ErrorBox("Задано слишком маленькое ki05. Прибор не будет работать правильно.")}},
      {"Rule21", [](R& r, G&) { r.ki05 = 22.1f; }, {}, 17,
       {ErrorBox("Задано слишком большое ki05. Прибор не будет работать правильно.")}},
      {"Rule22", [](R& r, G&) { r.ki020 = 13.9f; }, {}, 17,
       {ErrorBox("Задано слишком маленькое ki020. Прибор не будет работать правильно.")}},
      {"Rule23", [](R& r, G&) { r.ki020 = 22.1f; }, {}, 17,
       {ErrorBox("Задано слишком большое ki020. Прибор не будет работать правильно.")}},
      {"FirstErrorDecides", [](R& r, G&) { r.his1 = 0; r.rref = 1; }, {}, 17,
       {ErrorBox("Задан нулевой гистерезис 1. Прибор не будет работать правильно.")}},
      {"Rule24No", [](R& r, G&) { r.ns = 11; }, {Answer::No}, 16, {RemarkBox(Rule24, Answer::No)}},
      {"Rule24Yes", [](R& r, G&) { r.ns = 11; }, {Answer::Yes}, 0, {RemarkBox(Rule24, Answer::Yes)}},
      {"Rule24NegativeNsIsHuge", [](R& r, G&) { r.ns = -1; }, {Answer::No}, 16,
       {RemarkBox(Rule24, Answer::No)}},
      {"Rule25YesGoesOnThroughTheRest",
       [](R& r, G&) { r.ns = 2; r.th_type1 = 4; r.th1 = 10; r.th_type2 = 7; },
       {Answer::Yes, Answer::Yes, Answer::No}, 16,
       {RemarkBox(Rule25, Answer::Yes), RemarkBox(Rule26, Answer::Yes), RemarkBox(Rule28, Answer::No)}},
      {"Rule26", [](R& r, G&) { r.ns = 2; r.th_type2 = 8; r.th2 = 10; }, {Answer::No}, 16,
       {RemarkBox(Rule26, Answer::No)}},
      {"OtherSetpointKindsDrawNoRemark",
       [](R& r, G&) { r.ns = 2; r.th_type1 = 5; r.th_type2 = 2; r.th1 = 90; }, {}, 0, {}},
      {"Rule27ExactlyThirtyPercent", [](R& r, G&) { r.th_type1 = 3; r.th1 = 30; }, {Answer::No}, 16,
       {RemarkBox(Rule27, Answer::No)}},
      {"Rule27BelowThirtyPercent", [](R& r, G&) { r.th_type1 = 3; r.th1 = 29.9f; }, {}, 0, {}},
      {"Rule27SpanCountsTheMinimum",
       [](R& r, G&) { r.th_type1 = 7; r.diap_min = 50; r.th1 = 15.5f; }, {Answer::No}, 16,
       {RemarkBox(Rule27, Answer::No)}},
      {"Rule28", [](R& r, G&) { r.th_type2 = 4; r.th2 = 30; }, {Answer::No}, 16,
       {RemarkBox(Rule28, Answer::No)}},
      {"Rule29ThirteenCharacters", [](R& r, G&) { r.text = "Канал 1234567"; }, {Answer::No}, 16,
       {RemarkBox(Rule29, Answer::No)}},
      {"Rule29TwelveCharacters", [](R& r, G&) { r.text = "Канал 123456"; }, {}, 0, {}},
      {"Rule30", [](R& r, G&) { r.unit = "градусы"; }, {Answer::No}, 16, {RemarkBox(Rule30, Answer::No)}},
      {"Rule30SixCharacters", [](R& r, G&) { r.unit = "кгс/см"; }, {}, 0, {}},
      {"Rule31No", [](R& r, G&) { r.lin = 10.5f; }, {Answer::No}, 16, {RemarkBox(Rule31, Answer::No)}},
      {"Rule31Yes", [](R& r, G&) { r.lin = 10.5f; }, {Answer::Yes}, 0, {RemarkBox(Rule31, Answer::Yes)}},
      {"ClampStaysAfterLaterError", [](R& r, G&) { r.diap_max = 12000; r.rref = 5999; },
       {Answer::Yes}, 17, {ClampBox(Rule1, Answer::Yes), ErrorBox(Rule14)},
       [](const R& r) { ExpectRange(r, 9999.999f, 0); }},
      {"ClampsStayAfterRemarkRefused",
       [](R& r, G&) { r.diap_max = 12000; r.diap_min = -12000; r.lin = 11; },
       {Answer::Yes, Answer::Yes, Answer::No}, 16,
       {ClampBox(Rule1, Answer::Yes), ClampBox(Rule4, Answer::Yes), RemarkBox(Rule31, Answer::No)},
       [](const R& r) { ExpectRange(r, 9999.999f, -9999.999f); }},
      {"NanMaximumRefused", [](R& r, G&) { r.diap_max = Nan; }, {}, 17,
       {ErrorBox(NotANumber("максимума диапазона"))}},
      {"InfiniteMaximumRefusedNotClamped", [](R& r, G&) { r.diap_max = Inf; }, {}, 17,
       {ErrorBox(NotANumber("максимума диапазона"))},
       [](const R& r) { EXPECT_TRUE(std::isinf(r.diap_max)); }},
      {"NanMinimumRefused", [](R& r, G&) { r.diap_min = Nan; }, {}, 17,
       {ErrorBox(NotANumber("минимума диапазона"))}},
      {"NanLineRefused", [](R& r, G&) { r.lin = Nan; }, {}, 17,
       {ErrorBox(NotANumber("сопротивления линии"))}},
      {"NanShiftRefused", [](R& r, G&) { r.shift = Nan; }, {}, 17, {ErrorBox(NotANumber("смещения"))}},
      {"NanUrefRefused", [](R& r, G&) { r.uref = Nan; }, {}, 17, {ErrorBox(NotANumber("uref"))}},
      {"NanRrefRefused", [](R& r, G&) { r.rref = Nan; }, {}, 17, {ErrorBox(NotANumber("rref"))}},
      {"NanKi05Refused", [](R& r, G&) { r.ki05 = Nan; }, {}, 17, {ErrorBox(NotANumber("ki05"))}},
      {"NanKi020Refused", [](R& r, G&) { r.ki020 = Nan; }, {}, 17, {ErrorBox(NotANumber("ki020"))}},
      {"InfiniteKuRefused", [](R& r, G&) { r.ku = -Inf; }, {}, 17, {ErrorBox(NotANumber("ku"))}},
      {"NanBeforeClampOffer", [](R& r, G&) { r.diap_max = 12000; r.ku = Nan; }, {}, 17,
       {ErrorBox(NotANumber("ku"))}, [](const R& r) { ExpectRange(r, 12000, 0); }},
  };
  return cases;
}

class SettingsCheck : public ::testing::TestWithParam<std::size_t> {};

// The record and the settings start from the start values. Only channel 4 and the settings are
// then changed by the case.
TEST_P(SettingsCheck, BoxesResultAndRecord) {
  const CheckCase& c = Cases()[GetParam()];
  ScriptedConsole console;
  Session session(console);
  test::SetStartValues(session);
  c.setup(session.channels[Channel], session.grad);
  console.answers.assign(c.answers.begin(), c.answers.end());

  EXPECT_EQ(CheckChannelSettings(session, Channel), c.result);
  EXPECT_EQ(console.events, c.boxes);
  // An answer left in the queue means one of the expected Yes/No boxes never appeared.
  EXPECT_TRUE(console.answers.empty()) << "answers left over: a box was not asked";
  if (c.after) c.after(session.channels[Channel]);
}

// Each instance is named after its case, so a failure names the rule.
INSTANTIATE_TEST_SUITE_P(Rules, SettingsCheck, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

// With his1 at 0 and ns at 11, only the error box appears: the error ends the check before the
// averaging remark. Once his1 is valid, the remark refused with No gives 16.
TEST(SettingsCheckCaption, NamesTheChannelAsShown) {
  ScriptedConsole console;
  Session session(console);
  test::SetStartValues(session);
  session.channels[11].his1 = 0;
  session.channels[11].ns = 11;
  EXPECT_EQ(CheckChannelSettings(session, 11), 17);
  ASSERT_EQ(console.dialogs.size(), 1u);
  EXPECT_EQ(console.dialogs[0].caption, "Ошибка в настройках канала 12");

  session.channels[11].his1 = 1;
  console.answers = {Answer::No};
  EXPECT_EQ(CheckChannelSettings(session, 11), 16);
  ASSERT_EQ(console.dialogs.size(), 2u);
  EXPECT_EQ(console.dialogs[1].caption, "Замечание по настройкам канала 12");
}

// 9999.999 is still above the level that triggered Rule1 (9999.5 does), so the clamped maximum
// draws the offer again on the second check.
TEST(SettingsCheckCaption, ClampedMaximumAsksAgainNextTime) {
  ScriptedConsole console;
  Session session(console);
  test::SetStartValues(session);
  session.channels[0].diap_max = 12000;
  EXPECT_EQ(CheckChannelSettings(session, 0), 0);
  EXPECT_EQ(CheckChannelSettings(session, 0), 0);
  EXPECT_EQ(console.dialogs.size(), 2u);
  EXPECT_EQ(session.channels[0].diap_max, 9999.999f);
}

// Channel 3's zero hysteresis draws no box when channel 2 is checked.
TEST(SettingsCheckCaption, ChecksOnlyTheGivenChannel) {
  ScriptedConsole console;
  Session session(console);
  test::SetStartValues(session);
  session.channels[3].his1 = 0;
  EXPECT_EQ(CheckChannelSettings(session, 2), 0);
  EXPECT_TRUE(console.dialogs.empty());
}

}  // namespace
}  // namespace adccal
