// The table of values: the rows of the usual form are numbers and address
// ids, their cells printed when asked, and read as the texts of the design
// would; every other row keeps its texts. The differential tests against the
// literal load (test_load.cpp) hold the cells; these hold the values.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/log_loader.h"
#include "core/session_table.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::LogLine;

// Builds the log of one session. The same date goes on each line, so an end time earlier than the
// start stands for an end after midnight: 23:59:00 to 00:01:00 is two minutes. An empty address
// leaves the address line out altogether, which is how a test gets a row without an address.
std::string Session(std::string_view date, std::string_view start, std::string_view end,
                    std::string_view address,
                    std::string_view marker = "Session completed successfully") {
  std::string s = LogLine('^', start, "Session started", "\r\n", date);
  if (!address.empty())
    s += LogLine('>', start, "   Address : " + std::string(address), "\r\n", date);
  return s + LogLine('<', end, marker, "\r\n", date);
}

struct Table {
  SessionOffsets offsets;
  CompactTable table;
  LoadResult result;
};

// The scripted file is a local and is gone on return, so what the tests read afterwards must come
// from the table alone. A log that does not read is reported in t.result rather than thrown, and
// the rows filled before it stay in the table for the caller to look at.
Table LoadText(const std::string& bytes, const LoadOptions& options = {.threads = 1},
               const TimeSettings& settings = test::Clock24()) {
  Table t;
  test::ScriptedFile file(bytes);
  t.result = LoadLog(file, t.offsets, t.table, settings, options);
  return t;
}

