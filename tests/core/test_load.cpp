// The loader against the literal load: the same index, table and error on
// one thread or several, through read windows large and small; read errors;
// a session larger than the memory a load may take.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/processors.h"
#include "core/session_log.h"
#include "literal_load.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::LogLine;
using test::Row;

constexpr char kDone[] = "Session completed successfully";
constexpr char kAborted[] = "Session aborted";

// What the literal load makes of a file.
test::Loaded LiteralLoad(const std::string& file, const TimeSettings& settings) {
  test::Loaded loaded;
  literal::Table table;
  try {
    literal::BuildSessionIndex(file, loaded.offsets);
    literal::FillSessionGrid(file, loaded.offsets, table, settings);
  } catch (const Error& e) {
    loaded.error = e.what();
  }
  for (std::size_t r = 1; r < table.RowCount(); ++r) {
    Row row;
    for (std::size_t c = 0; c < kColumnCount; ++c) row[c] = table.Cell(c, r);
    loaded.rows.push_back(row);
  }
  return loaded;
}

test::Loaded Load(const std::string& file, const LoadOptions& options,
                  const TimeSettings& settings = test::Clock24()) {
  test::Loaded loaded;
  CompactTable table(2);
  const LoadResult result = LoadLog(file, loaded.offsets, table, settings, options);
  if (!result.ok()) loaded.error = result.error->what();
  loaded.rows = test::BodyRows(table);
  return loaded;
}

// The loads every log is tried with: one thread, and several with small
// shares and windows so that sessions straddle every kind of boundary. The
// load scans on the best path; test_session_scan.cpp holds every path to
// the literal cut.
struct Way {
  const char* name;
  LoadOptions options;
};
const Way kWays[] = {
    {"one thread", {.threads = 1}},
    {"2 threads, 128-byte windows", {.threads = 2, .min_bytes_per_thread = 1, .window_bytes = 128}},
    {"3 threads, 200-byte windows", {.threads = 3, .min_bytes_per_thread = 1, .window_bytes = 200}},
    {"8 threads, 1000-byte windows",
     {.threads = 8, .min_bytes_per_thread = 1, .window_bytes = 1000}},
    {"3 threads, 128-byte windows", {.threads = 3, .min_bytes_per_thread = 1, .window_bytes = 128}},
};

// Checks every way against the literal load; reports each way that differs.
void ExpectSameAsLiteral(const std::string& name, const std::string& bytes,
                         const TimeSettings& settings = test::Clock24()) {
  test::TempDir dir;
  const std::string file = dir.Write("log", bytes);
  const test::Loaded expected = LiteralLoad(file, settings);
  for (const Way& way : kWays) {
    const test::Loaded got = Load(file, way.options, settings);
    EXPECT_EQ(got.offsets, expected.offsets) << name << ", " << way.name;
    EXPECT_EQ(got.error, expected.error) << name << ", " << way.name;
    EXPECT_EQ(got.rows, expected.rows) << name << ", " << way.name;
  }
  // The steps one at a time, as the main window's own methods take them.
  test::Loaded steps;
  CompactTable table(2);
  try {
    BuildSessionIndex(file, steps.offsets);
    FillSessionGrid(file, steps.offsets, table, settings);
  } catch (const Error& e) {
    steps.error = e.what();
  }
  steps.rows = test::BodyRows(table);
  EXPECT_EQ(steps.offsets, expected.offsets) << name << ", step by step";
  EXPECT_EQ(steps.error, expected.error) << name << ", step by step";
  EXPECT_EQ(steps.rows, expected.rows) << name << ", step by step";
}

std::string Start(std::string_view time) { return LogLine('^', time, "Session started"); }
std::string Address(std::string_view address) {
  return LogLine('>', "12:00:01", std::string("   Address : ") + std::string(address));
}
std::string Close(std::string_view time, std::string_view marker = kDone) {
  return LogLine('<', time, marker);
}
std::string Good(int i) {
  const std::string t = "10:00:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
  return Start("10:00:00") + Address("host" + std::to_string(i)) + Close(t);
}
std::string Sessions(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += Good(i);
  return out;
}

