// The loader against the literal load: the same index, table and error on
// one thread or several, through read windows large and small, on each scan
// path, read whole or as the log grew; files that grow, shrink, are replaced
// or fail while they are read; a session larger than the memory a load may
// take.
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
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/processors.h"
#include "core/session_log.h"
#include "core/session_scan.h"
#include "literal_load.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::LogLine;
using test::RandomLog;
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
// shares and windows so that sessions straddle every kind of boundary.
struct Way {
  const char* name;
  LoadOptions options;
};
const Way kWays[] = {
    {"one thread",
     {.threads = 1, .scan_path = ScanPath::kAvx2}},  // SSE2 where the machine lacks it
    {"one thread, SSE2 scan", {.threads = 1, .scan_path = ScanPath::kSse2}},
    {"one thread, scalar scan", {.threads = 1, .scan_path = ScanPath::kScalar}},
    {"2 threads, 128-byte windows",
     {.threads = 2, .min_bytes_per_thread = 1, .window_bytes = 128, .scan_path = ScanPath::kSse2}},
    {"3 threads, 200-byte windows, scalar",
     {.threads = 3,
      .min_bytes_per_thread = 1,
      .window_bytes = 200,
      .scan_path = ScanPath::kScalar}},
    {"8 threads, 1000-byte windows",
     {.threads = 8, .min_bytes_per_thread = 1, .window_bytes = 1000, .scan_path = ScanPath::kSse2}},
    {"3 threads, 128-byte windows, AVX2",
     {.threads = 3, .min_bytes_per_thread = 1, .window_bytes = 128, .scan_path = ScanPath::kAvx2}},
};

void ExpectSame(const test::Loaded& got, const test::Loaded& expected, const std::string& what) {
  EXPECT_EQ(got.offsets, expected.offsets) << what;
  EXPECT_EQ(got.error, expected.error) << what;
  EXPECT_EQ(got.rows, expected.rows) << what;
}

// Checks every way against the literal load; reports each way that differs.
// Each way also loads the log as it grows: a first part, then all of it,
// the second load reading only what was appended.
void ExpectSameAsLiteral(const std::string& name, const std::string& bytes,
                         const TimeSettings& settings = test::Clock24()) {
  test::TempDir dir;
  const std::string file = dir.Write("log", bytes);
  const test::Loaded expected = LiteralLoad(file, settings);
  for (const Way& way : kWays) {
    ExpectSame(Load(file, way.options, settings), expected, name + ", " + way.name);
    // A way's worth of cuts, so that over the ways they fall anywhere.
    const std::size_t cut = bytes.size() * (static_cast<std::size_t>(&way - kWays) + 1) / 8;
    test::ScriptedFile grown(bytes.substr(0, cut));
    LoadMemo memo;
    CompactTable table(2);
    SessionOffsets offsets;
    test::LoadFile(grown, way.options, settings, &memo, &table, &offsets);
    grown.Append(bytes.substr(cut));
    ExpectSame(test::LoadFile(grown, way.options, settings, &memo, &table, &offsets), expected,
               name + ", " + way.name + ", grown from " + std::to_string(cut) + " bytes");
  }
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

// Past a NUL only line feeds matter: a zero-filled stretch is passed over
// whole, and what follows its next line feed read by the rules.
TEST(Load, ZeroFilledStretchesAsTheLiteralLoad) {
  const std::string zeros(3000, '\0');
  const struct {
    const char* name;
    std::string log;
  } cases[] = {
      {"a log of zeros", zeros},
      {"sessions, then zeros", Sessions(0, 10) + zeros},
      {"a session cut by zeros", Sessions(0, 10) + Start("10:00:00") + Address("z") + zeros},
      {"zeros, a line feed, the closing line",
       Sessions(0, 3) + Start("10:00:00") + zeros + "\n" + Close("10:00:07") + Sessions(3, 6)},
      {"zeros in the first line", "^ 05 Mar 2002 10:00:00 " + zeros + "\r\n" + Close("10:00:07")},
      {"zeros on each side of bare line feeds",
       Start("10:00:00") + zeros + "\n\n" + zeros + "\n" + Close("10:00:03") + zeros + Good(5)},
      {"zeros then a label", Start("10:00:00") + zeros + Address("after") + Close("10:00:04")},
  };
  for (const auto& c : cases) ExpectSameAsLiteral(c.name, c.log);
  // The line feed after the zeros at every place in a block.
  std::string at_every_place;
  for (int pad = 0; pad < 64; ++pad)
    at_every_place += Start("10:00:00") + std::string(5000 + pad, '\0') + "\n" + Close("10:00:07");
  ExpectSameAsLiteral("a line feed after zeros at every place in a block", at_every_place);
}

TEST(Load, RandomLogsTheSameAsTheLiteralLoad) {
  std::mt19937 random(20261222);
  TimeSettings twelve;  // the fallback settings: markers in times count too
  TimeSettings before;  // "ДП 09:05:00": Cyrillic markers before the time, a leading zero
  before.marker_before = true;
  before.leading_zero = true;
  before.morning = "\xC4\xCF";
  before.afternoon = "\xCF\xCF";
  TimeSettings zero24 = test::Clock24();
  zero24.leading_zero = true;
  const TimeSettings presets[] = {test::Clock24(), twelve, before, zero24};
  // Rows of values and rows of texts both, in each preset's logs.
  std::size_t values = 0, texts = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string log = RandomLog(random);
    const TimeSettings& settings = presets[static_cast<std::size_t>(i) % std::size(presets)];
    ExpectSameAsLiteral("random log " + std::to_string(i), log, settings);
    if (HasFailure()) break;  // one failing log tells enough
    test::ScriptedFile file(log);
    SessionOffsets offsets;
    CompactTable table;
    LoadLog(file, offsets, table, settings, {.threads = 1});
    for (std::size_t s = 0; s + 1 < table.RowCount(); ++s)
      (table.HasValues(SessionNumber{s}) ? values : texts) += 1;
  }
  EXPECT_GT(values, 20u);
  EXPECT_GT(texts, 20u);
}