// A start value is the day number times 86400 plus the second of the day. For 05 Mar 2002 at
// 12:00:00 that is day 11751 and second 43200, and an end at 12:05:30 gives 330 seconds, or 330000
// ms.
TEST(SessionValues, UsualRowsAreValuesOfTheirTexts) {
  const struct {
    const char* name;
    const char* date;
    const char* start;
    const char* end;
    std::optional<std::int64_t> start_value;  // seconds from 1970-01-01
    // Compared only where start_value is set. A row of texts has no duration value, so the 0 given
    // for those cases is a filler.
    std::uint32_t duration_ms;
  } cases[] = {
      {"the epoch", "01 Jan 1970", "00:00:00", "00:00:01", 0, 1000},
      {"a day of March", "05 Mar 2002", "12:00:00", "12:05:30", 11751 * 86400LL + 43200, 330000},
      {"a leap day", "29 Feb 2000", "23:59:59", "23:59:59", 11016 * 86400LL + 86399, 0},
      {"past midnight: one day added once", "31 Dec 2026", "23:59:00", "00:01:00",
       20818 * 86400LL + 86340, 120000},
      {"the longest: a second short of a day", "05 Mar 2002", "00:00:01", "00:00:00",
       11751 * 86400LL + 1, 86399000},
      {"the first year", "01 Jan 0000", "00:00:00", "01:00:00", -719528 * 86400LL, 3600000},
      {"the last year", "31 Dec 9999", "00:00:00", "00:00:00", 2932896 * 86400LL, 0},
      {"December, the last month", "01 Dec 2002", "10:00:00", "10:00:00", 12022 * 86400LL + 36000,
       0},
      {"January, the first month", "01 Jan 2002", "10:00:00", "10:00:00", 11688 * 86400LL + 36000,
       0},
      // Not the usual form: kept as texts, no value.
      {"no 29 February in 1900", "29 Feb 1900", "10:00:00", "10:00:05", std::nullopt, 0},
      {"no 31 April", "31 Apr 2002", "10:00:00", "10:00:05", std::nullopt, 0},
      {"a month in other case", "05 MAR 2002", "10:00:00", "10:00:05", std::nullopt, 0},
      {"a day of one digit", " 5 Mar 2002", "10:00:00", "10:00:05", std::nullopt, 0},
      {"day 0", "00 Mar 2002", "10:00:00", "10:00:05", std::nullopt, 0},
      {"a start of another form", "05 Mar 2002", "9:00:00 ", "10:00:05", std::nullopt, 0},
      {"an end that needs the full parse", "05 Mar 2002", "10:00:00", " 10:00:5", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::string log = Session(c.date, c.start, c.end, "peer");
    Table t = LoadText(log);
    ASSERT_TRUE(t.result.ok()) << c.name << ": " << t.result.error->what();
    const test::Loaded text = test::LoadBytes(log);  // the cells, as the load prints them
    // Start gives an optional, so this one comparison covers both kinds of row: the exact second
    // for values, nullopt for texts.
    EXPECT_EQ(t.table.Start(SessionNumber{0}), c.start_value) << c.name;
    EXPECT_EQ(t.table.HasValues(SessionNumber{0}), c.start_value.has_value()) << c.name;
    if (c.start_value) {
      EXPECT_EQ(t.table.DurationMs(SessionNumber{0}), c.duration_ms) << c.name;
      EXPECT_EQ(t.table.AddressText(t.table.Address(SessionNumber{0})), "peer") << c.name;
    } else {
      EXPECT_EQ(t.table.DurationMs(SessionNumber{0}), std::nullopt) << c.name;
      EXPECT_EQ(t.table.Address(SessionNumber{0}), kNoAddressId) << c.name;
    }
    // How a session ended is known for a row of texts too, so it is checked outside the branch
    // above.
    EXPECT_EQ(t.table.End(SessionNumber{0}), SessionEnd::kCompleted) << c.name;
    // The date and start cells are the texts of the first line either way.
    EXPECT_EQ(t.table.Cell(0, 1), c.date) << c.name;
    // Cells are addressed by column, then row. Row 0 is not a session, so session 0 is row 1 here
    // and session s is row s + 1 throughout.
    EXPECT_EQ(t.table.Cell(1, 1), c.start) << c.name;
  }
}

// Length alone does not decide: "5 Mar 2002 " has eleven bytes but a day of one digit, and "05 Mar
// 2O02" has a letter O among the digits of its year. The others are a byte too long, a byte too
// short, empty, or use other separators.
TEST(SessionValues, OnlyElevenBytesOfTheUsualFormAreADate) {
  for (const char* text :
       {"05 Mar 20021", "05 Mar 200", "", "05-Mar-2002", "05 Mar 2O02", "5 Mar 2002 "})
    EXPECT_EQ(ReadLogDate(text), std::nullopt) << "'" << text << "'";
  EXPECT_EQ(ReadLogDate("05 Mar 2002"), 11751);
}

TEST(SessionValues, EveryDayPrintsAsTheDateItWasReadFrom) {
  // Exactly the length of a date, with no room for a terminating zero, so the length is passed
  // wherever the buffer is read.
  char text[11];
  // The bounds are 01 Jan 0000 and 31 Dec 9999. Steps of seven days make 521,775 round trips and
  // still pass through every month of every year.
  for (std::int32_t day = -719528; day <= 2932896; day += 7) {
    PrintLogDate(day, text);
    EXPECT_EQ(ReadLogDate({text, 11}), day) << std::string(text, 11);
    // One broken rule of the calendar would fail on thousands of days, so the loop stops at the
    // first.
    if (HasFailure()) break;
  }
}

// The cells of a value row are printed with the settings of the load that
// made the table, whatever the table was given later to read.
TEST(SessionValues, CellsPrintWithTheLoadsSettings) {
  TimeSettings fallback;  // 12-hour, marker after
  TimeSettings before = fallback;
  before.marker_before = true;
  before.leading_zero = true;
  TimeSettings dotted = test::Clock24();
  dotted.time_separator = '.';  // the log's times do not read: every row is text
  // The three sessions last 330, 120 and 3600 seconds. The second also crosses midnight and has no
  // address.
  const std::string log = Session("05 Mar 2002", "12:00:00", "12:05:30", "peer") +
                          Session("05 Mar 2002", "23:59:00", "00:01:00", "") +
                          Session("05 Mar 2002", "13:00:00", "14:00:00", "x");
  const struct {
    const char* name;
    TimeSettings settings;
    // A duration is printed like a time of day. With a 12-hour clock its hour 0 therefore becomes
    // 12 with the morning marker: 330 seconds is "0:05:30" in one setting and "12:05:30 am" in the
    // other.
    std::vector<std::string> durations;
  } cases[] = {
      {"24-hour", test::Clock24(), {"0:05:30", "0:02:00", "1:00:00"}},
      {"12-hour, the fallback", fallback, {"12:05:30 am", "12:02:00 am", "1:00:00 am"}},
      {"12-hour, marker before, leading zero",
       before,
       {"am 12:05:30", "am 12:02:00", "am 01:00:00"}},
  };
  for (const auto& c : cases) {
    Table t = LoadText(log, {.threads = 1}, c.settings);
    ASSERT_TRUE(t.result.ok()) << c.name;
    for (std::size_t r = 0; r < c.durations.size(); ++r) {
      EXPECT_TRUE(t.table.HasValues(SessionNumber{r})) << c.name;
      EXPECT_EQ(t.table.Cell(3, r + 1), c.durations[r]) << c.name << ", row " << r + 1;
    }
    // The row without an address is still a row of values; its address cell is the placeholder
    // text.
    EXPECT_EQ(t.table.Cell(2, 2), "Unknown. Possibly aborted") << c.name;
    // A table handed on keeps its settings.
    CompactTable moved;
    // The receiving table has loaded nothing itself, so a duration in the right form shows that
    // the settings came over with the rows.
    moved.TakeRows(std::move(t.table), 4);
    EXPECT_EQ(moved.Cell(3, 1), c.durations[0]) << c.name << ", moved";
  }
  Table t = LoadText(log, {.threads = 1}, dotted);
  EXPECT_FALSE(t.result.ok());
  EXPECT_FALSE(t.table.HasValues(SessionNumber{0}));
  EXPECT_EQ(t.table.Cell(0, 1), "05 Mar 2002") << "the partial row keeps its texts";
}

// A row of texts among rows of values, and the first failure, in every
// share of a parallel load.
TEST(SessionValues, TextRowsAndTheFirstFailureAmongValueRows) {
  // Session 20 has a month in lower case and becomes a row of texts. Session 45 ends at hour 25,
  // which cannot be read, and ends the load.
  std::string log;
  for (int i = 0; i < 60; ++i) {
    const std::string peer = "peer " + std::to_string(i % 7);
    if (i == 20)
      log += Session("05 mar 2002", "10:00:00", "10:00:09", peer);  // text
    else if (i == 45)
      log += Session("05 Mar 2002", "10:00:00", "25:00:00", peer);  // fails
    else
      log += Session("05 Mar 2002", "10:00:00", "10:00:09", peer);
  }
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    // A minimum of one byte per thread and a window of 300 bytes make even this small log split
    // among the threads, with sessions lying across the edges of windows.
    Table t = LoadText(log, {.threads = threads, .min_bytes_per_thread = 1, .window_bytes = 300});
    ASSERT_FALSE(t.result.ok()) << threads;
    // The count must be that of the first failure in file order, whatever share reaches its own
    // part first.
    EXPECT_EQ(t.result.rows_filled, 45u) << threads;
    for (std::size_t s = 0; s < 60; ++s) {
      const SessionNumber session{s};
      const bool values = s != 20 && s < 45;
      EXPECT_EQ(t.table.HasValues(session), values) << threads << " threads, session " << s;
      if (s < 45) {
        EXPECT_EQ(t.table.Cell(2, s + 1), "peer " + std::to_string(s % 7)) << threads;
        // Session 20 passes here as well: its texts must show the same duration as its neighbours'
        // values.
        EXPECT_EQ(t.table.Cell(3, s + 1), "0:00:09") << threads << " threads, session " << s;
      }
      if (s > 45) {
        EXPECT_EQ(t.table.Cell(0, s + 1), "") << "rows after the failure stay empty";
      }
    }
    // Row 46 is session 45. Its date was written before the end time failed, so the date stays and
    // the duration is empty.
    EXPECT_EQ(t.table.Cell(0, 46), "05 Mar 2002") << "the failed row keeps what was written";
    EXPECT_EQ(t.table.Cell(3, 46), "");
  }
}

