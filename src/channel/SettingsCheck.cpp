/*
 * Vets one channel's record before it is written, in three passes whose order matters: every float
 * a write sends must be finite, then each ErrorRule in table order, then each remark. A plain
 * error shows an OK box and stops with StoppedAtError. An error with a clamp asks Yes/No; Yes
 * writes the clamp value into the session's record and goes on. A remark asks Yes/No, and anything
 * but Yes stops with StoppedAtRemark. The limits for the constants come from session.grad, and a
 * clamp already made stays in the record even when a later rule stops the check.
 */
#include "channel/SettingsCheck.h"

#include <array>
#include <cmath>

#include "base/Cp1251.h"
#include "channel/ChannelExchange.h"

namespace adccal {

namespace {

// The record is single precision; every comparison is made on its values widened to
// extended precision, so a threshold decides exactly as the instrument's own tool did.
using Extended = long double;
// Widening a float to long double is exact, so X changes no value, only the precision of the
// arithmetic done on it.
Extended X(float value) { return value; }

using Predicate = bool (*)(const ChannelRecord&, const CalibrationSettings&);

// A rule fires when its predicate is true; without clampField it is final, and with one the
// operator may override it by clamping.
struct ErrorRule {
  Predicate fires;
  const char* text;
  float ChannelRecord::*clampField = nullptr;   // set: Yes clamps and the check goes on
  float clampValue = 0;
};

// The clamp lies above the 9999 threshold that fires the rule, and no rule is evaluated again
// after clamping, so the clamped value goes through.
constexpr float RangeClamp = 9999.999f;

// Order matters: both clamps run before the diap_min < diap_max rule, which therefore compares
// clamped values. Example: diap_max 12000 and diap_min 0; the first rule fires, Yes sets diap_max
// to 9999.999, and the ratio rule then sees 0 < 9999.999 and passes. Because it is written as
// !(min < max), the ratio rule also fires for equal bounds.
const std::array<ErrorRule, 23> ErrorRules = {{
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.diap_max) > 9999.0L; },
     "Слишком большой максимальный диапазон. Он будет ограничен величиной 9999.999. Записать так как есть?",
     &ChannelRecord::diap_max, RangeClamp},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.diap_max) < -9999.0L; },
     "Слишком маленький максимум диапазона. Прибор, скорее всего, не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.diap_min) > 9999.0L; },
     "Слишком большой минимальный диапазон. Прибор, скорее всего, не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.diap_min) < -9999.0L; },
     "Слишком маленький минимальный диапазон. Он будет ограничен величиной -9999.999. Записать так как есть?",
     &ChannelRecord::diap_min, -RangeClamp},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return !(X(r.diap_min) < X(r.diap_max)); },
     "Неправильное соотношение между диапазонами. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.his1) < 0; },
     "Задан отрицательный гистерезис 1. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.his2) < 0; },
     "Задан отрицательный гистерезис 2. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.his1) == 0; },
     "Задан нулевой гистерезис 1. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.his2) == 0; },
     "Задан нулевой гистерезис 2. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.his1) > X(r.diap_max); },
     "Задан гистерезис 1 превышающий максимум диапазона. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.his2) > X(r.diap_max); },
     "Задан гистерезис 2 превышающий максимум диапазона. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.lin) < 0; },
     "Задано отрицательное сопротивление линии для двухпроводного включения. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.lin) > 100.0L; },
     "Задано слишком большое сопротивление линии для двухпроводного включения. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.rref) < X(g.rref_min); },
     "Задано слишком маленькое rref. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.rref) > X(g.rref_max); },
     "Задано слишком большое rref. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.uref) < X(g.uref_min); },
     "Задано слишком маленькое uref. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.uref) > X(g.uref_max); },
     "Задано слишком большое uref. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.ku) < X(g.ku_min); },
     "Задано слишком маленькое ku. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.ku) > X(g.ku_max); },
     "Задано слишком большое ku. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.ki05) < X(g.ki05_min); },
     "Задано слишком маленькое ki05. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.ki05) > X(g.ki05_max); },
     "Задано слишком большое ki05. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.ki020) < X(g.ki020_min); },
     "Задано слишком маленькое ki020. Прибор не будет работать правильно."},
    {[](const ChannelRecord& r, const CalibrationSettings& g) { return X(r.ki020) > X(g.ki020_max); },
     "Задано слишком большое ki020. Прибор не будет работать правильно."},
}};

// Setpoint kinds 3, 4, 7 and 8 are the ones the remarks treat as rate of change.
bool IsRateOfChange(std::int32_t setpointKind) {
  return setpointKind == 3 || setpointKind == 4 || setpointKind == 7 || setpointKind == 8;
}

// The share of the span above which a rate-of-change setpoint cannot trip. Kept as the
// double it always was: a setpoint of exactly 30 % already draws the remark.
constexpr double RateSetpointShare = 0.3;

// Fires when the setpoint exceeds the span times the share, all in extended precision; with
// diap_min 0 and diap_max 100, a th1 of 30 is compared with 100 times the widened double 0.3.
bool SetpointBeyondShare(const ChannelRecord& r, float setpoint) {
  return (X(r.diap_max) - X(r.diap_min)) * static_cast<Extended>(RateSetpointShare) < X(setpoint);
}

std::uint32_t Averaging(const ChannelRecord& r) { return static_cast<std::uint32_t>(r.ns); }

