#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/session_table.h"
#include "core/session_view.h"
#include "csv.h"

namespace tessary::tools {

// What the command's options for choosing and summing sessions ask for.
struct Selection {
  ViewFilter filter;
  ViewOrder order;
  bool summary = false;   // the per-address table instead of the rows
  bool timeline = false;  // sessions per bucket instead of the rows
  TimelineBucket bucket = TimelineBucket::kAuto;
  bool json = false;  // the rows as JSON lines
  // The address asked for has a letter the log's code page lacks: no
  // session can match it.
  bool matches_nothing = false;
  // Whether the plain table is not what is asked for.
  bool Any() const {
    return !filter.Empty() || order.column != ViewColumn::kFile || summary || timeline || json;
  }
};

// A WHEN of --since or --until: "YYYY-MM-DD" or "YYYY-MM-DDThh:mm[:ss]" on
// the log's clock, in the table's seconds. --since takes its first second,
// --until (`until`) its last: a day or a minute named whole is in it.
std::optional<std::int64_t> ParseWhen(std::string_view text, bool until);
// The --address TEXT in the log's code page: text that is UTF-8 (as typed
// where the locale is UTF-8, and as every argument on Windows) is
// converted; other bytes are taken as Windows-1251. None when a character
// has no Windows-1251 byte.
std::optional<std::string> AddressInLogText(std::string_view text);
// "completed", "aborted" or "none".
std::optional<SessionEnd> ParseEndKind(std::string_view text);
// "date", "address" or "duration", with ",desc" for largest first (",asc"
// too).
std::optional<ViewOrder> ParseSort(std::string_view text);
// "minute", "hour", "day", "week" or "month".
std::optional<TimelineBucket> ParseBucket(std::string_view text);
// Whole seconds, up to 49 days: milliseconds.
std::optional<std::uint32_t> ParseSeconds(std::string_view text);

// The header rows of the forms.
inline constexpr std::string_view kSummaryHeader =
    "address,sessions,aborted,no_end,total_s,longest_s,first,last\n";
inline constexpr std::string_view kTimelineHeader = "start,sessions,most_open\n";

// Writes what `selection` asks of the table's rows csv.first_row ...
// csv.rows - 1 (to the last when csv.rows is larger; the header row and
// row 1 on for a first_row of 0) through `write`: the rows of the view in
// the form of `csv` (or as JSON lines), its summary or its timeline, the
// header first only for a first_row of 0.
// Stops at the first failed write and returns its reason; throws
// std::bad_alloc.
std::optional<std::string> WriteSelection(const CompactTable& table, const Selection& selection,
                                          const CsvOptions& csv, const CsvSink& write);

// A row of the --iso form (one line, without its line feed) as a JSON
// object of the header's names, the duration a number (null when it does
// not read), appended to `out`.
void AppendJsonRow(std::string_view iso_line, std::string& out);

}  // namespace tessary::tools