TEST(Load, TheSameAsTheLiteralLoadOnEveryWay) {
  const std::string bad = Start("10:00:00") + Address("bad") + Close("25:00:00");
  const std::string long_lines = Start("09:00:00") + std::string(3000, 'x') + "\r\n" +
                                 Address(std::string(700, 'a')) + Close("09:10:00", kAborted);
  struct Case {
    const char* name;
    std::string log;
  };
  // Past the address, a bare line feed right before a marker and one as a
  // session's last byte, each at every place in the scan's 64-byte blocks
  // and after a run of plain lines: neither ends a line.
  std::string before_marker, last_byte;
  for (int pad = 0; pad < 128; ++pad) {
    const std::string lines =
        Start("10:00:00") + Address("a") + LogLine('*', "10:00:02", std::string(100, 'x')) +
        LogLine('*', "10:00:04", "s") + LogLine(' ', "10:00:05", std::string(pad, 'f'), "\n");
    before_marker += lines + kDone + "\r\n";
    last_byte += lines;
  }
  const Case cases[] = {
      {"no caret", "just a header\r\nand a line\r\n"},
      {"a line feed right before a marker, at every place in a block", before_marker},
      {"a line feed as a session's last byte, at every place in a block", last_byte},
      {"empty", ""},
      {"one session", Good(1)},
      {"many sessions", "header\r\n" + Sessions(0, 300)},
      {"an error in the first range", bad + Sessions(0, 200)},
      {"an error in a middle range", Sessions(0, 100) + bad + Sessions(100, 200)},
      {"an error in the last range", Sessions(0, 200) + bad},
      {"two errors in different ranges", Sessions(0, 50) + bad + Sessions(50, 150) + bad},
      {"sessions longer than a window", Sessions(0, 20) + long_lines + Sessions(20, 40)},
      {"a marker right after a window's lookahead",
       Start("10:00:00") + std::string(97, 'y') + kDone + "\r\n" + Sessions(0, 5)},
      {"bare line feeds and runs of them",
       "^ 05 Mar 2002 10:00:00 a\n\n\n   Address : lf\n\n< 05 Mar 2002 10:00:09 x\n" +
           Sessions(0, 5)},
      {"a NUL in the middle of long sessions", Start("10:00:00") + std::string(500, 'z') +
                                                   std::string(1, '\0') + std::string(400, 'S') +
                                                   Close("10:00:01") + Sessions(0, 10)},
      {"label on the first line only", LogLine('^', "10:00:00", "   Address : solo") + Good(2)},
      {"a line feed as the last byte scanned in a window, a marker right after it",
       "^ 05 Mar 2002 12:00:00 x\r\n  05 Mar 2002 12:01:00 " + std::string(45, 'd') + "\r\n" +
           kDone + "\r\n" + Good(4)},
      {"a run of line feeds across the scan's 64-byte blocks",
       "^ 05 Mar 2002 10:00:00 " + std::string(40, 'p') + "\n\n< 05 Mar 2002 10:00:09 " + kDone +
           "\n" + Good(3)},
  };
  for (const Case& c : cases) ExpectSameAsLiteral(c.name, c.log);
}

// A log rewritten between the index and the fill leaves offsets that point
// anywhere, not only at a caret: each session is still cut by the rules.
TEST(Load, AFillFromOffsetsThatPointAnywhere) {
  const std::string sessions[] = {
      "\n 05 Mar 2002 10:00:00 a line feed first\r\n   Address : one\r\n" + Close("10:00:09"),
      "   Address : x10:00:00 the label first\r\n" + Close("10:00:07"),
      "   Address : x10:00:00 the label first, one line " + std::string(kAborted),
  };
  std::string text;
  SessionOffsets offsets;
  for (const std::string& session : sessions) {
    offsets.push_back(static_cast<std::int64_t>(text.size()));
    text += session;
  }
  offsets.push_back(static_cast<std::int64_t>(text.size()));
  test::TempDir dir;
  const std::string file = dir.Write("log", text);
  literal::Table literal;
  literal::FillSessionGrid(file, offsets, literal, test::Clock24());
  ASSERT_EQ(literal.RowCount(), std::size(sessions) + 1);
  CompactTable table(2);
  FillSessionGrid(file, offsets, table, test::Clock24());
  const std::vector<Row> rows = test::BodyRows(table);
  ASSERT_EQ(rows.size(), std::size(sessions));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < kColumnCount; ++c)
      EXPECT_EQ(rows[r][c], literal.Cell(c, r + 1)) << "row " << r + 1 << ", column " << c;
}

