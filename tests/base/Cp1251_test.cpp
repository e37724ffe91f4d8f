/*
 * Tests conversion between code page 1251 bytes and UTF-8, and counting characters in UTF-8 text.
 * Each known byte must map both ways, and text the code page cannot hold becomes question marks.
 */
#include "base/Cp1251.h"

#include <gtest/gtest.h>

namespace adccal {
namespace {

// The string holds bytes 1 to 255 in order, so one comparison checks every one of them after the
// trip to UTF-8 and back.
TEST(Cp1251, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, MapsTheCodePage) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0xC0, "А"}, {0xDF, "Я"}, {0xE0, "а"}, {0xFF, "я"}, {0xA8, "Ё"}, {0xB8, "ё"},
      {0xB9, "№"}, {0x88, "€"}, {0x96, "–"}, {0xAB, "«"}, {0xB0, "°"}, {0xA5, "Ґ"},
      {0xB2, "І"}, {0x80, "Ђ"}, {0x41, "A"},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1251ToUtf8(byte), c.utf8) << int(c.byte);
    EXPECT_EQ(Utf8ToCp1251(c.utf8), byte) << int(c.byte);
  }
}

// Each bad or unmappable sequence gives one '?'. The four-byte emoji gives one, but the overlong
// "\xC0\x80" gives two, so its bytes are judged one at a time.
TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251("a\u00e9b"), "a?b");        // é is not in code page 1251
  EXPECT_EQ(Utf8ToCp1251("\xF0\x9F\x98\x80!"), "?!");  // one emoji, one mark
  EXPECT_EQ(Utf8ToCp1251("x\xC3"), "x?");             // truncated sequence
  EXPECT_EQ(Utf8ToCp1251("\xC0\x80"), "??");          // overlong NUL
}

// "Канал 8" would be 7; "Канал 12" takes 13 bytes in UTF-8 (five two-byte letters, a space, two
// digits) but counts 8.
TEST(Cp1251, CountsCharactersNotBytes) {
  EXPECT_EQ(CharacterCount("Канал 12"), 8u);
  EXPECT_EQ(CharacterCount("<....>"), 6u);
  EXPECT_EQ(CharacterCount(""), 0u);
}

}  // namespace
}  // namespace adccal