// What a load that builds on the last one gives, and what a load of the
// same bytes from nothing gives.
struct Reloaded {
  LoadKind kind;
  test::Loaded got, whole;
};

class GrowingLog {
 public:
  explicit GrowingLog(std::string bytes, LoadOptions options = {.threads = 1})
      : file_(std::move(bytes)), options_(options) {
    test::LoadFile(file_, options_, test::Clock24(), &memo_, &table_, &offsets_);
  }
  test::ScriptedFile& file() { return file_; }
  Reloaded Reload(const TimeSettings& settings = test::Clock24()) {
    memo_.KeepIndex(offsets_);
    Reloaded r;
    const LoadResult result = LoadLog(file_, offsets_, table_, settings, options_, &memo_);
    r.kind = result.kind;
    if (!result.ok()) r.got.error = result.error->what();
    r.got.offsets = offsets_;
    r.got.rows = test::BodyRows(table_);
    test::ScriptedFile fresh(Bytes(), file_.name());
    r.whole = test::LoadFile(fresh, options_, settings);
    return r;
  }
  std::string Bytes() {
    std::string bytes(static_cast<std::size_t>(file_.Size()), '\0');
    file_.ReadAt(0, bytes.data(), bytes.size());
    return bytes;
  }

 private:
  test::ScriptedFile file_;
  LoadOptions options_;
  LoadMemo memo_;
  CompactTable table_{2};
  SessionOffsets offsets_;
};

// A log read again after each of many appends, cut anywhere (inside lines,
// markers, times, the label, between CR and LF): after every step the
// load that read only what was appended equals a load of the whole file.
TEST(Load, ALogReadAsItGrowsIsTheWholeLoadAfterEveryAppend) {
  std::mt19937 random(20261225);
  const LoadOptions ways[] = {
      {.threads = 1},
      {.threads = 1, .window_bytes = 128, .scan_path = ScanPath::kScalar},
      {.threads = 3, .min_bytes_per_thread = 1, .window_bytes = 200},
  };
  const std::string bad = Start("10:00:00") + Close("25:00:00");
  for (int i = 0; i < 60; ++i) {
    std::string log = i % 3 == 0   ? RandomLog(random)
                      : i % 3 == 1 ? Sessions(0, 20) + (i % 2 ? bad : "") + Sessions(20, 30)
                                   : Sessions(0, 5) + Start("23:59:58") + Close("00:00:03");
    const LoadOptions& way = ways[static_cast<std::size_t>(i) % std::size(ways)];
    GrowingLog growing("", way);
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t step = std::uniform_int_distribution<std::size_t>(1, 90)(random);
      growing.file().Append(log.substr(at, step));
      at += step;
      const Reloaded r = growing.Reload();
      const std::string what = "log " + std::to_string(i) + ", " + std::to_string(at) + " bytes";
      EXPECT_EQ(r.kind, LoadKind::kAppended) << what;
      ExpectSame(r.got, r.whole, what);
      if (HasFailure()) return;  // one failing step tells enough
    }
  }
}

