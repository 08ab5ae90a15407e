// The time settings of the user's locale on Windows.
#include <windows.h>

#include <optional>
#include <string>

#include "core/time_format.h"
#include "core/windows_text.h"

namespace tessary {
namespace {

constexpr unsigned kLogCodePage = 1251;

std::optional<std::wstring> UserLocaleInfo(LCTYPE type) {
  wchar_t text[128] = {};
  const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, 128);
  if (length <= 0) return std::nullopt;
  return std::wstring(text, static_cast<std::size_t>(length - 1));
}

// The markers are printed into the table beside the log's own text and
// read back from the log, both in the log's code page: "AM" stays "AM", a
// Cyrillic marker becomes its Windows-1251 bytes, and one that code page
// cannot spell is left to the default.
std::string Marker(LCTYPE type) {
  const std::optional<std::wstring> text = UserLocaleInfo(type);
  if (!text) return {};
  return windows::BytesFromWide(*text, kLogCodePage).value_or(std::string());
}

}  // namespace

TimeSettings TimeSettingsFromEnvironment() {
  const std::optional<std::wstring> picture = UserLocaleInfo(LOCALE_STIMEFORMAT);
  if (!picture) return CLocaleTimeSettings();
  const std::optional<std::wstring> decimal = UserLocaleInfo(LOCALE_SDECIMAL);
  return TimeSettingsFromWindowsFormat(windows::Utf8FromWide(*picture), Marker(LOCALE_S1159),
                                       Marker(LOCALE_S2359),
                                       windows::Utf8FromWide(decimal.value_or(std::wstring())));
}

}  // namespace tessary
