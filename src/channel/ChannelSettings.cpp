/*
 * Reads and writes a channel's settings between its ChannelRecord and the instrument's working and
 * stored parameters. Both run a table of FieldSteps through RunSteps, with progress text on the
 * panel and an ESC poll after each step. The read also brings UREF, RREF, KI05, KI020 and KU into
 * the record, while the write sends only the seven settings. Fields held as integers (dat, wire,
 * flag) set the integer member of their slot; the rest set the float member.
 */
#include "channel/ChannelSettings.h"

#include <array>

#include "channel/ChannelExchange.h"

namespace adccal {

using namespace channel_exchange;

namespace {

// The calibration constants come along with the settings read, so that one read shows
// the engineer everything the channel works with.
const std::array<FieldStep, 12> ReadSteps = {{
    {"Чтение типа датчика", {Field::dat, &ChannelRecord::dat}},
    {"Чтение максимума диапазона", {Field::diap_max, nullptr, &ChannelRecord::diap_max}},
    {"Чтение минимума диапазона", {Field::diap_min, nullptr, &ChannelRecord::diap_min}},
    {"Чтение числа проводов термометра сопротивления", {Field::wire, &ChannelRecord::wire}},
    {"Чтение разрешения извлечения корня", {Field::flag, &ChannelRecord::flag}},
    {"Чтение сопротивления линии", {Field::lin, nullptr, &ChannelRecord::lin}},
    {"Чтение смещения", {Field::shift, nullptr, &ChannelRecord::shift}},
    {"Чтение UREF", {Field::uref, nullptr, &ChannelRecord::uref}},
    {"Чтение RREF", {Field::rref, nullptr, &ChannelRecord::rref}},
    {"Чтение KI05", {Field::ki05, nullptr, &ChannelRecord::ki05}},
    {"Чтение KI020", {Field::ki020, nullptr, &ChannelRecord::ki020}},
    {"Чтение KU", {Field::ku, nullptr, &ChannelRecord::ku}},
}};

// The constants are left out here; they are written through WriteCalibration.
const std::array<FieldStep, 7> WriteSteps = {{
    {"Запись типа датчика", {Field::dat, &ChannelRecord::dat}},
    {"Запись максимума диапазона", {Field::diap_max, nullptr, &ChannelRecord::diap_max}},
    {"Запись минимума диапазона", {Field::diap_min, nullptr, &ChannelRecord::diap_min}},
    {"Запись числа проводов термометра сопротивления", {Field::wire, &ChannelRecord::wire}},
    {"Запись разрешения извлечения корня", {Field::flag, &ChannelRecord::flag}},
    {"Запись сопротивления линии", {Field::lin, nullptr, &ChannelRecord::lin}},
    {"Запись смещения", {Field::shift, nullptr, &ChannelRecord::shift}},
}};

}  // namespace

// A channel past HighestChannel is refused before anything is shown.
LinkResult ReadChannelSettings(Session& session, std::uint32_t channel) {
  if (channel > HighestChannel) return ChannelOutOfRange;
  const int ch = static_cast<int>(channel);
  session.state.ProgressTitle = ChannelText("Чтение настроек канала ", channel);
  session.console.RepaintWindow();
  // ESC is polled before the panel is up, so there is nothing yet for StopRequested to hide that
  // matters.
  if (StopRequested(session)) return StoppedByOperator;

  ShowPanel(session);
  const LinkResult r = RunSteps(session, ReadSteps, [&](const FieldStep& step) {
    return ReadWorkingValue(session, step.slot, ch);
  });
  if (r != LinkOk) return r;
  // ProgressStep is cleared only on success; after a failure or ESC the last step's text stays.
  session.state.ProgressStep.clear();
  HidePanel(session);
  return LinkOk;
}

// The panel is shown and painted before the first poll, so an ESC at once hides it again.
LinkResult WriteChannelSettings(Session& session, std::uint32_t channel) {
  if (channel > HighestChannel) return ChannelOutOfRange;
  const int ch = static_cast<int>(channel);
  session.state.ProgressTitle = ChannelText("Запись настроек канала ", channel);
  ShowPanel(session);
  session.console.ShowOperationProgress(session.state.ProgressTitle, session.state.ProgressStep);
  if (StopRequested(session)) return StoppedByOperator;

  // Each setting goes to its stored copies and then its working address; the first failure ends
  // the write with the rest untouched.
  const LinkResult r = RunSteps(session, WriteSteps, [&](const FieldStep& step) {
    return WriteStoredAndWorking(session, step.slot, ch);
  });
  if (r != LinkOk) return r;
  HidePanel(session);
  session.state.ProgressStep.clear();
  return LinkOk;
}

}  // namespace adccal
