#include "channel/CalibrationConstants.h"

#include <array>

#include "channel/ChannelExchange.h"

namespace adccal {

using namespace channel_exchange;

namespace {

struct ConstantStep {
  const char* text;
  FieldSlot slot;
};

const FieldSlot Uref{Field::uref, nullptr, &ChannelRecord::uref};
const FieldSlot Rref{Field::rref, nullptr, &ChannelRecord::rref};
const FieldSlot Ki05{Field::ki05, nullptr, &ChannelRecord::ki05};
const FieldSlot Ki020{Field::ki020, nullptr, &ChannelRecord::ki020};
const FieldSlot Ku{Field::ku, nullptr, &ChannelRecord::ku};
const FieldSlot Lin{Field::lin, nullptr, &ChannelRecord::lin};

const std::array<ConstantStep, 6> ReadSteps = {{
    {"Чтение UREF", Uref},
    {"Чтение RREF", Rref},
    {"Чтение KI05", Ki05},
    {"Чтение KI020", Ki020},
    {"Чтение KU", Ku},
    {"Чтение RL", Lin},
}};

struct WriteStep {
  const char* text;
  FieldSlot slot;
  bool pollAfter;   // KI020 and KU go out as one pair: no ESC between them
};

const std::array<WriteStep, 6> WriteSteps = {{
    {"Запись UREF", Uref, true},
    {"Запись RREF", Rref, true},
    {"Запись KI05", Ki05, true},
    {"Запись KI020", Ki020, false},
    {"Запись KU", Ku, true},
    {"Запись RL", Lin, true},
}};

LinkResult WriteConstant(Session& session, const char* text, const FieldSlot& slot, int channel) {
  Step(session, text);
  const LinkResult r = WriteStoredAndWorking(session, slot, channel);
  if (r != LinkOk) HidePanel(session);
  return r;
}

std::string WriteTitle(std::uint32_t channel) {
  return ChannelText("Запись градуировки канала ", channel);
}

}  // namespace

LinkResult ReadCalibration(Session& session, std::uint32_t channel) {
  if (channel > HighestChannel) return ChannelOutOfRange;
  const int ch = static_cast<int>(channel);
  session.state.ProgressTitle = ChannelText("Чтение настроек канала ", channel);
  session.console.RepaintWindow();
  if (StopRequested(session)) return StoppedByOperator;
  ShowPanel(session);
  for (const ConstantStep& step : ReadSteps) {
    Step(session, step.text);
    const LinkResult r = ReadWorkingValue(session, step.slot, ch);
    if (r != LinkOk) {
      HidePanel(session);
      return r;
    }
    if (StopRequested(session)) return StoppedByOperator;
  }
  HidePanel(session);
  return LinkOk;
}

LinkResult WriteCalibration(Session& session, std::uint32_t channel) {
  if (channel > HighestChannel) return ChannelOutOfRange;
  const int ch = static_cast<int>(channel);
  session.state.ProgressTitle = WriteTitle(channel);
  ShowPanel(session);
  session.console.ShowOperationProgress(session.state.ProgressTitle, session.state.ProgressStep);
  if (StopRequested(session)) return StoppedByOperator;
  for (const WriteStep& step : WriteSteps) {
    const LinkResult r = WriteConstant(session, step.text, step.slot, ch);
    if (r != LinkOk) return r;
    if (step.pollAfter && StopRequested(session)) return StoppedByOperator;
  }
  HidePanel(session);
  return LinkOk;
}

LinkResult WriteCalibrationConstant(Session& session, int kind, std::uint8_t channel) {
  session.state.ProgressTitle = WriteTitle(channel);
  ShowPanel(session);
  if (channel > HighestChannel) {
    HidePanel(session);
    return ChannelOutOfRange;
  }
  const int ch = channel;

  std::array<ConstantStep, 2> steps{};
  std::size_t count = 1;
  bool poll = true;   // after KI020 the press is left for the caller's next poll
  switch (kind) {
    case constant_kind::Ku: steps[0] = {"Запись KU", Ku}; break;
    case constant_kind::Ki05: steps[0] = {"Запись KI05", Ki05}; break;
    case constant_kind::Ki020: steps[0] = {"Запись KI020", Ki020}; poll = false; break;
    case constant_kind::Lin: steps[0] = {"Запись сопротивления линии", Lin}; break;
    default:
      steps = {{{"Запись UREF", Uref}, {"Запись RREF", Rref}}};
      count = 2;
      break;
  }
  // UREF and RREF only make sense together: a stop between them would leave the instrument
  // measuring with a new UREF and the old RREF. So the pair takes its poll before it starts.
  if (count == 2 && StopRequested(session)) return StoppedByOperator;
  for (std::size_t i = 0; i < count; ++i) {
    const LinkResult r = WriteConstant(session, steps[i].text, steps[i].slot, ch);
    if (r != LinkOk) return r;
  }
  if (poll && StopRequested(session)) return StoppedByOperator;
  HidePanel(session);
  return LinkOk;
}

}  // namespace adccal
