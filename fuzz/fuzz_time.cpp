// StrToTime on any text under any settings: it either parses to a time of
// day or throws the conversion error with the whole text; and under sane
// settings, printing the time and parsing the print gives it back to the
// second (the long time format has no milliseconds).
//
// Input: byte 0 flags (1 twelve-hour, 2 marker before, 4 leading zero,
// 8 own marker texts), byte 1 time separator, byte 2 decimal separator;
// with flag 8, bytes 3 and 4 give the marker lengths (0-7) and the marker
// bytes follow. The rest is the text. Shorter inputs are text alone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time_format.h"
#include "fuzz_check.h"

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool PrefixIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool Plain(char c, const tessary::TimeSettings& s) {
  return !(c >= '0' && c <= '9') && c != ' ' && c != s.time_separator && c != s.decimal_separator;
}

// Settings under which a printed time must read back: separators that are
// not digits or blanks, markers of plain characters that no marker of the
// other half of the day can be mistaken for.
bool Sane(const tessary::TimeSettings& s) {
  auto sep_ok = [](char c) { return !(c >= '0' && c <= '9') && c != ' '; };
  if (!sep_ok(s.time_separator) || !sep_ok(s.decimal_separator)) return false;
  // Markers are read on a 24-hour clock too.
  for (const std::string* m : {&s.morning, &s.afternoon}) {
    if (m->empty()) return false;
    for (char c : *m)
      if (!Plain(c, s)) return false;
  }
  for (std::string_view am : {std::string_view(s.morning), std::string_view("AM")})
    for (std::string_view pm : {std::string_view(s.afternoon), std::string_view("PM")})
      if (PrefixIgnoringCase(am, pm)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  tessary::TimeSettings s;
  if (in.size() >= 3) {
    const auto flags = static_cast<unsigned char>(in[0]);
    s.twelve_hour = flags & 1;
    s.marker_before = flags & 2;
    s.leading_zero = flags & 4;
    s.time_separator = in[1];
    s.decimal_separator = in[2];
    in.remove_prefix(3);
    if ((flags & 8) && in.size() >= 2) {
      const std::size_t m = static_cast<unsigned char>(in[0]) & 7;
      const std::size_t a = static_cast<unsigned char>(in[1]) & 7;
      in.remove_prefix(2);
      if (in.size() >= m + a) {
        s.morning = std::string(in.substr(0, m));
        s.afternoon = std::string(in.substr(m, a));
        in.remove_prefix(m + a);
      }
    }
  }

  double t = 0;
  try {
    t = tessary::StrToTime(in, s);
  } catch (const tessary::Error& e) {
    std::string expected = "'" + std::string(in) + "' is not a valid time";
    // The message is a C string: a NUL in the text ends it there.
    expected.resize(std::min(expected.size(), expected.find('\0')));
    FUZZ_CHECK(e.what() == expected, "message \"%s\"", e.what());
    return 0;
  }
  FUZZ_CHECK(t >= 0 && t < 1, "%.17g", t);
  const double ms = t * 86400000.0;
  FUZZ_CHECK(std::fabs(ms - std::round(ms)) < 1e-6, "%.17g is not a whole millisecond", ms);
  const auto whole_ms = static_cast<std::int64_t>(std::llround(ms));

  const std::string printed = tessary::TimeToStr(t, s);
  FUZZ_CHECK(!printed.empty(), "empty print");
  if (!Sane(s)) return 0;
  double back = -1;
  try {
    back = tessary::StrToTime(printed, s);
  } catch (const tessary::Error& e) {
    FUZZ_CHECK(false, "the print \"%s\" of %lld ms does not parse", printed.c_str(),
               static_cast<long long>(whole_ms));
  }
  const auto back_ms = static_cast<std::int64_t>(std::llround(back * 86400000.0));
  FUZZ_CHECK(back_ms == whole_ms / 1000 * 1000, "%lld ms printed as \"%s\" reads back as %lld ms",
             static_cast<long long>(whole_ms), printed.c_str(), static_cast<long long>(back_ms));
  FUZZ_CHECK(tessary::TimeToStr(back, s) == printed, "\"%s\" does not print the same again",
             printed.c_str());
  return 0;
}
