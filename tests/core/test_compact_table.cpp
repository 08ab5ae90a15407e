#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/address_book.h"
#include "core/memory.h"
#include "core/session_table.h"
#include "testkit.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tessary {
namespace {

TEST(CompactTable, CellsReadBackWhateverOrderTheyWereWritten) {
  CompactTable table(4);
  table.SetCell(0, 0, "head");
  table.SetCell(3, 1, "d1");
  table.SetCell(0, 1, "a1");
  table.SetCell(2, 2, std::string("nul\0inside", 10));
  table.SetCell(2, 1, "c1");                         // row 1 again, after row 2
  table.SetCell(1, 3, std::string(3'000'000, 'x'));  // larger than a chunk
  table.SetCell(0, 3, "a3");
  table.SetCell(9, 1, "no such column");
  table.SetCell(0, 9, "no such row");

  EXPECT_EQ(table.Cell(0, 0), "head");
  EXPECT_EQ(table.Cell(0, 1), "a1");
  EXPECT_EQ(table.Cell(1, 1), "");
  EXPECT_EQ(table.Cell(2, 1), "c1");
  EXPECT_EQ(table.Cell(3, 1), "d1");
  EXPECT_EQ(table.Cell(2, 2), std::string_view("nul\0inside", 10));
  EXPECT_EQ(table.Cell(1, 3).size(), 3'000'000u);
  EXPECT_EQ(table.Cell(0, 3), "a3");
  EXPECT_EQ(table.Cell(0, 9), "");
  EXPECT_EQ(table.Cell(9, 1), "");
  // A whole row at once reads as its cells do, the header row and a row
  // being written anew over its stored copy included.
  table.SetCell(0, 1, "a1 again");
  for (std::size_t r : {0, 1, 2, 3, 9}) {
    RowCells cells;
    table.Row(r, cells);
    for (std::size_t c = 0; c < kColumnCount; ++c)
      EXPECT_EQ(cells.cells[c], table.Cell(c, r)) << "row " << r << " column " << c;
  }
}

TEST(CompactTable, TakesOverRowsFilledApart) {
  CompactTable table(6);
  table.SetCell(0, 0, "head");
  table.SetCell(0, 1, "stale");
  CompactTable first, second;
  const std::string_view a[kColumnCount] = {"a", "", "aa", std::string_view("a\0", 2)};
  const std::string large(2'000'000, 'b');  // more than a chunk
  const std::string_view b[kColumnCount] = {"b", "bb", "", large};
  const std::string_view none[kColumnCount] = {};
  first.AppendTexts(a);
  first.AppendTexts(none);
  second.AppendTexts(b);
  second.AppendTexts(a);
  second.AppendTexts(b);  // beyond the table: it grows
  table.Adopt(std::move(first), 1);
  table.Adopt(std::move(second), 4);
  EXPECT_EQ(first.RowCount(), 1u);
  ASSERT_EQ(table.RowCount(), 7u);
  const std::string_view* want[] = {nullptr, a, none, none, b, a, b};
  for (std::size_t r = 1; r < 7; ++r)
    for (std::size_t c = 0; c < kColumnCount; ++c)
      EXPECT_EQ(table.Cell(c, r), want[r][c]) << "row " << r << " column " << c;
  EXPECT_EQ(table.Cell(0, 0), "head");
  for (std::size_t c = 0; c < kColumnCount; ++c) table.SetCell(c, 2, b[c]);
  EXPECT_EQ(table.Cell(1, 2), "bb");
  EXPECT_EQ(table.Cell(2, 1), "aa") << "a row written anew leaves the others";
}

TEST(CompactTable, TakesRowsOverAsItsOwn) {
  const std::string_view a[kColumnCount] = {"a", "", "aa", "aaa"};
  const std::string_view b[kColumnCount] = {"b", "bb", "", "bbbb"};
  const std::string_view none[kColumnCount] = {};
  struct Case {
    const char* name;
    std::size_t rows;  // of the table, the header row included
    std::vector<const std::string_view*> want;
  };
  const Case cases[] = {
      {"more rows than the part's", 5, {a, b, none, none}},
      {"as many", 3, {a, b}},
      {"fewer: the rest dropped", 2, {a}},
  };
  for (const Case& c : cases) {
    CompactTable table(7);
    table.SetCell(0, 0, "head");
    table.SetCell(0, 6, "stale");
    CompactTable part;
    part.AppendTexts(a);
    part.AppendTexts(b);
    table.TakeRows(std::move(part), c.rows);
    EXPECT_EQ(part.RowCount(), 1u) << c.name;
    ASSERT_EQ(table.RowCount(), c.rows) << c.name;
    EXPECT_EQ(table.Cell(0, 0), "head") << c.name;
    for (std::size_t r = 1; r < c.rows; ++r)
      for (std::size_t col = 0; col < kColumnCount; ++col)
        EXPECT_EQ(table.Cell(col, r), c.want[r - 1][col]) << c.name << ", row " << r;
  }
  // Further parts go on after it.
  CompactTable table, first, second;
  first.AppendTexts(a);
  second.AppendTexts(b);
  table.TakeRows(std::move(first), 3);
  table.Adopt(std::move(second), 2);
  EXPECT_EQ(table.Cell(3, 1), "aaa");
  EXPECT_EQ(table.Cell(3, 2), "bbbb");
}

// Each load of what was appended to a followed log adopts a part of a row
// or two: the table's text stays in a few blocks however many there are.
TEST(CompactTable, SmallPartsAdoptedKeepFewBlocks) {
  CompactTable table;
  CompactTable start;
  const std::string_view a[kColumnCount] = {"05 Mar 2002", "10:00:00", "10.0.0.1", "0:00:09"};
  start.AppendTexts(a);
  table.TakeRows(std::move(start), 2);
  const int parts = 5000;
  for (int i = 0; i < parts; ++i) {
    const std::string address = "10.1." + std::to_string(i);
    const std::string_view row[kColumnCount] = {"06 Mar 2002", "11:00:00", address, ""};
    CompactTable part;
    part.AppendTexts(row);
    part.AppendTexts(a);
    table.ResizeRows(table.RowCount() + 2);
    table.Adopt(std::move(part), table.RowCount() - 2);
  }
  EXPECT_LE(table.ArenaBytes(), 4 * kTextBlockBytes);
  ASSERT_EQ(table.RowCount(), 2u + 2 * parts);
  for (int i = 0; i < parts; i += 997) {
    EXPECT_EQ(table.Cell(2, 2 + 2 * i), "10.1." + std::to_string(i)) << i;
    EXPECT_EQ(table.Cell(3, 3 + 2 * i), "0:00:09") << i;
  }
  EXPECT_EQ(table.Cell(2, 1), "10.0.0.1");
}

TEST(CompactTable, ManyRowsStayIntact) {
  CompactTable table(50'001);
  for (std::size_t r = 1; r < table.RowCount(); ++r) {
    // Text lengths run from the bare row number to 299 letters plus the number, so row 301 holds
    // "a301" in column 0 and "b301" in column 1. A cell read from the wrong row or column
    // therefore shows up.
    for (std::size_t c = 0; c < kColumnCount; ++c)
      table.SetCell(c, r, std::string(r % 300, static_cast<char>('a' + c)) + std::to_string(r));
    // Memory given back on the way leaves what was written, and the table
    // goes on growing into it.
    if (r % 20'000 == 0) table.ReleaseUnused();
  }
  table.ReleaseUnused();
  for (std::size_t r = 1; r < table.RowCount(); r += 997)
    for (std::size_t c = 0; c < kColumnCount; ++c)
      ASSERT_EQ(table.Cell(c, r),
                std::string(r % 300, static_cast<char>('a' + c)) + std::to_string(r));
}

// SetRowCount empties the body even for rows that exist both before and after, here 1 and 2.
TEST(CompactTable, SetRowCountKeepsOnlyTheHeaders) {
  CompactTable table(3);
  table.SetCell(1, 0, "head");
  table.SetCell(1, 1, "one");
  table.SetCell(1, 2, "two");
  table.SetRowCount(5);
  EXPECT_EQ(table.RowCount(), 5u);
  EXPECT_EQ(table.Cell(1, 0), "head");
  for (std::size_t r = 1; r < 5; ++r) EXPECT_EQ(table.Cell(1, r), "") << r;
  table.SetRowCount(0);
  EXPECT_EQ(table.RowCount(), 1u) << "the header row always stays";
}

// The state of a row that copying must keep: its cells, its end, its
// values and its address's text.
std::string RowState(const CompactTable& t, std::size_t row) {
  std::string state;
  for (std::size_t c = 0; c < kColumnCount; ++c) state += t.Cell(c, row) + "|";
  const SessionNumber s{row - 1};
  state += std::to_string(static_cast<int>(t.End(row)));
  if (const auto v = t.Values(s))
    state += " values " + std::to_string(v->day) + "," + std::to_string(v->second) + "," +
             std::to_string(v->duration_ms);
  const AddressId id = t.Address(s);
  state += id == kNoAddressId ? " no id" : " id of " + std::string(t.AddressText(id));
  return state;
}

TEST(CompactTable, RowsAppendedFromAnotherTableReadAsThere) {
  CompactTable from(1);
  from.SetTimeSettings({.time_separator = '.'});
  const RowValues a{11000, 3600, 5000}, b{11001, 7, 86'399'000};
  from.AppendValues(a, "host-a", SessionEnd::kAborted);
  from.AppendValues(b, std::nullopt, SessionEnd::kCompleted);  // no address line
  const std::string_view texts[kColumnCount] = {"05 Mar 2002", "1O:00:00", "raw", "x"};
  from.AppendTexts(texts, SessionEnd::kCompleted);
  from.AppendValues(a, "", SessionEnd::kNone);  // an address line with nothing on it
  from.AppendValues(b, "host-b", SessionEnd::kNone);
  from.ResizeRows(from.RowCount() + 1);  // an empty row
  from.AppendValues(a, "host-a", SessionEnd::kCompleted);
  from.FlushAddresses();
  from.SetCell(1, 7, "written");  // a row being written cell by cell
  // The table it goes to has addresses of its own, in another order, so
  // that an id copied as it is would name another address.
  CompactTable to(1);
  to.SetTimeSettings(from.Settings());
  to.AppendValues(b, "host-b", SessionEnd::kNone);
  to.AppendValues(b, "other", SessionEnd::kNone);
  to.AppendValues(b, "host-a", SessionEnd::kNone);
  to.FlushAddresses();
  const std::string kept = RowState(to, 1);
  to.AppendRows(from, 2, 8);
  to.AppendRows(from, 0, 2);   // the header row is not a body row
  to.AppendRows(from, 5, 5);   // nothing
  to.AppendRows(from, 7, 99);  // to the table's end
  to.FlushAddresses();
  const std::size_t copied[] = {2, 3, 4, 5, 6, 7, 1, 7};
  ASSERT_EQ(to.RowCount(), 4 + std::size(copied));
  EXPECT_EQ(RowState(to, 1), kept);
  for (std::size_t k = 0; k < std::size(copied); ++k)
    EXPECT_EQ(RowState(to, 4 + k), RowState(from, copied[k])) << "row " << copied[k];
  EXPECT_TRUE(to.HasValues(SessionNumber{3}));
  EXPECT_FALSE(to.HasValues(SessionNumber{4})) << "a text row stays one";
  EXPECT_EQ(to.Cell(1, 4), "00.00.07") << "printed with the table's settings";
}

#if defined(__linux__) && !defined(TESSARY_SANITIZED)
// Out of memory part-way: none of the rows is added, and the table goes on.
TEST(CompactTable, RowsAppendedOutOfMemoryLeaveTheTableAsItWas) {
  CompactTable from(1);
  const std::string wide(std::size_t{64} << 20, 'w');
  // Addresses of lengths that differ, then a row of none, then a text row
  // that does not fit.
  for (int k = 0; k < 100; ++k)
    from.AppendValues({11000, 60, 1000}, std::string(k % 5, '-') + "host" + std::to_string(k),
                      SessionEnd::kNone);
  from.AppendValues({11000, 60, 1000}, std::nullopt, SessionEnd::kNone);
  const std::string_view large[kColumnCount] = {"d", "t", wide, "0"};
  from.AppendTexts(large);
  from.FlushAddresses();
  // One-letter addresses: a batch of them looked up leaves its entries
  // behind, at small offsets.
  CompactTable letters(1);
  for (char k = 0; k < static_cast<char>(AddressBook::kBatch); ++k)
    letters.AppendValues({11000, 60, 1000}, std::string(1, static_cast<char>('a' + k)),
                         SessionEnd::kNone);
  letters.FlushAddresses();
  const struct {
    const char* name;
    bool letters_first;   // a batch looked up before
    std::size_t failing;  // the first row of the copy that fails
  } cases[] = {
      {"a lookup ran in the copy that fails", false, 4},
      {"no lookup ran, a row of them went", false, from.RowCount() - 3},
      {"no lookup ran, none of them went", true, from.RowCount() - 2},
  };
  for (const auto& c : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Rows whose addresses are not looked up yet, and in the copy that
      // fails a lookup or none, so that those of the rows that go must go
      // and theirs stay.
      CompactTable to(1);
      if (c.letters_first) to.AppendRows(letters, 1, letters.RowCount());
      const std::size_t base = to.RowCount() - 1;
      to.AppendRows(from, 1, 4);
      rlimit now{};
      ::getrlimit(RLIMIT_AS, &now);
      long pages = 0;
      std::ifstream("/proc/self/statm") >> pages;
      const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
      const rlimit limit{used + (rlim_t{16} << 20), now.rlim_max};
      if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      try {
        to.AppendRows(from, c.failing, from.RowCount());
        ::_exit(4);  // it fitted after all
      } catch (const std::bad_alloc&) {
      }
      // A row of no address where the first that went was.
      to.AppendRows(from, 101, 102);
      to.AppendRows(from, 50, 52);
      to.FlushAddresses();
      bool same = to.RowCount() == base + 7;
      for (const auto& [row, of] : {std::pair{1, 1}, {2, 2}, {3, 3}, {4, 101}, {5, 50}, {6, 51}})
        same = same && RowState(to, base + row) == RowState(from, of);
      for (std::size_t row = 1; row <= base; ++row)
        same = same && RowState(to, row) == RowState(letters, row);
      ::_exit(same ? 0 : 5);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
  }
}
#endif

}  // namespace
}  // namespace tessary
