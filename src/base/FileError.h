#pragma once

#include <stdexcept>
#include <string>

namespace adccal {

// A settings or profile file that cannot be written. The text is shown to the operator
// as it stands: "Unable to write to <path>".
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace adccal
