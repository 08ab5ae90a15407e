/*
 * Turns option values into the parts of a Selection, and writes the sessions a Selection picks as
 * CSV or JSON lines. The parsers keep no state and return no value for text they cannot take,
 * which leaves the wording of the complaint to the caller. WriteSelection builds one view of the
 * table, trims it to the rows asked for and hands one of three forms (summary, timeline, rows) to
 * an OrderedWriter in numbered chunks. In each form chunk 0 is kept for the header and the data
 * start at chunk 1. A chunk's text gathers in a CsvChunk, where `size` marks the bytes in use and
 * `bytes` may be longer.
 */
#include "select.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/cp1251.h"
#include "ordered_writer.h"

namespace tessary::tools {
namespace {

// Lines per chunk of a summary or timeline; the plain rows go by csv.chunk_rows instead.
constexpr std::size_t kChunkItems = 8192;

// Checks its own bounds, so callers may pass a position past the end. After a failure `value` may
// hold the digits read so far and must not be used.
bool Digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
  if (at + n > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "2002-03-05T10:00:00" at `dst`, 19 bytes.
char* PutMoment(char* dst, std::int64_t second) {
  using namespace std::chrono;
  // Rounds down for moments before 1970 too, where plain division would round towards zero: second
  // -1 gives day -1 and of_day 86399, that is 1969-12-31T23:59:59.
  const std::int64_t day = second >= 0 ? second / 86400 : -((-second + 86399) / 86400);
  const year_month_day date{sys_days{days{day}}};
  const auto of_day = static_cast<int>(second - day * 86400);
  const int y = static_cast<int>(date.year());
  const int parts[] = {static_cast<int>(static_cast<unsigned>(date.month())),
                       static_cast<int>(static_cast<unsigned>(date.day())), of_day / 3600,
                       of_day / 60 % 60, of_day % 60};
  for (const int unit : {1000, 100, 10, 1}) *dst++ = static_cast<char>('0' + y / unit % 10);
  const char seps[] = {'-', '-', 'T', ':', ':'};
  for (int k = 0; k < 5; ++k) {
    *dst++ = seps[k];
    *dst++ = static_cast<char>('0' + parts[k] / 10);
    *dst++ = static_cast<char>('0' + parts[k] % 10);
  }
  return dst;
}

// Room for `need` more bytes at `dst` in `out`.
char* Room(CsvChunk& out, char* dst, std::size_t need) {
  // The offset is taken before the resize, which may move the buffer and leave `dst` dangling.
  // Callers must go on with the returned pointer and recompute any other they hold.
  const auto used = static_cast<std::size_t>(dst - out.bytes.data());
  // Grows to at least double, and to no less than 64 KiB, so that many short rows cause few
  // reallocations. `out.size` is left for the caller to advance.
  if (out.bytes.size() - used < need)
    out.bytes.resize(std::max({used + need, 2 * out.bytes.size(), std::size_t{1} << 16}));
  return out.bytes.data() + used;
}

// `text` must not point into `out` itself, since making room may move those bytes.
void Append(CsvChunk& out, std::string_view text) {
  char* dst = Room(out, out.bytes.data() + out.size, text.size());
  std::memcpy(dst, text.data(), text.size());
  out.size += text.size();
}

}  // namespace

std::optional<std::int64_t> ParseWhen(std::string_view text, bool until) {
  using namespace std::chrono;
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  // The length test stands before text[4] and text[7] are read, so a short text is refused without
  // reading past its end.
  if (!Digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, m) ||
      text[7] != '-' || !Digits(text, 8, 2, d))
    return std::nullopt;
  const year_month_day date{year(y), month(static_cast<unsigned>(m)),
                            day(static_cast<unsigned>(d))};
  // Refuses days the calendar lacks, such as 2002-02-30, which the digit tests let through.
  if (!date.ok()) return std::nullopt;
  std::int64_t last = 86399;  // the seconds the moment named spans, less one
  if (text.size() > 10) {
    if (text[10] != 'T' || !Digits(text, 11, 2, hh) || text.size() < 16 || text[13] != ':' ||
        !Digits(text, 14, 2, mm) || hh > 23 || mm > 59)
      return std::nullopt;
    last = 59;
    if (text.size() > 16) {
      // Past the minute only the full 19 characters will do: "2002-03-05T10:00:" and a trailing
      // zone letter are both refused.
      if (text.size() != 19 || text[16] != ':' || !Digits(text, 17, 2, ss) || ss > 59)
        return std::nullopt;
      last = 0;
    }
  }
  // The day count is widened before it is multiplied, as 32 bits of seconds run out in 2038. With
  // `until`, "2002-03-05" ends at 23:59:59, "2002-03-05T10:00" at 10:00:59, and a moment with
  // seconds is its own end.
  const std::int64_t first =
      std::int64_t{sys_days(date).time_since_epoch().count()} * 86400 + hh * 3600 + mm * 60 + ss;
  return until ? first + last : first;
}

std::optional<std::string> AddressInLogText(std::string_view text) {
  // The code points of UTF-8 text, or none when it is not UTF-8.
  std::vector<char32_t> points;
  bool high = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The sequence length by the lead byte's top bits. A stray continuation byte gives 0, and then
    // the whole text is returned unchanged as code page bytes.
    const std::size_t n = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > text.size()) return std::string(text);
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    // D0 9F gives 0x10, then 0x10 << 6 | 0x1F = 0x41F.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::string(text);
      c = c << 6 | (next & 0x3F);
    }
    // The least code point each length may carry. C0 80 decodes to 0, below 0x80, so this overlong
    // form counts as not UTF-8, like the surrogates below.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::string(text);
    high = high || n > 1;
    points.push_back(c);
    i += n;
  }
  if (!high) return std::string(text);
  std::string bytes;
  for (const char32_t c : points) {
    int byte = c < 0x80 ? static_cast<int>(c) : -1;
    // Searches the upper half of the code page for the character. 0x98 is passed over because
    // Windows-1251 assigns it no character.
    for (int b = 0x80; b < 0x100 && byte < 0; ++b)
      if (b != 0x98 && Cp1251ToUnicode(static_cast<unsigned char>(b)) == c) byte = b;
    if (byte < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// "none" is a real kind, kNone; an empty optional means the word was not known.
std::optional<SessionEnd> ParseEndKind(std::string_view text) {
  if (text == "completed") return SessionEnd::kCompleted;
  if (text == "aborted") return SessionEnd::kAborted;
  if (text == "none") return SessionEnd::kNone;
  return std::nullopt;
}

std::optional<ViewOrder> ParseSort(std::string_view text) {
  ViewOrder order;
  const std::size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    // Everything after the first comma must be the direction, so "date," and "date,desc,asc" are
    // refused.
    const std::string_view direction = text.substr(comma + 1);
    if (direction == "desc")
      order.descending = true;
    else if (direction != "asc")
      return std::nullopt;
    text = text.substr(0, comma);
  }
  if (text == "date")
    order.column = ViewColumn::kStart;
  else if (text == "address")
    order.column = ViewColumn::kAddress;
  else if (text == "duration")
    order.column = ViewColumn::kDuration;
  else
    return std::nullopt;
  return order;
}

// kAuto has no word here; it stays in force only when no bucket is named.
std::optional<TimelineBucket> ParseBucket(std::string_view text) {
  if (text == "minute") return TimelineBucket::kMinute;
  if (text == "hour") return TimelineBucket::kHour;
  if (text == "day") return TimelineBucket::kDay;
  if (text == "week") return TimelineBucket::kWeek;
  if (text == "month") return TimelineBucket::kMonth;
  return std::nullopt;
}

std::optional<std::uint32_t> ParseSeconds(std::string_view text) {
  std::uint32_t seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, seconds);
  // The limit keeps the product below in 32 bits: 4294967 gives 4294967000, while 4294968 would
  // wrap. The test of `stop` refuses trailing text such as "5s".
  if (text.empty() || failure != std::errc() || stop != end || seconds > UINT32_MAX / 1000)
    return std::nullopt;
  return seconds * 1000;
}

