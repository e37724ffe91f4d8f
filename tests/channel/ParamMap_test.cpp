/*
 * These tests check how the twelve channels map to the instrument's two modules and to their
 * parameter addresses. Each channel sits in one module at a local index. Each field has a base
 * address, stepped by local index, for both its stored copies and its working location, and the
 * same layout holds in both modules. The live values have their own addresses. BlankChannelTexts
 * resets the text and unit of one module's channels.
 */
#include "channel/ParamMap.h"

#include <gtest/gtest.h>

namespace adccal {
namespace {

// Channels 0–5 are module 0 and channels 6–11 are module 1. The local index repeats 0–5 in each.
TEST(ParamMap, ChannelsSplitIntoTwoModulesOfSix) {
  for (int channel = 0; channel < ChannelCount; ++channel) {
    EXPECT_EQ(ModuleOf(channel), channel < 6 ? 0 : 1) << channel;
    EXPECT_EQ(LocalIndexOf(channel), channel % 6) << channel;
  }
}

// Every exchanged field for k = 0 and k = 5 (channels 0 and 11), straight from the
// instrument's address list.
TEST(ParamMap, StoredAndWorkingAddressesOfEveryField) {
  // The integer fields step by 1 per local index (dat 0→5) and the float fields step by 4
  // (diap_min 8→28).
  const struct {
    Field field;
    bool integer;
    std::uint32_t stored0, working0, stored5, working5;
  } rows[] = {
      {Field::dat, true, 0, 366, 5, 371},
      {Field::diap_min, false, 8, 390, 28, 410},
      {Field::diap_max, false, 32, 414, 52, 434},
      {Field::ku, false, 56, 438, 76, 458},
      {Field::ki05, false, 80, 462, 100, 482},
      {Field::ki020, false, 104, 486, 124, 506},
      {Field::uref, false, 128, 510, 148, 530},
      {Field::rref, false, 152, 534, 172, 554},
      {Field::lin, false, 176, 558, 196, 578},
      {Field::wire, true, 224, 606, 229, 611},
      {Field::flag, true, 230, 612, 235, 617},
      {Field::shift, false, 236, 1012, 256, 1032},
  };
  for (const auto& row : rows) {
    const int f = static_cast<int>(row.field);
    EXPECT_EQ(IsIntegerField(row.field), row.integer) << f;
    EXPECT_EQ(StoredAddress(row.field, 0), row.stored0) << f;
    EXPECT_EQ(WorkingAddress(row.field, 0), row.working0) << f;
    EXPECT_EQ(StoredAddress(row.field, 11), row.stored5) << f;
    EXPECT_EQ(WorkingAddress(row.field, 11), row.working5) << f;
    // Both modules share one address plan.
    EXPECT_EQ(StoredAddress(row.field, 6), row.stored0) << f;
    EXPECT_EQ(WorkingAddress(row.field, 5), row.working5) << f;
  }
}

// Channel 7 is local index 1. diap_max is stored at 32+4 = 0x24 and its copies are 0x200 apart;
// the working address is 414+4 = 0x1A2. dat is stored at 0+1 = 1, with working address 367. U1 is
// at 270+4 = 274.
TEST(ParamMap, Channel7AsTheInstrumentListsIt) {
  using Copies = std::array<std::uint32_t, StoredCopyCount>;
  EXPECT_EQ(StoredCopies(Field::diap_max, 7), (Copies{0x24, 0x224, 0x424, 0x624}));
  EXPECT_EQ(WorkingAddress(Field::diap_max, 7), 0x1A2u);
  EXPECT_EQ(StoredCopies(Field::dat, 7), (Copies{1, 513, 1025, 1537}));
  EXPECT_EQ(WorkingAddress(Field::dat, 7), 367u);
  EXPECT_EQ(LiveAddress(LiveField::U1, 7), 274u);
}

// shift at index 5 is stored at 256, so its last copy is 256 + 3×0x200 = 0x700. Its working
// address is 1032 = 0x408.
TEST(ParamMap, LastCopyOfShiftForTheLastLocalIndex) {
  EXPECT_EQ(StoredCopies(Field::shift, 5).back(), 0x700u);
  EXPECT_EQ(WorkingAddress(Field::shift, 5), 0x408u);
}

// The float live values step by 4 (measured 239→259) and ERR steps by 1 (342→347).
TEST(ParamMap, LiveValueAddresses) {
  const struct {
    LiveField field;
    std::uint32_t k0, k5;
  } rows[] = {
      {LiveField::measured, 239, 259}, {LiveField::U1, 270, 290}, {LiveField::U2, 294, 314},
      {LiveField::U3, 318, 338},       {LiveField::ERR, 342, 347},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(LiveAddress(row.field, 6), row.k0);
    EXPECT_EQ(LiveAddress(row.field, 5), row.k5);
  }
}

// Module 1 blanks channels 6–11 to 32 spaces. Modules 2 and -1 change nothing, and module 0 then
// blanks the rest.
TEST(BlankChannelTexts, BlanksOneModuleAtATime) {
  std::array<ChannelRecord, ChannelCount> channels{};
  for (auto& record : channels) record.text = record.unit = "x";
  const std::string blanks(32, ' ');

  BlankChannelTexts(channels, 1);
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const auto& record = channels[static_cast<std::size_t>(channel)];
    EXPECT_EQ(record.text, channel >= 6 ? blanks : "x") << channel;
    EXPECT_EQ(record.unit, channel >= 6 ? blanks : "x") << channel;
  }
  BlankChannelTexts(channels, 2);
  BlankChannelTexts(channels, -1);
  EXPECT_EQ(channels[0].text, "x");
  BlankChannelTexts(channels, 0);
  for (const auto& record : channels) EXPECT_EQ(record.text, blanks);
}

}  // namespace
}  // namespace adccal
