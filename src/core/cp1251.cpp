/*
 * Turns Windows-1251 bytes into UTF-16 units and UTF-8 text. Cp1251ToUnicode is the one source of
 * the mapping; Cp1251ToUtf8Char encodes its results once into a table of 256 entries, and
 * Cp1251ToUtf8 appends one entry per input byte.
 */
#include "core/cp1251.h"

#include <array>

namespace tessary {
namespace {

// Windows-1251, bytes 0x80-0xBF; 0xC0-0xFF are U+0410-U+044F in order.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

}  // namespace

char16_t Cp1251ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte < 0xC0) return kHigh[byte - 0x80];
  // 0xE0 gives 0x0410 + 0x20 = U+0430.
  return static_cast<char16_t>(0x0410 + (byte - 0xC0));
}

const Utf8Char& Cp1251ToUtf8Char(unsigned char byte) {
  // Built on the first call; the language makes other threads wait until it is done. The reference
  // returned stays valid until the program's static objects are destroyed.
  static const std::array<Utf8Char, 256> kTable = [] {
    std::array<Utf8Char, 256> table{};
    for (unsigned b = 0; b < table.size(); ++b) {
      const char16_t c = Cp1251ToUnicode(static_cast<unsigned char>(b));
      Utf8Char& out = table[b];
      if (c < 0x80) {
        out.bytes[0] = static_cast<char>(c);
        out.size = 1;
      } else if (c < 0x800) {
        // 0xC0 is U+0410: 0xC0 | 0x10 and 0x80 | 0x10 give D0 90.
        out.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        out.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        out.size = 2;
      } else {
        // 0x88 is U+20AC, which gives E2 82 AC.
        out.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        out.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        out.size = 3;
      }
    }
    return table;
  }();
  return kTable[byte];
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  // A lower bound: bytes from 0x80 up take two or three.
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    const Utf8Char& c = Cp1251ToUtf8Char(b);
    out.append(c.bytes, c.size);
  }
  return out;
}

}  // namespace tessary
