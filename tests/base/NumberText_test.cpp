/*
 * Tests the conversions between numbers and text, which must ignore the process locale.
 * FloatToText gives fixed text with four decimals and a width of at least eight. TextToFloat and
 * TextToUnsigned read like scanf, stopping at the first character that cannot belong to the
 * number. ScanHex and ScanFloat leave the value alone when there is no number, and FormatText
 * formats like printf with no length limit. The last test repeats some calls under a locale that
 * uses a decimal comma.
 */
#include "base/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace adccal {
namespace {

// Eight is a minimum width: "7491.0000" takes nine characters and 1e10 more, and neither is cut. A
// tiny negative keeps its sign, as in "-0.0000".
TEST(FloatToText, FormatsEightWideWithFourDecimals) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {26.32f, " 26.3200"},    {0.2f, "  0.2000"},     {-50.0f, "-50.0000"},
      {7491.0f, "7491.0000"},  {0.0f, "  0.0000"},     {18.43f, " 18.4300"},
      {26.123456f, " 26.1235"}, {-0.00004f, " -0.0000"}, {1e10f, "10000000000.0000"},
      // The float's own value shows in the last decimal: 12345.678f is 12345.677734375.
      {12345.678f, "12345.6777"},
      {std::numeric_limits<float>::infinity(), "     inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.value), c.text) << c.value;
}

TEST(FloatToText, ValuesComeBackThroughTextToFloat) {
  const float values[] = {26.32f, 7491.0f, 0.2f, 18.43f, 94.44f, -50.0f, 0.02f, 6000.0f, 1.2345f, -0.5f};
  for (float value : values) EXPECT_EQ(TextToFloat(FloatToText(value)), value) << value;
  // A value with more than four decimals comes back rounded: 26.123456 gives 26.1235.
  EXPECT_EQ(TextToFloat(FloatToText(26.123456f)), 26.1235f);
}

TEST(TextToFloat, ReadsAsScanfDoes) {
  const struct {
    const char* text;
    float value;
    bool failed;
  } cases[] = {
      {"12abc", 12.0f, false},   {"", 0.0f, true},         {"   ", 0.0f, true},
      {"abc", 0.0f, true},       {"-", 0.0f, true},        {".", 0.0f, true},
      {" \t-3.5e2x", -350.0f, false}, {"+.5", 0.5f, false}, {"1,5", 1.0f, false},
      {"1e", 1.0f, false},       {"0x1p4", 16.0f, false},  {"  26.3200", 26.32f, false},
      {"7491.0", 7491.0f, false}, {"0x", 0.0f, true},
  };
  for (const auto& c : cases) {
    // failed starts as the opposite of the expected answer, so the check passes only if
    // TextToFloat sets the flag both on success and on failure.
    bool failed = !c.failed;
    EXPECT_EQ(TextToFloat(c.text, &failed), c.value) << '"' << c.text << '"';
    EXPECT_EQ(failed, c.failed) << '"' << c.text << '"';
  }
  EXPECT_TRUE(std::isinf(TextToFloat("-infinity")));
  EXPECT_TRUE(std::isnan(TextToFloat("nan(12)")));
}

TEST(TextToFloat, StopsAtAnEmbeddedNul) {
  // The view is five bytes long, but reading stops at the NUL after "12".
  EXPECT_EQ(TextToFloat(std::string_view("12\0" "34", 5)), 12.0f);
}

TEST(TextToUnsigned, ReadsAsScanfDoes) {
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"4800", 4800u},       {" 19200,N,8,2", 19200u}, {"-1", 4294967295u},
      {"+12", 12u},          {"abc", 0u},              {"", 0u},
      {"4294967296", 0u},    {"38400abc", 38400u},
  };
  // "-1" wraps to 4294967295, while text over 32 bits and text with no digits give 0.
  for (const auto& c : cases) EXPECT_EQ(TextToUnsigned(c.text), c.value) << '"' << c.text << '"';
}

