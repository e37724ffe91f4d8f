#pragma once
// Requests as they come off the line: the command set and its fields, and whether a frame
// is one the program could have sent (the strict instrument refuses any other).

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Instrument.h"

namespace adccal::sim {

struct CommandInfo {
  int space;
  bool write;
  bool isFloat;
};
std::optional<CommandInfo> CommandOf(int number);

template <typename T>
inline bool Whole(std::string_view text, T& value, int base = 10) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

bool WholeFloat(std::string_view text, float& value);

// The text of a request split at its ';'.
std::vector<std::string_view> Fields(std::string_view text);
// A frame as a test shows it: the preamble and the text, bytes outside ASCII in hex.
std::string Printable(const RequestFrame& frame);
// Why the program could not have sent this frame; empty when it could.
std::string ShapeFault(const RequestFrame& frame);

}  // namespace adccal::sim
