#pragma once

#include <stdexcept>
#include <string>

namespace tessary {

// Every failure the program reports to its user: the message is 8-bit text,
// shown as it stands (file names and log bytes are never converted).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tessary
