#include "messages.h"

#include <gtest/gtest.h>

namespace tessary::tools {
namespace {

TEST(Messages, ControlBytesAreShownNotSent) {
  const struct {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"plain", "Cannot open file a.log", "Cannot open file a.log"},
      {"escape sequence", "x\x1B[31mRED", "x\\x1B[31mRED"},
      {"line feed and return", "a\nb\rc", "a\\x0Ab\\x0Dc"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"last below blank", "\x1F", "\\x1F"},
      {"blank", " ", " "},
      {"tab stays", "a\tb", "a\tb"},
      {"DEL", "\x7F", "\\x7F"},
      {"high bytes stay", "\x80\x9B\xC0\xFF", "\x80\x9B\xC0\xFF"},
      {"backslash stays", "a\\x1B", "a\\x1B"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForTerminal(c.text), c.shown) << c.name;
}

TEST(Messages, Utf8ConvertsTheSubjectOnly) {
  // "Й" in Windows-1251 and in UTF-8; the reason is the system's own text,
  // already in the terminal's encoding.
  const std::string cp = "\xC9", u8 = "\xD0\x99", reason = "\xC3\xA9tat";
#ifdef _WIN32
  const std::string path = cp;  // a path there is UTF-8 already: it stays
#else
  const std::string path = u8;
#endif
  const struct {
    const char* name;
    Error error;
    std::string raw, utf8;
  } cases[] = {
      {"cannot open", Error::CannotOpen("a" + cp), "Cannot open file a" + cp,
       "Cannot open file a" + path},
      {"cannot read", Error::CannotRead(cp, reason), "Cannot read file " + cp + ": " + reason,
       "Cannot read file " + path + ": " + reason},
      {"invalid time", Error::InvalidTime("1" + cp), "'1" + cp + "' is not a valid time",
       "'1" + u8 + "' is not a valid time"},
      {"invalid data type", Error::InvalidDataType(cp), "Invalid data type for '" + cp + "'",
       "Invalid data type for '" + u8 + "'"},
      {"failed to set data", Error::FailedToSetData(cp), "Failed to set data for '" + cp + "'",
       "Failed to set data for '" + u8 + "'"},
      {"other", Error::Other("x " + cp), "x " + cp, "x " + u8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorText(c.error, false), c.raw) << c.name;
    EXPECT_EQ(ErrorText(c.error, true), c.utf8) << c.name << ", --utf8";
  }
}

}  // namespace
}  // namespace tessary::tools
