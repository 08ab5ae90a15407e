#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// How times of day are read and written. The defaults are what is used
// where the locale gives no answer.
struct TimeSettings {
  char time_separator = ':';
  char decimal_separator = '.';
  std::string morning = "am";
  std::string afternoon = "pm";
  bool twelve_hour = true;
  bool marker_before = false;  // "pm 1:05:00" rather than "1:05:00 pm"
  bool leading_zero = false;   // "01:05:00" rather than "1:05:00"

  bool operator==(const TimeSettings&) const = default;
};

// The settings a C library time format implies (nl_langinfo's T_FMT,
// T_FMT_AMPM, AM_STR, PM_STR, RADIXCHAR). Empty answers take the defaults.
TimeSettings TimeSettingsFromFormat(std::string_view t_fmt, std::string_view t_fmt_ampm,
                                    std::string_view am, std::string_view pm,
                                    std::string_view radix);

// The settings a Windows time picture implies (GetLocaleInfoEx's
// LOCALE_STIMEFORMAT, LOCALE_S1159, LOCALE_S2359, LOCALE_SDECIMAL), by the
// rules above: "h:mm:ss tt" reads as "%l:%M:%S %p", quoted text is literal.
TimeSettings TimeSettingsFromWindowsFormat(std::string_view picture, std::string_view am,
                                           std::string_view pm, std::string_view decimal);

// The settings of the C locale: what is used where the system's cannot be
// read.
TimeSettings CLocaleTimeSettings();

// The settings of the user's locale: on POSIX systems the environment's
// (LC_ALL, LC_TIME, LANG, ...), on Windows the user locale. Leaves the
// process's own locale untouched.
TimeSettings TimeSettingsFromEnvironment();

// Parses a time of day into a fraction of a day. Throws
// Error("'<text>' is not a valid time").
double StrToTime(std::string_view text, const TimeSettings& settings);

// Prints a fraction of a day as a long time ("0:05:30", "12:05:30 am").
// Rounds to the millisecond; sign and whole days are dropped.
std::string TimeToStr(double time, const TimeSettings& settings);
// The same for a time of day in milliseconds (0 up to a day), appended.
void AppendTimeOfDay(std::int64_t ms, const TimeSettings& settings, std::string& out);

// StrToTime for the hh:mm:ss of log lines, read directly where the settings
// leave no doubt about it (the same value and the same errors, faster).
class LogTimeReader {
 public:
  explicit LogTimeReader(const TimeSettings& settings);
  double Read(std::string_view text) const;
  // end + time("23:59:59") + time("00:00:01") - start: the length of a
  // session that runs past midnight; throws as those parses would.
  double PastMidnight(double start, double end) const;
  // Appends the printed length of a session from `start` to `end` when both
  // read directly, exactly as TimeToStr of the times' difference prints it;
  // false (nothing appended) when the full parse must decide.
  bool TryPrintDuration(std::string_view start, std::string_view end, std::string& out) const;
  // The same as values: the start's milliseconds of its day and the length
  // that TryPrintDuration prints; false when the full parse must decide.
  bool TryDuration(std::string_view start, std::string_view end, std::int64_t& start_ms,
                   std::int64_t& length_ms) const;
  const TimeSettings& Settings() const { return settings_; }

 private:
  bool ReadDirect(std::string_view text, std::int64_t& ms) const;

  TimeSettings settings_;  // its own copy: a reader may outlive what it was made from
  bool direct_ = false;
  std::optional<double> late_, early_;
};

}  // namespace tessary
