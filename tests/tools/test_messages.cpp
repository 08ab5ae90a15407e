/*
 * Checks how text is made fit for a terminal: control bytes must come out as visible \xHH escapes
 * while ordinary text passes unchanged. Tables of inputs and expected strings go through
 * ForTerminal, ErrorText and CsvForTerminal, each with a flag choosing raw or UTF-8 output. Raw
 * output keeps high bytes; UTF-8 output also escapes C1 controls and malformed sequences.
 * CsvForTerminal must tell row ends from line feeds inside quoted cells, and carries its quote
 * state from one call to the next.
 */
#include "messages.h"

#include <gtest/gtest.h>

namespace tessary::tools {
namespace {

TEST(Messages, ControlBytesAreShownNotSent) {
  const struct {
    const char* name;
    // std::string rather than const char*, so that the NUL row, built with its length of 3, keeps
    // the byte after the zero.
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
  for (const auto& c : cases) {
    EXPECT_EQ(ForTerminal(c.text, false), c.shown) << c.name;
    // Each of them is UTF-8 but the high bytes, which are not.
    if (c.text.find('\x80') == std::string::npos) {
      EXPECT_EQ(ForTerminal(c.text, true), c.shown) << c.name << ", UTF-8";
    }
  }
}

TEST(Messages, Utf8OutputShowsC1ControlsAndWhatIsNotUtf8) {
  const struct {
    const char* name;
    // Some literals below are split because a hex escape takes in every hex digit after it:
    // "\xC9b" would be read as one number, not as C9 and then a letter.
    std::string text, shown;
  } cases[] = {
      {"two bytes", "\xD0\x99", "\xD0\x99"},
      {"three bytes", "\xE2\x80\x94", "\xE2\x80\x94"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"first C1 control", "a\xC2\x80z", "a\\xC2\\x80z"},
      {"control sequence introducer",
       "\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"last C1 control", "\xC2\x9F", "\\xC2\\x9F"},
      {"no-break space after them", "\xC2\xA0", "\xC2\xA0"},
      {"lowest two-byte lead", "\xC2\xBF", "\xC2\xBF"},
      {"highest character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"Windows-1251 byte",
       "a\xC9"
       "b",
       "a\\xC9b"},
      {"lone continuation", "\x9B", "\\x9B"},
      {"overlong two bytes", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong C1", "\xC1\x9B", "\\xC1\\x9B"},
      {"overlong three bytes", "\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"last before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"no such lead", "\xF5\x80", "\\xF5\\x80"},
      // A lead whose character is cut short: the lead is shown, what
      // follows is read afresh.
      {"cut at the end", "a\xE2\x80", "a\\xE2\\x80"},
      {"cut by ASCII", "\xE2\x80z", "\\xE2\\x80z"},
      {"cut by a character", "\xE2\xD0\x99", "\\xE2\xD0\x99"},
      {"cut by a control", "\xD0\x1B", "\\xD0\\x1B"},
      {"control after a character", "\xD0\x99\x1B", "\xD0\x99\\x1B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForTerminal(c.text, true), c.shown) << c.name;
    // The raw output keeps its high bytes: letters in Windows-1251.
    std::string raw;
    // ESC is the one control byte below blank in this table, so replacing it alone gives the raw
    // form; a row with another control needs it added here. For D0 1B the raw form keeps D0 and
    // escapes 1B, while UTF-8 output escapes both.
    for (const char ch : c.text) raw += ch == '\x1B' ? std::string("\\x1B") : std::string(1, ch);
    EXPECT_EQ(ForTerminal(c.text, false), raw) << c.name << ", raw";
  }
}

TEST(Messages, Utf8ConvertsLogTextOnly) {
  // "Й" in Windows-1251 and in UTF-8; the reason is the system's own text,
  // already in the terminal's encoding. A path is in the system's character
  // set, not the log's: it stays.
  const std::string cp = "\xC9", u8 = "\xD0\x99", reason = "\xC3\xA9tat";
  // Valid UTF-8 followed by a lone C9: converting the path or escaping its bad byte would change
  // it, so either shows up as a mismatch.
  const std::string path = "\xD0\xB6" + cp;
  const struct {
    const char* name;
    Error error;
    std::string raw, utf8;
  } cases[] = {
      {"cannot open", Error::CannotOpen(path), "Cannot open file " + path,
       "Cannot open file " + path},
      {"cannot read", Error::CannotRead(path, reason), "Cannot read file " + path + ": " + reason,
       "Cannot read file " + path + ": " + reason},
      {"no memory", Error::NoMemoryForTable(path),
       "Not enough memory for the session table of " + path,
       "Not enough memory for the session table of " + path},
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

// CSV for a terminal: the controls in cells shown, the rows kept rows,
// whatever the chunks the text comes in.
TEST(Messages, CsvOnATerminalShowsTheControlsInItsCells) {
  const struct {
    const char* name;
    std::string csv, shown;
    // Rows that leave this out are checked as raw output.
    bool utf8 = false;
  } cases[] = {
      {"rows stay rows", "a,b\nc,d\n", "a,b\nc,d\n"},
      {"an escape sequence in a cell", "x\x1B[31mRED,b\n", "x\\x1B[31mRED,b\n"},
      {"a line feed in a quoted cell", "\"a\nb\",c\n", "\"a\\x0Ab\",c\n"},
      {"a doubled quote keeps the cell open", "\"a\"\"\n\",c\n", "\"a\"\"\\x0A\",c\n"},
      {"a carriage return", "\"a\r\n\"\n", "\"a\\x0D\\x0A\"\n"},
      {"a C1 control in UTF-8",
       "a\xC2\x9B"
       "2J\n",
       "a\\xC2\\x9B"
       "2J\n",
       true},
      {"Windows-1251 letters in the raw form", "\x9B\xC0\n", "\x9B\xC0\n"},
  };
  for (const auto& c : cases) {
    bool quoted = false;
    EXPECT_EQ(CsvForTerminal(c.csv, c.utf8, quoted), c.shown) << c.name;
    // Quotes balance in each row, so the flag must end false; left true, it would make the next
    // chunk's row ends look like cell content.
    EXPECT_FALSE(quoted) << c.name;
    // Cut anywhere, the same.
    for (std::size_t cut = 1; cut < c.csv.size(); ++cut) {
      if (c.utf8) break;  // a character cut in two is shown as bytes
      // Fresh for each cut, then shared by both calls. With "a\nb" in quotes cut after the a, the
      // first call leaves it true, so the line feed that opens the second chunk becomes \x0A
      // instead of ending a row.
      bool open = false;
      std::string both = CsvForTerminal(c.csv.substr(0, cut), c.utf8, open);
      // A statement of its own, since the operands of one + could be evaluated in either order and
      // this call needs the flag the first one left.
      both += CsvForTerminal(c.csv.substr(cut), c.utf8, open);
      EXPECT_EQ(both, c.shown) << c.name << ", cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace tessary::tools