// Each share of a load has its book; the merge makes them one, each
// address once, whatever share it was first met in.
void ExpectOneBook(const CompactTable& table, std::size_t sessions, const std::string& what) {
  // Checks the book from both sides. This map catches one text under two ids among the rows; the
  // set further down catches a text stored twice even if no row uses the second copy. The function
  // returns void because ASSERT_TRUE needs that, and a failed assertion leaves only this function,
  // not the calling test.
  std::map<std::string, AddressId> ids;
  for (std::size_t s = 0; s < sessions; ++s) {
    const SessionNumber session{s};
    if (!table.HasValues(session)) continue;
    const AddressId id = table.Address(session);
    const std::string cell = table.Cell(2, s + 1);
    if (id == kNoAddressId) {
      EXPECT_EQ(cell, "Unknown. Possibly aborted") << what;
      continue;
    }
    ASSERT_TRUE(table.Addresses().Contains(id)) << what << ", session " << s;
    EXPECT_EQ(table.AddressText(id), cell) << what << ", session " << s;
    // When the text was met before, emplace leaves the old entry and returns it, so the comparison
    // is with the id of its first session.
    const auto [at, added] = ids.emplace(cell, id);
    EXPECT_EQ(at->second, id) << what << ": '" << cell << "' has two ids";
  }
  std::set<std::string> texts;
  table.Addresses().ForEach([&](AddressId id, std::string_view text) {
    EXPECT_TRUE(texts.emplace(text).second) << what << ": '" << text << "' stored twice";
    EXPECT_LT(id, table.Addresses().IdLimit()) << what;
  });
}