TEST(Load, AFileThatIsNotTheOneLastReadIsReadWhole) {
  // Longer than the first block that tells files apart, so that a change
  // at its end is the last session's print's to see.
  const std::string log = Sessions(0, 80);
  const std::size_t last = log.rfind('^');
  auto changed_at = [&](std::size_t at) {
    std::string bytes = log;
    bytes[at] = bytes[at] == 'x' ? 'y' : 'x';
    return bytes;
  };
  struct Case {
    const char* name;
    std::function<void(test::ScriptedFile&)> change;
    LoadKind kind;
  };
  const Case cases[] = {
      {"nothing appended", [](test::ScriptedFile&) {}, LoadKind::kAppended},
      {"another file at the path (a rotation)",
       [&](test::ScriptedFile& f) { f.Replace(Sessions(5, 40)); }, LoadKind::kReplaced},
      {"a rotation to a file that starts alike",
       [&](test::ScriptedFile& f) { f.Replace(log + Good(99)); }, LoadKind::kReplaced},
      {"shorter: truncated in place",
       [&](test::ScriptedFile& f) { f.Rewrite(log.substr(0, last - 7)); }, LoadKind::kShrunk},
      {"a change inside the last session",
       [&](test::ScriptedFile& f) { f.Rewrite(changed_at(last + 30) + Good(7)); },
       LoadKind::kChanged},
      {"a change of the first block",
       [&](test::ScriptedFile& f) { f.Rewrite(changed_at(40) + Good(7)); }, LoadKind::kChanged},
      {"the last session's mark gone", [&](test::ScriptedFile& f) { f.Rewrite(changed_at(last)); },
       LoadKind::kChanged},
  };
  for (const Case& c : cases) {
    GrowingLog growing(log);
    c.change(growing.file());
    const Reloaded r = growing.Reload();
    EXPECT_EQ(r.kind, c.kind) << c.name;
    ExpectSame(r.got, r.whole, c.name);
  }
  // The last session's print takes in its last bytes, however few are left
  // after its whole words: a change there is no append.
  for (std::size_t extra = 0; extra < 8; ++extra) {
    std::string tail = log + std::string(extra, 'z');
    GrowingLog grown(tail);
    tail.back() = tail.back() == 'q' ? 'r' : 'q';
    grown.file().Rewrite(tail);
    const Reloaded r = grown.Reload();
    EXPECT_EQ(r.kind, LoadKind::kChanged) << "the last byte changed, " << extra << " bytes added";
  }
  // What a load read whole is what the next builds on: after a rotation,
  // an append to the new file is read as an append.
  {
    GrowingLog rotated(log);
    rotated.file().Replace(Sessions(100, 180));
    EXPECT_EQ(rotated.Reload().kind, LoadKind::kReplaced);
    rotated.file().Append(Good(7));
    const Reloaded r = rotated.Reload();
    EXPECT_EQ(r.kind, LoadKind::kAppended) << "an append after a rotation";
    ExpectSame(r.got, r.whole, "an append after a rotation");
  }
  // Another clock reads the times anew.
  GrowingLog growing(log);
  TimeSettings twelve;
  const Reloaded r = growing.Reload(twelve);
  EXPECT_EQ(r.kind, LoadKind::kFull);
  ExpectSame(r.got, r.whole, "another clock");
}

// The first time that does not parse keeps every later row empty, also the
// rows of sessions appended after it; one that failed only because it was
// half written reads once the rest is there.
TEST(Load, TheFirstFailureHoldsAcrossLoadsThatReadWhatWasAppended) {
  const std::string bad = Start("10:00:00") + Close("99:00:00");
  GrowingLog failed(Sessions(0, 3) + bad + Sessions(3, 4));
  failed.file().Append(Sessions(4, 9));
  Reloaded r = failed.Reload();
  EXPECT_EQ(r.got.error, "'99:00:00' is not a valid time");
  EXPECT_EQ(r.got.rows.size(), 10u);
  EXPECT_EQ(r.got.rows.back(), Row{});
  ExpectSame(r.got, r.whole, "an earlier failure");

  const std::string whole = Sessions(0, 3);
  const std::string half = Start("10:00:00") + "< 05 Mar 2002 10:0";
  GrowingLog cut(whole + half);
  r = cut.Reload();
  EXPECT_EQ(r.got.error, "'10:' is not a valid time");  // its last byte is cut
  cut.file().Append("0:09 " + std::string(kDone) + "\r\n" + Good(5));
  r = cut.Reload();
  EXPECT_EQ(r.got.error, "");
  EXPECT_EQ(r.got.rows.size(), 5u);
  ExpectSame(r.got, r.whole, "the rest of a half-written time");
}

