/*
 * Turns a locale's clock format into TimeSettings and uses those settings to read and print times
 * of day. Text is parsed through a cursor into whole milliseconds and becomes a fraction of a day
 * only at the end; printing goes back through milliseconds. LogTimeReader tries a fixed
 * eight-character layout first and falls back to the full parse, so both must agree on whatever
 * the short path accepts. The parse itself only returns false; StrToTime turns that into the
 * thrown Error.
 */
#include "core/time_format.h"

#include <cmath>
#include <cstdint>

#include "core/error.h"

namespace tessary {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// A cursor over the text being parsed.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;

  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  // Blanks stay skipped even when `c` is not there, which is harmless as the other reads skip them
  // too. A blank as `c` can never match, since it is skipped first.
  bool Take(char c) {
    SkipBlanks();
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // A run of digits; stops once the value reaches 1000.
  bool Number(int& value) {
    SkipBlanks();
    std::size_t start = pos;
    value = 0;
    // Checking the value before each digit caps it at 9999, so a long run cannot overflow; digits
    // left over make the parse fail later.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < 1000)
      value = value * 10 + (text[pos++] - '0');
    return pos > start;
  }
  // 0 none, 1 morning, 2 afternoon; the longest matching marker wins.
  int Marker(const TimeSettings& s) {
    SkipBlanks();
    const std::string_view candidates[] = {s.morning, s.afternoon, "AM", "PM"};
    int kind = 0;
    std::size_t best = 0;
    for (int i = 0; i < 4; ++i) {
      std::string_view m = candidates[i];
      // A tie keeps the earlier candidate, so the settings' own markers win over "AM" and "PM" of
      // the same length. Empty markers would match anywhere and are passed over.
      if (m.empty() || m.size() <= best || text.size() - pos < m.size()) continue;
      if (EqualsIgnoringCase(text.substr(pos, m.size()), m)) {
        best = m.size();
        // Even places in the list are morning markers, odd ones afternoon.
        kind = i % 2 + 1;
      }
    }
    pos += best;
    return kind;
  }
  // Needs `b` at least as long as `a`; Marker cuts the text to the marker's size. Only ASCII
  // letters are folded, other bytes must be equal.
  static bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
  }
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
};

// Minutes and seconds may be missing: "5 pm" is 17:00. Digits after the decimal separator count
// milliseconds, so ".5" is 5 ms. `ms_of_day` is written only on success.
bool ParseTime(std::string_view text, const TimeSettings& s, std::int64_t& ms_of_day) {
  Reader r{text};
  int marker = r.Marker(s);
  int hour = 0, minute = 0, second = 0, milli = 0;
  if (!r.Number(hour)) return false;
  if (r.Take(s.time_separator)) {
    if (!r.Number(minute)) return false;
    if (r.Take(s.time_separator)) {
      if (!r.Number(second)) return false;
      if (r.Take(s.decimal_separator) && !r.Number(milli)) return false;
    }
  }
  // One marker at most, before or after the time: a second one stays unread and fails the end
  // check below.
  if (marker == 0) marker = r.Marker(s);
  r.SkipBlanks();
  if (r.pos != text.size()) return false;
  if (marker != 0) {
    if (hour < 1 || hour > 12) return false;
    // 12 counts as 0 before the afternoon's 12 is added: 12 am is 0, 12 pm is 12, 1 pm is 13.
    hour = hour % 12 + (marker == 2 ? 12 : 0);
  }
  if (hour >= 24 || minute >= 60 || second >= 60 || milli >= 1000) return false;
  ms_of_day = ((hour * 60LL + minute) * 60 + second) * 1000 + milli;
  return true;
}

// The first hour directive of a strftime format and what surrounds it.
struct HourDirective {
  char conversion = 0;  // 'H', 'I', 'k' or 'l'; 0 when there is none
  char separator = 0;   // the character right after it
  bool marker_before = false;
};

