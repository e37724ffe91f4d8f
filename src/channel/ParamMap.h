#pragma once
// Where each channel field lives in the instrument: module, local index, the stored
// address (space 4, four copies 0x200 apart) and the working address (space 3).

#include <array>
#include <cstdint>

#include "session/Records.h"

namespace adccal {

inline constexpr int StoredSpace = 4;
inline constexpr int WorkingSpace = 3;
inline constexpr std::uint32_t StoredCopyStride = 0x200;
inline constexpr int StoredCopyCount = 4;
inline constexpr int ChannelsPerModule = 6;

enum class Field { dat, diap_min, diap_max, ku, ki05, ki020, uref, rref, lin, wire, flag, shift };
enum class LiveField { measured, U1, U2, U3, ERR };

int ModuleOf(int channel);        // 0 for channels 0..5, 1 for 6..11
int LocalIndexOf(int channel);    // k within the module

bool IsIntegerField(Field field);
std::uint32_t StoredAddress(Field field, int channel);    // first copy
std::array<std::uint32_t, StoredCopyCount> StoredCopies(Field field, int channel);
std::uint32_t WorkingAddress(Field field, int channel);
std::uint32_t LiveAddress(LiveField field, int channel);

// text and unit of the module's six channels become 32 blanks; other modules: nothing.
void BlankChannelTexts(std::array<ChannelRecord, ChannelCount>& channels, int module);

}  // namespace adccal
