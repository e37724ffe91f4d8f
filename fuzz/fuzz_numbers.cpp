// C-style number scanning on any text.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/NumberText.h"

// Runs each scanner and converter on the raw bytes, mostly to catch crashes; the one rule checked
// is that a TextToFloat that reports failure returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  float d = 0;
  std::uint32_t u = 0;
  adccal::ScanFloat(text, d);
  adccal::ScanUnsigned(text, u);
  adccal::ScanHex(text, u);
  bool failed = false;
  float f = adccal::TextToFloat(text, &failed);
  if (failed && f != 0) __builtin_trap();
  adccal::TextToUnsigned(text);
  adccal::FloatToText(f);
  return 0;
}