TEST(Load, ALogReplacedByRenameIsReadWhole) {
  test::TempDir dir;
  const std::string path = dir.Write("log", Sessions(0, 10));
  LoadMemo memo;
  CompactTable table(2);
  SessionOffsets offsets;
  ASSERT_TRUE(LoadLog(path, offsets, table, test::Clock24(), {}, &memo).ok());
  {
    test::LogWriter writer(path);
    writer.Append(Good(10));
  }
  memo.KeepIndex(offsets);
  EXPECT_EQ(LoadLog(path, offsets, table, test::Clock24(), {}, &memo).kind, LoadKind::kAppended);
  EXPECT_EQ(SessionCount(offsets), 11u);
  const std::string renamed = dir.Write("new", Sessions(20, 22));
  std::filesystem::rename(test::PathOf(renamed), test::PathOf(path));
  memo.KeepIndex(offsets);
  EXPECT_EQ(LoadLog(path, offsets, table, test::Clock24(), {}, &memo).kind, LoadKind::kReplaced);
  EXPECT_EQ(SessionCount(offsets), 2u);
  EXPECT_EQ(table.Cell(2, 1), "host20");
}

// Whether the last row can still change when bytes are appended: only its
// end marker, found by the line rules, makes it final.
TEST(Load, TheLastRowIsFinalOnceItsMarkerIsThere) {
  const struct {
    const char* name;
    std::string log;
    bool final;
  } cases[] = {
      {"completed", Sessions(0, 40), true},
      {"aborted", Sessions(0, 40) + Start("11:00:00") + Close("11:00:05", kAborted), true},
      {"no marker yet", Sessions(0, 40) + Start("11:00:00") + Address("x"), false},
      {"half a marker", Sessions(0, 40) + Start("11:00:00") + "< 05 Mar 2002 11:00:05 Session comp",
       false},
      {"a marker after a NUL",
       Sessions(0, 40) + Start("11:00:00") + std::string(1, '\0') + Close("11:00:05"), false},
      {"no session", "header only\r\n", false},
      // The last shares of a parallel load then hold no session: the last
      // row is the last share's that has one.
      {"completed, then lines without a mark", Sessions(0, 40) + std::string(5000, '.'), true},
      {"no marker, then lines without a mark",
       Sessions(0, 40) + Start("11:00:00") + std::string(5000, '.'), false},
      // After the first failure no row changes: the last is final.
      {"a failure before a last session without a marker",
       Start("10:00:00") + Close("25:00:00") + Sessions(0, 40) + Start("11:00:00"), true},
      {"a failure in the last session, no marker yet",
       Sessions(0, 40) + "^ 05 Mar 2002 1x:00:00 half\r\n", false},
      {"a failure in the last session, its marker there",
       Sessions(0, 40) + Start("10:00:00") + Close("25:00:00"), true},
  };
  for (const auto& c : cases) {
    for (const Way& way : kWays) {
      test::ScriptedFile file(c.log);
      SessionOffsets offsets;
      CompactTable table(2);
      const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), way.options);
      EXPECT_EQ(result.last_row_final, c.final) << c.name << ", " << way.name;
    }
  }
}

TEST(Load, AReadErrorIsNeverTheEndOfTheFile) {
  const std::string log = Sessions(0, 3000);  // about 250 KiB: several windows
  test::ScriptedFile clean(log);
  const test::Loaded whole = test::LoadFile(clean, {.threads = 1});
  ASSERT_EQ(whole.error, "");
  const std::size_t middle = whole.offsets.size() / 2;
  struct Case {
    const char* name;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"in the first window", 10},
      {"in the middle of the log", 200'000},
      {"in the middle of a session", whole.offsets[middle] + 20},
      {"on the last byte", static_cast<std::int64_t>(log.size()) - 1},
  };
  for (const Case& c : cases) {
    for (const Way& way : kWays) {
      // Nothing of the log, as after a failed open.
      test::ScriptedFile file(log);
      file.FailAt(c.offset);
      CompactTable table(3);
      table.SetCell(0, 2, "kept");
      SessionOffsets offsets{1, 2};
      const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), way.options);
      ASSERT_FALSE(result.ok()) << c.name << ", " << way.name;
      EXPECT_EQ(result.error->kind(), ErrorKind::kCannotRead) << c.name << ", " << way.name;
      EXPECT_EQ(result.error->subject(), file.name());
      EXPECT_FALSE(result.fill_started) << c.name << ", " << way.name;
      EXPECT_TRUE(offsets.empty()) << c.name << ", " << way.name;
      EXPECT_EQ(table.Cell(0, 2), "kept") << c.name << ", " << way.name;
      EXPECT_EQ(table.RowCount(), 3u) << c.name << ", " << way.name;
    }
  }
}

