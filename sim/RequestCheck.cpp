/*
 * Checks request frames against what the program sends. FrameReader::Feed gathers bytes into
 * frames, counting leading 0xFF bytes as the preamble and ending each frame at a carriage return.
 * ShapeFault checks the preamble, the ':' and ';' around the text, and the fields from Fields
 * against the command table of CommandOf, each in its exact print format. Printable renders a
 * frame for test messages.
 */
#include "sim/RequestCheck.h"

#include "base/NumberText.h"

namespace adccal::sim {

namespace {

// Frame text beyond this many bytes marks the frame as overflowing, and Feed then drops it whole
// at its carriage return.
constexpr std::size_t LongestRequest = 256;

// The fields of a request exactly as the program prints them: "%u", "%x" and "%4.4f".
bool IsDecimal(std::string_view text) {
  unsigned value = 0;
  // The text is parsed and printed back, so only the canonical form passes: "007" reads as 7,
  // prints as "7" and is refused.
  return Whole(text, value) && FormatText("%u", value) == text;
}
bool IsHex(std::string_view text) {
  std::uint32_t value = 0;
  // "%x" prints lower case, so "1A" reads as 26, prints as "1a" and is refused.
  return Whole(text, value, 16) && FormatText("%x", value) == text;
}
bool IsFourDecimals(std::string_view text) {
  double value = 0;
  if (text.empty()) return false;
  // The fixed format takes no exponent, and the print-back demands exactly four decimals: "1.5"
  // fails where "1.5000" passes.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed);
  return error == std::errc() && end == text.data() + text.size() &&
         FormatText("%4.4f", value) == text;
}

}  // namespace

std::optional<CommandInfo> CommandOf(int number) {
  // Each of the spaces 1 to 4 has four numbers: a write and a read of an integer, and a write and
  // a read of a float. Any other number has no command.
  switch (number) {
    case 13: return CommandInfo{1, true, false};
    case 14: return CommandInfo{1, false, false};
    case 15: return CommandInfo{1, true, true};
    case 16: return CommandInfo{1, false, true};
    case 5: return CommandInfo{2, true, false};
    case 6: return CommandInfo{2, false, false};
    case 11: return CommandInfo{2, true, true};
    case 12: return CommandInfo{2, false, true};
    case 17: return CommandInfo{3, true, false};
    case 18: return CommandInfo{3, false, false};
    case 25: return CommandInfo{3, true, true};
    case 26: return CommandInfo{3, false, true};
    case 19: return CommandInfo{4, true, false};
    case 20: return CommandInfo{4, false, false};
    case 27: return CommandInfo{4, true, true};
    case 28: return CommandInfo{4, false, true};
    default: return std::nullopt;
  }
}


bool WholeFloat(std::string_view text, float& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string Printable(const RequestFrame& frame) {
  std::string shown;
  for (int i = 0; i < frame.preambleBytes; ++i) shown += "\\xff";
  // Printable ASCII stays as it is, and any other byte shows as \x and two hex digits: a byte 7
  // becomes \x07.
  for (unsigned char c : frame.text) {
    if (c >= 0x20 && c < 0x7F) shown += static_cast<char>(c);
    else shown += FormatText("\\x%02x", c);
  }
  return shown;
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    // Splits at every ';': "1;5;1a" gives three fields, an empty text gives one empty field, and a
    // trailing ';' gives an empty last field.
    const std::size_t semicolon = text.find(';');
    fields.push_back(text.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return fields;
}

std::string ShapeFault(const RequestFrame& frame) {
  if (frame.preambleBytes != 4) return FormatText("a preamble of %d bytes", frame.preambleBytes);
  std::string_view text = frame.text;
  if (text.empty() || text.front() != ':') return "no ':' at the start";
  if (text.back() != ';') return "no ';' at the end";
  // Strips the ':' and the closing ';', so ":1;14;1a;" leaves "1;14;1a".
  const std::vector<std::string_view> fields = Fields(text.substr(1, text.size() - 2));
  if (fields.size() < 2 || !IsDecimal(fields[0]) || !IsDecimal(fields[1]))
    return "no network address and command number in \"%u\"";
  unsigned number = 0;
  Whole(fields[1], number);
  const std::optional<CommandInfo> info = CommandOf(static_cast<int>(number));
  if (!info) return "an unknown command";
  // The count is the address, the command and the register address, plus a module for spaces 3 and
  // 4, plus a value for writes. Command 27 (space 4, a float write) needs five fields, as in
  // "1;27;2;1a;1.5000".
  const std::size_t count = 3 + (info->space >= 3 ? 1 : 0) + (info->write ? 1 : 0);
  if (fields.size() != count) return "a field missing or one too many";
  std::size_t next = 2;
  if (info->space >= 3 && !IsDecimal(fields[next++])) return "a module not in \"%u\"";
  if (!IsHex(fields[next++])) return "an address not in \"%x\"";
  if (!info->write) return {};
  if (info->isFloat) return IsFourDecimals(fields[next]) ? "" : "a value not in \"%4.4f\"";
  return IsHex(fields[next]) ? "" : "a value not in \"%x\"";
  return {};
}

std::vector<RequestFrame> FrameReader::Feed(std::string_view bytes) {
  std::vector<RequestFrame> frames;
  // The preamble count, the text and the overflow mark live in the reader between calls, so a
  // frame split over several writes is put together whole.
  for (char c : bytes) {
    if (c == '\r') {
      // A bare carriage return, or one that ends an overflowing frame, gives no frame; either way
      // the next frame starts afresh.
      if (!overflow_ && !text_.empty()) frames.push_back({preamble_, text_});
      text_.clear();
      preamble_ = 0;
      overflow_ = false;
    } else if (c == '\xFF' && text_.empty()) {
      ++preamble_;
    } else if (text_.size() < LongestRequest) {
      text_ += c;
    } else {
      overflow_ = true;
    }
  }
  return frames;
}

}  // namespace adccal::sim
