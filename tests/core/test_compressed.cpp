// Compressed logs: every format against the plain log's table, members
// one after another, cut and damaged data, data that expands far, the
// memo of a log that does not grow, and a session read through the access
// points.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compress_kit.h"
#include "core/compressed_file.h"
#include "core/error.h"
#include "core/log_loader.h"
#include "core/session_text.h"
#include "testkit.h"
#if !defined(_WIN32)
#include "genlog.h"
#endif

namespace tessary {
namespace {

using test::Compress;
using test::LogLine;
using test::ScriptedFile;

std::string Name(Compression format) { return std::string(CompressionName(format)); }

std::string Packed(Compression format, std::string_view bytes) {
  const std::optional<std::string> packed = Compress(format, bytes);
  EXPECT_TRUE(packed.has_value()) << "the tests cannot write " << Name(format);
  return packed.value_or(std::string());
}

// A load of the compressed bytes `source` holds, for its result alone.
LoadResult LoadPacked(std::unique_ptr<ScriptedFile> source, Compression format) {
  CompressedLog file(std::move(source), format);
  CompactTable table(2);
  SessionOffsets offsets;
  return LoadLog(file, offsets, table, test::Clock24());
}

// The decompressed log of `packed`, as the loader opens it.
std::unique_ptr<LogFile> Opened(std::string packed, bool seekable = true,
                                std::string name = "scripted.log") {
  auto file = std::make_unique<ScriptedFile>(std::move(packed), std::move(name));
  file->SetSeekable(seekable);
  return OpenDecompressed(std::move(file));
}

// Small read windows, so that a session passes through many reads.
LoadOptions Small() {
  LoadOptions options;
  options.window_bytes = 4096;
  return options;
}

std::string Session(int i) {
  const std::string minute = std::to_string(10 + i % 50);
  return LogLine('^', "10:" + minute + ":00", "Session started") + "   Address : 10.0.0." +
         std::to_string(i % 250) + "\r\n" +
         LogLine('<', "10:" + minute + ":09", "Session completed successfully");
}

std::string Sessions(int count) {
  std::string log = "log header\r\n";
  for (int i = 0; i < count; ++i) log += Session(i);
  return log;
}

// A log of about `bytes` in the benchmark's short shape where the tests
// have its maker (not in the Windows build), else `sessions` like the
// above with random addresses, so that it packs no smaller than a real log.
std::string LargeLog(std::size_t bytes, int sessions) {
#if !defined(_WIN32)
  (void)sessions;
  std::string log;
  bench::AppendLog(log, bytes);
  return log;
#else
  (void)bytes;
  std::mt19937_64 random(static_cast<std::uint64_t>(sessions));
  std::string log = "log header\r\n";
  for (int i = 0; i < sessions; ++i) {
    std::string address;
    for (int word = 0; word < 3; ++word) address += std::to_string(random());
    const std::string minute = std::to_string(10 + i % 50);
    log += LogLine('^', "10:" + minute + ":00", "Session started") + "   Address : " + address +
           "\r\n" + LogLine('<', "10:" + minute + ":09", "Session completed successfully");
  }
  return log;
#endif
}

TEST(Compressed, KnownByTheirFirstBytes) {
  const struct {
    const char* name;
    std::string head;
    Compression format;
  } cases[] = {
      {"gzip", "\x1F\x8B\x08\x00", Compression::kGzip},
      {"gzip of another method is no gzip", "\x1F\x8B\x07\x00", Compression::kNone},
      {"zstd", "\x28\xB5\x2F\xFD\x00", Compression::kZstd},
      {"xz",
       std::string("\xFD"
                   "7zXZ\0",
                   6),
       Compression::kXz},
      {"xz without its last magic byte",
       "\xFD"
       "7zXZ",
       Compression::kNone},
      {"bzip2", "BZh9", Compression::kBzip2},
      {"bzip2 of no block size", "BZh0", Compression::kNone},
      {"a log", "^ 05 Mar 2002", Compression::kNone},
      {"nothing", "", Compression::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectCompression(c.head), c.format) << c.name;
}

TEST(Compressed, EveryFormatLoadsAsThePlainLog) {
  std::vector<std::string> logs = {"", "no session here", Sessions(1), Sessions(300)};
  std::mt19937 random(20261231);
  for (int i = 0; i < 40; ++i) logs.push_back(test::RandomLog(random));
#if !defined(_WIN32)
  std::string shape;
  bench::AppendLog(shape, 1 << 20);
  logs.push_back(shape);
  shape.clear();
  bench::AppendLongLog(shape, 1 << 20);
  logs.push_back(shape);
#endif
  for (Compression format : test::ReadableFormats()) {
    for (std::size_t i = 0; i < logs.size(); ++i) {
      ScriptedFile plain(logs[i]);
      const test::Loaded expected = test::LoadFile(plain);
      for (bool seekable : {true, false}) {
        const auto file = Opened(Packed(format, logs[i]), seekable);
        ASSERT_NE(dynamic_cast<CompressedLog*>(file.get()), nullptr) << Name(format);
        const test::Loaded got = test::LoadFile(*file, Small());
        EXPECT_EQ(got.offsets, expected.offsets) << Name(format) << ", log " << i;
        EXPECT_EQ(got.rows, expected.rows) << Name(format) << ", log " << i;
        EXPECT_EQ(got.error, expected.error) << Name(format) << ", log " << i;
      }
    }
  }
}

TEST(Compressed, MembersOneAfterAnotherAreReadWhole) {
  const std::string log = Sessions(200);
  ScriptedFile plain(log);
  const test::Loaded expected = test::LoadFile(plain);
  for (Compression format : test::ReadableFormats()) {
    const std::size_t cuts[] = {0, 1, 777, log.size() / 2, log.size()};
    std::string packed;
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
      packed += Packed(format, std::string_view(log).substr(cuts[i], cuts[i + 1] - cuts[i]));
    for (const char* tail : {"", "padding"}) {
      // Zeros after the last member are padding (as tar and xz write them).
      const std::string file_bytes = packed + (*tail ? std::string(512, '\0') : std::string());
      const auto file = Opened(file_bytes);
      const test::Loaded got = test::LoadFile(*file, Small());
      EXPECT_EQ(got.offsets, expected.offsets) << Name(format) << " " << tail;
      EXPECT_EQ(got.rows, expected.rows) << Name(format) << " " << tail;
      EXPECT_EQ(got.error, "") << Name(format) << " " << tail;
    }
  }
}

// A cut log gives the rows of the sessions wholly before the cut (those of
// the plain log), then says so; the command writes them and exits 1.
TEST(Compressed, ACutLogGivesTheRowsBeforeTheCutThenSaysSo) {
  const std::string log = Sessions(3000);
  ScriptedFile plain(log);
  const test::Loaded expected = test::LoadFile(plain);
  for (Compression format : test::ReadableFormats()) {
    const std::string packed = Packed(format, log);
    for (std::size_t keep :
         {std::size_t{20}, packed.size() / 3, packed.size() - 9, packed.size() - 1}) {
      const auto file = Opened(packed.substr(0, keep), true, "cut.gz");
      CompactTable table(2);
      SessionOffsets offsets;
      const LoadResult result = LoadLog(*file, offsets, table, test::Clock24(), Small());
      ASSERT_FALSE(result.ok()) << Name(format) << " cut at " << keep;
      EXPECT_STREQ(result.error->what(), "cut.gz ends in the middle of its compressed data")
          << Name(format) << " cut at " << keep;
      EXPECT_TRUE(result.fill_started);
      const std::vector<test::Row> rows = test::BodyRows(table);
      ASSERT_LE(result.rows_filled, expected.rows.size());
      // The last session is cut; those before it are the plain log's.
      EXPECT_EQ(result.rows_filled + 1, std::max<std::size_t>(SessionCount(offsets), 1))
          << Name(format) << " cut at " << keep;
      for (std::size_t r = 0; r < result.rows_filled; ++r)
        ASSERT_EQ(rows[r], expected.rows[r]) << Name(format) << " cut at " << keep << ", row " << r;
      // Cut near its end, most of the log is there.
      if (keep + 9 >= packed.size()) {
        EXPECT_GT(result.rows_filled, 2000u) << Name(format);
      }
    }
  }
}

TEST(Compressed, DamagedDataIsSaidWithWhereItWasFound) {
  const std::string log = Sessions(3000);
  ScriptedFile plain(log);
  const test::Loaded expected = test::LoadFile(plain);
  for (Compression format : test::ReadableFormats()) {
    const std::string packed = Packed(format, log);
    for (std::size_t at : {packed.size() / 4, packed.size() / 2, packed.size() - 3}) {
      std::string damaged = packed;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      const auto file = Opened(damaged, true, "bad.log");
      CompactTable table(2);
      SessionOffsets offsets;
      const LoadResult result = LoadLog(*file, offsets, table, test::Clock24(), Small());
      ASSERT_FALSE(result.ok()) << Name(format) << " damaged at " << at;
      ASSERT_EQ(result.error->kind(), ErrorKind::kCompressedData) << result.error->what();
      const std::string what = result.error->what();
      const std::string lead = "bad.log: the compressed data is damaged at byte ";
      ASSERT_EQ(what.substr(0, lead.size()), lead) << Name(format) << " damaged at " << at;
      // Found at or after the damage, within the file.
      const long long found = std::stoll(what.substr(lead.size()));
      EXPECT_GE(found, static_cast<long long>(at) - 8) << Name(format);
      EXPECT_LE(found, static_cast<long long>(packed.size())) << Name(format);
      // No row past those the damage left: fewer than the plain log's.
      EXPECT_LT(result.rows_filled, expected.rows.size()) << Name(format);
    }
  }
}

// The compressed file fails or gets shorter while it is read: a read error
// fails the load as for a plain log; a shorter file ends its data early.
// A reader that stops part-way leaves no decoding behind it.
TEST(Compressed, ASourceThatFailsOrShrinksWhileReadIsSaid) {
  std::string log;
  std::mt19937 random(77);
  for (int i = 0; i < 20000; ++i) log += Session(static_cast<int>(random() % 1000));
  for (Compression format : test::ReadableFormats()) {
    const std::string packed = Packed(format, log);
    {
      auto source = std::make_unique<ScriptedFile>(packed, "fails.log");
      source->FailAt(static_cast<FileOffset>(packed.size() / 2));
      const LoadResult result = LoadPacked(std::move(source), format);
      ASSERT_FALSE(result.ok()) << Name(format);
      EXPECT_EQ(result.error->kind(), ErrorKind::kCannotRead) << result.error->what();
      EXPECT_FALSE(result.fill_started);
    }
    {
      auto source = std::make_unique<ScriptedFile>(packed, "shrinks.log");
      source->ShrinkAfter(0, packed.size() / 2);
      const LoadResult result = LoadPacked(std::move(source), format);
      ASSERT_FALSE(result.ok()) << Name(format);
      EXPECT_STREQ(result.error->what(), "shrinks.log ends in the middle of its compressed data");
    }
    for (std::size_t stop_after : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      CompressedLog file(std::make_unique<ScriptedFile>(packed), format);
      std::string got(64 << 10, '\0');
      FileOffset at = 0;
      for (std::size_t i = 0; i < stop_after; ++i)
        at += static_cast<FileOffset>(file.ReadAt(at, got.data(), got.size()));
      EXPECT_EQ(at, static_cast<FileOffset>(std::min(log.size(), stop_after * got.size())));
    }
  }
}

TEST(Compressed, AFormatThisBuildCannotReadIsSaidByName) {
  for (Compression format :
       {Compression::kGzip, Compression::kZstd, Compression::kXz, Compression::kBzip2}) {
    if (CanDecompress(format)) continue;
    std::string head = format == Compression::kGzip   ? "\x1F\x8B\x08"
                       : format == Compression::kZstd ? "\x28\xB5\x2F\xFD"
                       : format == Compression::kXz   ? std::string(
                                                            "\xFD"
                                                              "7zXZ\0",
                                                            6)
                                                    : "BZh9";
    try {
      OpenDecompressed(std::make_unique<ScriptedFile>(head + "rest", "old.log"));
      ADD_FAILURE() << Name(format) << " opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "old.log is compressed as " + Name(format) + ", which this build cannot read");
    }
  }
}

// Data that expands far makes no rows where it has no session and keeps
// its access points within a share of the compressed bytes.
TEST(Compressed, DataThatExpandsFarLoadsInBoundedMemory) {
  const std::string zeros(std::size_t{16} << 20, '\0');
  std::string text_bytes;
  while (text_bytes.size() < zeros.size()) text_bytes += "no marker in this text\r\n";
  const std::string& text = text_bytes;
  for (Compression format : test::ReadableFormats()) {
    for (const std::string* plain : {&zeros, &text}) {
      const std::string packed = Packed(format, *plain);
      ASSERT_LT(packed.size(), plain->size() / 100) << Name(format);
      const auto file = Opened(packed);
      auto* compressed = dynamic_cast<CompressedLog*>(file.get());
      // Points far closer than the data needs, so that they must be thinned.
      compressed->SetPointSpacing(16 << 10);
      CompactTable table(2);
      SessionOffsets offsets;
      const LoadResult result = LoadLog(*file, offsets, table, test::Clock24());
      EXPECT_TRUE(result.ok()) << Name(format);
      EXPECT_EQ(table.RowCount(), 1u) << Name(format);
      EXPECT_EQ(offsets, SessionOffsets{static_cast<FileOffset>(plain->size())}) << Name(format);
      ASSERT_NE(result.access_points, nullptr);
      EXPECT_LE(result.access_points->Bytes(), std::size_t{9} << 20) << Name(format);
    }
  }
}

// What a file tells of its decompressed length before it is decoded: gzip's
// last member's length, taken only where it may be the log's.
TEST(Compressed, TheLengthToldBeforeDecodingIsOnlyAHint) {
  if (!CanDecompress(Compression::kGzip)) GTEST_SKIP();
  const std::string log = Sessions(3000);
  const std::string packed = Packed(Compression::kGzip, log);
  const std::string tail = Sessions(1500);
  const std::string two =
      Packed(Compression::kGzip, Sessions(10)) + Packed(Compression::kGzip, tail);
  std::string far = packed;
  far.replace(far.size() - 4, 4, "\xFF\xFF\xFF\x7F");
  // `bytes` with its last four bytes telling `length`.
  const auto telling = [](std::string bytes, std::uint32_t length) {
    for (std::size_t i = 0; i < 4; ++i)
      bytes[bytes.size() - 4 + i] = static_cast<char>(length >> (8 * i) & 0xFF);
    return bytes;
  };
  const auto size = static_cast<std::uint32_t>(packed.size());
  const std::string less = telling(packed, 0x10);
  const struct {
    const char* name;
    std::string bytes;
    Compression format;
    bool seekable;
    FileOffset hint;
  } cases[] = {
      {"one member: the log's length", packed, Compression::kGzip, true,
       static_cast<FileOffset>(log.size())},
      {"several members: the last one's, less than the log", two, Compression::kGzip, true,
       static_cast<FileOffset>(tail.size())},
      {"a length far past what the data can hold", far, Compression::kGzip, true, -1},
      {"a length less than the compressed bytes", less, Compression::kGzip, true, -1},
      {"a length of just the compressed bytes", telling(packed, size), Compression::kGzip, true,
       size},
      {"a length of the most a hint may be", telling(packed, 64 * size), Compression::kGzip, true,
       64 * static_cast<FileOffset>(size)},
      {"a length past the most a hint may be", telling(packed, 64 * size + 64), Compression::kGzip,
       true, -1},
      {"the least a gzip file holds", telling(packed.substr(0, 18), 18), Compression::kGzip, true,
       18},
      {"too short for a gzip member", packed.substr(0, 17), Compression::kGzip, true, -1},
      {"a stream's end is not read", packed, Compression::kGzip, false, -1},
      {"zstd tells nothing",
       CanDecompress(Compression::kZstd) ? Packed(Compression::kZstd, log) : std::string(),
       Compression::kZstd, true, -1},
  };
  ASSERT_GT(FileOffset{0x7FFFFFFF}, 64 * static_cast<FileOffset>(packed.size()));
  ASSERT_LT(0x10u, packed.size());
  ASSERT_LT(64 * static_cast<FileOffset>(size) + 64, FileOffset{1} << 32);
  ASSERT_GT(tail.size(), two.size());
  for (const auto& c : cases) {
    if (!CanDecompress(c.format)) continue;
    auto source = std::make_unique<ScriptedFile>(c.bytes);
    source->SetSeekable(c.seekable);
    CompressedLog file(std::move(source), c.format);
    EXPECT_EQ(file.SizeHint(), c.hint) << c.name;
  }
  // A source whose end cannot be read tells nothing; its load says why.
  auto failing = std::make_unique<ScriptedFile>(packed);
  failing->FailAt(static_cast<FileOffset>(packed.size() - 1));
  CompressedLog file(std::move(failing), Compression::kGzip);
  EXPECT_EQ(file.SizeHint(), -1);
  // A hint less than the log (several members) still loads all of it.
  ScriptedFile plain(Sessions(10) + tail);
  const test::Loaded expected = test::LoadFile(plain);
  const auto opened = Opened(two);
  const test::Loaded got = test::LoadFile(*opened);
  EXPECT_EQ(got.offsets, expected.offsets);
  EXPECT_EQ(got.rows, expected.rows);
}

// A log of many of the decoder's blocks, read in pieces of every size:
// those inside a block, across one, and across several, while the decoder
// waits for blocks back; its table is the plain log's. A reader that stops
// while the decoder waits leaves nothing running.
TEST(Compressed, ALongLogIsHandedOnWholeAcrossTheDecodersBlocks) {
  const std::string log = LargeLog(13 << 20, 90000);
  ScriptedFile plain(log);
  const test::Loaded expected = test::LoadFile(plain);
  for (Compression format : {Compression::kGzip, Compression::kZstd}) {
    if (!CanDecompress(format)) continue;
    const std::string packed = Packed(format, log);
    {
      CompressedLog file(std::make_unique<ScriptedFile>(packed), format);
      const std::size_t sizes[] = {1, 4095, (1 << 20) - 1, (1 << 20) + 7, 3 << 20, 17, 1 << 20};
      std::string got;
      std::string piece;
      for (std::size_t i = 0; got.size() < log.size() + 1; ++i) {
        piece.assign(sizes[i % std::size(sizes)], '\0');
        const std::size_t n =
            file.ReadAt(static_cast<FileOffset>(got.size()), piece.data(), piece.size());
        got.append(piece, 0, n);
        if (n < piece.size()) break;
        // A reader that pauses: the decoder fills its blocks and waits for
        // one back.
        if (i == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_EQ(got.size(), log.size()) << Name(format);
      EXPECT_TRUE(got == log) << Name(format);
      EXPECT_FALSE(file.EndError()) << Name(format);
    }
    for (std::size_t window : {std::size_t{4096}, std::size_t{(1 << 20) + 333}}) {
      const auto file = Opened(packed);
      LoadOptions options;
      options.window_bytes = window;
      const test::Loaded got = test::LoadFile(*file, options);
      EXPECT_EQ(got.offsets, expected.offsets) << Name(format) << ", window " << window;
      EXPECT_EQ(got.rows, expected.rows) << Name(format) << ", window " << window;
    }
    // The compressed bytes are read ahead in chunks: a read that fails in a
    // later one, at its first byte or within it, fails the load as the first
    // read would; a file that gets shorter ends its data early.
    ASSERT_GT(packed.size(), std::size_t{3} << 19);
    for (FileOffset fail_at : {FileOffset{1} << 20, static_cast<FileOffset>(packed.size() - 100)}) {
      auto source = std::make_unique<ScriptedFile>(packed, "fails.log");
      source->FailAt(fail_at);
      const LoadResult result = LoadPacked(std::move(source), format);
      ASSERT_FALSE(result.ok()) << Name(format) << ", fails at " << fail_at;
      EXPECT_EQ(result.error->kind(), ErrorKind::kCannotRead) << result.error->what();
    }
    {
      auto source = std::make_unique<ScriptedFile>(packed, "shrinks.log");
      source->ShrinkAfter(1, packed.size() - 1000);
      const LoadResult result = LoadPacked(std::move(source), format);
      ASSERT_FALSE(result.ok()) << Name(format);
      EXPECT_STREQ(result.error->what(), "shrinks.log ends in the middle of its compressed data");
    }
    for (int stop : {1, 2}) {
      CompressedLog file(std::make_unique<ScriptedFile>(packed), format);
      std::string piece(100, '\0');
      FileOffset at = 0;
      for (int i = 0; i < stop; ++i)
        at += static_cast<FileOffset>(file.ReadAt(at, piece.data(), piece.size()));
      EXPECT_EQ(piece, log.substr(static_cast<std::size_t>(at) - 100, 100));
      // The decoder fills its blocks and waits for one back: the file's end
      // must stop it there.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// The opener of the viewer's reads: the packed log at any path.
struct PackedOpener {
  static inline std::string bytes;
  static inline int opens = 0;
  static std::unique_ptr<LogFile> Open(const std::string& path) {
    ++opens;
    return std::make_unique<ScriptedFile>(bytes, path);
  }
};

class CompressedViewer : public ::testing::Test {
 protected:
  void TearDown() override { SetLogOpener(nullptr); }
};

// Every session read afresh through the points is the plain log's bytes:
// those that cross a point, the first and the last, and reads from a point
// after the place read before.
TEST_F(CompressedViewer, ReadsEverySessionThroughTheAccessPoints) {
  const std::string log = LargeLog(3 << 20, 30000);
  for (Compression format : test::ReadableFormats()) {
    PackedOpener::bytes = Packed(format, log);
    SetLogOpener(&PackedOpener::Open);
    auto source = std::make_unique<ScriptedFile>(PackedOpener::bytes, "packed.log");
    CompressedLog file(std::move(source), format);
    file.SetPointSpacing(100 << 10);
    CompactTable table(2);
    SessionOffsets offsets;
    const LoadResult result = LoadLog(file, offsets, table, test::Clock24(), Small());
    ASSERT_TRUE(result.ok()) << Name(format);
    ASSERT_NE(result.access_points, nullptr);
    const auto& points = result.access_points->points;
    const std::size_t sessions = SessionCount(offsets);
    ASSERT_GT(sessions, 100u);
    // The sessions to read: the first, the last, and each one a point falls in.
    std::vector<std::size_t> picked = {0, sessions - 1, sessions / 2};
    for (const AccessPoints::Point& point : points) {
      const auto after = std::upper_bound(offsets.begin(), offsets.end() - 1, point.out);
      if (after != offsets.begin())
        picked.push_back(static_cast<std::size_t>(after - offsets.begin()) - 1);
    }
    if (format == Compression::kGzip) {
      EXPECT_GT(points.size(), 20u);
    }
    for (std::size_t k : picked) {
      const std::string want = log.substr(static_cast<std::size_t>(offsets[k]),
                                          static_cast<std::size_t>(offsets[k + 1] - offsets[k]));
      EXPECT_EQ(ReadSessionBytes("packed.log", offsets, k, result.access_points), want)
          << Name(format) << ", session " << k << " of " << sessions;
    }
    // One open file read from several places, back and forth.
    CompressedLog again(std::make_unique<ScriptedFile>(PackedOpener::bytes, "packed.log"), format);
    again.UsePoints(result.access_points);
    for (std::size_t k :
         {sessions - 1, std::size_t{0}, sessions / 2, sessions / 2 + 1, sessions / 3}) {
      std::string got(static_cast<std::size_t>(offsets[k + 1] - offsets[k]), '\0');
      got.resize(again.ReadAt(offsets[k], got.data(), got.size()));
      EXPECT_EQ(got, log.substr(static_cast<std::size_t>(offsets[k]), got.size()))
          << Name(format) << ", session " << k;
    }
  }
}

// The last session of a gzip log read through the points decodes only from
// the point before it, not the whole log.
#if !defined(_WIN32)
TEST_F(CompressedViewer, ASessionFarInReadsFromThePointBeforeIt) {
  if (!CanDecompress(Compression::kGzip)) GTEST_SKIP();
  std::string log;
  bench::AppendLog(log, 12 << 20);
  const std::string packed = Packed(Compression::kGzip, log);
  CompressedLog file(std::make_unique<ScriptedFile>(packed), Compression::kGzip);
  file.SetPointSpacing(256 << 10);
  CompactTable table(2);
  SessionOffsets offsets;
  const LoadResult result = LoadLog(file, offsets, table, test::Clock24());
  ASSERT_TRUE(result.ok());
  auto source = std::make_unique<ScriptedFile>(packed);
  ScriptedFile* reads = source.get();
  CompressedLog viewer(std::move(source), Compression::kGzip);
  viewer.UsePoints(result.access_points);
  const std::size_t last = SessionCount(offsets) - 1;
  std::string got(static_cast<std::size_t>(offsets[last + 1] - offsets[last]), '\0');
  got.resize(viewer.ReadAt(offsets[last], got.data(), got.size()));
  EXPECT_EQ(got, log.substr(static_cast<std::size_t>(offsets[last])));
  // The 256 KiB input buffer once or twice, not the whole file's reads.
  EXPECT_LE(reads->Reads(), 3);
  EXPECT_GT(packed.size(), std::size_t{1} << 20);
}
#endif

// Points of another file (another identity or length) are not used: the
// read decodes from the start and still gives the right bytes.
TEST_F(CompressedViewer, PointsOfAnotherFileAreNotUsed) {
  if (!CanDecompress(Compression::kGzip)) GTEST_SKIP();
  const std::string log = Sessions(20000);
  const std::string other = Sessions(20000) + Session(3);
  CompressedLog first(std::make_unique<ScriptedFile>(Packed(Compression::kGzip, other)),
                      Compression::kGzip);
  first.SetPointSpacing(64 << 10);
  CompactTable table(2);
  SessionOffsets offsets;
  const LoadResult result = LoadLog(first, offsets, table, test::Clock24());
  ASSERT_TRUE(result.ok());
  const std::string packed = Packed(Compression::kGzip, log);
  ASSERT_NE(packed.size(), Packed(Compression::kGzip, other).size());
  for (bool same_identity : {true, false}) {
    auto source = std::make_unique<ScriptedFile>(packed);
    if (!same_identity) source->Replace(packed);
    CompressedLog viewer(std::move(source), Compression::kGzip);
    viewer.UsePoints(result.access_points);
    const FileOffset at = static_cast<FileOffset>(log.size() - 5000);
    std::string got(5000, '\0');
    got.resize(viewer.ReadAt(at, got.data(), got.size()));
    EXPECT_EQ(got, log.substr(log.size() - 5000)) << same_identity;
  }
}

// A compressed log does not grow: loaded again unchanged it is not
// decoded (its first and last bytes are read for their prints), and gives
// the same table. Another file, other bytes or a longer one are read whole.
TEST(CompressedMemo, AnUnchangedLogIsNotReadAgain) {
  const std::string log = Sessions(2000);
  for (Compression format : test::ReadableFormats()) {
    const std::string packed = Packed(format, log);
    std::string changed = packed;
    changed[changed.size() / 2] ^= 1;
    const struct {
      const char* name;
      void (*change)(ScriptedFile&, const std::string&);
      LoadKind kind;
    } cases[] = {
        {"unchanged", [](ScriptedFile&, const std::string&) {}, LoadKind::kAppended},
        {"another file", [](ScriptedFile& f, const std::string& b) { f.Replace(b); },
         LoadKind::kReplaced},
        {"other bytes, the same length",
         [](ScriptedFile& f, const std::string& b) { f.Rewrite(b); }, LoadKind::kChanged},
        {"longer", [](ScriptedFile& f, const std::string&) { f.Append("more"); },
         LoadKind::kChanged},
    };
    for (const auto& c : cases) {
      LoadMemo memo;
      CompactTable table(2);
      SessionOffsets offsets;
      CompressedLog file(std::make_unique<ScriptedFile>(packed, "memo.log"), format);
      const test::Loaded first =
          test::LoadFile(file, Small(), test::Clock24(), &memo, &table, &offsets);
      EXPECT_EQ(first.error, "");
      auto owned = std::make_unique<ScriptedFile>(packed, "memo.log");
      ScriptedFile* raw = owned.get();
      c.change(*raw, changed);
      CompressedLog again(std::move(owned), format);
      memo.KeepIndex(offsets);
      const LoadResult result = LoadLog(again, offsets, table, test::Clock24(), Small(), &memo);
      EXPECT_EQ(result.kind, c.kind) << Name(format) << ", " << c.name;
      EXPECT_NE(result.access_points, nullptr);
      if (c.kind != LoadKind::kAppended) continue;
      EXPECT_TRUE(result.ok());
      EXPECT_EQ(result.rows_kept, SessionCount(offsets));
      EXPECT_EQ(result.rows_filled, SessionCount(offsets));
      EXPECT_EQ(offsets, first.offsets);
      EXPECT_EQ(test::BodyRows(table), first.rows);
      // The two prints: its first and its last 4 KiB.
      EXPECT_LE(raw->Reads(), 2) << Name(format);
    }
  }
}

}  // namespace
}  // namespace tessary