// A file that gets shorter while it is read: after every read of a small
// log, to lengths inside a session, on a mark and inside a marker, on every
// way. The load fails as a read error does, saying why, once a read has
// seen the file shorter than it was; threads that had read all before it
// shrank give the table of the bytes they read. It never reads past what
// it holds.
TEST(Load, AFileThatGetsShorterWhileItIsReadFailsAsAReadError) {
  const std::string log = Sessions(0, 40) + Start("11:00:00") + Close("11:00:01");
  const std::size_t mark = log.rfind('^');
  const std::size_t marker = log.rfind(kDone) + 7;
  const std::size_t lengths[] = {0, mark, mark + 1, marker, log.size() / 3, log.size() - 1};
  for (const Way& way : kWays) {
    test::ScriptedFile probe(log);
    const test::Loaded clean = test::LoadFile(probe, way.options);
    const int reads = probe.Reads();
    for (int after = 0; after <= reads; ++after) {
      for (const std::size_t length : lengths) {
        test::ScriptedFile file(log, "shrinking.log");
        file.ShrinkAfter(after, length);
        CompactTable table(2);
        table.SetCell(0, 1, "kept");
        SessionOffsets offsets;
        const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), way.options);
        const std::string what = std::string(way.name) + ", shorter after " +
                                 std::to_string(after) + " reads, " + std::to_string(length) +
                                 " bytes";
        // All was read before it got shorter, or by threads that ran first.
        if (after >= reads || (way.options.threads > 1 && result.ok())) {
          EXPECT_TRUE(result.ok()) << what;
          EXPECT_EQ(offsets, clean.offsets) << what;
          EXPECT_EQ(test::BodyRows(table), clean.rows) << what;
          continue;
        }
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(std::string(result.error->what()),
                  "Cannot read file shrinking.log: the file got shorter while it was read")
            << what;
        EXPECT_TRUE(offsets.empty()) << what;
        EXPECT_EQ(table.Cell(0, 1), "kept") << what;
      }
    }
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

// A log that needs more memory than there is: the threads' failure is the
// load's error, in words, as on one thread, and does not end the program.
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
    SessionOffsets offsets;
    CompactTable table(2);
    const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), {.threads = 8});
    if (result.ok()) ::_exit(4);  // it fitted after all
    const bool said =
        std::string(result.error->what()) == "Not enough memory for the session table of " + file;
    ::_exit(said && offsets.empty() && !result.fill_started ? 0 : 5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// A window runs the load's write step on the thread that reads the table:
// nothing before the step writes the table, the step gives the load's
// result, and a step that drops the load (returns without writing, or
// throws) leaves the table as it was, and the next load reads whole.
TEST(Load, TheWriteStepIsWhereTheTableIsWrittenAndCanDropTheLoad) {
  for (const int drop : {0, 1, 2}) {
    SCOPED_TRACE(drop);
    test::ScriptedFile file(Sessions(0, 10));
    LoadMemo memo;
    CompactTable table;
    SessionOffsets offsets;
    test::LoadFile(file, {.threads = 1}, test::Clock24(), &memo, &table, &offsets);
    const std::vector<test::Row> before = test::BodyRows(table);
    file.Append(Sessions(10, 15));
    memo.KeepIndex(offsets);
    int steps = 0;
    LoadOptions options{.threads = 2, .min_bytes_per_thread = 1};
    options.write_step = [&](const std::function<const LoadResult&()>& write) {
      ++steps;
      EXPECT_EQ(test::BodyRows(table), before) << "the table was written before its step";
      if (drop == 1) return;
      if (drop == 2) throw Error::Other("dropped");
      const LoadResult& result = write();
      EXPECT_TRUE(result.fill_started);
      EXPECT_EQ(result.kind, LoadKind::kAppended);
    };
    const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), options, &memo);
    EXPECT_EQ(steps, 1);
    if (drop == 0) {
      ASSERT_TRUE(result.ok());
      test::ScriptedFile whole(Sessions(0, 15));
      const test::Loaded expected = test::LoadFile(whole);
      EXPECT_EQ(test::BodyRows(table), expected.rows);
      EXPECT_EQ(offsets, expected.offsets);
      EXPECT_EQ(result.rows_kept, 9u);
      continue;
    }
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.fill_started);
    EXPECT_EQ(test::BodyRows(table), before);
    EXPECT_TRUE(offsets.empty());
    EXPECT_TRUE(memo.Empty());
  }
}