// Logs made of the pieces that matter to the rules, in random order.
std::string RandomLog(std::mt19937& random) {
  static const std::string kPieces[] = {
      "^",
      "^ 05 Mar 2002 10:00:00 Session started\r\n",
      "   Address : 10.0.0.1\r\n",
      "> 05 Mar 2002 10:00:02    Address : node\r\n",
      "< 05 Mar 2002 10:01:00 ",
      kDone,
      kAborted,
      "\r\n",
      "\n",
      "\n\n",
      std::string(1, '\0'),
      "Sess",
      "   Addr",
      "text ",
      "23:59:59",
      "< 05 Mar 2002 00:00:30 Session aborted\r\n",
      std::string(150, 'q'),
      "S",
      "A",
      "  ",
  };
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(0, 120);
  std::string log;
  for (int n = count(random); n > 0; --n) log += kPieces[piece(random)];
  return log;
}

TEST(Load, RandomLogsTheSameAsTheLiteralLoad) {
  std::mt19937 random(20261222);
  TimeSettings twelve;  // the fallback settings: markers in times count too
  for (int i = 0; i < 300; ++i) {
    const std::string log = RandomLog(random);
    ExpectSameAsLiteral("random log " + std::to_string(i), log,
                        i % 2 == 0 ? test::Clock24() : twelve);
    if (HasFailure()) break;  // one failing log tells enough
  }
}

class ReadFault {
 public:
  ReadFault(std::int64_t offset, int spared) { InjectReadFault(offset, spared); }
  ~ReadFault() { ClearReadFault(); }
};

TEST(Load, AReadErrorIsNeverTheEndOfTheFile) {
  const std::string log = Sessions(0, 3000);  // about 250 KiB: two index blocks
  test::TempDir dir;
  const std::string file = dir.Write("log", log);
  const test::Loaded whole = Load(file, {.threads = 1});
  ASSERT_EQ(whole.error, "");
  const std::string message =
      "Cannot read file " + file + ": " + Error::CannotRead("", "").reason();
  // A session about halfway and where it starts.
  const std::size_t middle = whole.offsets.size() / 2;
  const auto middle_start = static_cast<std::int64_t>(whole.offsets[middle]);
  struct Case {
    const char* name;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"in the first block", 10},
      {"in the middle of a block", 200'000},
      {"in the middle of a session", middle_start + 20},
  };
  for (const Case& c : cases) {
    for (const Way& way : kWays) {
      // The index pass: nothing of the log, as after a failed open.
      ReadFault fault(c.offset, 0);
      CompactTable table(3);
      table.SetCell(0, 2, "kept");
      SessionOffsets offsets{1, 2};
      const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), way.options);
      ASSERT_FALSE(result.ok()) << c.name << ", " << way.name;
      EXPECT_EQ(result.error->kind(), ErrorKind::kCannotRead) << c.name << ", " << way.name;
      EXPECT_EQ(result.error->subject(), file);
      EXPECT_FALSE(result.fill_started) << c.name << ", " << way.name;
      EXPECT_TRUE(offsets.empty()) << c.name << ", " << way.name;
      EXPECT_EQ(table.Cell(0, 2), "kept") << c.name << ", " << way.name;
    }
    // The fill pass: the rows before the session that cannot be read, and
    // no more.
    SessionOffsets offsets;
    BuildSessionIndex(file, offsets);
    ReadFault fault(c.offset, 0);
    CompactTable table(2);
    std::string error;
    ErrorKind kind = ErrorKind::kOther;
    try {
      FillSessionGrid(file, offsets, table, test::Clock24());
    } catch (const Error& e) {
      error = e.what();
      kind = e.kind();
    }
    EXPECT_EQ(kind, ErrorKind::kCannotRead) << c.name;
    EXPECT_NE(error.find("Cannot read file " + file), std::string::npos) << c.name << ": " << error;
    const std::vector<Row> rows = test::BodyRows(table);
    std::size_t filled = 0;
    while (filled < rows.size() && rows[filled] == whole.rows[filled]) ++filled;
    ASSERT_LT(filled, rows.size()) << c.name;
    EXPECT_LE(offsets[filled], c.offset) << c.name << ": a row after the fault was filled";
    for (std::size_t r = filled; r < rows.size(); ++r)
      EXPECT_EQ(rows[r], Row{}) << c.name << ", row " << r + 1;
  }
}

