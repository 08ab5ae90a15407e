// Views of the session table against a plain reference: the literal load's
// rows filtered, sorted with std::stable_sort, summed per address and
// counted per bucket in the test itself, on generated logs of both shapes
// and random ones, on 1 and 8 threads; views kept up as the log grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/log_layout.h"
#include "core/log_loader.h"
#include "core/session_view.h"
#include "literal_load.h"
#include "testkit.h"
#ifdef TESSARY_TEST_LOG_SHAPES
#include "genlog.h"
#endif

namespace tessary {
namespace {

using test::LogLine;

// Windows-1251's letter pairs, upper then lower, written out by hand.
constexpr std::pair<unsigned char, unsigned char> kCyrillicPairs[] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

// The main Cyrillic capitals lie 32 below their small letters, as in ASCII: 0xCC becomes 0xEC. The
// letters outside that block have no fixed distance and need the table. A byte that is no capital
// comes back unchanged.
unsigned char RefLower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);  // А-Я
  for (const auto& [upper, lower] : kCyrillicPairs)
    if (c == upper) return lower;
  return c;
}

// Lowers both sides in full and then searches, slow but plain. An empty part is found at position
// 0 and so matches an empty text too. The casts matter where char is signed: 0xCC would otherwise
// be negative and miss the ranges in RefLower.
bool RefContains(const std::string& text, const std::string& part) {
  std::string t, p;
  for (const char c : text) t.push_back(static_cast<char>(RefLower(static_cast<unsigned char>(c))));
  for (const char c : part) p.push_back(static_cast<char>(RefLower(static_cast<unsigned char>(c))));
  return t.find(p) != std::string::npos;
}

TEST(SessionView, LettersMatchInEitherCaseThroughTheCodePage) {
  // Every pair of bytes: the same letter in another case matches, nothing
  // else does.
  for (unsigned a = 1; a < 256; ++a)
    for (unsigned b = 1; b < 256; ++b) {
      const std::string text(1, static_cast<char>(a)), part(1, static_cast<char>(b));
      // Two bytes count as the same letter when they lower to the same byte, so a capital must
      // match its small letter in both directions.
      const bool same =
          RefLower(static_cast<unsigned char>(a)) == RefLower(static_cast<unsigned char>(b));
      ASSERT_EQ(ContainsAnyCase(text, part), same) << std::hex << a << " " << b;
    }
  // "москва" finds "Москва" and "МОСКВА" in the middle of an address.
  EXPECT_TRUE(ContainsAnyCase("node \xCC\xEE\xF1\xEA\xE2\xE0-1", "\xEC\xEE\xF1\xEA\xE2\xE0"));
  EXPECT_TRUE(ContainsAnyCase("\xCC\xCE\xD1\xCA\xC2\xC0", "\xEC\xEE\xF1\xEA\xE2\xE0"));
  EXPECT_TRUE(ContainsAnyCase("x", ""));
  EXPECT_FALSE(ContainsAnyCase("", "x"));
  EXPECT_FALSE(ContainsAnyCase("abcab", "abcabc"));
  EXPECT_TRUE(ContainsAnyCase("aab", "ab")) << "a start that fails part-way is tried again";
  // The first search has to find a hundred letters starting at the second byte; the other has a
  // text one letter too short and must not read past its end.
  const std::string long_part(100, 'q');
  EXPECT_TRUE(ContainsAnyCase("x" + std::string(100, 'Q') + "y", long_part));
  EXPECT_FALSE(ContainsAnyCase(std::string(99, 'Q'), long_part));
}

// ---- The reference ----

struct Ref {
  // The place in the file, and also the index of this entry in the vector Reference returns. The
  // other helpers look sessions up by it.
  std::uint32_t session = 0;
  // When false, start and ms stay 0 and mean nothing, so the helpers below test this flag before
  // they use either.
  bool values = false;
  std::int64_t start = 0;
  std::uint32_t ms = 0;
  std::string address;  // empty for none
  SessionEnd end = SessionEnd::kNone;
};

// Days from 1970-01-01, taken from the standard calendar so that the table's own date arithmetic
// is not used to check itself. RefDays(2002, 3, 5) is 11751.
std::int64_t RefDays(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days(year(y) / month(m) / day(d)).time_since_epoch().count();
}