void AppendJsonRow(std::string_view line, std::string& out) {
  static constexpr std::string_view kNames[] = {"date", "start", "address", "duration_s", "end"};
  out += '{';
  std::size_t at = 0;
  for (std::size_t field = 0; field < std::size(kNames); ++field) {
    // The field's text, its quotes undone.
    std::string text;
    if (at < line.size() && line[at] == '"') {
      for (++at; at < line.size(); ++at) {
        if (line[at] == '"') {
          // A doubled quote stands for one quote and the field goes on: "a""b" in quotes reads as
          // a"b. A single one closes the field and leaves `at` on the comma.
          if (at + 1 < line.size() && line[at + 1] == '"') {
            text += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        text += line[at];
      }
    } else {
      const std::size_t comma = std::min(line.find(',', at), line.size());
      text = line.substr(at, comma - at);
      at = comma;
    }
    ++at;  // the comma
    if (field > 0) out += ',';
    out += '"';
    out += kNames[field];
    out += "\":";
    if (field == 3) {
      // An empty duration is not a number either, so it becomes null rather than leaving the JSON
      // without a value.
      const bool number = !text.empty() && std::all_of(text.begin(), text.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
      out += number ? text : "null";
      continue;
    }
    out += '"';
    for (const char c : text) {
      // Unsigned, because where char is signed the bytes of a multi-byte character would be
      // negative and pass for control characters. They are copied as they are, so the line must
      // already be UTF-8.
      const auto b = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (b < 0x20 || b == 0x7F) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      } else {
        out += c;
      }
    }
    out += '"';
  }
  out += "}\n";
}

std::optional<std::string> WriteSelection(const CompactTable& table, const Selection& selection,
                                          const CsvOptions& csv, const CsvSink& write) {
  const unsigned threads = std::max(csv.threads, 1u);
  SessionView view = MakeView(table, selection.filter, selection.order, threads);
  if (selection.matches_nothing) view.rows.clear();
  // Rows past a fill that stopped are not sessions; those before first_row
  // were written before.
  const std::size_t rows = std::min(table.RowCount(), csv.rows);
  const std::size_t begin = std::max<std::size_t>(csv.first_row, 1);
  // Session s is table row s + 1, row 0 being the header. With rows = 5 sessions 0 to 3 stay; with
  // a first_row of 3 sessions 0 and 1 go. The view's order is kept.
  if (rows < table.RowCount() || begin > 1)
    std::erase_if(view.rows, [&](std::uint32_t s) { return s + 1 >= rows || s + 1 < begin; });
  // The header goes with the first row, as for the plain table.
  const bool header = csv.first_row == 0;
  OrderedWriter writer(threads > 1 ? threads : 0);
  const bool utf8 = csv.utf8 || selection.json;
  if (selection.summary) {
    const ViewSummary summary = SummarizeView(table, view.rows, threads);
    const std::vector<AddressSummary> lines = summary.Rows(table, view.rows, threads);
    // One chunk for the header plus the lines divided by 8192, rounded up: 8193 lines make 3
    // chunks, and no lines still make 1, so the header is written.
    const std::size_t chunks = 1 + (lines.size() + kChunkItems - 1) / kChunkItems;
    return writer.Run(
        chunks,
        [&](std::size_t chunk, CsvChunk& out) {
          if (chunk == 0) {
            if (header) Append(out, kSummaryHeader);
            return;
          }
          const std::size_t first = (chunk - 1) * kChunkItems;
          const std::size_t last = std::min(lines.size(), first + kChunkItems);
          for (std::size_t i = first; i < last; ++i) {
            const AddressSummary& s = lines[i];
            // Beyond the address, five numbers of up to 20 digits, two moments, their commas and
            // the line feed take at most 5 * 21 + 2 * 20 + 1 = 146 bytes, within the 160. A new
            // column must raise this.
            char* dst =
                Room(out, out.bytes.data() + out.size, CsvCellRoom(s.address.size(), utf8) + 160);
            dst = PutCsvCell(dst, s.address, utf8);
            // Taken after Room, which may have moved the buffer.
            char* const limit = out.bytes.data() + out.bytes.size();
            for (const std::uint64_t n :
                 {std::uint64_t{s.sessions}, std::uint64_t{s.aborted}, std::uint64_t{s.no_end},
                  s.total_ms / 1000, std::uint64_t{s.longest_ms / 1000}}) {
              *dst++ = ',';
              dst = std::to_chars(dst, limit, n).ptr;
            }
            for (const std::optional<std::int64_t>& when : {s.first, s.last}) {
              *dst++ = ',';
              // A missing moment leaves its cell empty but keeps the comma, so the columns stay
              // aligned.
              if (when) dst = PutMoment(dst, *when);
            }
            *dst++ = '\n';
            // The row counts only from here; the next Room call starts from this size.
            out.size = static_cast<std::size_t>(dst - out.bytes.data());
          }
        },
        write);
  }
  if (selection.timeline) {
    const Timeline timeline = MakeTimeline(table, view.rows, selection.bucket, threads);
    const std::size_t chunks = 1 + (timeline.bars.size() + kChunkItems - 1) / kChunkItems;
    return writer.Run(
        chunks,
        [&](std::size_t chunk, CsvChunk& out) {
          if (chunk == 0) {
            if (header) Append(out, kTimelineHeader);
            return;
          }
          const std::size_t first = (chunk - 1) * kChunkItems;
          const std::size_t last = std::min(timeline.bars.size(), first + kChunkItems);
          for (std::size_t i = first; i < last; ++i) {
            const TimelineBar& bar = timeline.bars[i];
            // Enough for the 19-byte moment, two counts of up to 20 digits with their commas, and
            // the line feed: 62 bytes.
            char* dst = Room(out, out.bytes.data() + out.size, 64);
            char* const limit = out.bytes.data() + out.bytes.size();
            dst = PutMoment(dst, bar.start);
            *dst++ = ',';
            dst = std::to_chars(dst, limit, bar.sessions).ptr;
            *dst++ = ',';
            dst = std::to_chars(dst, limit, bar.most_open).ptr;
            *dst++ = '\n';
            out.size = static_cast<std::size_t>(dst - out.bytes.data());
          }
        },
        write);
  }
  // The view's rows, a chunk of them at a time, each row formatted alone.
  const LogTimeReader times(csv.settings);
  // JSON objects are made from --iso rows, so JSON needs that form whatever csv.form says.
  const bool iso = csv.form == CsvForm::kIso || selection.json;
  const std::size_t chunks =
      1 + (view.rows.size() + csv.chunk_rows - 1) / std::max<std::size_t>(csv.chunk_rows, 1);
  return writer.Run(
      chunks,
      [&](std::size_t chunk, CsvChunk& out) {
        if (chunk == 0) {
          if (selection.json || !header) return;  // JSON lines have no header
          if (iso)
            FormatIsoRows(table, 0, 1, utf8, times, out);
          else
            FormatRows(table, 0, 1, utf8, out);
          return;
        }
        const std::size_t step = std::max<std::size_t>(csv.chunk_rows, 1);
        const std::size_t first = (chunk - 1) * step;
        const std::size_t last = std::min(view.rows.size(), first + step);
        // Scratch space reused from row to row, but local to the call, so chunks share no buffer.
        CsvChunk line;
        std::string json;
        for (std::size_t i = first; i < last; ++i) {
          const std::size_t row = std::size_t{view.rows[i]} + 1;
          if (selection.json) {
            line.size = 0;
            FormatIsoRows(table, row, row + 1, true, times, line);
            json.clear();
            // Drops the row's line feed, which would otherwise end up in the last field;
            // AppendJsonRow adds its own after the brace.
            AppendJsonRow(line.text().substr(0, line.size - 1), json);
            Append(out, json);
          } else if (iso) {
            FormatIsoRows(table, row, row + 1, utf8, times, out);
          } else {
            FormatRows(table, row, row + 1, utf8, out);
          }
        }
      },
      write);
}

}  // namespace tessary::tools
