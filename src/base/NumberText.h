#pragma once
// C-style number texts, independent of the process locale (Qt sets LC_ALL from the
// environment, and a Russian locale would turn "%f" decimal points into commas).

#include <cstdint>
#include <string>
#include <string_view>

namespace adccal {

// "%8.4f": four decimals, right-aligned in at least eight characters.
std::string FloatToText(float value);

// "%f" scanning: leading blanks skipped, reading stops at the first character that cannot
// continue the number. No number at all gives 0 and sets *failed (when given).
float TextToFloat(std::string_view text, bool* failed = nullptr);

// "%u" scanning; 0 when there is no number.
std::uint32_t TextToUnsigned(std::string_view text);

// The scanners behind the conversions above. Each returns false when the text holds no
// number (value untouched). ScanFloat reads as "%f" into a float does: the text is rounded
// once, and a text beyond the float's range gives an infinity.
bool ScanFloat(std::string_view text, float& value);
bool ScanUnsigned(std::string_view text, std::uint32_t& value);   // "%u" (wraps as C does)
bool ScanHex(std::string_view text, std::uint32_t& value);        // "%x"

// printf-style formatting in the C locale.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace adccal
