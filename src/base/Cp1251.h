#pragma once
// The files of the tool are code page 1251; the program works in UTF-8.

#include <string>
#include <string_view>

namespace adccal {

std::string Cp1251ToUtf8(std::string_view cp1251);
// Characters that code page 1251 cannot hold become '?'.
std::string Utf8ToCp1251(std::string_view utf8);
// Characters of a UTF-8 text (what the instrument counts: one byte each in code page 1251).
std::size_t CharacterCount(std::string_view utf8);

}  // namespace adccal
