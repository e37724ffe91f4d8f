/*
 * Finds the current channel's record and live values, falling back to channel 0 when
 * CurrentChannel is out of range.
 */
#include "session/Session.h"

namespace adccal {

namespace {
int TableIndex(std::int32_t channel) {
  return channel >= 0 && channel < ChannelCount ? channel : 0;
}
}  // namespace

ChannelRecord& Session::CurrentRecord() { return channels[TableIndex(state.CurrentChannel)]; }
LiveValues& Session::CurrentLive() { return live[TableIndex(state.CurrentChannel)]; }

}  // namespace adccal