TEST(ScanHex, ReadsInstrumentReplies) {
  std::uint32_t value = 7;
  // Hex is read with or without "0x", stops at the ';', and takes all 32 bits; on "zz" the call
  // fails and value keeps 0xFFFFFFFF.
  EXPECT_TRUE(ScanHex("16e", value));
  EXPECT_EQ(value, 0x16Eu);
  EXPECT_TRUE(ScanHex("0x1F;", value));
  EXPECT_EQ(value, 0x1Fu);
  EXPECT_TRUE(ScanHex("FFFFFFFF", value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_FALSE(ScanHex("zz", value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST(ScanFloat, LeavesTheValueWhenThereIsNoNumber) {
  float value = 0;
  ASSERT_TRUE(ScanFloat("0.1", value));
  EXPECT_EQ(value, 0.1f);
  EXPECT_FALSE(ScanFloat("x", value));
  EXPECT_EQ(value, 0.1f);
}

TEST(FormatText, FormatsAsPrintf) {
  EXPECT_EQ(FormatText("%4.4f", 1.5), "1.5000");
  EXPECT_EQ(FormatText(":%u;%x;%x;", 1u, 0x18u, 0x16Eu), ":1;18;16e;");
  EXPECT_EQ(FormatText("%11.7f", 26.32), " 26.3200000");
  const std::string longText(300, 'a');
  // A 300-character argument comes out whole, so the output is not cut to a fixed buffer.
  EXPECT_EQ(FormatText("%s!", longText.c_str()), longText + "!");
}

#ifdef _WIN32
// Windows carries its locales with it.
void UseDecimalCommaLocale() {
  ASSERT_NE(std::setlocale(LC_ALL, "Russian_Russia.1251"), nullptr) << "the Russian locale did not load";
}
#else
// The machine need not have such a locale installed: the test builds one for itself from
// the sources of the "locales" package, and fails when it cannot.
void UseDecimalCommaLocale() {
  // The folder name carries the process id, so two test runs at once do not share a locale folder.
  const std::string folder = ::testing::TempDir() + "adccal-locales-" + std::to_string(::getpid());
  // The -c flag makes localedef write the locale even when it warns, so the test looks for the
  // LC_NUMERIC file instead of trusting the exit code.
  const std::string build = "localedef -c -i ru_RU -f UTF-8 '" + folder + "/ru_RU.UTF-8' 2>&1";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const int built = std::system(build.c_str());
  ASSERT_TRUE(std::filesystem::exists(folder + "/ru_RU.UTF-8/LC_NUMERIC"))
      << "localedef (exit " << built << ") built no ru_RU.UTF-8 in " << folder
      << "; it needs the locales package's sources in /usr/share/i18n";
  ::setenv("LOCPATH", folder.c_str(), 1);
  // LOCPATH is set only for this setlocale call, then unset, and the folder is removed.
  const char* set = std::setlocale(LC_ALL, "ru_RU.UTF-8");
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);
  ASSERT_NE(set, nullptr) << "the built locale did not load";
}
#endif

// The window sets LC_ALL from the environment; a decimal comma must not reach our texts.
TEST(NumberText, IgnoresTheProcessLocale) {
  // A failed ASSERT in a void helper only returns from the helper; this stops the test as well.
  ASSERT_NO_FATAL_FAILURE(UseDecimalCommaLocale());
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the process must use a decimal comma";

  EXPECT_EQ(FloatToText(26.32f), " 26.3200");
  EXPECT_EQ(TextToFloat("1.5"), 1.5f);
  // Even under the decimal comma, "1,5" still stops at the comma and reads 1.
  EXPECT_EQ(TextToFloat("1,5"), 1.0f);
  float scanned = 0;
  EXPECT_TRUE(ScanFloat("2.25", scanned));
  EXPECT_EQ(scanned, 2.25f);
  EXPECT_EQ(FormatText("%4.4f", 1.5), "1.5000");
  // Putting back the "C" locale keeps later tests in the same process from running under the
  // decimal comma; failed EXPECTs above do not skip this line.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace adccal