// A window lends the index it shows rather than copying it: the load reads
// its ends only, and takes it at the write step when it builds on it; a
// load that reads whole, or is dropped, leaves it to the window. One that
// changed meanwhile is not built on.
TEST(Load, ALentIndexIsTakenOnlyByTheWriteStepThatBuildsOnIt) {
  enum class Then { kGrown, kRewritten, kDropped, kShownChanged };
  for (const Then then : {Then::kGrown, Then::kRewritten, Then::kDropped, Then::kShownChanged}) {
    SCOPED_TRACE(static_cast<int>(then));
    test::ScriptedFile file(Sessions(0, 10));
    LoadMemo memo;
    CompactTable table;
    SessionOffsets shown;
    test::LoadFile(file, {.threads = 1}, test::Clock24(), &memo, &table, &shown);
    const SessionOffsets old = shown;
    const std::vector<test::Row> before = test::BodyRows(table);
    if (then == Then::kRewritten) {
      file.Replace(Sessions(20, 32));
    } else {
      file.Append(Sessions(10, 15));
    }
    memo.LendIndex(shown);
    LoadOptions options{.threads = 2, .min_bytes_per_thread = 1};
    options.write_step = [&](const std::function<const LoadResult&()>& write) {
      EXPECT_EQ(shown, old) << "the lent index changed before the step";
      if (then == Then::kDropped) return;
      if (then == Then::kShownChanged) shown.pop_back();
      write();
    };
    SessionOffsets offsets;
    const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), options, &memo);
    if (then == Then::kDropped || then == Then::kShownChanged) {
      EXPECT_FALSE(result.fill_started);
      EXPECT_EQ(test::BodyRows(table), before);
      EXPECT_TRUE(offsets.empty());
      if (then == Then::kDropped) {
        EXPECT_EQ(shown, old);
      }
      continue;
    }
    ASSERT_TRUE(result.ok());
    const test::Loaded expected = test::LoadFile(file);
    EXPECT_EQ(test::BodyRows(table), expected.rows);
    EXPECT_EQ(offsets, expected.offsets);
    if (then == Then::kGrown) {
      EXPECT_EQ(result.kind, LoadKind::kAppended);
      EXPECT_EQ(result.rows_kept, 9u);
      EXPECT_TRUE(shown.empty()) << "built on, so taken";
    } else {
      EXPECT_NE(result.kind, LoadKind::kAppended);
      EXPECT_EQ(shown, old) << "not built on, so left";
    }
  }
}

// An index handed back that is not the one the memo's load made (another
// length) is not built on, kept or lent: the log is read whole, as a first
// load, not as a log that changed.
TEST(Load, AnIndexNotTheLastLoadsIsNotBuiltOn) {
  for (const bool lend : {false, true}) {
    SCOPED_TRACE(lend);
    test::ScriptedFile file(Sessions(0, 10));
    LoadMemo memo;
    CompactTable table;
    SessionOffsets offsets;
    test::LoadFile(file, {.threads = 1}, test::Clock24(), &memo, &table, &offsets);
    file.Append(Sessions(10, 12));
    offsets.back() -= 1;
    SessionOffsets shown = offsets;
    if (lend) {
      memo.LendIndex(shown);
    } else {
      memo.KeepIndex(shown);
    }
    SessionOffsets loaded;
    const LoadResult result = LoadLog(file, loaded, table, test::Clock24(), {}, &memo);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.kind, LoadKind::kFull);
    EXPECT_EQ(result.rows_kept, 0u);
    const test::Loaded expected = test::LoadFile(file);
    EXPECT_EQ(test::BodyRows(table), expected.rows);
    EXPECT_EQ(loaded, expected.offsets);
  }
}

}  // namespace
}  // namespace tessary
