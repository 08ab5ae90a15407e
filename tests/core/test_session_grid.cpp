/*
 * Builds small logs line by line, loads them and compares the table with rows written out by hand:
 * date, start time, address and duration. The line builders let a case vary just the mark, time,
 * text or line ending it is about. Most cases sit in tables and go through one checker, which
 * compares the error text as well as the rows. The last tests call the loader directly, because
 * they look at what a load does to a table, offsets or file that existed before it.
 */
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/log_loader.h"

#include "core/error.h"
#include "core/session_log.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::LoadBytes;
using test::LogLine;
using test::Row;

constexpr char kDone[] = "Session completed successfully";
constexpr char kAborted[] = "Session aborted";
// Stands in the address column when no line that counts has the label. It is written only once the
// end time has parsed, so a row that fails earlier has an empty address instead.
constexpr char kUnknown[] = "Unknown. Possibly aborted";
// The builders take no date, so this must equal the one LogLine writes.
constexpr char kDate[] = "05 Mar 2002";

std::string Start(std::string_view time, std::string_view eol = "\r\n") {
  return LogLine('^', time, "Session started", eol);
}
// The time is the same in sessions at any hour: a row takes its times from the first and last
// lines, and the cases always put another line after this one.
std::string Address(std::string_view address, std::string_view eol = "\r\n") {
  return LogLine('>', "12:00:01", std::string("   Address : ") + std::string(address), eol);
}
// The marker comes after the time on its line, so cutting the session at the marker still leaves
// the end time readable.
std::string Close(std::string_view time, std::string_view marker = kDone,
                  std::string_view eol = "\r\n") {
  return LogLine('<', time, marker, eol);
}

struct Case {
  const char* name;
  std::string log;
  std::vector<Row> rows;
  // Left empty, it means that the load must report no error.
  std::string error = {};
};

void Check(const Case& c) {
  test::Loaded got = LoadBytes(c.log);
  EXPECT_EQ(got.error, c.error) << c.name;
  EXPECT_EQ(got.rows, c.rows) << c.name;
}

