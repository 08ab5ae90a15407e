// Text at the Windows API (built on Windows only).
#include <gtest/gtest.h>

#include "core/windows_text.h"

namespace tessary::windows {
namespace {

TEST(WindowsText, Utf8ToTheApisUtf16AndBack) {
  // No value means the conversion refused the whole text instead of replacing or dropping the bad
  // part. The NUL case passes its length, because a plain literal would end at the NUL.
  const struct {
    const char* name;
    std::string utf8;
    std::optional<std::wstring> wide;
  } cases[] = {
      {"ascii", "log.txt", L"log.txt"},
      {"empty", "", L""},
      {"cyrillic", "журнал", L"\u0436\u0443\u0440\u043D\u0430\u043B"},
      {"beyond the BMP", "\xF0\x9F\x93\x9C", L"\U0001F4DC"},
      {"not UTF-8", "bad\xFF", std::nullopt},
      {"a cut sequence", "\xD0", std::nullopt},
      {"a NUL", std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    // Where a conversion is expected, the way back has to give the same bytes.
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.name;
    if (c.wide) {
      EXPECT_EQ(Utf8FromWide(*c.wide), c.utf8) << c.name;
    }
  }
}

TEST(WindowsText, BytesOfACodePage) {
  const struct {
    const char* name;
    std::wstring wide;
    // Empty when a character has no exact place in code page 1251; no substitute is accepted.
    std::optional<std::string> bytes;
  } cases[] = {
      {"ascii", L"AM", "AM"},
      {"empty", L"", ""},
      {"cyrillic", L"\u0434\u043F", "\xE4\xEF"},
      {"no such letter", L"\u5348\u524D", std::nullopt},
      {"no best fit", L"\u00EB", std::nullopt},  // "e" would be a lie
  };
  for (const auto& c : cases) EXPECT_EQ(BytesFromWide(c.wide, 1251), c.bytes) << c.name;
}

// The wording depends on the system's language, so only the form is checked: some text, no line
// break, no blank at the end, valid UTF-8.
TEST(WindowsText, SystemErrorsAreOneLine) {
  const std::string text = SystemErrorText(2);  // ERROR_FILE_NOT_FOUND
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), ' ') << text;
  EXPECT_TRUE(WideFromUtf8(text).has_value()) << text;
}

}  // namespace
}  // namespace tessary::windows
