#pragma once
// An RFC 4180 reader for what the exports write (';' between fields, CRLF after rows), to
// read a file back as a spreadsheet would: written apart from the writer, so that the tests
// and the fuzz targets check the writer against it. Empty when the text is no such CSV.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adccal::test {

using CsvRows = std::vector<std::vector<std::string>>;

inline std::optional<CsvRows> ReadCsv(std::string_view text) {
  constexpr std::string_view Bom = "\xEF\xBB\xBF";
  if (text.substr(0, Bom.size()) != Bom) return std::nullopt;
  text.remove_prefix(Bom.size());
  CsvRows rows;
  std::vector<std::string> row;
  std::string field;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (!field.empty()) return std::nullopt;   // a quote inside an unquoted field
      for (++i;; ++i) {
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field += text[i];
        }
      }
      if (i < text.size() && text[i] != ';' && text[i] != '\r') return std::nullopt;
      if (i == text.size()) return std::nullopt;
      continue;
    }
    if (text[i] == ';') {
      row.push_back(field);
      field.clear();
      ++i;
    } else if (text[i] == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return std::nullopt;   // a bare CR outside quotes
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      i += 2;
    } else if (text[i] == '\n') {
      return std::nullopt;   // a bare LF outside quotes
    } else {
      field += text[i++];
    }
  }
  if (!row.empty() || !field.empty()) return std::nullopt;   // the last row lacks its CRLF
  return rows;
}

}  // namespace adccal::test
