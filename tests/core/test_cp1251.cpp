/*
 * Compares the single-byte conversion with the platform's own code page 1251 table, then checks
 * conversion of whole texts to UTF-8. Which reference test is built depends on the platform. Byte
 * 0x98, unassigned in that code page, is left out of the comparison and must become U+FFFD.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <gtest/gtest.h>

#include "core/cp1251.h"

namespace tessary {
namespace {

#ifdef _WIN32
// The system's own table is the reference for every assigned byte.
TEST(Cp1251, AgreesWithTheSystem) {
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out = 0;
    const int length = MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &in, 1, &out, 1);
    if (b == 0x98) {
      // Unassigned: Windows passes it through as U+0098, or refuses it.
      EXPECT_TRUE(length == 0 || out == 0x98) << static_cast<int>(out);
      continue;
    }
    ASSERT_EQ(length, 1) << "byte " << b;
    EXPECT_EQ(Cp1251ToUnicode(static_cast<unsigned char>(b)), static_cast<char16_t>(out))
        << "byte " << b;
  }
  EXPECT_EQ(Cp1251ToUnicode(0x98), u'\uFFFD');
}
#else
// The C library's own table is the reference for every assigned byte.
TEST(Cp1251, AgreesWithTheCLibrary) {
  iconv_t cd = iconv_open("UTF-16LE", "CP1251");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[4] = {};
    char* pin = &in;
    char* pout = out;
    std::size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A failed conversion is accepted for 0x98 alone; there is no output to compare, so the loop
    // moves on.
    if (iconv(cd, &pin, &in_left, &pout, &out_left) == static_cast<std::size_t>(-1)) {
      EXPECT_EQ(b, 0x98) << "only 0x98 is unassigned";
      continue;
    }
    // UTF-16LE puts the low byte first: 0xC4 gives 0x14, 0x04, hence 0x0414. The casts stop a
    // signed char from extending its sign into the high bits.
    char16_t expected = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                              static_cast<unsigned char>(out[1]) << 8);
    EXPECT_EQ(Cp1251ToUnicode(static_cast<unsigned char>(b)), expected) << "byte " << b;
  }
  iconv_close(cd);
  EXPECT_EQ(Cp1251ToUnicode(0x98), u'\uFFFD');
}
#endif

TEST(Cp1251, ConvertsWholeTexts) {
  // The literals are split before "1" because a hex escape takes every hex digit that follows it.
  EXPECT_EQ(Cp1251ToUtf8("\xC4\xE0\xF2\xE0 \x98 \xB9"
                         "1 A"),
            "\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0 \xEF\xBF\xBD \xE2\x84\x96"
            "1 A");
  EXPECT_EQ(Cp1251ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace tessary
