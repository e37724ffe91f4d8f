/*
 * Moves a channel's six calibration constants (UREF, RREF, KI05, KI020, KU, RL) between its
 * ChannelRecord and the instrument. Each constant is a FieldSlot pairing the parameter map's field
 * with the record's float member; step tables give the order for the full read, the full write and
 * the writes of one kind, and RunSteps drives each table with panel text and ESC polls. Every
 * write goes through WriteConstant, which, when a recorder is set, first reads the as-found values
 * and reports the write afterwards. The functions taking a constant's name find it by matching
 * ConstantNameOf of each slot in WriteSteps.
 */
#include "channel/CalibrationConstants.h"

#include <array>
#include <span>
#include <string>

#include "channel/ChannelExchange.h"
#include "link/ParamAccess.h"

namespace adccal {

using namespace channel_exchange;

namespace {

// The integer member is left null, so the exchange helpers take the float path for every constant.
const FieldSlot Uref{Field::uref, nullptr, &ChannelRecord::uref};
const FieldSlot Rref{Field::rref, nullptr, &ChannelRecord::rref};
const FieldSlot Ki05{Field::ki05, nullptr, &ChannelRecord::ki05};
const FieldSlot Ki020{Field::ki020, nullptr, &ChannelRecord::ki020};
const FieldSlot Ku{Field::ku, nullptr, &ChannelRecord::ku};
const FieldSlot Lin{Field::lin, nullptr, &ChannelRecord::lin};

const std::array<FieldStep, 6> ReadSteps = {{
    {"Чтение UREF", Uref},
    {"Чтение RREF", Rref},
    {"Чтение KI05", Ki05},
    {"Чтение KI020", Ki020},
    {"Чтение KU", Ku},
    {"Чтение RL", Lin},
}};

// KI020 and KU go out as one pair: no ESC between them.
const std::array<FieldStep, 6> WriteSteps = {{
    {"Запись UREF", Uref},
    {"Запись RREF", Rref},
    {"Запись KI05", Ki05},
    {"Запись KI020", Ki020, false},
    {"Запись KU", Ku},
    {"Запись RL", Lin},
}};

// UREF and RREF only make sense together: a stop between them would leave the instrument
// measuring with a new UREF and the old RREF. So the pair is polled before and after, not
// between.
const std::array<FieldStep, 2> ReferencePair = {{
    {"Запись UREF", Uref, false},
    {"Запись RREF", Rref},
}};
// A single step polls ESC after its write, except KI020, which leaves the poll to the caller.
const std::array<FieldStep, 1> KuAlone = {{{"Запись KU", Ku}}};
const std::array<FieldStep, 1> Ki05Alone = {{{"Запись KI05", Ki05}}};
// After KI020 the press is left for the caller's next poll.
const std::array<FieldStep, 1> Ki020Alone = {{{"Запись KI020", Ki020, false}}};
const std::array<FieldStep, 1> LinAlone = {{{"Запись сопротивления линии", Lin}}};

// Any kind not listed falls to the pair: kind 1, or 3, writes UREF and then RREF.
std::span<const FieldStep> StepsOfKind(int kind) {
  switch (kind) {
    case constant_kind::Ku: return KuAlone;
    case constant_kind::Ki05: return Ki05Alone;
    case constant_kind::Ki020: return Ki020Alone;
    case constant_kind::Lin: return LinAlone;
    default: return ReferencePair;
  }
}

// The name comes from the float member, and ConstantNameOf answers "RL" for any member it does not
// list.
const char* NameOf(const FieldSlot& slot) { return ConstantNameOf(slot.real); }

// The write of one constant, with what it found for the recorder. The reads before it are
// the only thing recording adds on the line; a failed one leaves the as-found unknown and
// the write goes on as it would without them.
LinkResult WriteConstant(Session& session, const FieldSlot& slot, int channel) {
  // Without a recorder nothing is read first: the write alone.
  if (!session.recorder) return WriteStoredAndWorking(session, slot, channel);
  ConstantWrite w;
  // The recorder counts channels from 1, as the panel texts do.
  w.address = session.link.NetAdrr;
  w.channel = channel + 1;
  w.constant = NameOf(slot);
  float found = 0;
  // AdcModule is set before every exchange, as the other exchange helpers do.
  session.state.AdcModule = ModuleOf(channel);
  // The stored read happens only if the working read succeeded; its code then replaces
  // asFoundCode, so a failed stored read shows with asFound set and asFoundStored not.
  w.asFoundCode = ReadParamFloat(session, WorkingSpace, WorkingAddress(slot.field, channel), found);
  if (w.asFoundCode == LinkOk) {
    w.asFound = found;
    session.state.AdcModule = ModuleOf(channel);
    // Only the first of the stored copies is read.
    w.asFoundCode = ReadParamFloat(session, StoredSpace, StoredCopies(slot.field, channel).front(), found);
    if (w.asFoundCode == LinkOk) w.asFoundStored = found;
  }
  w.code = WriteStoredAndWorking(session, slot, channel);
  // asLeft is the record's value, the one just sent out, whatever code the write returned.
  w.asLeft = session.channels[static_cast<std::size_t>(channel)].*slot.real;
  // A run's write carries the budget the run computed for the constant.
  if (session.run)
    for (const RecordedBudget& b : session.run->budgets)
      if (b.constant == w.constant) w.budget = b;
  // The recorder hears of every write, failed or not; when several budgets name the constant the
  // last one is kept, since the loop does not stop at a match.
  session.recorder->ConstantWritten(w);
  return w.code;
}

std::string WriteTitle(std::uint32_t channel) {
  return ChannelText("Запись градуировки канала ", channel);
}

}  // namespace

// ESC is polled before the panel is shown; on a failed read RunSteps has already hidden the panel.
LinkResult ReadCalibration(Session& session, std::uint32_t channel) {
  if (channel > HighestChannel) return ChannelOutOfRange;
  const int ch = static_cast<int>(channel);
  session.state.ProgressTitle = ChannelText("Чтение настроек канала ", channel);
  session.console.RepaintWindow();
  if (StopRequested(session)) return StoppedByOperator;
  ShowPanel(session);
  const LinkResult r = RunSteps(session, ReadSteps, [&](const FieldStep& step) {
    return ReadWorkingValue(session, step.slot, ch);
  });
  if (r != LinkOk) return r;
  HidePanel(session);
  return LinkOk;
}

// The panel is shown and painted before the first poll, so StopRequested can hide it on ESC.
LinkResult WriteCalibration(Session& session, std::uint32_t channel) {
  if (channel > HighestChannel) return ChannelOutOfRange;
  const int ch = static_cast<int>(channel);
  session.state.ProgressTitle = WriteTitle(channel);
  ShowPanel(session);
  session.console.ShowOperationProgress(session.state.ProgressTitle, session.state.ProgressStep);
  if (StopRequested(session)) return StoppedByOperator;
  const LinkResult r = RunSteps(session, WriteSteps, [&](const FieldStep& step) {
    return WriteConstant(session, step.slot, ch);
  });
  if (r != LinkOk) return r;
  HidePanel(session);
  return LinkOk;
}

LinkResult WriteCalibrationConstant(Session& session, int kind, std::uint8_t channel) {
  session.state.ProgressTitle = WriteTitle(channel);
  ShowPanel(session);
  // The channel is checked only after the panel is up, so it is hidden again before returning.
  if (channel > HighestChannel) {
    HidePanel(session);
    return ChannelOutOfRange;
  }
  const int ch = channel;
  const std::span<const FieldStep> steps = StepsOfKind(kind);
  // The pair takes its poll before it starts (see ReferencePair).
  if (steps.size() > 1 && StopRequested(session)) return StoppedByOperator;
  const LinkResult r = RunSteps(session, steps, [&](const FieldStep& step) {
    return WriteConstant(session, step.slot, ch);
  });
  if (r != LinkOk) return r;
  HidePanel(session);
  return LinkOk;
}

}  // namespace adccal

