#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tessary::tools {

// The text of `error` as the command reports it. Under `utf8` its subject
// (a path or log text, taken as Windows-1251) is converted, like the fields,
// but for a path on Windows, which is UTF-8 already; the system's wording of
// a reason is kept as it is.
std::string ErrorText(const Error& error, bool utf8);

// `text` made safe for a terminal: bytes below 0x20 other than tab, and
// 0x7F, become "\xNN", so that a path or log text cannot move the cursor or
// recolour the screen. Every other byte stays.
std::string ForTerminal(std::string_view text);

}  // namespace tessary::tools
