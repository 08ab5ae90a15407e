/*
 * Checks the CSV writer of csv.h from the inside out: first the byte copy that scans a cell, then
 * the formatting of row ranges into a chunk, then WriteCsv, which hands chunks to a callback under
 * several thread counts. Expected text comes either from literal cases or from a slow reference
 * formatter that is run over the same table, so both sides start from identical cells. Random
 * tables use fixed seeds and keep their headers in row 0, which makes their row count one more
 * than the number asked for. The callbacks gather text, count calls, return an error or throw, and
 * so show the order of writes and what follows a failure. Row ranges are half-open throughout: the
 * end row is not written.
 */
#include "csv.h"

#include <algorithm>
#include <cstdint>
#include <random>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <new>

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/time_format.h"
#include "testkit.h"

namespace tessary::tools {
namespace {

// The rule spelled out byte by byte: what the fast formatter must match.
std::string ReferenceCell(std::string_view cell, bool utf8) {
  // Conversion comes before the search for specials, so the quoting decision is made on the bytes
  // that are written out.
  const std::string text = utf8 ? Cp1251ToUtf8(cell) : std::string(cell);
  if (text.find_first_of("\",\r\n") == std::string::npos) return text;
  std::string out = "\"";
  // Each quote inside the cell is doubled and the whole is wrapped once: the three bytes a"b
  // become the six bytes "a""b".
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

using Copy = CellScan (*)(char*, const char*, std::size_t);
// Pairs a copy routine with the name that failure messages print. CopyCell, the entry named
// "dispatch", goes through the same checks as the routines listed by name.
struct NamedCopy {
  const char* name;
  Copy copy;
};
const NamedCopy kCopies[] = {
    {"scalar", CopyCellScalar},
#if defined(__SSE2__)
    {"sse2", CopyCellSse2},
#endif
    {"dispatch", CopyCell},
};

// Copies `n` bytes of `src` into a buffer of sentinels and checks that the
// rest of it was left alone; returns what the copy said.
CellScan CheckedCopy(Copy copy, const std::string& src, std::size_t n, const std::string& what) {
  // The 16 spare bytes are as wide as one SSE2 register, so a full-width store that starts at or
  // before the cell's end and spills over it changes a sentinel. The marker '#' occurs in none of
  // the sources used here; a spilled '#' would go unseen.
  std::string dst(n + 16, '#');
  // The source must hold at least n bytes. Callers pass more than that, and only n tells the copy
  // where the cell ends.
  const CellScan scan = copy(dst.data(), src.data(), n);
  EXPECT_EQ(dst.substr(0, n), src.substr(0, n)) << what;
  EXPECT_EQ(dst.substr(n), std::string(16, '#')) << what << ": wrote past the cell";
  return scan;
}

// Lengths 0 to 40 cover an empty cell, cells shorter than a 16-byte block, exact blocks and two
// blocks with a tail of up to 8. Each length is tried clean and then with one marked byte at each
// place, which makes 820 placements of 8 marks for every copy.
TEST(Csv, EveryCopyFindsEachSpecialAndHighByteAtEveryPlace) {
  // Neighbours of the special bytes, none high: a scan that masks the wrong
  // bits or compares the wrong way takes them for specials.
  const std::string others = "a';\t\x0B\x0C\x7F\x01 ";
  // Specials and high bytes right after the cell: a scan that reads past
  // its end sees them.
  const std::string after = "\",\r\n\xFF\x80";
  // The expected scan lists special first and high second. 0xA2 and 0x8D are the quote (0x22) and
  // the carriage return (0x0D) with the top bit set, so a comparison that drops that bit would
  // report them as special instead of high.
  const struct {
    char byte;
    CellScan scan;
  } marks[] = {{'"', {true, false}},    {',', {true, false}},    {'\r', {true, false}},
               {'\n', {true, false}},   {'\x80', {false, true}}, {'\xFF', {false, true}},
               {'\xA2', {false, true}}, {'\x8D', {false, true}}};
  for (const auto& [name, copy] : kCopies) {
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string cell;
      for (std::size_t i = 0; i < n; ++i) cell += others[i % others.size()];
      const std::string what = std::string(name) + ", " + std::to_string(n) + " bytes";
      // The specials in `after` lie beyond n, so the expected result is still a default CellScan
      // with nothing found.
      EXPECT_TRUE(CheckedCopy(copy, cell + after, n, what) == CellScan{}) << what;
      for (std::size_t at = 0; at < n; ++at) {
        for (const auto& mark : marks) {
          // A fresh string for each mark keeps exactly one marked byte in the cell; a leftover
          // from the previous mark would set the other flag as well.
          std::string marked = cell + after;
          marked[at] = mark.byte;
          // The byte is printed as a number because several marks are not printable. Where char is
          // signed, 0x80 shows as -128.
          const std::string where =
              what + ", byte " + std::to_string(int(mark.byte)) + " at " + std::to_string(at);
          const CellScan got = CheckedCopy(copy, marked, n, where);
          EXPECT_TRUE(got == mark.scan)
              << where << ": special " << got.special << ", high " << got.high;
        }
      }
    }
  }
}

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A table whose row 1 holds `cells`.
CompactTable OneRow(const std::array<std::string, kColumnCount>& cells) {
  // Row 0 stays unset, which is why callers format rows 1 to 2 and see just the cells given here.
  CompactTable table(2);
  for (std::size_t col = 0; col < kColumnCount; ++col) table.SetCell(col, 1, cells[col]);
  return table;
}

std::string Format(const CompactTable& table, std::size_t first, std::size_t last, bool utf8) {
  // The chunk is local, so its text is copied into a string before the chunk is destroyed.
  CsvChunk out;
  FormatRows(table, first, last, utf8, out);
  return std::string(out.text());
}

// Each case gives the cell and its written form with and without conversion. The two differ for
// high bytes: 0x98, which Windows-1251 leaves unassigned, passes through raw but becomes the
// replacement character EF BF BD in UTF-8. The long cells show the growth: 40000 quotes take 80002
// bytes, and 30000 three-byte characters with a comma take 90003.
TEST(Csv, QuotesACellOnlyWhereItMust) {
  const struct {
    const char* name;
    std::string cell, raw, utf8;
  } cases[] = {
      {"plain", "10.0.0.7", "10.0.0.7", "10.0.0.7"},
      {"empty", "", "", ""},
      {"quote", "host \"a\"", "\"host \"\"a\"\"\"", "\"host \"\"a\"\"\""},
      {"only a quote", "\"", "\"\"\"\"", "\"\"\"\""},
      {"comma", "a,b", "\"a,b\"", "\"a,b\""},
      {"carriage return", "a\rb", "\"a\rb\"", "\"a\rb\""},
      {"line feed", "a\nb", "\"a\nb\"", "\"a\nb\""},
      {"tab and semicolon", "a\tb;c", "a\tb;c", "a\tb;c"},
      {"Windows-1251", "\xD3\xE7\xE5\xEB", "\xD3\xE7\xE5\xEB", "\xD0\xA3\xD0\xB7\xD0\xB5\xD0\xBB"},
      {"Windows-1251 and a comma", "\xCC\xEE, 3", "\"\xCC\xEE, 3\"", "\"\xD0\x9C\xD0\xBE, 3\""},
      {"unassigned byte", "\x98", "\x98", "\xEF\xBF\xBD"},
      {"three-byte character", "\x85", "\x85", "\xE2\x80\xA6"},
      // Larger than a chunk's first buffer once written: the room asked for
      // must be the most a cell can take.
      {"long cell of quotes", std::string(40000, '"'), '"' + std::string(80000, '"') + '"',
       '"' + std::string(80000, '"') + '"'},
      {"long cell of three-byte characters", std::string(30000, '\x85') + ",",
       '"' + std::string(30000, '\x85') + ",\"", '"' + Repeat("\xE2\x80\xA6", 30000) + ",\""},
      {"special past the first 16 bytes", "0123456789abcdefg,", "\"0123456789abcdefg,\"",
       "\"0123456789abcdefg,\""},
  };
  for (const auto& c : cases) {
    // The other three cells need no quoting, so any difference in the line comes from the cell
    // under test or the separators around it.
    const CompactTable table = OneRow({"d", "t", c.cell, "x"});
    EXPECT_EQ(Format(table, 1, 2, false), "d,t," + c.raw + ",x\n") << c.name;
    EXPECT_EQ(Format(table, 1, 2, true), "d,t," + c.utf8 + ",x\n") << c.name << ", --utf8";
  }
}

// Rows of random cells over an alphabet heavy in special and high bytes.
CompactTable RandomTable(std::size_t rows, unsigned seed) {
  // Four of the 13 characters force quoting and six are high bytes, so even short cells often mix
  // both.
  const std::string alphabet = "ab,\"\r\n \xC0\xFF\x98\x85\xA2\x8D";
  // The standard fixes the sequence of mt19937 for a given seed, and the plain remainders below
  // keep library-specific distributions out of it, so a failing table can be made again.
  std::mt19937 random(seed);
  CompactTable table(rows + 1);
  for (std::size_t col = 0; col < kColumnCount; ++col) table.SetCell(col, 0, kColumnHeaders[col]);
  for (std::size_t row = 1; row <= rows; ++row) {
    for (std::size_t col = 0; col < kColumnCount; ++col) {
      // Lengths run from 0 to 40, so empty cells and cells longer than two 16-byte blocks both
      // turn up.
      std::string cell(random() % 41, ' ');
      for (char& c : cell) c = alphabet[random() % alphabet.size()];
      table.SetCell(col, row, cell);
    }
  }
  return table;
}

// Builds the expected text for rows first up to end. The end is clipped to the row count, so the
// default SIZE_MAX means the rest of the table, and a first row at or past the end gives an empty
// string.
std::string Reference(const CompactTable& table, bool utf8, std::size_t first = 0,
                      std::size_t end = SIZE_MAX) {
  std::string out;
  for (std::size_t row = first; row < std::min(end, table.RowCount()); ++row) {
    for (std::size_t col = 0; col < kColumnCount; ++col) {
      if (col > 0) out += ',';
      out += ReferenceCell(table.Cell(col, row), utf8);
    }
    out += '\n';
  }
  return out;
}

TEST(Csv, RandomCellsComeOutAsTheRuleSays) {
  const CompactTable table = RandomTable(2000, 1);
  for (bool utf8 : {false, true})
    EXPECT_EQ(Format(table, 0, table.RowCount(), utf8), Reference(table, utf8)) << utf8;
}

TEST(Csv, AppendsAfterWhatAChunkHolds) {
  const CompactTable table = RandomTable(50, 2);
  CsvChunk out;
  FormatRows(table, 0, 20, false, out);
  // The second call starts where the first stopped, with the same chunk. Starting over in the
  // buffer would lose rows 0 to 19; row 50 is the last, since 50 random rows follow the header.
  FormatRows(table, 20, 51, false, out);
  EXPECT_EQ(out.text(), Reference(table, false));
}

TEST(Csv, ChunksAreWrittenInOrderWhateverTheThreads) {
  const CompactTable table = RandomTable(1000, 3);
  const std::string expected = Reference(table, true);
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    // With 1001 rows these sizes give 1001, 143, 2, 1 and 1 chunks: one row each, an exact
    // division, a last chunk of a single row, an exact fit and a size above the table.
    for (std::size_t chunk_rows : {1u, 7u, 1000u, 1001u, 5000u}) {
      std::string got;
      std::size_t writes = 0;
      const auto error =
          WriteCsv(table, {.utf8 = true, .threads = threads, .chunk_rows = chunk_rows},
                   [&](std::string_view text) -> std::optional<std::string> {
                     // The callback changes `got` and `writes` without a lock, so it relies on
                     // WriteCsv making one call at a time, on whichever thread.
                     got += text;
                     ++writes;
                     return std::nullopt;
                   });
      const std::string what =
          std::to_string(threads) + " threads, chunks of " + std::to_string(chunk_rows);
      EXPECT_FALSE(error) << what;
      EXPECT_EQ(got, expected) << what;
      // The row count is divided by the chunk size and rounded up: (1001 + 999) / 1000 = 2. An
      // extra empty write or two chunks joined in one would break this even with the right text.
      EXPECT_EQ(writes, (table.RowCount() + chunk_rows - 1) / chunk_rows) << what;
    }
  }
}

// --follow writes the rows it has not written yet, and only those.
TEST(Csv, WritesTheRowsAsked) {
  const CompactTable table = RandomTable(100, 5);  // 101 rows, the header's included
  // The `rows` option is an end row, not a count: {37, 99} asks for 62 rows. {101, 101}, {50, 50}
  // and {60, 50} must give nothing, {90, 1000} is clipped to the 11 rows left, and SIZE_MAX as the
  // end must not overflow the arithmetic on chunks.
  const struct {
    std::size_t first, end;
  } cases[] = {{0, 1},     {1, 2},   {1, 101}, {37, 38},   {37, 99},     {100, 101},
               {101, 101}, {50, 50}, {60, 50}, {90, 1000}, {0, SIZE_MAX}};
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 3u}) {
      std::string got;
      const auto error = WriteCsv(
          table, {.threads = threads, .chunk_rows = 7, .rows = c.end, .first_row = c.first},
          [&](std::string_view text) -> std::optional<std::string> {
            got += text;
            return std::nullopt;
          });
      EXPECT_FALSE(error);
      EXPECT_EQ(got, Reference(table, false, c.first, c.end))
          << "rows " << c.first << " to " << c.end << ", " << threads << " threads";
    }
  }
}

