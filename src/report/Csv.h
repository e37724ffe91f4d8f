#pragma once
// The one CSV form of the program's exports, the one a spreadsheet set for Russian opens with
// every number as a number: fields separated by ';' (there the comma is the decimal sign and
// ';' the list separator), numbers with a decimal comma (a decimal point turns "1.12" into the
// first of December and "1.1234" into text), UTF-8 with a byte-order mark (without it the
// spreadsheet reads the Windows code page) and CRLF after every row. A field holding ';',
// '"', CR or LF is quoted, its quotes doubled.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adccal {

class CsvWriter {
public:
  explicit CsvWriter(const std::vector<std::string>& header);

  // A text as it is, but: bytes that are no UTF-8 and NUL become U+FFFD; a text that a
  // spreadsheet would take for a formula (=, +, -, @, tab or CR first) is led by an apostrophe.
  void Text(std::string_view text);
  // A number with `decimals` after the comma. NaN and the infinities are no numbers to a
  // spreadsheet: they go as the texts "nan", "inf", "-inf" (through Text, so "'-inf").
  void Number(double value, int decimals);
  // An absent value is an empty field.
  void Number(std::optional<double> value, int decimals);
  void Integer(long long value);
  void Empty();
  void EndRow();

  const std::string& Bytes() const { return bytes_; }

private:
  void Field(const std::string& field);
  std::string bytes_;
  bool rowStarted_ = false;
};

// `text` with every byte that is not part of a well-formed UTF-8 character, and NUL, replaced
// by U+FFFD: what a reader of the file can show.
std::string ValidUtf8(std::string_view text);

}  // namespace adccal
