#pragma once

#include <string>
#include <string_view>

namespace tessary {

// The code page log text and paths are shown in.
char16_t Cp1251ToUnicode(unsigned char byte);  // 0x98 (unassigned) gives U+FFFD
std::string Cp1251ToUtf8(std::string_view bytes);

}  // namespace tessary
