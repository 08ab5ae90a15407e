/*
 * Checks the conversion between clock texts and fractions of a day, and the settings that steer
 * it. StrToTime and TimeToStr are tested against tables of texts and values, and LogTimeReader
 * against those two functions, so that its direct reading cannot drift from the full parse. The
 * remaining tests build a TimeSettings from C library formats, Windows time pictures or the
 * running system, and check its fields or what it prints. Times are written in milliseconds
 * through Ms and scaled by kMs.
 */
#ifdef _WIN32
#include <windows.h>
#endif

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/time_format.h"

namespace tessary {
namespace {

// One millisecond as a fraction of a day. Noon is Ms(12, 0, 0) = 43,200,000 milliseconds, and
// times kMs that is 0.5.
constexpr double kMs = 1.0 / 86'400'000;

double Ms(int h, int m, int s, int ms = 0) { return ((h * 60.0 + m) * 60 + s) * 1000 + ms; }

TEST(StrToTime, ParsesTheTimesItShould) {
  const TimeSettings fallback;
  // A lone number is the hour, and missing parts count as zero. The digits after the decimal mark
  // are a count of milliseconds, not a decimal fraction: 12:05:30.5 is 5 ms past the second, not
  // 500. Markers may stand on either side in any case, and 12 am is hour 0 while 12 pm stays 12.
  const struct {
    const char* text;
    double ms;
  } cases[] = {
      {"12:00:00", Ms(12, 0, 0)},
      {"0:05:30", Ms(0, 5, 30)},
      {"23:59:59", Ms(23, 59, 59)},
      {"00:00:01", Ms(0, 0, 1)},
      {"7", Ms(7, 0, 0)},
      {"7:5", Ms(7, 5, 0)},
      {"  7 :  05 : 30  ", Ms(7, 5, 30)},
      {"12:05:30.5", Ms(12, 5, 30, 5)},
      {"12:05:30.999", Ms(12, 5, 30, 999)},
      {"000000001:00", Ms(1, 0, 0)},
      {" 12:03:4", Ms(12, 3, 4)},
      {"1:00 pm", Ms(13, 0, 0)},
      {"1:00PM", Ms(13, 0, 0)},
      {"pm 1:00", Ms(13, 0, 0)},
      {"Am12:30", Ms(0, 30, 0)},
      {"12:00 am", Ms(0, 0, 0)},
      {"12 pm", Ms(12, 0, 0)},
      {"11:59:59 PM", Ms(23, 59, 59)},
  };
  for (const auto& c : cases) {
    // No case expects -1, so a text that throws fails the comparison as well.
    double got = -1;
    EXPECT_NO_THROW(got = StrToTime(c.text, fallback)) << c.text;
    EXPECT_DOUBLE_EQ(got, c.ms * kMs) << c.text;
  }
}

TEST(StrToTime, RejectsEverythingElseNamingTheText) {
  const TimeSettings fallback;
  // Among these are values one past each limit (24, 60, 60 and 1000), separators with nothing
  // after or before them, signs, and a tab or carriage return, which do not count as blanks. With
  // a marker the hour must lie in 1 to 12, so 13:00 pm and 0:00 am fail. A decimal mark is
  // accepted only after seconds, so 10:00.5 fails too.
  const char* cases[] = {
      "",        " ",           "24:00:00",   "12:60",       "12:00:60", "12:00:00.1000",
      "12:",     "12::00",      ":30",        "12:00:00:00", "12.5",     "12,30",
      "ab",      "10000",       "1234:00",    "\t12:00",     "12:00\r",  "13:00 pm",
      "0:00 am", "12:00 pm am", "am 1:00 pm", "12:00 xm",    "-1:00",    "+1:00",
      "1 2",     "10:00:00.",   "10:00:00. ", "10:00.5",
  };
  for (const char* text : cases) {
    try {
      StrToTime(text, fallback);
      ADD_FAILURE() << "parsed '" << text << "'";
    } catch (const Error& e) {
      // The message quotes the text unchanged, blanks and control characters included.
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid time");
    }
  }
}

TEST(StrToTime, UsesTheLocalesSeparatorsAndMarkers) {
  TimeSettings s;
  s.time_separator = '.';
  s.decimal_separator = ',';
  s.morning = "a.m.";
  s.afternoon = "p.m.";
  EXPECT_DOUBLE_EQ(StrToTime("12.30.15,5", s), Ms(12, 30, 15, 5) * kMs);
  // The marker contains the time separator itself, so it has to be recognised as a whole.
  EXPECT_DOUBLE_EQ(StrToTime("1.00 P.M.", s), Ms(13, 0, 0) * kMs);
  EXPECT_DOUBLE_EQ(StrToTime("1.00 pm", s), Ms(13, 0, 0) * kMs) << "AM/PM are always known";
  // The colon has no special standing once the settings name another separator.
  EXPECT_THROW(StrToTime("12:30", s), Error);
}

// The direct reading of a log's hh:mm:ss gives what the full parse gives,
// value or error, at its limits and under every kind of settings.
TEST(LogTimeReader, ReadsAsStrToTimeDoes) {
  TimeSettings dot;
  dot.time_separator = '.';
  TimeSettings digit_marker;
  // A marker made of digits can match the start of a time such as 12:00:00, and a separator of 0
  // makes digits ambiguous. A shortcut that looks at fixed positions must still agree with the
  // full parse there.
  digit_marker.morning = "12";
  TimeSettings digit_separator;
  digit_separator.time_separator = '0';
  const struct {
    const char* name;
    TimeSettings settings;
  } settings[] = {{"fallback", {}},
                  {"dot separator", dot},
                  {"marker with a digit", digit_marker},
                  {"digit separator", digit_separator}};
  // These sit around the fixed eight-character shape: a wrong character in a digit's place, limits
  // passed digit by digit, and texts one character short or long. The nine-character one with a
  // trailing blank is still a time to StrToTime, so the reader has to accept it too.
  const char* texts[] = {"00:00:00", "23:59:59", "24:00:00", "29:00:00",  "99:99:99", "12:60:00",
                         "12:59:60", "12:00:0x", "1:00:00",  "12:00:00 ", "12.00.00", "",
                         "12:00:00", "09:05:07", "0x:00:00", "12:0 :00",  "10000000", "1a:00:00"};
  for (const auto& s : settings) {
    const LogTimeReader reader(s.settings);
    for (const char* text : texts) {
      std::string want, got;
      // The two start values differ, so a reader that wrongly throws cannot pass as equal.
      double want_value = -1, got_value = -2;
      try {
        want_value = StrToTime(text, s.settings);
      } catch (const Error& e) {
        want = e.what();
      }
      try {
        got_value = reader.Read(text);
      } catch (const Error& e) {
        got = e.what();
      }
      EXPECT_EQ(got, want) << s.name << ": \"" << text << '"';
      // Values are compared only when StrToTime succeeded, and then exactly, without the tolerance
      // of EXPECT_DOUBLE_EQ.
      if (want.empty()) {
        EXPECT_EQ(got_value, want_value) << s.name << ": \"" << text << '"';
      }
    }
  }
}

// A session's length from direct readings prints as the fractions of a day
// would print it, on every clock.
TEST(LogTimeReader, LengthsAsTheFractionsOfADayGiveThem) {
  TimeSettings clock24;
  clock24.twelve_hour = false;
  TimeSettings before;
  before.marker_before = true;
  before.leading_zero = true;
  // The first entry is the default 12-hour clock. Every start is paired with every end, 64 pairs
  // for each of the three clocks.
  const TimeSettings settings[] = {{}, clock24, before};
  const char* times[] = {"00:00:00", "00:00:01", "11:59:59", "12:00:00",
                         "12:05:30", "23:59:00", "23:59:59", "00:01:00"};
  for (const TimeSettings& s : settings) {
    const LogTimeReader reader(s);
    for (const char* start : times) {
      for (const char* end : times) {
        const double a = StrToTime(start, s), b = StrToTime(end, s);
        // An end earlier than its start, as in 23:59:59 to 00:00:01, belongs to the next day and
        // goes through PastMidnight. Equal times take the plain difference and give a length of
        // zero.
        const std::string want = TimeToStr(b >= a ? b - a : reader.PastMidnight(a, b), s);
        std::string got;
        ASSERT_TRUE(reader.TryPrintDuration(start, end, got)) << start << " " << end;
        EXPECT_EQ(got, want) << start << " to " << end;
      }
    }
  }
  std::string none;
  // StrToTime takes a time without seconds, but the direct printing refuses it and must leave the
  // output empty, so that a caller can fall back on the full parse.
  EXPECT_FALSE(LogTimeReader(clock24).TryPrintDuration("12:00", "12:00:01", none));
  EXPECT_EQ(none, "");
}

TEST(TimeToStr, PrintsTheLongTimeFormat) {
  TimeSettings fallback;
  TimeSettings h24;
  h24.twelve_hour = false;
  TimeSettings h24zero = h24;
  h24zero.leading_zero = true;
  TimeSettings before;
  before.marker_before = true;
  before.leading_zero = true;
  before.morning = "AM";
  before.afternoon = "PM";
  TimeSettings dots = h24;
  dots.time_separator = '.';

  // The value is rounded to whole milliseconds first and the milliseconds are then dropped. So
  // 12:00:00 plus 500 ms does not round up to the next second, while 23:59:59 plus 999.6 ms is
  // 86,399,999.6 ms, becomes 86,400,000 and shows as 0:00:00 of the next day. The settings are
  // held by reference and must outlive the table.
  const struct {
    const TimeSettings& settings;
    double ms;
    const char* text;
  } cases[] = {
      {fallback, Ms(0, 5, 30), "12:05:30 am"},
      {fallback, 0, "12:00:00 am"},
      {fallback, Ms(12, 0, 0), "12:00:00 pm"},
      {fallback, Ms(13, 5, 0), "1:05:00 pm"},
      {fallback, Ms(23, 59, 59), "11:59:59 pm"},
      {h24, Ms(0, 5, 30), "0:05:30"},
      {h24, Ms(23, 59, 59), "23:59:59"},
      {h24zero, Ms(0, 5, 30), "00:05:30"},
      {before, Ms(13, 5, 0), "PM 01:05:00"},
      {dots, Ms(9, 8, 7), "9.08.07"},
      {h24, Ms(12, 0, 0, 499), "12:00:00"},
      {h24, Ms(12, 0, 0, 500), "12:00:00"},      // milliseconds are not shown
      {h24, Ms(23, 59, 59) + 999.6, "0:00:00"},  // rounds up into the next day
      {h24, Ms(36, 0, 5), "12:00:05"},           // whole days dropped
      {h24, -Ms(6, 0, 0), "6:00:00"},            // sign dropped
  };
  for (const auto& c : cases) EXPECT_EQ(TimeToStr(c.ms * kMs, c.settings), c.text) << c.text;
}

TEST(TimeToStr, RoundTripsEveryWholeSecondOfTheDay) {
  TimeSettings h24;
  h24.twelve_hour = false;
  TimeSettings fallback;
  // Steps of 7 seconds give 12,343 times, from 0 to 86,394. As 7 shares no factor with 60, every
  // value of the seconds field still occurs.
  for (int s = 0; s < 86'400; s += 7) {
    double t = s / 86'400.0;
    for (const TimeSettings* settings : {&h24, &fallback}) {
      const std::string text = TimeToStr(t, *settings);
      // The parsed fraction need not be exact, so it is rounded back to whole seconds before
      // comparing.
      ASSERT_EQ(std::llround(StrToTime(text, *settings) * 86'400), s) << text;
    }
  }
}

TEST(TimeSettings, FromTheCLibrarysFormats) {
  // The first format decides the clock, and the second counts only where the first is %r. With %r
  // and an empty second format the result is a 12-hour clock with leading zero and colons. %k and
  // %l are the hours without a leading zero, and the O in %OH is passed over.
  const struct {
    const char* t_fmt;
    const char* t_fmt_ampm;
    bool twelve, zero, before;
    char separator;
  } cases[] = {
      {"%H:%M:%S", "%I:%M:%S %p", false, true, false, ':'},
      {"%T", "", false, true, false, ':'},
      {"%R", "", false, true, false, ':'},
      {"%r", "%I:%M:%S %p", true, true, false, ':'},
      {"%r", "", true, true, false, ':'},
      {"%r", "%p %I.%M.%S", true, true, true, '.'},
      {"%k.%M.%S", "", false, false, false, '.'},
      {"%l:%M:%S %p", "", true, false, false, ':'},
      {"%p %I:%M:%S", "", true, true, true, ':'},
      {"%OH:%M", "", false, true, false, ':'},
      {"%H\xEC\x8B\x9C %M", "", false, true, false, ':'},  // a multibyte mark is no separator
      {"", "", true, false, false, ':'},
  };
  for (const auto& c : cases) {
    // The last three arguments are the morning marker, the afternoon marker and the decimal mark;
    // empty ones give the defaults checked below.
    TimeSettings s = TimeSettingsFromFormat(c.t_fmt, c.t_fmt_ampm, "", "", "");
    EXPECT_EQ(s.twelve_hour, c.twelve) << c.t_fmt << " | " << c.t_fmt_ampm;
    EXPECT_EQ(s.leading_zero, c.zero) << c.t_fmt << " | " << c.t_fmt_ampm;
    EXPECT_EQ(s.marker_before, c.before) << c.t_fmt << " | " << c.t_fmt_ampm;
    EXPECT_EQ(s.time_separator, c.separator) << c.t_fmt << " | " << c.t_fmt_ampm;
  }
  TimeSettings empty = TimeSettingsFromFormat("", "", "", "", "");
  EXPECT_EQ(empty.morning, "am");
  EXPECT_EQ(empty.afternoon, "pm");
  EXPECT_EQ(empty.decimal_separator, '.');
  TimeSettings given = TimeSettingsFromFormat("%T", "", "vorm.", "nachm.", ",");
  EXPECT_EQ(given.morning, "vorm.");
  EXPECT_EQ(given.afternoon, "nachm.");
  EXPECT_EQ(given.decimal_separator, ',');
}

TEST(TimeSettings, FromWindowsTimePictures) {
  // The case of the hour letter picks the clock, H for 24 hours and h for 12, and more than one
  // letter means a leading zero. The separator is the character right after the hour, quoted or
  // not.
  const struct {
    const char* picture;
    bool twelve, zero, before;
    char separator;
  } cases[] = {
      {"h:mm:ss tt", true, false, false, ':'},
      {"HH:mm:ss", false, true, false, ':'},
      {"H:mm:ss", false, false, false, ':'},
      {"hh:mm:ss tt", true, true, false, ':'},
      {"tt h:mm:ss", true, false, true, ':'},
      {"tt hh:mm:ss", true, true, true, ':'},
      {"h:mm:ss t", true, false, false, ':'},
      {"HH.mm.ss", false, true, false, '.'},
      {"HH'h'mm", false, true, false, 'h'},          // quoted text right after the hour
      {"H' h 'mm", false, false, false, ':'},        // a blank is no separator
      {"'t'H:mm:ss", false, false, false, ':'},      // a quoted t is no marker
      {"'It''s' h:mm tt", true, false, false, ':'},  // two quotes in a quote are one
      {"%H:mm", false, false, false, ':'},           // a percent sign is only text
      {"'%H' h:mm", true, false, false, ':'},        // quoted too
      {"H''''mm", false, false, false, '\''},        // a quoted quote
      {"HHH:mm", false, true, false, ':'},
      {"mm:ss", true, false, false, ':'},  // no hour: the defaults
      {"", true, false, false, ':'},
  };
  for (const auto& c : cases) {
    TimeSettings s = TimeSettingsFromWindowsFormat(c.picture, "", "", "");
    EXPECT_EQ(s.twelve_hour, c.twelve) << c.picture;
    EXPECT_EQ(s.leading_zero, c.zero) << c.picture;
    EXPECT_EQ(s.marker_before, c.before) << c.picture;
    EXPECT_EQ(s.time_separator, c.separator) << c.picture;
  }
  TimeSettings empty = TimeSettingsFromWindowsFormat("HH:mm:ss", "", "", "");
  EXPECT_EQ(empty.morning, "am");
  EXPECT_EQ(empty.afternoon, "pm");
  EXPECT_EQ(empty.decimal_separator, '.');
  TimeSettings given = TimeSettingsFromWindowsFormat("tt h:mm:ss", "\xE4\xEF", "\xEF\xEF", ",");
  EXPECT_EQ(given.morning, "\xE4\xEF");
  EXPECT_EQ(given.afternoon, "\xEF\xEF");
  EXPECT_EQ(given.decimal_separator, ',');
  // 13:05:30 becomes hour 1 without a leading zero, and the marker's bytes are printed unchanged
  // in front of it.
  EXPECT_EQ(TimeToStr(Ms(13, 5, 30) * kMs, given), "\xEF\xEF 1:05:30");
  // A decimal mark of several bytes cannot be one character.
  EXPECT_EQ(TimeSettingsFromWindowsFormat("H:mm", "", "", "\xD9\xAB").decimal_separator, '.');
}

#ifdef _WIN32
TEST(TimeSettings, TheCLocaleIsA24HourClockWithLeadingZero) {
  GTEST_SKIP() << "on Windows the locale is the user's, not the environment's";
}

TEST(TimeSettings, FollowTheUserLocale) {
  // Markers are in the logs' code page, Windows-1251.
  const struct {
    const wchar_t* locale;
    const char* afternoon;
    const char* morning;
    const char* am;
    const char* pm;
    char decimal;
  } cases[] = {
      {L"ru-RU", "13:05:30", "00:05:30", "AM", "PM", ','},
      {L"uk-UA", "13:05:30", "00:05:30", "\xE4\xEF", "\xEF\xEF", ','},
      {L"en-US", "1:05:30 PM", "12:05:30 AM", "AM", "PM", '.'},
  };
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // The call returns 0 on failure, and an empty name would match no row and end as a skip.
  ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
  // The test run names the locale it set up, so a wrong one fails.
  if (const char* expected = std::getenv("TESSARY_USER_LOCALE"); expected != nullptr) {
    // Widened character by character, which is enough for ASCII locale names such as ru-RU.
    const std::string want(expected);
    ASSERT_EQ(std::wstring(name), std::wstring(want.begin(), want.end()));
  }
  const TimeSettings s = TimeSettingsFromEnvironment();
  for (const auto& c : cases) {
    // Only the row of the current locale is checked. The return at its end keeps the skip after
    // the loop for locales without a row.
    if (std::wstring(name) != c.locale) continue;
    EXPECT_EQ(TimeToStr(Ms(13, 5, 30) * kMs, s), c.afternoon);
    EXPECT_EQ(TimeToStr(Ms(0, 5, 30) * kMs, s), c.morning);
    // The printed text has to parse back under the same settings, whether or not it carries a
    // marker.
    EXPECT_DOUBLE_EQ(StrToTime(c.afternoon, s), Ms(13, 5, 30) * kMs);
    EXPECT_EQ(s.morning, c.am);
    EXPECT_EQ(s.afternoon, c.pm);
    EXPECT_EQ(s.decimal_separator, c.decimal);
    return;
  }
  GTEST_SKIP() << "no expectations for this user locale";
}
#else
TEST(TimeSettings, TheCLocaleIsA24HourClockWithLeadingZero) {
  // The change applies to the whole process, so tests that run later in it see LC_ALL=C as well.
  ASSERT_EQ(setenv("LC_ALL", "C", 1), 0);
  const TimeSettings s = TimeSettingsFromEnvironment();
  EXPECT_EQ(TimeToStr(Ms(0, 5, 30) * kMs, s), "00:05:30");
  // Markers are understood when reading even though this clock prints none.
  EXPECT_DOUBLE_EQ(StrToTime("1:00 PM", s), Ms(13, 0, 0) * kMs);
  // What Windows falls back on is what the C library says of C.
  EXPECT_TRUE(CLocaleTimeSettings() == s);
}
#endif

}  // namespace
}  // namespace tessary
