/*
 * Converts text between the UTF-16 of the Windows API and the byte strings used elsewhere. The
 * conversions call the API twice, once with no buffer to learn the length and again to fill a
 * string of that size. They differ on text that cannot be converted: two return nothing, while
 * Utf8FromWide returns whatever the API produces.
 */
#include "core/windows_text.h"

#include <windows.h>

namespace tessary::windows {

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The API reports a size of zero as an error, so empty text is answered before the call.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  // A failed measurement gives an empty string.
  std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::optional<std::string> BytesFromWide(std::wstring_view text, unsigned code_page) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  // No best fit: "ë" must not quietly become "e".
  const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size,
                                         nullptr, 0, nullptr, &lossy);
  // lossy is set when a character had to be replaced by the default one. The API refuses this flag
  // for UTF-8, so code_page must not be CP_UTF8.
  if (length <= 0 || lossy) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // On failure length is 0 and the view empty, which leads to the fallback below, such as "system
  // error 5". The view points into the system's buffer, so it is converted before LocalFree.
  std::wstring_view view(text, length);
  while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
    view.remove_suffix(1);
  std::string utf8 = Utf8FromWide(view);
  LocalFree(text);
  if (utf8.empty()) utf8 = "system error " + std::to_string(code);
  return utf8;
}

}  // namespace tessary::windows