// Each remark is judged on its own, and the operator is asked once for each that fires, in this
// order, until one is refused.
const std::array<std::pair<Predicate, const char*>, 8> Remarks = {{
    {[](const ChannelRecord& r, const CalibrationSettings&) { return Averaging(r) > 10; },
     "При таком усреднении в канале теряется динамика отображения.Записать так как есть?"},
    {[](const ChannelRecord& r, const CalibrationSettings&) {
       // A rate-of-change setpoint draws this remark as soon as averaging over more than one
       // reading is set.
       return IsRateOfChange(r.th_type1) && Averaging(r) > 1;
     },
     "При таком усреднении, уставка 1,на скорость изменения, скорее всего, не сработает. Записать так как есть?"},
    {[](const ChannelRecord& r, const CalibrationSettings&) {
       return IsRateOfChange(r.th_type2) && Averaging(r) > 1;
     },
     "При таком усреднении, уставка 2,на скорость изменения, скорее всего, не сработает. Записать так как есть?"},
    {[](const ChannelRecord& r, const CalibrationSettings&) {
       // The setpoint's value is judged against the channel's own span, not against any limit in
       // the settings.
       return IsRateOfChange(r.th_type1) && SetpointBeyondShare(r, r.th1);
     },
     "При величине уставки более 30% от диапазона, уставка 1,на скорость изменения, скорее всего, не сработает. Записать так как есть?"},
    {[](const ChannelRecord& r, const CalibrationSettings&) {
       return IsRateOfChange(r.th_type2) && SetpointBeyondShare(r, r.th2);
     },
     "При величине уставки более 30% от диапазона, уставка 2,на скорость изменения, скорее всего, не сработает. Записать так как есть?"},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return CharacterCount(r.text) > 12; },
     "Длинное текстовое пояснение.В прибор будет записано только 12 символов текстового пояснения. Записать так как есть?"},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return CharacterCount(r.unit) > 6; },
     "Длинное название единиц.В прибор будет записано только 6 символов текстового пояснения. Записать так как есть?"},
    {[](const ChannelRecord& r, const CalibrationSettings&) { return X(r.lin) > 10.0L; },
     "Довольно большое сопротивление линии для двухпроводного включения. Записать так как есть?"},
}};

// Every float that a write can send. "nan" or "inf" typed into an edit or found in a
// profile compares false with every limit and would otherwise go out to the instrument.
struct SentValue {
  // The record field tested for NaN or infinity.
  float ChannelRecord::*field;
  // Inserted into the message that names the bad value.
  const char* name;
};

// Checked before ErrorRules, because every ordered comparison with NaN is false and most rules
// would let it through. The first non-finite field in this order stops the check.
const std::array<SentValue, 9> SentValues = {{
    {&ChannelRecord::diap_max, "максимума диапазона"},
    {&ChannelRecord::diap_min, "минимума диапазона"},
    {&ChannelRecord::lin, "сопротивления линии"},
    {&ChannelRecord::shift, "смещения"},
    {&ChannelRecord::uref, "uref"},
    {&ChannelRecord::rref, "rref"},
    {&ChannelRecord::ki05, "ki05"},
    {&ChannelRecord::ki020, "ki020"},
    {&ChannelRecord::ku, "ku"},
}};

// The message for a non-finite value, built around its name.
std::string NotANumberText(const char* name) {
  return std::string("Задано недопустимое значение ") + name +
         " (не число или бесконечность). Прибор не будет работать правильно.";
}

}  // namespace

LinkResult CheckChannelSettings(Session& session, std::uint32_t channel) {
  using channel_exchange::ChannelText;
  // Checked before session.channels is indexed, so an out-of-range channel never reaches the array
  // and no dialog is shown.
  if (channel > channel_exchange::HighestChannel) return ChannelOutOfRange;
  ChannelRecord& record = session.channels[channel];
  const CalibrationSettings& limits = session.grad;
  OperatorConsole& console = session.console;

  const std::string errorCaption = ChannelText("Ошибка в настройках канала ", channel);
  for (const SentValue& value : SentValues) {
    if (std::isfinite(record.*value.field)) continue;
    // Only OK is offered: a non-finite value cannot be overridden.
    console.Ask({errorCaption, NotANumberText(value.name), Buttons::Ok, Icon::Error});
    return StoppedAtError;
  }
  for (const ErrorRule& rule : ErrorRules) {
    // A rule sees the record as already changed by the clamps before it.
    if (!rule.fires(record, limits)) continue;
    if (!rule.clampField) {
      // An error without a clamp only informs: the answer is ignored and the write stops.
      console.Ask({errorCaption, rule.text, Buttons::Ok, Icon::Error});
      return StoppedAtError;
    }
    // No, or a dialog closed any other way, stops the check before the record is touched.
    if (console.Ask({errorCaption, rule.text, Buttons::YesNo, Icon::Error}) != Answer::Yes)
      return StoppedAtError;
    // The clamp goes into the session's record itself, so the value later written out is the
    // clamped one.
    record.*rule.clampField = rule.clampValue;
  }

  const std::string remarkCaption = ChannelText("Замечание по настройкам канала ", channel);
  // Remarks run only after every error has passed or been clamped.
  for (const auto& [fires, text] : Remarks) {
    if (!fires(record, limits)) continue;
    if (console.Ask({remarkCaption, text, Buttons::YesNo, Icon::Warning}) != Answer::Yes)
      return StoppedAtRemark;
  }
  // Every error passed or was clamped, and every remark was accepted.
  return LinkOk;
}

}  // namespace adccal
