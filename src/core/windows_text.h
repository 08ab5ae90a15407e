#pragma once
// Text at the Windows API: UTF-16 there, UTF-8 (or a code page's bytes)
// inside the program. Built on Windows only.

#include <optional>
#include <string>
#include <string_view>

namespace tessary::windows {

// Nothing for text that is not UTF-8, or that holds a NUL (the API would
// stop there and name another file).
std::optional<std::wstring> WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// Nothing when a character has no byte in the code page.
std::optional<std::string> BytesFromWide(std::wstring_view text, unsigned code_page);
// The system's wording for an error code, in UTF-8, without the line break.
std::string SystemErrorText(unsigned long code);

}  // namespace tessary::windows