// The sessions as the literal load's texts give them; the table says only
// which rows are values and how each ended.
std::vector<Ref> Reference(const CompactTable& table, const std::vector<test::Row>& literal) {
  // Three letters a month, so the position divided by 3, plus 1, is its number: "Mar" is found at
  // 6 and gives 3.
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::vector<Ref> refs;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const test::Row& row = literal[i];
    Ref r;
    r.session = static_cast<std::uint32_t>(i);
    const SessionNumber s{i};
    r.values = table.HasValues(s);
    r.end = table.End(s);
    // The placeholder cell becomes an empty address, so a filter or a summary never takes its
    // words for an address.
    r.address = row[2] == layout::kNoAddress ? "" : row[2];
    // Only rows of values are parsed. The cells of the others may have another form, on which the
    // fixed positions and std::stoi below would fail.
    if (r.values) {
      const std::string& d = row[0];
      const unsigned month =
          static_cast<unsigned>(std::string_view(kMonths).find(d.substr(3, 3)) / 3 + 1);
      const std::int64_t day = RefDays(std::stoi(d.substr(7, 4)), month,
                                       static_cast<unsigned>(std::stoi(d.substr(0, 2))));
      const std::string& t = row[1];
      r.start = day * 86400 + std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
                std::stoi(t.substr(6, 2));
      const std::string& du = row[3];  // H:MM:SS
      // The hours may have one digit or two, so the other fields are found from the first colon.
      // "0:05:30" has it at 1, minutes at 2 and seconds at 5: 330 seconds, or 330000 ms.
      const std::size_t colon = du.find(':');
      r.ms = static_cast<std::uint32_t>((std::stoi(du.substr(0, colon)) * 3600 +
                                         std::stoi(du.substr(colon + 1, 2)) * 60 +
                                         std::stoi(du.substr(colon + 4, 2))) *
                                        1000);
      // The table's numbers are held against those read from the literal texts here, once per
      // load, so later tests can use refs as the truth.
      EXPECT_EQ(table.Start(s), r.start) << "session " << i;
      EXPECT_EQ(table.DurationMs(s), r.ms) << "session " << i;
    }
    refs.push_back(r);
  }
  return refs;
}

// A field that is not set lets every session through, and those that are set must all agree. Both
// time bounds are inclusive, as is the least duration.
bool RefPasses(const Ref& r, const ViewFilter& f) {
  if (f.end && r.end != *f.end) return false;
  // Must come before the comparisons: a row of texts carries start 0 and ms 0 here and would
  // otherwise be taken for a session of 1970.
  if ((f.from || f.to || f.min_duration_ms) && !r.values) return false;
  if (f.from && r.start < *f.from) return false;
  if (f.to && r.start > *f.to) return false;
  if (f.min_duration_ms && r.ms < *f.min_duration_ms) return false;
  return f.address.empty() || RefContains(r.address, f.address);
}

// Rows of texts have nothing to sort by in the other orders, so they are set aside and follow the
// sorted rows in file order, whichever the direction. In file order the two kinds stay mixed.
ViewRows RefView(const std::vector<Ref>& refs, const ViewFilter& f, const ViewOrder& o) {
  std::vector<Ref> shown, raw;
  for (const Ref& r : refs)
    if (RefPasses(r, f)) (r.values || o.column == ViewColumn::kFile ? shown : raw).push_back(r);
  // No tie-break is needed: the entries arrive in file order and the stable sort keeps equal ones
  // that way. Addresses compare byte by byte as unsigned values, with the shorter first when one
  // begins the other.
  const auto less = [&](const Ref& a, const Ref& b) {
    switch (o.column) {
      case ViewColumn::kStart:
        return a.start < b.start;
      case ViewColumn::kDuration:
        return a.ms < b.ms;
      case ViewColumn::kAddress:
        return a.address < b.address;
      case ViewColumn::kFile:
        break;
    }
    return false;
  };
  // Descending swaps the arguments instead of reversing the result, so ties stay in file order.
  // Durations 5, 9, 5 of sessions 0, 1, 2 give 1, 0, 2; a reversed ascending sort would give 1, 2,
  // 0. File order has no descending form.
  if (o.descending && o.column != ViewColumn::kFile)
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const Ref& a, const Ref& b) { return less(b, a); });
  else
    std::stable_sort(shown.begin(), shown.end(), less);
  ViewRows rows;
  for (const Ref& r : shown) rows.push_back(r.session);
  for (const Ref& r : raw) rows.push_back(r.session);
  return rows;
}

struct RefSummaryRow {
  std::string address = {};
  std::uint32_t sessions = 0, aborted = 0, no_end = 0;
  std::uint64_t total_ms = 0;
  std::uint32_t longest_ms = 0;
  // Empty until the address has a session with a start value, so an address with only rows of
  // texts shows neither.
  std::optional<std::int64_t> first = {}, last = {};
  bool operator==(const RefSummaryRow&) const = default;
};

// Lets a failed comparison print the rows in readable form. A missing first or last shows as -1.
std::ostream& operator<<(std::ostream& out, const RefSummaryRow& r) {
  return out << "{" << testing::PrintToString(r.address) << " " << r.sessions << " " << r.aborted
             << " " << r.no_end << " " << r.total_ms << " " << r.longest_ms << " "
             << (r.first ? *r.first : -1) << " " << (r.last ? *r.last : -1) << "}";
}