HourDirective FindHour(std::string_view fmt) {
  HourDirective d;
  bool marker_seen = false;
  for (std::size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < fmt.size() && (fmt[j] == 'E' || fmt[j] == 'O' || fmt[j] == '-' || fmt[j] == '_' ||
                              fmt[j] == '0' || fmt[j] == '^' || fmt[j] == '#'))
      ++j;
    if (j >= fmt.size()) break;
    char c = fmt[j];
    if (c == 'p' || c == 'P') marker_seen = true;
    if (c == 'H' || c == 'I' || c == 'k' || c == 'l') {
      d.conversion = c;
      // Only a plain ASCII mark will do as a separator ("시" in a UTF-8
      // format is several bytes).
      char next = j + 1 < fmt.size() ? fmt[j + 1] : 0;
      // Bytes of 0x80 and up fail one of the two bounds whether char is signed or not.
      d.separator = next > ' ' && next < 0x7F && next != '%' ? next : 0;
      d.marker_before = marker_seen;
      return d;
    }
    // Continues after the conversion character, so the second half of "%%" cannot start a
    // directive: "%%H" holds no hour.
    i = j;
  }
  return d;
}

// Spells out %T, %R and %r, whose hour FindHour would not see. Inserted text is not expanded
// again.
std::string Expand(std::string_view fmt, std::string_view t_fmt_ampm) {
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size()) {
      char c = fmt[i + 1];
      if (c == 'T' || c == 'R' || c == 'r') {
        if (c == 'T')
          out += "%H:%M:%S";
        else if (c == 'R')
          out += "%H:%M";
        else
          out += t_fmt_ampm.empty() ? std::string_view("%I:%M:%S %p") : t_fmt_ampm;
        ++i;
        continue;
      }
      // Copies the percent sign and, below, its partner together, so that "%%T" stays a literal
      // percent and a T.
      out += fmt[i++];
    }
    out += fmt[i];
  }
  return out;
}

}  // namespace

TimeSettings TimeSettingsFromFormat(std::string_view t_fmt, std::string_view t_fmt_ampm,
                                    std::string_view am, std::string_view pm,
                                    std::string_view radix) {
  TimeSettings s;
  HourDirective hour = FindHour(Expand(t_fmt, t_fmt_ampm));
  if (hour.conversion != 0) {
    s.twelve_hour = hour.conversion == 'I' || hour.conversion == 'l';
    s.leading_zero = hour.conversion == 'H' || hour.conversion == 'I';
    s.marker_before = hour.marker_before;
    if (hour.separator != 0) s.time_separator = hour.separator;
  }
  if (!am.empty()) s.morning = am;
  if (!pm.empty()) s.afternoon = pm;
  if (radix.size() == 1) s.decimal_separator = radix[0];
  return s;
}

double StrToTime(std::string_view text, const TimeSettings& settings) {
  std::int64_t ms = 0;
  if (!ParseTime(text, settings, ms)) throw Error::InvalidTime(std::string(text));
  return static_cast<double>(ms) / kMsPerDay;
}

std::string TimeToStr(double time, const TimeSettings& s) {
  // Rounding comes before the whole days are dropped: a time a hair below 1 rounds to 86,400,000
  // ms and prints as midnight, not as hour 24.
  double rounded = std::round(std::fabs(time) * kMsPerDay);
  // Whole days are dropped; fmod keeps huge values in range too.
  auto ms = static_cast<std::int64_t>(std::fmod(std::isfinite(rounded) ? rounded : 0.0, kMsPerDay));
  std::string text;
  AppendTimeOfDay(ms, s, text);
  return text;
}

