#include "base/NumberText.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/Platform.h"

namespace adccal {

namespace {

// The C library's own formatter and scanner are the reference for "%f", "%u" and "%x";
// running them under the "C" locale for the length of one call (CLocaleScope) keeps the
// point a point whatever LC_ALL the window set for the process.

// sscanf needs a terminated text; a text with an embedded NUL ends there, as in C.
template <typename T>
bool ScanWith(const char* format, std::string_view text, T& value) {
  const std::string terminated(text);
  CLocaleScope scope;
  T scanned{};
  if (std::sscanf(terminated.c_str(), format, &scanned) != 1) return false;
  value = scanned;
  return true;
}

std::string FormatArgs(const char* format, va_list args) {
  CLocaleScope scope;
  va_list copy;
  va_copy(copy, args);
  char small[128];
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, length);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

std::string FloatToText(float value) {
  // C promotes the float to double, so the text shows the float's exact value rounded.
  return FormatText("%8.4f", static_cast<double>(value));
}

float TextToFloat(std::string_view text, bool* failed) {
  float value = 0;
  const bool found = ScanFloat(text, value);
  if (failed) *failed = !found;
  return found ? value : 0.0f;
}

std::uint32_t TextToUnsigned(std::string_view text) {
  std::uint32_t value = 0;
  return ScanUnsigned(text, value) ? value : 0;
}

// glibc's "%f" converts with strtof, so an overflow is its HUGE_VALF, not undefined.
bool ScanFloat(std::string_view text, float& value) { return ScanWith("%f", text, value); }

// Scanned at 64 bits and cut to 32, as glibc's "%u" and "%x" do (through a 64-bit
// strtoul); where long has 32 bits, a plain "%u" would stop at 0xFFFFFFFF instead.
bool ScanUnsigned(std::string_view text, std::uint32_t& value) {
  unsigned long long scanned = 0;
  if (!ScanWith("%llu", text, scanned)) return false;
  value = static_cast<std::uint32_t>(scanned);
  return true;
}

bool ScanHex(std::string_view text, std::uint32_t& value) {
  unsigned long long scanned = 0;
  if (!ScanWith("%llx", text, scanned)) return false;
  value = static_cast<std::uint32_t>(scanned);
  return true;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatArgs(format, args);
  va_end(args);
  return text;
}

}  // namespace adccal