TEST(Csv, StopsAtTheFirstFailedWrite) {
  const CompactTable table = RandomTable(99, 4);  // 100 rows: 10 chunks of 10
  for (unsigned threads : {1u, 4u}) {
    // Writes are counted from 0, so these are the first, a middle and the last of the ten chunks.
    for (std::size_t fail_at : {0u, 3u, 9u}) {
      std::size_t writes = 0;
      const auto error = WriteCsv(table, {.threads = threads, .chunk_rows = 10},
                                  [&](std::string_view) -> std::optional<std::string> {
                                    // The count goes up whether or not the write fails, so failing
                                    // at 3 leaves it at 4, provided that nothing is written
                                    // afterwards.
                                    if (writes++ == fail_at) return "disk full";
                                    return std::nullopt;
                                  });
      const std::string what =
          std::to_string(threads) + " threads, failing write " + std::to_string(fail_at);
      EXPECT_EQ(error.value_or("(none)"), "disk full") << what;
      // With four threads later chunks may already be formatted when a write fails; this holds
      // only if none of them reaches the callback.
      EXPECT_EQ(writes, fail_at + 1) << what;
    }
  }
}

// Running out of memory on any thread, formatting or writing, is the
// caller's exception: no thread waits for one that is gone.
TEST(Csv, RunningOutOfMemoryReachesTheCaller) {
  const CompactTable table = RandomTable(99, 4);
  for (unsigned threads : {1u, 4u}) {
    for (std::size_t fail_at : {0u, 5u}) {
      std::size_t writes = 0;
      EXPECT_THROW(WriteCsv(table, {.threads = threads, .chunk_rows = 10},
                            [&](std::string_view) -> std::optional<std::string> {
                              // Here the callback throws instead of returning an error, and the
                              // exception has to come out of WriteCsv with its type intact,
                              // whichever thread made the call.
                              if (writes++ == fail_at) throw std::bad_alloc();
                              return std::nullopt;
                            }),
                   std::bad_alloc)
          << threads << " threads, failing write " << fail_at;
    }
  }
#if defined(__linux__) && !defined(TESSARY_SANITIZED)
  // The chunks' own text, under an address-space limit the table fits in
  // and a chunk of it does not.
  std::string wide(std::size_t{1} << 20, 'a');
  // The appended rows follow the two blank ones, so the first chunk of 40 rows holds 38 wide
  // cells, about 38 MiB of text against 16 MiB of headroom.
  CompactTable big(2);
  for (int r = 0; r < 40; ++r) {
    const std::string_view cells[kColumnCount] = {"d", "t", wide, "0:00:01"};
    big.AppendTexts(cells);
  }
  for (unsigned threads : {1u, 4u}) {
    // The limit is set in a child because it would otherwise bind the rest of the test run. The
    // child leaves through _exit, which skips exit handlers and buffers copied from the parent.
    // Its code tells the outcome: 0 for bad_alloc caught, 3 for no limit set, 4 for no exception.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      long pages = 0;
      // The first number in statm is the process's total size in pages. RLIMIT_AS bounds the whole
      // address space, so the limit has to be the present size plus the headroom.
      if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
      const rlimit limit{now + (rlim_t{16} << 20), now + (rlim_t{16} << 20)};
      // A page count of 0 means that statm could not be read; the limit would then be a bare 16
      // MiB, unrelated to what the process already uses.
      if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      try {
        WriteCsv(big, {.threads = threads, .chunk_rows = 40},
                 [](std::string_view) -> std::optional<std::string> { return std::nullopt; });
      } catch (const std::bad_alloc&) {
        ::_exit(0);
      }
      ::_exit(4);  // it fitted after all
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exception that escapes a thread calls std::terminate, which by default ends the process
    // by SIGABRT. That is why a normal exit is required before the exit code is looked at.
    ASSERT_TRUE(WIFEXITED(status)) << threads << " threads: ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << threads << " threads";
  }
#endif
}

