/*
 * Builds the bytes of the program's CSV exports. CsvWriter appends each cell through Field, which
 * puts the ';' separator before every cell but the first of a row and quotes a cell when needed.
 * Text first repairs the UTF-8 through ValidUtf8 and guards formula-like starts. Number writes
 * fixed decimals and turns the point into a comma. EndRow closes the row with CRLF and resets the
 * separator state.
 */
#include "report/Csv.h"

#include <cmath>

#include "base/NumberText.h"

namespace adccal {

namespace {

// U+FFFD, the replacement character, encoded in UTF-8.
constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character at the start of `s`, 0 if there is none.
std::size_t CharacterLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  // Example: E0 80 80 is rejected because after E0 the second byte must be at least A0, which
  // shuts out the overlong form. ED A0 80 is rejected because ED caps it at 9F, which shuts out
  // surrogates.
  unsigned char low = 0x80, high = 0xBF;   // the second byte's range (no overlong forms, no surrogates)
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off at the end of the text counts as invalid. Only its first byte is replaced
  // per step, and its continuation bytes then fail one by one.
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = CharacterLength(text);
    if (n == 0 || text[0] == '\0') {
      out += Replacement;
      text.remove_prefix(1);
    } else {
      out += text.substr(0, n);
      text.remove_prefix(n);
    }
  }
  return out;
}

// The byte-order mark comes first, before the header row.
CsvWriter::CsvWriter(const std::vector<std::string>& header) : bytes_("\xEF\xBB\xBF") {
  for (const std::string& name : header) Text(name);
  EndRow();
}

void CsvWriter::Field(const std::string& field) {
  if (rowStarted_) bytes_ += ';';
  rowStarted_ = true;
  if (field.find_first_of(";\"\r\n") == std::string::npos) {
    bytes_ += field;
    return;
  }
  bytes_ += '"';
  for (char c : field) {
    // A quote is doubled, so a"b is written as "a""b".
    if (c == '"') bytes_ += '"';
    bytes_ += c;
  }
  bytes_ += '"';
}

void CsvWriter::Text(std::string_view text) {
  std::string field = ValidUtf8(text);
  if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
    field.insert(field.begin(), '\'');
  Field(field);
}

void CsvWriter::Number(double value, int decimals) {
  if (std::isnan(value)) return Text("nan");
  if (std::isinf(value)) return Text(value < 0 ? "-inf" : "inf");
  std::string field = FormatText("%.*f", decimals, value);
  for (char& c : field)
    if (c == '.') c = ',';
  Field(field);
}

void CsvWriter::Number(std::optional<double> value, int decimals) {
  if (value) Number(*value, decimals);
  else Empty();
}

void CsvWriter::Integer(long long value) { Field(std::to_string(value)); }

void CsvWriter::Empty() { Field({}); }

void CsvWriter::EndRow() {
  bytes_ += "\r\n";
  rowStarted_ = false;
}

}  // namespace adccal