// The rows come in the order in which the view first meets each address, so the same sessions in
// another order give another list.
std::vector<RefSummaryRow> RefSummary(const std::vector<Ref>& refs, const ViewRows& view) {
  std::vector<RefSummaryRow> rows;
  std::map<std::string, std::size_t> at;
  for (const std::uint32_t s : view) {
    const Ref& r = refs[s];
    // The size before the insertion is the index the new row will get; for an address already met,
    // emplace returns its old index.
    auto [it, added] = at.emplace(r.address, rows.size());
    if (added) rows.push_back({.address = r.address});
    // Taken only after the push_back, which may move the vector's rows.
    RefSummaryRow& row = rows[it->second];
    ++row.sessions;
    row.aborted += r.end == SessionEnd::kAborted;
    row.no_end += r.end == SessionEnd::kNone;
    // A row of texts counts as a session and by its end, but adds nothing to the times.
    if (!r.values) continue;
    row.total_ms += r.ms;
    row.longest_ms = std::max(row.longest_ms, r.ms);
    row.first = row.first ? std::min(*row.first, r.start) : r.start;
    row.last = row.last ? std::max(*row.last, r.start) : r.start;
  }
  return rows;
}

// Brings the summary's rows to the reference's type, with the address copied, so the two lists can
// be compared and printed as wholes.
std::vector<RefSummaryRow> Got(const std::vector<AddressSummary>& rows) {
  std::vector<RefSummaryRow> out;
  for (const AddressSummary& r : rows)
    out.push_back({std::string(r.address), r.sessions, r.aborted, r.no_end, r.total_ms,
                   r.longest_ms, r.first, r.last});
  return out;
}

// Starts may lie before 1970, and division in C++ rounds toward zero, so each case rounds down by
// hand. For t = -1 the minute remainder is (-1 + 60) % 60 = 59, which gives -60. kAuto must be
// settled by the caller first.
std::int64_t RefBucketStart(TimelineBucket bucket, std::int64_t t) {
  using namespace std::chrono;
  // Rounded down for negative times as well: -1 gives -(86400 / 86400) = -1, the last day of 1969,
  // where plain division would give day 0.
  const std::int64_t day = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  switch (bucket) {
    case TimelineBucket::kMinute:
      return t - ((t % 60) + 60) % 60;
    case TimelineBucket::kHour:
      return t - ((t % 3600) + 3600) % 3600;
    case TimelineBucket::kDay:
      return day * 86400;
    case TimelineBucket::kWeek:  // Monday; 1970-01-01 was a Thursday
      // Adding 3 makes Monday 0. Day 11751 gives 11754 % 7 = 1, a Tuesday, so its week starts on
      // day 11750.
      return (day - ((day + 3) % 7 + 7) % 7) * 86400;
    case TimelineBucket::kMonth: {
      const year_month_day ymd{sys_days{days{day}}};
      return sys_days{ymd.year() / ymd.month() / 1}.time_since_epoch().count() * 86400;
    }
    case TimelineBucket::kAuto:
      break;
  }
  return t;
}

// Expects the start of a bucket, so the division by 86400 leaves no remainder. Months differ in
// length and need the calendar, which also carries December into the next year.
std::int64_t RefNext(TimelineBucket bucket, std::int64_t start) {
  using namespace std::chrono;
  if (bucket == TimelineBucket::kMonth) {
    const year_month_day ymd{sys_days{days{start / 86400}}};
    return sys_days{(ymd.year() / ymd.month() / 1) + months{1}}.time_since_epoch().count() * 86400;
  }
  // Indexed by the number of the bucket, so the order must follow the enum. The 0 in the place of
  // kAuto would never move a loop on, which is one more reason to settle kAuto first.
  const std::int64_t widths[] = {0, 60, 3600, 86400, 7 * 86400};
  return start + widths[static_cast<int>(bucket)];
}

// Gives up once the count passes `stop`, so the answer is at most stop + 1. That is enough to say
// "too many" without walking through centuries of minutes.
std::size_t RefBars(TimelineBucket bucket, std::int64_t first, std::int64_t last,
                    std::size_t stop) {
  std::size_t n = 0;
  for (std::int64_t b = RefBucketStart(bucket, first); b <= last && n <= stop;
       b = RefNext(bucket, b))
    ++n;
  return n;
}

// The reference is quadratic: more bars are not counted.
constexpr std::size_t kMaxRefBars = 3000;