std::string FormatIso(const CompactTable& table, std::size_t first, std::size_t last, bool utf8,
                      const TimeSettings& settings) {
  // The reader is built from the settings given, so the same cell can read as a time under one
  // clock and stay as text under another.
  const LogTimeReader times(settings);
  CsvChunk out;
  FormatIsoRows(table, first, last, utf8, times, out);
  return std::string(out.text());
}

// A date is rewritten only if it has the exact two-digit day, month name and four-digit year and
// the day exists; the month's letter case does not matter. Leap years follow the Gregorian rule:
// 2000 and 2004 have a 29 February, 1900 and 2001 do not. A cell that stays as it is still gets
// quoted and converted like any other.
TEST(Csv, IsoDates) {
  const struct {
    std::string cell, iso;
  } cases[] = {
      {"05 Mar 2002", "2002-03-05"},
      {"01 Jan 0000", "0000-01-01"},
      {"31 Dec 9999", "9999-12-31"},
      {"31 Jan 2002", "2002-01-31"},
      {"28 Feb 2001", "2001-02-28"},
      {"29 Feb 2004", "2004-02-29"},
      {"29 Feb 2000", "2000-02-29"},
      {"31 Mar 2002", "2002-03-31"},
      {"30 Apr 2002", "2002-04-30"},
      {"31 May 2002", "2002-05-31"},
      {"30 Jun 2002", "2002-06-30"},
      {"31 Jul 2002", "2002-07-31"},
      {"31 Aug 2002", "2002-08-31"},
      {"30 Sep 2002", "2002-09-30"},
      {"31 Oct 2002", "2002-10-31"},
      {"30 Nov 2002", "2002-11-30"},
      {"09 mar 2002", "2002-03-09"},
      {"10 MAR 2002", "2002-03-10"},
      // Not of the form, or no such day: as it is.
      {"29 Feb 2001", "29 Feb 2001"},
      {"29 Feb 1900", "29 Feb 1900"},
      {"30 Feb 2004", "30 Feb 2004"},
      {"31 Apr 2002", "31 Apr 2002"},
      {"31 Jun 2002", "31 Jun 2002"},
      {"31 Sep 2002", "31 Sep 2002"},
      {"31 Nov 2002", "31 Nov 2002"},
      {"32 Jan 2002", "32 Jan 2002"},
      {"00 Jan 2002", "00 Jan 2002"},
      {"05 Mxr 2002", "05 Mxr 2002"},
      {"05 arA 2002", "05 arA 2002"},  // letters across two months' names
      {"05 M@r 2002", "05 M@r 2002"},  // '@' | 0x20 is '`', not a letter of "mar"
      {"5 Mar 2002", "5 Mar 2002"},
      {"05 Mar 02", "05 Mar 02"},
      {"05 Mar 2002 ", "05 Mar 2002 "},
      {"05-Mar-2002", "05-Mar-2002"},
      {"O5 Mar 2002", "O5 Mar 2002"},
      {"05 Mar 2O02", "05 Mar 2O02"},
      {"", ""},
      {"5,Mar,2002", "\"5,Mar,2002\""},
      {"\xC4\xE0\xF2\xE0", "\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0"},  // converted under UTF-8
  };
  for (const auto& c : cases) {
    const CompactTable table = OneRow({c.cell, "10:00:00", "a", "00:00:01"});
    // The line ends in a comma because the ISO form has a fifth column for how the session ended,
    // and this row has no ending set.
    EXPECT_EQ(FormatIso(table, 1, 2, true, CLocaleTimeSettings()), c.iso + ",10:00:00,a,1,\n")
        << c.cell;
  }
}

