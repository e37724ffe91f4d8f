#pragma once
// The fuzz targets' check, and what the file targets ask of every text and number the readers
// hand the program.

#include <cmath>
#include <string_view>

namespace adccal::fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), and the
// count of its characters.
inline bool IsUtf8(std::string_view text, std::size_t& characters) {
  characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t code;
    if (lead < 0x80) { ++i; continue; }
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07; }
    else return false;
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// A text value as the INI reader gives it: UTF-8, one line, at most 1023 characters.
inline void CheckValueText(std::string_view text) {
  std::size_t characters = 0;
  Check(IsUtf8(text, characters));
  Check(characters <= 1023);
  Check(text.find('\n') == std::string_view::npos);
}

inline void CheckFinite(float value) { Check(std::isfinite(value)); }

}  // namespace adccal::fuzz
