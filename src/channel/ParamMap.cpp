/*
 * Turns a channel number and a field into instrument addresses. A channel below ChannelsPerModule
 * is in module 0 and any other in module 1, and each is addressed by its local index k within its
 * module. Every address is a per-field base plus k times the field's step, so
 * StoredAddress(Field::ku, 8) is 0x38 + 4 × 2 = 0x40, and its copies are 0x40, 0x240, 0x440 and
 * 0x640.
 */
#include "channel/ParamMap.h"

namespace adccal {

namespace {

struct FieldAddresses {
  std::uint32_t stored;    // first copy, for k = 0
  std::uint32_t working;   // for k = 0
  std::uint32_t step;      // per channel: 1 for integers, 4 for floats
};

// Each row as the instrument lays it out; the working address is no fixed distance from
// the stored one (dat and shift differ from the rest), so none is derived from another.
FieldAddresses AddressesOf(Field field) {
  switch (field) {
    case Field::dat: return {0x00, 0x16E, 1};
    case Field::diap_min: return {0x08, 0x186, 4};
    case Field::diap_max: return {0x20, 0x19E, 4};
    case Field::ku: return {0x38, 0x1B6, 4};
    case Field::ki05: return {0x50, 0x1CE, 4};
    case Field::ki020: return {0x68, 0x1E6, 4};
    case Field::uref: return {0x80, 0x1FE, 4};
    case Field::rref: return {0x98, 0x216, 4};
    case Field::lin: return {0xB0, 0x22E, 4};
    case Field::wire: return {0xE0, 0x25E, 1};
    case Field::flag: return {0xE6, 0x264, 1};
    case Field::shift: return {0xEC, 0x3F4, 4};
  }
  // Reached only for a value outside the enumeration: step 0 makes the field read as a non-integer
  // one and puts every channel at address 0.
  return {0, 0, 0};
}

// k as unsigned, for the address sums; channel 8 gives 2.
std::uint32_t K(int channel) { return static_cast<std::uint32_t>(LocalIndexOf(channel)); }

}  // namespace

int ModuleOf(int channel) { return channel < ChannelsPerModule ? 0 : 1; }

int LocalIndexOf(int channel) { return channel - ChannelsPerModule * ModuleOf(channel); }

// A step of 1 marks dat, wire and flag as integer fields; every other field steps by 4 per
// channel.
bool IsIntegerField(Field field) { return AddressesOf(field).step == 1; }

std::uint32_t StoredAddress(Field field, int channel) {
  const FieldAddresses a = AddressesOf(field);
  return a.stored + a.step * K(channel);
}

std::array<std::uint32_t, StoredCopyCount> StoredCopies(Field field, int channel) {
  std::array<std::uint32_t, StoredCopyCount> copies{};
  for (int copy = 0; copy < StoredCopyCount; ++copy)
    copies[static_cast<std::size_t>(copy)] = StoredAddress(field, channel) + StoredCopyStride * static_cast<std::uint32_t>(copy);
  return copies;
}

std::uint32_t WorkingAddress(Field field, int channel) {
  const FieldAddresses a = AddressesOf(field);
  return a.working + a.step * K(channel);
}

std::uint32_t LiveAddress(LiveField field, int channel) {
  switch (field) {
    case LiveField::measured: return 0xEF + 4 * K(channel);
    case LiveField::U1: return 0x10E + 4 * K(channel);
    case LiveField::U2: return 0x126 + 4 * K(channel);
    case LiveField::U3: return 0x13E + 4 * K(channel);
    // ERR steps by 1 per channel, the other live values by 4.
    case LiveField::ERR: return 0x156 + K(channel);
  }
  return 0;
}

void BlankChannelTexts(std::array<ChannelRecord, ChannelCount>& channels, int module) {
  // Any other module leaves the records untouched.
  if (module != 0 && module != 1) return;
  const std::string blanks(32, ' ');
  const int first = ChannelsPerModule * module;
  for (int channel = first; channel < first + ChannelsPerModule; ++channel) {
    channels[static_cast<std::size_t>(channel)].text = blanks;
    channels[static_cast<std::size_t>(channel)].unit = blanks;
  }
}

}  // namespace adccal