TEST(Csv, IsoTimesAndDurations) {
  const TimeSettings twelve;  // the fallback: "12:05:30 am"
  const TimeSettings c_locale = CLocaleTimeSettings();
  TimeSettings dot = c_locale;
  // Only the separator differs from the C locale settings, so the cases using `dot` test that one
  // setting.
  dot.time_separator = '.';
  // Durations come out as whole seconds: 01:11:11 is 3600 + 660 + 11 = 4271, and 1.5 seconds is
  // cut to 1. With markers, 12 am is hour 0 and 12 pm hour 12, so 12:05:30 am gives 330 and
  // 12:00:00 pm gives 43200. In the last case the start would look the same read or unread; its
  // duration shows that a colon is not accepted there.
  const struct {
    const char* name;
    const TimeSettings& settings;
    std::string start, duration, iso_start, iso_duration;
  } cases[] = {
      {"plain", c_locale, "12:00:00", "00:05:30", "12:00:00", "330"},
      {"midnight and zero", c_locale, "00:00:00", "00:00:00", "00:00:00", "0"},
      {"last second", c_locale, "23:59:59", "23:59:59", "23:59:59", "86399"},
      {"an hour and more", c_locale, "01:02:03", "01:11:11", "01:02:03", "4271"},
      {"no leading zero", c_locale, "9:05:07", "0:05:07", "09:05:07", "307"},
      {"milliseconds dropped", c_locale, "1:2:3.999", "0:0:1.5", "01:02:03", "1"},
      {"twelve-hour duration", twelve, "12:00:00", "12:05:30 am", "12:00:00", "330"},
      {"twelve-hour afternoon", twelve, "13:00:00", "1:00:00 pm", "13:00:00", "46800"},
      {"twelve-hour last", twelve, "23:59:59", "11:59:59 pm", "23:59:59", "86399"},
      {"twelve-hour start, marked", twelve, "1:00 pm", "12:00:00 pm", "13:00:00", "43200"},
      {"another separator", dot, "10.20.30", "0.00.09", "10:20:30", "9"},
      {"markers read on any clock", c_locale, "10:00:00", "12:05:30 am", "10:00:00", "330"},
      // What does not read stays as it is, quoted where it must be.
      {"start not a time", c_locale, "1O:00:00", "00:00:01", "1O:00:00", "1"},
      {"duration not a time", c_locale, "10:00:00", "x,y", "10:00:00", "\"x,y\""},
      {"empty", c_locale, "", "", "", ""},
      {"separator the settings lack", dot, "10:20:30", "0:00:09", "10:20:30", "0:00:09"},
  };
  for (const auto& c : cases) {
    const CompactTable table = OneRow({"05 Mar 2002", c.start, "a", c.duration});
    EXPECT_EQ(FormatIso(table, 1, 2, false, c.settings),
              "2002-03-05," + c.iso_start + ",a," + c.iso_duration + ",\n")
        << c.name;
  }
}