// Sessions are numbered from `from`, so a second call can carry on where the first stopped. Every
// eleventh has no address. As 7919 shares no factor with the peer counts used here, consecutive
// sessions go through different peers: with 20 peers, session 1 calls 7919 % 20 = 19 and session 2
// calls 18.
std::string PeerLog(int from, int to, int peers) {
  std::string log;
  for (int i = from; i < to; ++i)
    log += Session("05 Mar 2002", "10:00:00", "10:00:09",
                   i % 11 == 0 ? "" : "\xCF\xE8\xF0 " + std::to_string(i * 7919 % peers));
  return log;
}

TEST(SessionValues, TheSharesBooksMergeIntoOne) {
  const std::string log = PeerLog(0, 400, 37);
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    Table t = LoadText(log, {.threads = threads, .min_bytes_per_thread = 1, .window_bytes = 256});
    ASSERT_TRUE(t.result.ok());
    ExpectOneBook(t.table, 400, std::to_string(threads) + " threads");
    // The sessions without an address add no entry; otherwise there would be 38.
    EXPECT_EQ(t.table.Addresses().Size(), 37u) << threads;
  }
}

// A log read again as it grows: the rows kept keep their ids, addresses
// met again get theirs, new ones are added; the book is never made anew.
TEST(SessionValues, AReloadAppendsToTheBook) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    const LoadOptions options{.threads = threads, .min_bytes_per_thread = 1, .window_bytes = 256};
    test::ScriptedFile file(PeerLog(0, 200, 20));
    LoadMemo memo;
    SessionOffsets offsets;
    CompactTable table;
    test::LoadFile(file, options, test::Clock24(), &memo, &table, &offsets);
    // The ids from before the reload. Rows that are kept hold these numbers, so a merge that
    // renumbered the book would make them point at other addresses.
    std::vector<AddressId> before;
    for (std::size_t s = 0; s < 200; ++s) before.push_back(table.Address(SessionNumber{s}));
    const std::string_view first_text = table.AddressText(table.Address(SessionNumber{1}));
    // Copied now, so that the comparison after the reload does not depend on memory the book may
    // have moved.
    const std::string first(first_text);
    // Old peers (0-19) and new ones (20-29) call.
    file.Append(PeerLog(200, 400, 30));
    memo.KeepIndex(offsets);
    const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), options, &memo);
    // Without this check a load of the whole file could pass unnoticed, and the ids would not have
    // been tested across an append.
    ASSERT_EQ(result.kind, LoadKind::kAppended) << threads;
    const std::string what = std::to_string(threads) + " threads, reloaded";
    for (std::size_t s = 0; s < 200; ++s)
      EXPECT_EQ(table.Address(SessionNumber{s}), before[s]) << what << ", session " << s;
    EXPECT_EQ(table.AddressText(before[1]), first) << what;
    ExpectOneBook(table, 400, what);
    // The 20 old peers plus peers 20 to 29; the old ones met again must not be added twice.
    EXPECT_EQ(table.Addresses().Size(), 30u) << what;
    EXPECT_EQ(test::BodyRows(table), test::LoadFile(file, options).rows) << what;
  }
}