// `ms` must lie in 0 to 86,399,999: the buffer below holds exactly two digits for the hour and
// three characters each for minutes and seconds. Milliseconds are cut off, not rounded.
void AppendTimeOfDay(std::int64_t ms, const TimeSettings& s, std::string& out) {
  const int hour = static_cast<int>(ms / 3'600'000);
  const int minute = static_cast<int>(ms / 60'000 % 60);
  const int second = static_cast<int>(ms / 1000 % 60);
  const std::string& marker = hour < 12 ? s.morning : s.afternoon;
  if (s.twelve_hour && s.marker_before) {
    out += marker;
    out += ' ';
  }
  int shown = hour;
  if (s.twelve_hour) shown = hour % 12 == 0 ? 12 : hour % 12;
  // The clock in one piece: this runs for every row of a load.
  char clock[8];
  std::size_t n = 0;
  if (s.leading_zero || shown >= 10) clock[n++] = static_cast<char>('0' + shown / 10);
  clock[n++] = static_cast<char>('0' + shown % 10);
  for (const int part : {minute, second}) {
    clock[n++] = s.time_separator;
    clock[n++] = static_cast<char>('0' + part / 10);
    clock[n++] = static_cast<char>('0' + part % 10);
  }
  out.append(clock, n);
  if (s.twelve_hour && !s.marker_before) {
    out += ' ';
    out += marker;
  }
}

LogTimeReader::LogTimeReader(const TimeSettings& settings) : settings_(settings) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // With a digit or a blank as separator the full parse would read the text differently: Number
  // would swallow the digit, and Take never matches a blank.
  direct_ = !digit(settings.time_separator) && settings.time_separator != ' ';
  // A marker is looked for before the hour as well.
  for (std::string_view marker :
       {std::string_view(settings.morning), std::string_view(settings.afternoon),
        std::string_view("AM"), std::string_view("PM")})
    if (!marker.empty() && digit(marker.front())) direct_ = false;
  // These texts have fixed colons, so they do not parse under a separator such as '.'; the reader
  // can still be built and used for sessions within one day.
  try {
    late_ = StrToTime("23:59:59", settings);
    early_ = StrToTime("00:00:01", settings);
  } catch (const Error&) {
    // PastMidnight() raises the parse's own error when it is needed.
  }
}

bool LogTimeReader::ReadDirect(std::string_view text, std::int64_t& ms) const {
  if (!direct_ || text.size() != 8 || text[2] != settings_.time_separator ||
      text[5] != settings_.time_separator)
    return false;
  int value[3];
  bool digits = true;
  for (int k = 0; k < 3; ++k) {
    // Unsigned, so a character below '0' wraps to a huge number and the one test against 9 catches
    // both sides.
    const unsigned hi = static_cast<unsigned char>(text[3 * k]) - '0';
    const unsigned lo = static_cast<unsigned char>(text[3 * k + 1]) - '0';
    digits = digits && hi <= 9 && lo <= 9;
    value[k] = static_cast<int>(hi * 10 + lo);
  }
  if (!digits || value[0] >= 24 || value[1] >= 60 || value[2] >= 60) return false;
  ms = ((value[0] * 60LL + value[1]) * 60 + value[2]) * 1000;
  return true;
}

double LogTimeReader::Read(std::string_view text) const {
  std::int64_t ms = 0;
  if (ReadDirect(text, ms)) return static_cast<double>(ms) / kMsPerDay;
  return StrToTime(text, settings_);
}

// "23:50:00" to "00:10:00" gives 600,000 + 86,400,000 - 85,800,000 = 1,200,000 ms, twenty minutes.
// The length is always under a day, as AppendTimeOfDay requires. On false, `start_ms` may already
// have been written.
bool LogTimeReader::TryDuration(std::string_view start, std::string_view end,
                                std::int64_t& start_ms, std::int64_t& length_ms) const {
  std::int64_t to = 0;
  if (!ReadDirect(start, start_ms) || !ReadDirect(end, to)) return false;
  if (to < start_ms) {
    // A whole day later, as PastMidnight adds it; without it, its error.
    if (!late_ || !early_) return false;
    to += kMsPerDay;
  }
  length_ms = to - start_ms;
  return true;
}

bool LogTimeReader::TryPrintDuration(std::string_view start, std::string_view end,
                                     std::string& out) const {
  std::int64_t from = 0, length = 0;
  if (!TryDuration(start, end, from, length)) return false;
  // The length is printed like a clock time: twenty minutes come out as "12:20:00 am" under the
  // default settings.
  AppendTimeOfDay(length, settings_, out);
  return true;
}

double LogTimeReader::PastMidnight(double start, double end) const {
  if (!late_ || !early_)
    return end + StrToTime("23:59:59", settings_) + StrToTime("00:00:01", settings_) - start;
  // Added in the same order as the parsed sum above, since regrouping doubles could change the
  // last bits of the result.
  return end + *late_ + *early_ - start;
}

}  // namespace tessary