TEST(Csv, IsoHeaderAndRowsInChunks) {
  CompactTable table;
  table.SetHeaders(kColumnHeaders);
  const std::array<std::string, kColumnCount> rows[] = {
      {"05 Mar 2002", "12:00:00", "\"a\"", "00:05:30"},
      {"06 Mar 2002", "23:58:10", "\xCC\xEE, 3", "00:05:10"},
      {"07 Mar 2002", "00:00:05", "", "00:44:55"}};
  // The endings pair with the rows by index; kNone leaves the last cell empty, as in the third
  // line of the bodies below.
  const SessionEnd ends[] = {SessionEnd::kCompleted, SessionEnd::kAborted, SessionEnd::kNone};
  for (std::size_t r = 0; r < 3; ++r) {
    const std::string_view cells[kColumnCount] = {rows[r][0], rows[r][1], rows[r][2], rows[r][3]};
    table.AppendTexts(cells, ends[r]);
  }
  const std::string body_raw =
      "2002-03-05,12:00:00,\"\"\"a\"\"\",330,completed\n"
      "2002-03-06,23:58:10,\"\xCC\xEE, 3\",310,aborted\n"
      "2002-03-07,00:00:05,,2695,\n";
  const std::string body_utf8 =
      "2002-03-05,12:00:00,\"\"\"a\"\"\",330,completed\n"
      "2002-03-06,23:58:10,\"\xD0\x9C\xD0\xBE, 3\",310,aborted\n"
      "2002-03-07,00:00:05,,2695,\n";
  const TimeSettings settings = CLocaleTimeSettings();
  // Row 0 comes out as kIsoHeader, not as the table's own headers, and only when the range takes
  // it in: rows 1 to 4 have no header, and the empty range 0 to 0 writes nothing.
  EXPECT_EQ(FormatIso(table, 0, 4, false, settings), std::string(kIsoHeader) + body_raw);
  EXPECT_EQ(FormatIso(table, 0, 4, true, settings), std::string(kIsoHeader) + body_utf8);
  EXPECT_EQ(FormatIso(table, 0, 1, true, settings), kIsoHeader);
  EXPECT_EQ(FormatIso(table, 1, 4, false, settings), body_raw);
  EXPECT_EQ(FormatIso(table, 0, 0, false, settings), "");
  // Four rows in chunks of 1 put the header in a chunk of its own, 3 leaves one row over, and 9
  // exceeds the table. The header must appear once in each case, not once per chunk.
  for (std::size_t chunk_rows : {1u, 2u, 3u, 4u, 9u}) {
    for (unsigned threads : {1u, 3u}) {
      std::string got;
      const auto error = WriteCsv(table,
                                  {.utf8 = true,
                                   .form = CsvForm::kIso,
                                   .settings = settings,
                                   .threads = threads,
                                   .chunk_rows = chunk_rows},
                                  [&](std::string_view text) -> std::optional<std::string> {
                                    got += text;
                                    return std::nullopt;
                                  });
      EXPECT_FALSE(error);
      EXPECT_EQ(got, std::string(kIsoHeader) + body_utf8) << chunk_rows << " rows a chunk";
    }
  }
}