TEST(AddressBook, InternFindAndMerge) {
  AddressBook a, b;
  std::vector<AddressId> ids;
  for (int i = 0; i < 3000; ++i) ids.push_back(a.Intern("peer " + std::to_string(i)));
  // An empty text from a literal and one from a view with a null pointer are the same address. It
  // takes one entry, hence 3001 below.
  EXPECT_EQ(a.Intern(""), a.Intern(std::string_view()));
  for (int i = 0; i < 3000; ++i) {
    EXPECT_EQ(a.Intern("peer " + std::to_string(i)), ids[i]);
    EXPECT_EQ(a.Find("peer " + std::to_string(i)), ids[i]);
    EXPECT_EQ(a.Text(ids[i]), "peer " + std::to_string(i));
  }
  EXPECT_EQ(a.Find("nobody"), kNoAddressId);
  EXPECT_EQ(a.Size(), 3001u);
  // b holds half of a's and some of its own.
  for (int i = 1500; i < 4000; ++i) b.Intern("peer " + std::to_string(i));
  AddressBook::Map map;
  std::vector<AddressId> b_ids;
  // The ids have to be collected before the merge, because the merge empties b and Find would no
  // longer meet them.
  for (int i = 1500; i < 4000; ++i) b_ids.push_back(b.Find("peer " + std::to_string(i)));
  // One call moves one shard and adds its ids to the map, so the map is complete only after the
  // last shard. Of b's 2500 texts 1500 are in a already, which leaves 1000 new ones: 3001 + 1000 =
  // 4001.
  for (unsigned s = 0; s < AddressBook::kShards; ++s) a.MergeShard(b, s, map);
  EXPECT_EQ(a.Size(), 4001u);
  for (int i = 1500; i < 4000; ++i) {
    const AddressId id = AddressBook::Mapped(map, b_ids[i - 1500]);
    EXPECT_EQ(a.Text(id), "peer " + std::to_string(i));
    if (i < 3000) {
      EXPECT_EQ(id, ids[i]) << "a text both had keeps a's id";
    }
  }
  EXPECT_EQ(b.Size(), 0u) << "the merged book is let go";
  // A row without an address can go through the mapping like the others and stays without one.
  EXPECT_EQ(AddressBook::Mapped(map, kNoAddressId), kNoAddressId);
}

}  // namespace
}  // namespace tessary