// Binds the process to some of the processors it had, where the system
// lets a test do that, and gives them all back when done.
class ProcessorBinding {
 public:
#if defined(__linux__)
  ProcessorBinding() { saved_ = ::sched_getaffinity(0, sizeof all_, &all_) == 0; }
  ~ProcessorBinding() {
    if (saved_) ::sched_setaffinity(0, sizeof all_, &all_);
  }
  // To the first `count`; false when that cannot be done.
  bool Bind(unsigned count) {
    if (!saved_) return false;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<int>(count); ++cpu)
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &wanted);
        ++taken;
      }
    return CPU_COUNT(&wanted) == static_cast<int>(count) &&
           ::sched_setaffinity(0, sizeof wanted, &wanted) == 0;
  }

 private:
  cpu_set_t all_{};
#elif defined(_WIN32)
  ProcessorBinding() {
    DWORD_PTR system = 0;
    saved_ = ::GetProcessAffinityMask(::GetCurrentProcess(), &all_, &system) != 0;
  }
  ~ProcessorBinding() {
    if (saved_) ::SetProcessAffinityMask(::GetCurrentProcess(), all_);
  }
  bool Bind(unsigned count) {
    if (!saved_) return false;
    DWORD_PTR wanted = 0;
    for (unsigned bit = 0, taken = 0; bit < sizeof(DWORD_PTR) * 8 && taken < count; ++bit)
      if (all_ & (DWORD_PTR{1} << bit)) {
        wanted |= DWORD_PTR{1} << bit;
        ++taken;
      }
    return std::bitset<sizeof(DWORD_PTR) * 8>(wanted).count() == count &&
           ::SetProcessAffinityMask(::GetCurrentProcess(), wanted) != 0;
  }

 private:
  DWORD_PTR all_ = 0;
#else
  bool Bind(unsigned) { return false; }
#endif
  bool saved_ = false;
};

TEST(Load, ThreadCountsDefaultToTheUsableProcessorsAtMostEight) {
  const unsigned all = UsableProcessors();
  EXPECT_EQ(DefaultLoadThreads(), std::min(all, 8u));
  for (const unsigned bound : {1u, 2u}) {
    ProcessorBinding binding;
    if (bound > all || !binding.Bind(bound)) continue;
    EXPECT_EQ(UsableProcessors(), bound);
    EXPECT_EQ(DefaultLoadThreads(), bound);
  }
  EXPECT_EQ(UsableProcessors(), all);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARY_SANITIZED 1
#endif
#endif

// A session of 3 GiB, most of it a hole of NUL bytes, loads under an
// address-space limit of 1 GiB and gives the row its lines make.
TEST(Load, ASessionLargerThanTheMemoryAllowed) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a child process under an address-space limit (fork, setrlimit)";
#else
#if defined(TESSARY_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
#endif
  test::TempDir dir;
  const std::string file = dir.path() + "/huge.log";
  const std::int64_t hole = std::int64_t{3} << 30;
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = Start("12:00:00") + Address("ABC");
    const std::string tail = "\r\n" + Close("12:30:00");
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + hole),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    SessionOffsets offsets;
    CompactTable table(2);
    const LoadResult result = LoadLog(file, offsets, table, test::Clock24());
    std::string row = result.ok() ? "" : result.error->what();
    for (std::size_t c = 0; c < kColumnCount; ++c) row += "|" + std::string(table.Cell(c, 1));
    if (::write(out[1], row.data(), row.size()) != static_cast<ssize_t>(row.size())) ::_exit(4);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the load died under the limit";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The hole hides the marker, so the last line is cut one byte short; its
  // time is whole.
  EXPECT_EQ(got, "|05 Mar 2002|12:00:00|ABC|0:30:00");
#endif
}

// A log that needs more memory than there is: the threads' failure reaches
// the caller as an exception, as on one thread, and does not end the
// program.
TEST(Load, RunningOutOfMemoryInAThreadIsAnErrorOfTheLoad) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and an address-space limit";
#else
#if defined(TESSARY_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
#endif
  test::TempDir dir;
  // 256 MiB of marks: 2 GiB of offsets alone.
  const std::string file = dir.Write("carets.log", std::string(std::size_t{256} << 20, '^'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    try {
      SessionOffsets offsets;
      CompactTable table(2);
      LoadLog(file, offsets, table, test::Clock24(), {.threads = 8});
    } catch (const std::bad_alloc&) {
      ::_exit(0);
    }
    ::_exit(4);  // it fitted after all
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace tessary