namespace adccal {

bool IsConstantName(const std::string& name) {
  for (const FieldStep& step : WriteSteps)
    if (name == NameOf(step.slot)) return true;
  return false;
}

float RecordedConstant(const ChannelRecord& record, const std::string& name) {
  // Unknown names give 0, as the loop finds no match.
  for (const FieldStep& step : WriteSteps)
    if (name == NameOf(step.slot)) return record.*step.slot.real;
  return 0;
}

void StoreConstant(ChannelRecord& record, const std::string& name, float value) {
  for (const FieldStep& step : WriteSteps)
    if (name == NameOf(step.slot)) record.*step.slot.real = value;
}

LinkResult WriteNamedConstant(Session& session, const std::string& name, std::uint8_t channel, float value) {
  session.state.ProgressTitle = WriteTitle(channel);
  ShowPanel(session);
  // A name that is not a constant's returns ChannelOutOfRange as well.
  if (channel > HighestChannel || !IsConstantName(name)) {
    HidePanel(session);
    return ChannelOutOfRange;
  }
  // The first step is only a default; the loop keeps the last matching step.
  const FieldStep* step = &WriteSteps.front();
  for (const FieldStep& s : WriteSteps)
    if (name == NameOf(s.slot)) step = &s;
  // The record takes the value before the write, so a failed write leaves the new value in the
  // record.
  StoreConstant(session.channels[channel], name, value);
  // The copy takes text and slot only, so pollAfter is true here whatever the table says: KI020
  // gets an ESC poll after it.
  const std::array<FieldStep, 1> steps = {{{step->text, step->slot}}};
  const LinkResult r = RunSteps(session, steps, [&](const FieldStep& s) { return WriteConstant(session, s.slot, channel); });
  if (r != LinkOk) return r;
  HidePanel(session);
  return LinkOk;
}

// Any member other than the five listed, the line's lin among them, is named "RL".
const char* ConstantNameOf(float ChannelRecord::*field) {
  if (field == &ChannelRecord::uref) return "UREF";
  if (field == &ChannelRecord::rref) return "RREF";
  if (field == &ChannelRecord::ki05) return "KI05";
  if (field == &ChannelRecord::ki020) return "KI020";
  if (field == &ChannelRecord::ku) return "KU";
  return "RL";
}

// Any kind not listed names the pair, matching StepsOfKind.
const char* ConstantName(int kind) {
  switch (kind) {
    case constant_kind::Ku: return "KU";
    case constant_kind::Ki05: return "KI05";
    case constant_kind::Ki020: return "KI020";
    case constant_kind::Lin: return "RL";
    default: return "UREF/RREF";
  }
}

}  // namespace adccal
