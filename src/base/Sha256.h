#pragma once
// SHA-256 (FIPS 180-4), for the journal's chain of checksums.

#include <string>
#include <string_view>

namespace adccal {

// The digest of `data` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace adccal