TEST(Csv, WritesOnlyTheRowsAskedFor) {
  const CompactTable table = RandomTable(30, 5);
  const std::string all = Reference(table, false);
  // With no first row given, the end row equals the number of rows written. The table has 31 with
  // its header, so 32 and 1000 must give the same text as 31, and 0 gives none.
  for (std::size_t rows : {0u, 1u, 2u, 17u, 31u, 32u, 1000u}) {
    std::string got;
    const auto error = WriteCsv(table, {.threads = 2, .chunk_rows = 4, .rows = rows},
                                [&](std::string_view text) -> std::optional<std::string> {
                                  got += text;
                                  return std::nullopt;
                                });
    EXPECT_FALSE(error);
    std::size_t end = 0;
    // Finds the length of the first `rows` rows by walking the reference text. A quote flips the
    // quoted state, so a line feed inside a quoted cell is passed over, and a doubled quote flips
    // it twice and changes nothing. The bound of 31 keeps the walk inside the text.
    for (std::size_t r = 0; r < std::min<std::size_t>(rows, 31); ++r) {
      // The reference's rows end at line feeds outside quotes.
      bool quoted = false;
      while (all[end] != '\n' || quoted) quoted ^= all[end++] == '"';
      // Steps past the line feed so that it counts as part of the row just found; the next row's
      // walk starts after it.
      ++end;
    }
    EXPECT_EQ(got, all.substr(0, end)) << rows << " rows";
  }
}

}  // namespace
}  // namespace tessary::tools
