#pragma once

#include <string>
#include <string_view>

namespace tessary {

// The code page log text and paths are shown in.
char16_t Cp1251ToUnicode(unsigned char byte);  // 0x98 (unassigned) gives U+FFFD
std::string Cp1251ToUtf8(std::string_view bytes);

// One byte's UTF-8 form, padded to four bytes so that a copy of it can be
// one fixed-size move.
struct Utf8Char {
  char bytes[4];
  unsigned char size;
};
const Utf8Char& Cp1251ToUtf8Char(unsigned char byte);

}  // namespace tessary