// Works by definition, comparing each bar with each session, so it shares no method of counting
// with a faster timeline.
Timeline RefTimeline(const std::vector<Ref>& refs, const ViewRows& view, TimelineBucket bucket) {
  std::vector<const Ref*> with;
  for (const std::uint32_t s : view)
    if (refs[s].values) with.push_back(&refs[s]);
  Timeline timeline;
  // The answer when no session has a start: no bars, and a day where the bucket was left open.
  timeline.bucket = bucket == TimelineBucket::kAuto ? TimelineBucket::kDay : bucket;
  if (with.empty()) return timeline;
  std::int64_t first = with[0]->start, last = first;
  for (const Ref* r : with) first = std::min(first, r->start), last = std::max(last, r->start);
  if (bucket == TimelineBucket::kAuto) {
    // Month is the last resort and is not measured against the limit. The loop goes from fine to
    // coarse and takes the first bucket whose bars fit.
    bucket = TimelineBucket::kMonth;
    for (const TimelineBucket b : {TimelineBucket::kMinute, TimelineBucket::kHour,
                                   TimelineBucket::kDay, TimelineBucket::kWeek})
      if (RefBars(b, first, last, kMaxAutoBars) <= kMaxAutoBars) {
        bucket = b;
        break;
      }
  }
  timeline.bucket = bucket;
  // The bucket is set but the bars are left out. The test that calls this takes empty bars for a
  // non-empty view as the sign to check only the sum.
  if (RefBars(bucket, first, last, kMaxRefBars) > kMaxRefBars) return timeline;
  // A session is open from its start up to, but not including, its end. One of no duration is
  // given a millisecond, so it is open at its own start.
  const auto open_at = [&](std::int64_t ms) {
    std::uint32_t n = 0;
    for (const Ref* r : with)
      n += r->start * 1000 <= ms && ms < r->start * 1000 + std::max<std::uint32_t>(r->ms, 1);
    return n;
  };
  // Runs from the bar of the first start to that of the last, and bars without a session in
  // between are kept with a count of 0.
  for (std::int64_t b = RefBucketStart(bucket, first); b <= last; b = RefNext(bucket, b)) {
    const std::int64_t next = RefNext(bucket, b);
    // Starts from the sessions still open from earlier bars. After that the number can rise only
    // when a session starts, so looking at the starts within the bar finds the highest.
    TimelineBar bar{b, 0, open_at(b * 1000)};
    for (const Ref* r : with)
      if (r->start >= b && r->start < next) {
        ++bar.sessions;
        bar.most_open = std::max(bar.most_open, open_at(r->start * 1000));
      }
    timeline.bars.push_back(bar);
  }
  return timeline;
}

// ---- Logs ----

const std::string kAddresses[] = {
    "2:5020/1838",
    "2:5020/18",
    "host-1234.example.org [10.1.2.3]",
    "host-1234.example.org [10.1.2.30]",
    "host-1234.example.org [10.1.2.4]",
    "host-1234.example.org [10.1.2]",
    "\xCC\xEE\xF1\xEA\xE2\xE0-1",  // Москва-1
    "\xCC\xCE\xD1\xCA\xC2\xC0",    // МОСКВА
    "\xEC\xEE\xF1\xEA\xE2\xE0",    // москва
    "\xA8\xEB\xEA\xE0",            // Ёлка
    "\xB8\xEB\xEA\xE0 2",          // ёлка 2
    "\xA5\xE0\xE4\xE0\xE3",        // Ґадаг
    "abc",
    std::string("abc\0", 4),
    "",
    "192.168.0.1:1024",
    // The same first eight bytes, others in the next eight, the rest alike.
    "station.one.example.org:5",
    "station.two.example.org:1",
    // The same first 32 bytes and more.
    "node.with.a.very.long.name.example.org:1",
    "node.with.a.very.long.name.example.org:10",
    "node.with.a.very.long.name.example.org:2",
};
// The dates lie around the end of a year, a leap day and the turn of a month, where days, weeks
// and months part. ViewLog uses entry 2 for logs with a span, so that entry must stay in its
// place.
const char* const kDates[] = {"31 Dec 2001", "01 Jan 2002", "05 Mar 2002", "28 Feb 2004",
                              "29 Feb 2004", "01 Mar 2004", "15 Jun 2010", "03 Jan 2011"};

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
// Wraps at 24 hours, so a start plus a length may run past midnight: 86430 seconds gives
// "00:00:30".
std::string Time(int s) { return Two(s / 3600 % 24) + ":" + Two(s / 60 % 60) + ":" + Two(s % 60); }

// Sessions over `span` seconds from a few dates (a span of 0: over the
// dates): every end kind, no address line, repeated and Cyrillic
// addresses, ends past midnight, rows of another date form, equal starts
// and durations.
std::string ViewLog(std::mt19937& random, int sessions, int span) {
  // Gives 0 to n - 1, so pick(12) == 0 is true about once in twelve. n must be at least 1.
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::string log;
  const int base = pick(86400);
  for (int i = 0; i < sessions; ++i) {
    std::string date = kDates[span == 0 ? pick(std::size(kDates)) : 2];
    if (pick(12) == 0) date = "05 mar 2002";  // not the usual form: a raw row
    // With a span, the starts lie in a window from `base` that may wrap round midnight. The date
    // stays the same, so a later session can have an earlier start.
    const int start = span == 0 ? pick(86400) : (base + pick(span)) % 86400;
    // About one in five has no length. Of the rest a third last up to a day and the others under
    // 400 seconds. A length stays below 86400, so an end crosses midnight at most once, and equal
    // durations are frequent.
    const int length = pick(5) == 0 ? 0 : pick(3) == 0 ? pick(86400) : pick(400);
    log += LogLine('^', Time(start), "Session started", "\r\n", date);
    if (pick(5) != 0)
      log += LogLine('>', Time(start), "   Address : " + kAddresses[pick(std::size(kAddresses))],
                     "\r\n", date);
    log += LogLine('>', Time(start), "transfer", "\r\n", date);
    // The third kind writes no end line, which leaves the session without an end marker.
    const int kind = pick(3);
    if (kind < 2)
      log += LogLine('<', Time(start + length),
                     std::string(kind == 0 ? layout::kCompleted : layout::kAborted), "\r\n", date);
  }
  return log;
}

