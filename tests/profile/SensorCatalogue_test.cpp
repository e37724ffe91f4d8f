/*
 * Checks the sensor catalogue's fixed tables against literal expectations. Each named type is
 * matched by index to its exact UTF-8 name, to the Latin letters inside that name, and to a
 * lossless round trip through code page 1251. Default bounds are checked as numbers for sampled
 * types and as text for two of them. A sweep checks which type numbers take the catalogue range.
 */
#include "profile/SensorCatalogue.h"

#include <gtest/gtest.h>

#include "base/Cp1251.h"

namespace adccal {
namespace {

// Keeps only ASCII letters, in order. UTF-8 Cyrillic bytes are all 0x80 or above, so they never
// match: "ТП ХА(K) хромель/алюмель" gives "K".
std::string LatinLetters(const std::string& utf8) {
  std::string latin;
  for (char c : utf8)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) latin += c;
  return latin;
}

// Which letters are Latin is part of the names: look-alike Cyrillic letters would give
// different bytes in every profile and list.
TEST(SensorCatalogue, NamesAndTheirLatinLetters) {
  const struct {
    const char* name;
    const char* latin;
  } names[] = {
      {"ТС медь Ro=50 W=1.428", "RoW"},
      {"ТС медь Ro=50 W=1.426", "RoW"},
      {"ТС медь Ro=53 W=1.428", "RoW"},
      {"ТС медь Ro=53 W=1.426 (Тс платина Rо=46 W=1.391)", "RoWRW"},
      {"ТС медь Ro=100 W=1.428", "RoW"},
      {"ТС медь Ro=100 W=1.426", "RoW"},
      {"ТС платина Ro=50 W=1.391", "RoW"},
      {"ТС платина Ro=100 W=1.391", "RoW"},
      {"ТС платина Ro=100 W=1.385", "RoW"},
      {"ТП ХА(K) хромель/алюмель", "K"},
      {"ТП ХК(L) хромель/копель", "L"},
      {"ТП ПП(R) платина/пл.родий 13%", "R"},
      {"ТП ПП(S) платина/пл.родий 10%", "S"},
      {"ТП ПР(В) пл.род.30%/пл.род.6%", ""},
      {"ТП КJK(J) железо/константан", "JKJ"},
      {"ТП ВР(А-1) вольф.рен./волф.рен.", ""},
      {"ТП TMK(T) медь/константан", "TMKT"},
      {"Ток 0-5 мА", ""},
      {"Ток 0-20 мА", ""},
      {"Ток 4-20 мА", ""},
      {"Напряжение 0-100 мВ", ""},
      {"Напряжение 0-75 мВ", ""},
      {"Измерение сопротивления", ""},
  };
  // The table has 23 rows, so this fails first if a type is added or removed, before the loop can
  // index past the table.
  ASSERT_EQ(std::size(names), static_cast<std::size_t>(NamedSensorTypeCount));
  for (int type = 0; type < NamedSensorTypeCount; ++type) {
    const std::string name = SensorTypeName(type);
    EXPECT_EQ(name, names[type].name) << type;
    EXPECT_EQ(LatinLetters(name), names[type].latin) << type;
    // Every letter is either Latin or in code page 1251, and survives the file.
    EXPECT_EQ(Cp1251ToUtf8(Utf8ToCp1251(name)), name) << type;
    // None of the names holds '?', so any '?' in the converted bytes comes from the conversion.
    EXPECT_EQ(Utf8ToCp1251(name).find('?'), std::string::npos) << type;
  }
  // With 23 named types, the valid indices are 0 to 22; 23 and -1 fall just outside on either
  // side.
  EXPECT_STREQ(SensorTypeName(23), "");
  EXPECT_STREQ(SensorTypeName(-1), "");
}

TEST(SensorCatalogue, DefaultBounds) {
  const struct {
    int type;
    float max, min, pogr;
  } rows[] = {
      {0, 200, -50, 0.25f},  {5, 200, -50, 0.25f},   {6, 600, -100, 0.25f}, {8, 600, -100, 0.25f},
      {9, 1300, -50, 0.5f},  {10, 600, -50, 0.5f},   {11, 1700, 0, 0.5f},   {12, 1700, 0, 0.5f},
      {13, 1800, 300, 0.5f}, {14, 1100, -50, 0.5f},  {15, 2500, 0, 0.5f},   {16, 400, -50, 0.5f},
      {17, 100, 0, 0.25f},   {21, 100, 0, 0.25f},    {22, 300, 0, 0.25f},   {23, 100, 0, 0.25f},
      {24, 1300, -50, 0.5f},
  };
  // Types 23 and 24 lie past the named types, yet they still have default bounds.
  for (const auto& row : rows) {
    const SensorBounds bounds = DefaultSensorBounds(row.type);
    EXPECT_EQ(bounds.max, row.max) << row.type;
    EXPECT_EQ(bounds.min, row.min) << row.type;
    EXPECT_EQ(bounds.pogr, row.pogr) << row.type;
  }
  EXPECT_STREQ(DefaultSensorBoundTexts(6).min, "-100.0");
  EXPECT_STREQ(DefaultSensorBoundTexts(13).max, "1800.0");
}

TEST(SensorCatalogue, WhichTypesTakeTheCatalogueRange) {
  // The sweep from -2 to 30 crosses every edge of the accepted set: -1/0, 16/17, 21/22/23 and
  // 24/25.
  for (int dat = -2; dat <= 30; ++dat) {
    const bool expected = (dat >= 0 && dat <= 16) || dat == 22 || dat == 24;
    EXPECT_EQ(HasCatalogueRange(dat), expected) << dat;
  }
}

}  // namespace
}  // namespace adccal
