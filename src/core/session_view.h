#pragma once

// Views of a session table: the sessions that pass a filter, in a chosen
// order, with a summary per address and a timeline of starts. A view is a
// list of session numbers; the table and its index are never changed by it.
//
// Times are the table's own: a start in seconds from 1970-01-01 on the
// log's clock (CompactTable::Start), durations in milliseconds. A session
// whose row is not a value row (a "raw" row: its texts not of the usual
// form) has no start and no duration: it fails a start span or a minimum
// duration, is matched on its address cell's text, and sorts after the
// others.
//
// The address of a session is its address text; a session in which no line
// held the address label has the empty address, whatever the grid shows
// for it (a raw row whose address cell is the grid's placeholder too).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_book.h"
#include "core/session_end.h"
#include "core/session_log.h"
#include "core/session_table.h"

namespace tessary {

// The sessions of a view in its order, as session numbers (session k is
// grid row k + 1). 4 bytes a shown row.
using ViewRows = std::vector<std::uint32_t>;

// Which sessions a view shows. Every field that is set must hold; an empty
// filter passes every session.
struct ViewFilter {
  // A part of the address, in the log's code page (Windows-1251), found in
  // any case: letters are compared through the code page's own upper and
  // lower case, Cyrillic included ("москва" finds "Москва"). Empty: any
  // address, the empty one included.
  std::string address = {};
  // The start, from and to, both included, in the table's seconds.
  std::optional<std::int64_t> from = {};
  std::optional<std::int64_t> to = {};
  // The end marker the session was cut at.
  std::optional<SessionEnd> end = {};
  // The least duration, in milliseconds, included.
  std::optional<std::uint32_t> min_duration_ms = {};

  bool Empty() const { return address.empty() && !from && !to && !end && !min_duration_ms; }
  bool operator==(const ViewFilter&) const = default;
};

// What a view is sorted by. kStart is the date and start time together, as
// one value; kAddress the addresses' byte order (the code page's order,
// which is the alphabet's for Cyrillic but for "Ё"/"ё"), the empty address
// first; kDuration the milliseconds.
enum class ViewColumn : std::uint8_t { kFile, kStart, kAddress, kDuration };

struct ViewOrder {
  ViewColumn column = ViewColumn::kFile;
  // Largest first. Sessions of equal value keep file order either way, and
  // raw rows come last, in file order; file order itself has no direction.
  bool descending = false;
  bool operator==(const ViewOrder&) const = default;
};

// Whether `text` holds `part` in any case, letters compared through
// Windows-1251's upper and lower case. An empty `part` is in every text.
bool ContainsAnyCase(std::string_view text, std::string_view part);
// The address a session's row stands for: its book's text, its raw row's
// address cell, or empty for no address line.
std::string_view SessionAddress(const CompactTable& table, SessionNumber session,
                                RowCells& scratch);

// The fewest rows (or addresses) a thread is given, 16384 unless set: with
// fewer, fewer threads. Tests make it small so that a small table is split
// as a large one is; set it before views are made, not while.
void SetViewMinRowsPerThread(std::size_t rows);

// A view of a table: its rows and what they were chosen by, with what it
// keeps to be extended when the table grows. Copyable and movable; holds no
// reference to the table.
struct SessionView {
  ViewFilter filter;
  ViewOrder order;
  ViewRows rows;
  // The table's sessions the view was made from: 0 ... sessions - 1.
  std::size_t sessions = 0;
  // Per address id of the table's book, whether its text passes the
  // filter's address: 0 not yet looked at, 1 no, 2 yes. Empty when the
  // filter has no address.
  std::vector<std::uint8_t> address_match;
};

// A view of every session of `table` (its rows 1 ... RowCount() - 1) that
// passes `filter`, in `order`, made on up to `threads` threads (0: one).
// Throws std::bad_alloc; the table is only read.
SessionView MakeView(const CompactTable& table, const ViewFilter& filter, const ViewOrder& order,
                     unsigned threads = 1);

// Puts `view`'s rows in `order` (a header click), not filtering again.
// Throws std::bad_alloc, leaving `view` as it was.
void SortView(const CompactTable& table, const ViewOrder& order, SessionView& view,
              unsigned threads = 1);

// Brings `view` up to date after a load that kept the table's rows 1 ...
// `rows_kept` as they were (LoadResult::rows_kept: sessions 0 ...
// rows_kept - 1) and may have changed or added the rest: the sessions from
// rows_kept on are taken out of the view, looked at again with those added,
// and put in their place in the view's order; the kept ones are not looked
// at. A `rows_kept` of 0 (a load of the whole file) makes the view anew.
// The result is the view MakeView would make of the table now. Throws
// std::bad_alloc, leaving `view` as it was.
void ExtendView(const CompactTable& table, std::size_t rows_kept, SessionView& view,
                unsigned threads = 1);

// One address's sessions in a view.
struct AddressSummary {
  // Its text, in the table's book or the summary's own store: valid while
  // both live. Empty for sessions without an address line.
  std::string_view address;
  std::uint32_t sessions = 0;
  std::uint32_t aborted = 0;
  std::uint32_t no_end = 0;  // no end marker
  // Over the sessions with values (raw rows have none):
  std::uint64_t total_ms = 0;
  std::uint32_t longest_ms = 0;
  std::optional<std::int64_t> first = {};  // the earliest start, in seconds
  std::optional<std::int64_t> last = {};   // the latest start
  bool operator==(const AddressSummary&) const = default;
};

// The sessions of a view per address, kept up as the view grows.
class ViewSummary {
 public:
  // One row per address of `rows` (the view the summary is of), in the
  // order of each address's first session there: a view sorted by address
  // gives them by address. On up to `threads` threads. Throws
  // std::bad_alloc.
  std::vector<AddressSummary> Rows(const CompactTable& table, const ViewRows& rows,
                                   unsigned threads = 1) const;
  // Sessions counted in all.
  std::size_t Sessions() const { return sessions_; }
  // Bytes held, for memory figures.
  std::size_t MemoryBytes() const;

