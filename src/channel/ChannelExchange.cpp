/*
 * Helpers shared by the channel exchanges: the operation panel and its progress line, the ESC
 * poll, and moving one FieldSlot between a record and the instrument. Before each access to the
 * instrument, AdcModule is set from the channel, and the address comes from the parameter map's
 * field.
 */
#include "channel/ChannelExchange.h"

#include "link/ParamAccess.h"

namespace adccal::channel_exchange {

void ShowPanel(Session& session) { session.console.SetOperationPanelVisible(true); }
void HidePanel(Session& session) { session.console.SetOperationPanelVisible(false); }

void Step(Session& session, const std::string& text) {
  session.state.ProgressStep = text;
  session.console.ShowOperationProgress(session.state.ProgressTitle, session.state.ProgressStep);
}

// Hides the panel itself, so callers return StoppedByOperator without hiding it again.
bool StopRequested(Session& session) {
  if (!session.console.EscapePressed()) return false;
  HidePanel(session);
  return true;
}

// The slot's integer member decides between an int and a float read; the value lands in a local
// first, so a failed read leaves the record as it was.
LinkResult ReadWorkingValue(Session& session, const FieldSlot& slot, int channel) {
  ChannelRecord& record = session.channels[static_cast<std::size_t>(channel)];
  const std::uint32_t address = WorkingAddress(slot.field, channel);
  session.state.AdcModule = ModuleOf(channel);
  if (slot.integer) {
    std::int32_t value = 0;
    const LinkResult r = ReadParamInt(session, WorkingSpace, address, value);
    if (r == LinkOk) record.*slot.integer = value;
    return r;
  }
  float value = 0;
  const LinkResult r = ReadParamFloat(session, WorkingSpace, address, value);
  if (r == LinkOk) record.*slot.real = value;
  return r;
}

// Each stored copy gets a verified write; the first failure ends the write before the working
// address is touched.
LinkResult WriteStoredAndWorking(Session& session, const FieldSlot& slot, int channel) {
  const ChannelRecord& record = session.channels[static_cast<std::size_t>(channel)];
  for (const std::uint32_t address : StoredCopies(slot.field, channel)) {
    session.state.AdcModule = ModuleOf(channel);
    const LinkResult r =
        slot.integer ? WriteParamIntChecked(session, StoredSpace, address, record.*slot.integer)
                     : WriteParamFloatChecked(session, StoredSpace, address, record.*slot.real);
    if (r != LinkOk) return r;
  }
  const std::uint32_t working = WorkingAddress(slot.field, channel);
  session.state.AdcModule = ModuleOf(channel);
  // The working value gets a plain write only after every stored copy has succeeded.
  return slot.integer ? WriteParamInt(session, WorkingSpace, working, record.*slot.integer)
                      : WriteParamFloat(session, WorkingSpace, working, record.*slot.real);
}

}  // namespace adccal::channel_exchange