struct LogCase {
  std::string name;
  std::string bytes;
};

std::vector<LogCase> Logs() {
  std::vector<LogCase> logs;
  // A fixed seed, so a failure can be repeated. One generator serves the cases in turn, so a case
  // put in before others changes the logs after it.
  std::mt19937 random(20261231);
  logs.push_back({"over years", ViewLog(random, 300, 0)});
  logs.push_back({"within a day", ViewLog(random, 300, 20000)});
  logs.push_back({"within minutes", ViewLog(random, 200, 600)});
  logs.push_back({"one session", ViewLog(random, 1, 600)});
  logs.push_back({"empty", ""});
  // Random pieces: raw rows, partial rows, text before the first session.
  static const std::string kPieces[] = {
      "^",
      "^ 05 Mar 2002 10:00:00 Session started\r\n",
      "   Address : 10.0.0.1\r\n",
      "> 05 Mar 2002 10:00:02    Address : node\r\n",
      "> 05 Mar 2002 10:00:02    Address : NODE\r\n",
      "< 05 Mar 2002 10:01:00 ",
      std::string(layout::kCompleted),
      std::string(layout::kAborted),
      "\r\n",
      "\n",
      "23:59:59",
      "< 05 Mar 2002 00:00:30 Session aborted\r\n",
      "^ 06 Mar 2002 10:00:00 Session started\r\n",
      "S",
  };
  // Pieces joined at random give lines cut short, addresses before a session and times out of
  // place. Each log has up to 150 pieces and may be empty.
  for (int i = 0; i < 6; ++i) {
    std::string log;
    for (int n = std::uniform_int_distribution<int>(0, 150)(random); n > 0; --n)
      log += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
    logs.push_back({"random " + std::to_string(i), log});
  }
#ifdef TESSARY_TEST_LOG_SHAPES
  std::string shape;
  bench::AppendLog(shape, 120'000);
  logs.push_back({"short sessions", shape});
  shape.clear();
  bench::AppendLongLog(shape, 200'000);
  logs.push_back({"long sessions", shape});
#endif
  return logs;
}

// A log loaded by the table and by the literal load.
struct Loaded {
  CompactTable table{2};
  std::vector<Ref> refs;
};

// Fills out.refs only if the two loads agree on every cell. It returns void for the ASSERT_EQ at
// its end, which leaves only this function, so callers must look at HasFatalFailure before they go
// on.
void LoadBoth(const std::string& bytes, Loaded& out) {
  test::TempDir dir;
  const std::string file = dir.Write("log", bytes);
  SessionOffsets offsets;
  // The result is not looked at, since a random log may well hold a time that does not read. The
  // rows filled up to there are what is compared.
  LoadLog(file, offsets, out.table, test::Clock24(), {.threads = 2, .min_bytes_per_thread = 1});
  literal::Offsets literal_offsets;
  literal::Table literal;
  try {
    literal::BuildSessionIndex(file, literal_offsets);
    literal::FillSessionGrid(file, literal_offsets, literal, test::Clock24());
  } catch (const Error&) {
    // A time that does not parse: the rows before it, as the table has.
  }
  std::vector<test::Row> rows;
  // Starts at 1 because row 0 of the literal table is not a session.
  for (std::size_t r = 1; r < literal.RowCount(); ++r) {
    test::Row row;
    for (std::size_t c = 0; c < kColumnCount; ++c) row[c] = literal.Cell(c, r);
    rows.push_back(row);
  }
  ASSERT_EQ(test::BodyRows(out.table), rows);
  out.refs = Reference(out.table, rows);
}

// Filters of every field, alone and together, with bounds on a session's
// own values so that an end included or left out shows.
std::vector<std::pair<std::string, ViewFilter>> Filters(const std::vector<Ref>& refs) {
  std::vector<std::pair<std::string, ViewFilter>> filters = {
      {"none", {}},
      {"address 'host'", {.address = "host"}},
      {"address 'HOST-1234' in another case", {.address = "HOST-1234"}},
      {"address 'москва'", {.address = "\xEC\xEE\xF1\xEA\xE2\xE0"}},
      {"address 'ЁЛКА'", {.address = "\xA8\xCB\xCA\xC0"}},
      {"address 'ґ'", {.address = "\xB4"}},
      {"address 'unknown' (the placeholder is no address)", {.address = "unknown"}},
      {"address of no session", {.address = "zzzz"}},
      {"completed", {.end = SessionEnd::kCompleted}},
      {"aborted", {.end = SessionEnd::kAborted}},
      {"no end marker", {.end = SessionEnd::kNone}},
  };
  std::vector<const Ref*> with;
  for (const Ref& r : refs)
    if (r.values) with.push_back(&r);
  if (!with.empty()) {
    // Two sessions from the middle of the list, so the bounds cut off rows on both sides in a
    // larger log. With a single value row both are that row, and the range is one second wide.
    const Ref& a = *with[with.size() / 3];
    const Ref& b = *with[with.size() * 2 / 3];
    const std::int64_t lo = std::min(a.start, b.start), hi = std::max(a.start, b.start);
    filters.push_back({"from a session's start", {.from = lo}});
    filters.push_back({"to a session's start", {.to = hi}});
    filters.push_back({"from and to", {.from = lo, .to = hi}});
    // Both ends are inclusive, so the session that gave the bound must still be shown.
    filters.push_back({"a span of one second", {.from = a.start, .to = a.start}});
    filters.push_back({"at least a session's duration", {.min_duration_ms = a.ms}});
    // One more than the session's own duration must leave that session out, where the filter
    // before it keeps it.
    filters.push_back({"at least a millisecond more", {.min_duration_ms = a.ms + 1}});
    filters.push_back({"all together",
                       {.address = "o",
                        .from = lo,
                        .to = hi,
                        .end = SessionEnd::kCompleted,
                        .min_duration_ms = 1000}});
  }
  return filters;
}

// The summary test picks entries 0, 3 and 4 by number, for file order and both address orders, so
// new orders belong at the end.
const ViewOrder kOrders[] = {
    {ViewColumn::kFile, false},    {ViewColumn::kStart, false},  {ViewColumn::kStart, true},
    {ViewColumn::kAddress, false}, {ViewColumn::kAddress, true}, {ViewColumn::kDuration, false},
    {ViewColumn::kDuration, true},
};

std::string Name(const ViewOrder& o) {
  // In the order of the ViewColumn enum, whose number is the index.
  const char* names[] = {"file", "start", "address", "duration"};
  return std::string(names[static_cast<int>(o.column)]) + (o.descending ? " desc" : "");
}

// The number of rows per thread is set through a free function and outlasts a test, so TearDown
// puts the usual value back for the tests that follow.
class SmallShares : public testing::Test {
 protected:
  // Threads take a few rows each, so that small tables split as large ones.
  void SetUp() override { SetViewMinRowsPerThread(3); }
  void TearDown() override { SetViewMinRowsPerThread(16384); }
};

using SessionViews = SmallShares;

TEST_F(SessionViews, FilterAndOrderAsTheReferenceOnEveryLog) {
  // Small shares: many threads, and sorts by keys; the usual ones: small
  // tables on one thread, sorted by comparing rows.
  for (const std::size_t share : {3, 16384}) {
    SetViewMinRowsPerThread(share);
    for (const LogCase& log : Logs()) {
      Loaded loaded;
      LoadBoth(log.bytes, loaded);
      if (HasFatalFailure()) return;
      for (const auto& [fname, filter] : Filters(loaded.refs))
        for (const ViewOrder& order : kOrders) {
          // Worked out once for each filter and order, and then held against every number of
          // threads.
          const ViewRows want = RefView(loaded.refs, filter, order);
          for (const unsigned threads : {1u, 8u}) {
            if (share > 3 && threads > 1) continue;  // the same as one thread
            const std::string what = log.name + ", " + fname + ", " + Name(order) + ", " +
                                     std::to_string(threads) + " threads, shares of " +
                                     std::to_string(share);
            const SessionView view = MakeView(loaded.table, filter, order, threads);
            ASSERT_EQ(view.rows, want) << what;
            // The number of sessions the view was made from, not the number it shows, so a filter
            // does not change it.
            EXPECT_EQ(view.sessions, loaded.refs.size()) << what;
            // The same rows sorted again from another order.
            SessionView resorted =
                MakeView(loaded.table, filter, {ViewColumn::kDuration, true}, threads);
            SortView(loaded.table, order, resorted, threads);
            ASSERT_EQ(resorted.rows, want) << what << ", sorted again";
          }
        }
    }
  }
}

TEST_F(SessionViews, SummaryAndTimelineAsTheReference) {
  for (const LogCase& log : Logs()) {
    Loaded loaded;
    LoadBoth(log.bytes, loaded);
    if (HasFatalFailure()) return;
    for (const auto& [fname, filter] : Filters(loaded.refs))
      for (const ViewOrder& order : {kOrders[0], kOrders[3], kOrders[4]})
        for (const unsigned threads : {1u, 8u}) {
          const std::string what = log.name + ", " + fname + ", " + Name(order) + ", " +
                                   std::to_string(threads) + " threads";
          const SessionView view = MakeView(loaded.table, filter, order, threads);
          const ViewSummary summary = SummarizeView(loaded.table, view.rows, threads);
          // Given view.rows in view order, since the summary lists addresses as the view first
          // meets them.
          ASSERT_EQ(Got(summary.Rows(loaded.table, view.rows, threads)),
                    RefSummary(loaded.refs, view.rows))
              << what;
          // Rows of texts are counted too, so the total is the whole view.
          EXPECT_EQ(summary.Sessions(), view.rows.size()) << what;
          // A timeline depends on which sessions are shown and not on their order, so one order is
          // enough for the rest of the loop.
          if (order.column != ViewColumn::kFile) continue;
          for (const TimelineBucket bucket :
               {TimelineBucket::kAuto, TimelineBucket::kMinute, TimelineBucket::kHour,
                TimelineBucket::kDay, TimelineBucket::kWeek, TimelineBucket::kMonth}) {
            const Timeline want = RefTimeline(loaded.refs, view.rows, bucket);
            if (want.bars.empty() && !view.rows.empty() && !loaded.refs.empty()) {
              // Too many bars for the reference, or no starts: the count only.
              const Timeline got = MakeTimeline(loaded.table, view.rows, bucket, threads);
              std::size_t started = 0;
              // Without reference bars the sum can still be checked: each shown session with a
              // start must be in exactly one bar.
              for (const TimelineBar& bar : got.bars) started += bar.sessions;
              std::size_t with = 0;
              for (const std::uint32_t s : view.rows) with += loaded.refs[s].values;
              EXPECT_EQ(started, with) << what;
              continue;
            }
            const Timeline got = MakeTimeline(loaded.table, view.rows, bucket, threads);
            const std::string w = what + ", bucket " + std::to_string(static_cast<int>(bucket));
            EXPECT_EQ(got.bucket, want.bucket) << w;
            ASSERT_EQ(got.bars, want.bars) << w;
          }
        }
  }
}

// A bucket boundary is the first second of its bar; a session ending at the
// moment another starts is not open with it; one of no duration is open.
TEST_F(SessionViews, TimelineBoundaries) {
  const std::string d = "05 Mar 2002";  // a Tuesday
  std::string log;
  // Adds a session without an address line, as only the times matter here.
  const auto session = [&](const std::string& start, const std::string& end) {
    log += LogLine('^', start, "Session started", "\r\n", d) +
           LogLine('<', end, std::string(layout::kCompleted), "\r\n", d);
  };
  session("10:00:59", "10:01:00");  // ends as the next starts
  session("10:01:00", "10:01:30");
  session("10:01:59", "10:01:59");  // no duration
  session("10:02:00", "10:05:00");
  Loaded loaded;
  LoadBoth(log, loaded);
  const SessionView view = MakeView(loaded.table, {}, {});
  const Timeline t = MakeTimeline(loaded.table, view.rows, TimelineBucket::kMinute);
  const std::int64_t base = RefDays(2002, 3, 5) * 86400 + 10 * 3600;
  // The 10:01 bar holds the starts at 10:01:00 and 10:01:59. The session before ends at 10:01:00
  // and the first of the two at 10:01:30, so no more than one is open. The start at 10:02:00 opens
  // the next bar, and that session's end at 10:05:00 adds no bars.
  const std::vector<TimelineBar> want = {{base, 1, 1}, {base + 60, 2, 1}, {base + 120, 1, 1}};
  EXPECT_EQ(t.bars, want);
  EXPECT_EQ(t.bucket, TimelineBucket::kMinute);
  EXPECT_EQ(BucketStart(TimelineBucket::kWeek, base), RefDays(2002, 3, 4) * 86400);
  // One second before Monday 4 March 2002 is still Sunday, so it belongs to the week of 25
  // February.
  EXPECT_EQ(BucketStart(TimelineBucket::kWeek, RefDays(2002, 3, 4) * 86400 - 1),
            RefDays(2002, 2, 25) * 86400);
  EXPECT_EQ(BucketStart(TimelineBucket::kMonth, base), RefDays(2002, 3, 1) * 86400);
  EXPECT_EQ(NextBucketStart(TimelineBucket::kMonth, RefDays(2001, 12, 1) * 86400),
            RefDays(2002, 1, 1) * 86400);
  EXPECT_EQ(BucketStart(TimelineBucket::kDay, -1), -86400) << "before 1970 too";
}

TEST_F(SessionViews, ABucketOfTooManyBarsGivesWayToAWiderOne) {
  // Two sessions without an end, exactly 200 years apart, so there are starts only in the first
  // bar and the last.
  std::string log = LogLine('^', "10:00:00", "Session started", "\r\n", "01 Jan 1971") +
                    LogLine('^', "10:00:00", "Session started", "\r\n", "01 Jan 2171");
  Loaded loaded;
  LoadBoth(log, loaded);
  const SessionView view = MakeView(loaded.table, {}, {});
  // A bucket asked for by name may still be exchanged: the timeline widens it until its bars fit
  // kMaxTimelineBars, here from minutes past hours to days.
  const Timeline t = MakeTimeline(loaded.table, view.rows, TimelineBucket::kMinute);
  EXPECT_EQ(t.bucket, TimelineBucket::kDay);  // 200 years: 73,049 days, 1,753,176 hours
  ASSERT_FALSE(t.bars.empty());
  EXPECT_LE(t.bars.size(), kMaxTimelineBars);
  EXPECT_EQ(t.bars.front().sessions + t.bars.back().sessions, 2u);
  // From January 1971 to January 2171 there are 2,401 months, and nothing wider to choose.
  EXPECT_EQ(MakeTimeline(loaded.table, view.rows).bucket, TimelineBucket::kMonth)
      << "the automatic bucket stays a month past 200 of them";
}

// ---- Kept up as the log grows ----

TEST_F(SessionViews, ALogThatGrowsKeepsTheViewOfALoadFromNothing) {
  std::mt19937 random(20270101);
  const std::string logs[] = {ViewLog(random, 120, 20000), ViewLog(random, 80, 0)};
  // Between them the views cover no filter, each kind of sort and both directions, so new rows
  // must be merged into the middle of the kept ones and not just put at the end.
  const std::vector<std::pair<ViewFilter, ViewOrder>> views = {
      {{}, {}},
      {{}, {ViewColumn::kStart, true}},
      {{.address = "\xEC\xEE\xF1\xEA\xE2\xE0"}, {ViewColumn::kAddress, false}},
      {{.end = SessionEnd::kNone}, {ViewColumn::kDuration, true}},
      {{.address = "o", .min_duration_ms = 1000}, {ViewColumn::kAddress, true}},
  };
  for (const std::string& log : logs)
    for (const unsigned threads : {1u, 8u}) {
      test::ScriptedFile file("");
      LoadMemo memo;
      CompactTable table(2);
      SessionOffsets offsets;
      std::vector<SessionView> kept;
      std::vector<ViewSummary> summaries;
      for (const auto& [filter, order] : views) {
        // Made from a table without sessions, so the first extension starts from an empty view.
        kept.push_back(MakeView(table, filter, order, threads));
        summaries.push_back(SummarizeView(table, kept.back().rows, threads));
      }
      bool appended = false;
      for (std::size_t at = 0; at < log.size();) {
        // The cuts fall anywhere, also within a line. The last session may then be incomplete and
        // change at the next load, so rows from rows_kept on have to be taken anew.
        const std::size_t step = std::uniform_int_distribution<std::size_t>(1, 400)(random);
        file.Append(log.substr(at, step));
        at += step;
        // Done after the file has grown and before LoadLog fills the same offsets again; the memo,
        // offsets and table go together from one load to the next.
        memo.KeepIndex(offsets);
        const LoadResult result =
            LoadLog(file, offsets, table, test::Clock24(), {.threads = threads}, &memo);
        // If no load had kept a row, each extension would be a view made from nothing and the
        // comparison would prove little. The check after the loop rules that out.
        appended = appended || result.rows_kept > 0;
        for (std::size_t v = 0; v < views.size(); ++v) {
          // The view goes first, because ExtendSummary is given the view as already extended. Both
          // need the rows_kept of this very load.
          ExtendView(table, result.rows_kept, kept[v], threads);
          ExtendSummary(table, result.rows_kept, kept[v], summaries[v]);
          const SessionView whole = MakeView(table, views[v].first, views[v].second, threads);
          const std::string what = "view " + std::to_string(v) + " at " + std::to_string(at) +
                                   " bytes, " + std::to_string(threads) + " threads, kept " +
                                   std::to_string(result.rows_kept);
          ASSERT_EQ(kept[v].rows, whole.rows) << what;
          ASSERT_EQ(kept[v].sessions, whole.sessions) << what;
          const ViewSummary fresh = SummarizeView(table, whole.rows, threads);
          // The summaries are compared through their rows, each with the view it belongs to, so
          // the order of first meeting must agree as well as the sums.
          ASSERT_EQ(Got(summaries[v].Rows(table, kept[v].rows, threads)),
                    Got(fresh.Rows(table, whole.rows)))
              << what;
          ASSERT_EQ(summaries[v].Sessions(), fresh.Sessions()) << what;
        }
      }
      EXPECT_TRUE(appended) << "the loads read only what was appended";
    }
}

// The kept rows are not looked at again: a view extended after a load that
// kept them shows what it showed of them, and takes only the new ones.
TEST_F(SessionViews, AnExtendedViewLooksOnlyAtTheRowsReadAgain) {
  std::mt19937 random(7);
  const std::string first = ViewLog(random, 30, 600);
  // Drawn from the same generator after the first part, so its sessions differ. Their starts fall
  // in a window of their own, and sorting by start may put them before kept rows.
  const std::string more = ViewLog(random, 30, 600);
  test::ScriptedFile file(first);
  LoadMemo memo;
  CompactTable table(2);
  SessionOffsets offsets;
  LoadLog(file, offsets, table, test::Clock24(), {.threads = 1}, &memo);
  SessionView view = MakeView(table, {}, {ViewColumn::kStart, false});
  const std::size_t before = view.rows.size();
  file.Append(more);
  memo.KeepIndex(offsets);
  const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), {.threads = 1}, &memo);
  // Both checks stop the test if the whole file was read again, since the extension below would
  // then not work on kept rows.
  ASSERT_EQ(result.kind, LoadKind::kAppended);
  ASSERT_GT(result.rows_kept, 0u);
  ExtendView(table, result.rows_kept, view);
  EXPECT_EQ(view.rows, MakeView(table, {}, {ViewColumn::kStart, false}).rows);
  EXPECT_GT(view.rows.size(), before);
  // A load of the whole file makes the view anew.
  ExtendView(table, 0, view);
  EXPECT_EQ(view.rows, MakeView(table, {}, {ViewColumn::kStart, false}).rows);
}

}  // namespace
}  // namespace tessary