// The duration is the last line's time minus the first's, wrapping at midnight: 23:59:00 to
// 00:01:00 gives 0:02:00. The last line is the one left after the cut at the earliest marker, or
// at the session's end if a NUL comes before any marker; hence 12:07:00, not 12:02:00, in the NUL
// case.
TEST(SessionGrid, RowsOfWellFormedSessions) {
  // Fields are taken by position, with CR LF assumed. An address loses two bytes at its line's
  // end, so "ABCD" before a bare line feed gives "ABC". The cut at a marker takes one byte more,
  // so "solo " gives "so". In the blank line case the stray line feed moves the end time's field
  // one byte back: it reads " 12:03:4", which is 12:03:04.
  const Case cases[] = {
      {"five and a half minutes",
       Start("12:00:00") + Close("12:05:30"),
       {{kDate, "12:00:00", kUnknown, "0:05:30"}}},
      {"address line with CR LF",
       Start("12:00:00") + Address("ABC") + Close("12:00:10"),
       {{kDate, "12:00:00", "ABC", "0:00:10"}}},
      {"address line with a bare line feed loses its last character",
       Start("12:00:00", "\n") + Address("ABCD", "\n") + Close("12:00:10", kDone, "\n"),
       {{kDate, "12:00:00", "ABC", "0:00:10"}}},
      {"past midnight",
       Start("23:59:00") + Address("n") + Close("00:01:00"),
       {{kDate, "23:59:00", "n", "0:02:00"}}},
      {"equal times are midnight",
       Start("10:00:00") + Close("10:00:00"),
       {{kDate, "10:00:00", kUnknown, "0:00:00"}}},
      {"aborted",
       Start("10:00:00") + Address("x") + Close("10:00:09", kAborted),
       {{kDate, "10:00:00", "x", "0:00:09"}}},
      {"the earlier marker cuts: aborted first",
       Start("10:00:00") + Close("10:01:00", kAborted) + Close("10:09:00"),
       {{kDate, "10:00:00", kUnknown, "0:01:00"}}},
      {"the earlier marker cuts: completed first",
       Start("10:00:00") + Close("10:02:00") + Close("10:09:00", kAborted),
       {{kDate, "10:00:00", kUnknown, "0:02:00"}}},
      {"a marker at a line's start takes the time of the line before",
       Start("10:00:00") + LogLine('<', "10:03:00", "bye") + kDone + "\r\n",
       {{kDate, "10:00:00", kUnknown, "0:03:00"}}},
      {"no marker: the last byte is dropped",
       Start("10:00:00") + LogLine('<', "10:04:00", "hang up"),
       {{kDate, "10:00:00", kUnknown, "0:04:00"}}},
      {"single line: both times and the address from it",
       LogLine('^', "10:00:00", std::string("   Address : solo ") + kDone),
       {{kDate, "10:00:00", "so", "0:00:00"}}},
      {"a label only on the last line does not count",
       Start("10:00:00") + LogLine('<', "10:00:05", std::string("   Address : late ") + kDone),
       {{kDate, "10:00:00", kUnknown, "0:00:05"}}},
      {"only the first line with the label counts",
       Start("10:00:00") + Address("one") + Address("two") + Close("10:00:05"),
       {{kDate, "10:00:00", "one", "0:00:05"}}},
      {"a short line with the label gives all the rest",
       Start("10:00:00") + "   Address : ABC\r\n" + Close("10:00:05"),
       {{kDate, "10:00:00", "ABC\r\n", "0:00:05"}}},
      {"an address longer than 253 characters is whole",
       Start("10:00:00") + Address(std::string(1000, 'a') + "z") + Close("10:00:05"),
       {{kDate, "10:00:00", std::string(1000, 'a') + "z", "0:00:05"}}},
      {"a blank line in LF text shifts the next line by one",
       Start("12:00:00", "\n") + "\n" + Close("12:03:45", kDone, "\n"),
       {{kDate, "12:00:00", kUnknown, "0:03:04"}}},
      {"a NUL hides the marker and ends its line",
       Start("12:00:00") + Address(std::string("A\0B", 3)) + Close("12:02:00") +
           LogLine('<', "12:07:00", "trailing"),
       {{kDate, "12:00:00", "A", "0:07:00"}}},
      {"text before the first session and several sessions",
       "log of node 2\r\n" + Start("08:00:00") + Close("08:00:01") + Start("09:00:00") +
           Address("b") + Close("09:30:00", kAborted),
       {{kDate, "08:00:00", kUnknown, "0:00:01"}, {kDate, "09:00:00", "b", "0:30:00"}}},
      {"no sessions", "only a header\r\n", {}},
      {"a label that ends exactly where its line's text ends",
       LogLine('^', "10:00:00", "   Address :", "\n"),
       {{kDate, "10:00:00", "", "0:00:00"}}},
      {"a marker whose last byte ends the session",
       Start("10:00:00") + LogLine('<', "10:00:07", kAborted, ""),
       {{kDate, "10:00:00", kUnknown, "0:00:07"}}},
      {"a marker whose last byte is right before a NUL",
       Start("10:00:00") + LogLine('<', "10:00:08", kDone, "") + std::string(1, '\0') +
           Close("10:09:00"),
       {{kDate, "10:00:00", kUnknown, "0:00:08"}}},
  };
  for (const Case& c : cases) Check(c);
}

// The row that fails keeps the cells written before the failure, including the text of a bad start
// time. Later sessions still get their rows, but empty ones.
TEST(SessionGrid, StopsAtTheFirstTimeThatDoesNotParse) {
  const Case cases[] = {
      {"a session of only the caret", "^", {{"", "", "", ""}}, "'' is not a valid time"},
      {"ending with a blank line: the end time is empty",
       Start("10:00:00") + LogLine('<', "10:04:00", "hang up") + "\r\n",
       {{kDate, "10:00:00", "", ""}},
       "'' is not a valid time"},
      {"a bad start time",
       LogLine('^', "1x:00:00", "start") + Close("10:00:00"),
       {{kDate, "1x:00:00", "", ""}},
       "'1x:00:00' is not a valid time"},
      {"a bad end time keeps the address and later rows stay empty",
       Start("10:00:00") + Address("kept") + Close("99:00:00") + Start("11:00:00") +
           Close("11:00:01"),
       {{kDate, "10:00:00", "kept", ""}, {"", "", "", ""}},
       "'99:00:00' is not a valid time"},
  };
  for (const Case& c : cases) Check(c);
}