  struct Totals {
    std::uint32_t sessions = 0;
    std::uint32_t aborted = 0;
    std::uint32_t no_end = 0;
    std::uint32_t longest_ms = 0;
    std::uint64_t total_ms = 0;
    std::int64_t first = INT64_MAX;
    std::int64_t last = INT64_MIN;
  };

 private:
  friend ViewSummary SummarizeView(const CompactTable&, const ViewRows&, unsigned);
  friend void ExtendSummary(const CompactTable&, std::size_t, const SessionView&, ViewSummary&);
  // Where a session is counted: its id's totals, those of no address, or
  // those of a raw row's text that is not in the book.
  Totals& KeyTotals(const CompactTable& table, SessionNumber session, RowCells& scratch);
  void Count(Totals& totals, const CompactTable& table, SessionNumber session);
  // Counts the table's last session, keeping what it changes.
  void CountLast(const CompactTable& table, std::uint32_t session, RowCells& scratch);

  std::vector<Totals> by_id_;  // per address id of the table's book
  Totals none_;
  std::map<std::string, Totals, std::less<>> by_text_;
  std::size_t sessions_ = 0;
  // The table's sessions counted from: 0 ... counted_ - 1. The last of
  // them, when in the view, was counted last, and the totals it went into
  // are kept as they were before it, so that a re-load that reads it again
  // can take it out.
  std::size_t counted_ = 0;
  bool last_counted_ = false;
  // The totals it went into: its id's, or with no id those of its text
  // (empty for no address).
  AddressId last_id_ = kNoAddressId;
  std::string last_text_;
  Totals before_last_;
};

// The summary of the sessions `rows` of `table` (a view made of it), on up
// to `threads` threads. Throws std::bad_alloc.
ViewSummary SummarizeView(const CompactTable& table, const ViewRows& rows, unsigned threads = 1);
// Brings `summary` of `view` up to date after ExtendView(table, rows_kept,
// view): only the sessions from rows_kept on are counted again. A
// `rows_kept` of 0, or one that keeps fewer rows than the last load did,
// summarises anew. Throws std::bad_alloc.
void ExtendSummary(const CompactTable& table, std::size_t rows_kept, const SessionView& view,
                   ViewSummary& summary);

// The span of a timeline's bar.
enum class TimelineBucket : std::uint8_t { kAuto, kMinute, kHour, kDay, kWeek, kMonth };

// One bar: the sessions that started in [start, the next bar's start), and
// the most sessions open at one moment in it. A session is open from its
// start up to, not including, its end (start + duration); one of no
// duration is open at its start.
struct TimelineBar {
  std::int64_t start = 0;  // seconds, on the log's clock
  std::uint32_t sessions = 0;
  std::uint32_t most_open = 0;
  bool operator==(const TimelineBar&) const = default;
};

struct Timeline {
  // The bucket the bars are of (never kAuto).
  TimelineBucket bucket = TimelineBucket::kDay;
  // One bar for every bucket from the first start's to the last start's,
  // empty ones included; none for a view without a start. A week starts on
  // a Monday, a month on its first day.
  std::vector<TimelineBar> bars;
};

// The most bars a timeline has: a bucket that would give more (a minute
// over years) gives way to the finest one that gives no more.
inline constexpr std::size_t kMaxTimelineBars = std::size_t{1} << 20;
// Bars the automatic bucket aims at: the finest of minute, hour, day, week
// and month that gives at most kMaxAutoBars (a month when none does).
inline constexpr std::size_t kMaxAutoBars = 200;

// The timeline of the sessions `rows` of `table` (raw rows have no start
// and are left out), on up to `threads` threads. Throws std::bad_alloc.
Timeline MakeTimeline(const CompactTable& table, const ViewRows& rows,
                      TimelineBucket bucket = TimelineBucket::kAuto, unsigned threads = 1);
// The start of the bucket of kind `bucket` (not kAuto) that holds `second`.
std::int64_t BucketStart(TimelineBucket bucket, std::int64_t second);
// The start of the bucket after the one that starts at `start`.
std::int64_t NextBucketStart(TimelineBucket bucket, std::int64_t start);

}  // namespace tessary