// The duration is printed as a time of day, so five and a half minutes is 12:05:30 am on the
// twelve-hour clock and 00:05:30 with a leading zero.
TEST(SessionGrid, FollowsTheClockSettings) {
  const std::string log = Start("12:00:00") + Close("12:05:30");
  TimeSettings fallback;
  EXPECT_EQ(LoadBytes(log, fallback).rows[0][3], "12:05:30 am");
  TimeSettings zero = test::Clock24();
  zero.leading_zero = true;
  EXPECT_EQ(LoadBytes(log, zero).rows[0][3], "00:05:30");
}

// The same table and offsets serve both loads, the second with fewer sessions and a failure in its
// first, so any row or cell left from the first would show.
TEST(SessionGrid, ANewLoadShowsNothingOfAnEarlierLog) {
  test::TempDir dir;
  const std::string longer = dir.Write(
      "a.log", Start("08:00:00") + Address("old") + Close("08:00:01") + Start("09:00:00") +
                   Close("09:00:01") + Start("10:00:00") + Close("10:00:01"));
  const std::string broken =
      dir.Write("b.log", Start("11:00:00") + Close("bad") + Start("12:00:00") + Close("12:00:01"));
  CompactTable table(2);
  for (std::size_t c = 0; c < kColumnCount; ++c) table.SetCell(c, 0, kColumnHeaders[c]);
  SessionOffsets offsets;
  ASSERT_TRUE(LoadLog(longer, offsets, table, test::Clock24()).ok());
  ASSERT_EQ(table.RowCount(), 4u);

  const LoadResult result = LoadLog(broken, offsets, table, test::Clock24());
  EXPECT_FALSE(result.ok());
  // The first row has its date and start time but does not count as filled, since its end time
  // failed.
  EXPECT_EQ(result.rows_filled, 0u);
  EXPECT_EQ(test::BodyRows(table), (std::vector<Row>{{kDate, "11:00:00", "", ""}, {}}));
  EXPECT_EQ(table.Cell(3, 0), kColumnHeaders[3]);
}

TEST(SessionGrid, AFileThatCannotBeOpenedLeavesTheTableAlone) {
  CompactTable table(3);
  table.SetCell(0, 2, "kept");
  // Filled beforehand to show that a failed open empties the offsets while the table keeps its
  // rows and cells.
  SessionOffsets offsets{0, 10};
  EXPECT_FALSE(LoadLog("", offsets, table, test::Clock24()).ok());
  EXPECT_TRUE(offsets.empty());
  EXPECT_EQ(table.RowCount(), 3u);
  EXPECT_EQ(table.Cell(0, 2), "kept");
}

TEST(SessionGrid, LoadingNeverWritesTheLog) {
  test::TempDir dir;
  const std::string bytes = Start("10:00:00") + Address("a") + Close("10:00:30");
  const std::string file = dir.Write("log", bytes);
  const std::filesystem::path path = test::PathOf(file);
  // A year back, so that even a write that puts back the same bytes would show as a newer time.
  const auto old_time = std::filesystem::last_write_time(path) - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(path, old_time);
  for (int i = 0; i < 2; ++i) {
    SessionOffsets offsets;
    CompactTable table;
    EXPECT_TRUE(LoadLog(file, offsets, table, test::Clock24()).ok());
  }
  EXPECT_EQ(std::filesystem::last_write_time(path), old_time);
  EXPECT_EQ(test::ReadFile(file), bytes);
}

}  // namespace
}  // namespace tessary
