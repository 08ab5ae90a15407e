#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/session_log.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::TempDir;

SessionOffsets IndexOf(std::string_view bytes) {
  TempDir dir;
  SessionOffsets offsets;
  BuildSessionIndex(dir.Write("log", bytes), offsets);
  return offsets;
}

std::string WithCarets(std::size_t size, std::initializer_list<std::size_t> at) {
  std::string bytes(size, 'x');
  for (std::size_t i : at) bytes[i] = '^';
  return bytes;
}

TEST(SessionIndex, FindsEveryCaretAndEndsWithTheLength) {
  struct Case {
    const char* name;
    std::string bytes;
    SessionOffsets expected;
  };
  const Case cases[] = {
      {"empty file", "", {0}},
      {"no caret", "just a header\r\n", {15}},
      {"header before first", "head\r\n^a^b", {6, 8, 10}},
      {"caret inside a line and twice in a row", "^ab^^c", {0, 3, 4, 6}},
      {"ends with a caret", "^abc^", {0, 4, 5}},
      {"block boundary", WithCarets(2048, {1023, 1024}), {1023, 1024, 2048}},
      {"length a multiple of 1024", WithCarets(3072, {0, 3071}), {0, 3071, 3072}},
      {"beyond one read block",
       WithCarets(300'000, {5, 131'071, 131'072, 299'999}),
       {5, 131'071, 131'072, 299'999, 300'000}},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexOf(c.bytes), c.expected) << c.name;
}

TEST(SessionIndex, AppendsToWhatIsThere) {
  TempDir dir;
  SessionOffsets offsets{7};
  BuildSessionIndex(dir.Write("log", "^x"), offsets);
  EXPECT_EQ(offsets, (SessionOffsets{7, 0, 2}));
}

TEST(SessionIndex, FilesThatCannotBeOpenedRaiseAndAppendNothing) {
  TempDir dir;
#ifdef _WIN32
  const test::NamedPipe pipe;
  const std::string names[] = {"",    dir.path() + "/missing.log",    dir.path(), pipe.path(),
                               "NUL", dir.path() + "/bad\xFFutf8.log"};
#else
  mkfifo((dir.path() + "/fifo").c_str(), 0600);
  const std::string names[] = {"", dir.path() + "/missing.log", dir.path(), dir.path() + "/fifo",
                               "/dev/null"};
#endif
  for (const std::string& name : names) {
    SessionOffsets offsets;
    try {
      BuildSessionIndex(name, offsets);
      ADD_FAILURE() << "opened " << name;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
    }
    EXPECT_TRUE(offsets.empty()) << name;
  }
}

#ifdef _WIN32
TEST(SessionIndex, UnreadableFileRaises) {
  // What Windows keeps from readers: a file its writer holds unshared.
  TempDir dir;
  const std::string file = dir.Write("log", "^x");
  test::LogWriter holder(file, false);
  SessionOffsets offsets;
  try {
    BuildSessionIndex(file, offsets);
    ADD_FAILURE() << "opened a file held unshared";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + file);
  }
  EXPECT_TRUE(offsets.empty());
}
#else
TEST(SessionIndex, UnreadableFileRaises) {
  TempDir dir;
  std::string file = dir.Write("log", "^x");
  chmod(file.c_str(), 0);
  // Root reads any file: try as an ordinary user in a child.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    SessionOffsets offsets;
    try {
      BuildSessionIndex(file, offsets);
    } catch (const Error& e) {
      _exit(std::string(e.what()) == "Cannot open file " + file && offsets.empty() ? 0 : 1);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(SessionIndex, OffsetsPastTwoGibibytes) {
  // A sparse file: sessions beyond the reach of 32-bit offsets.
  TempDir dir;
  std::string file = dir.path() + "/big.log";
  const std::int64_t far = (std::int64_t{1} << 31) + 1000;
  test::WriteSparse(file, 0, test::LogLine('^', "10:00:00", "Session started"));
  test::WriteSparse(file, far,
                    test::LogLine('^', "11:00:00", "   Address : far away") +
                        test::LogLine('<', "11:30:00", "Session completed successfully"));
  SessionOffsets offsets;
  BuildSessionIndex(file, offsets);
  ASSERT_EQ(offsets.size(), 3u);
  EXPECT_EQ(offsets[1], far);
  EXPECT_EQ(offsets[2], static_cast<std::int64_t>(std::filesystem::file_size(test::PathOf(file))));

  // Only the far session matters for the fill: reuse the index without the
  // first (all zeros) one.
  CompactTable table;
  SessionOffsets tail{offsets[1], offsets[2]};
  FillSessionGrid(file, tail, table, test::Clock24());
  EXPECT_EQ(table.Cell(2, 1), "far away");
  EXPECT_EQ(table.Cell(3, 1), "0:30:00");
}

TEST(FileStream, ReadsAndSeeks) {
  TempDir dir;
  FileStream file(dir.Write("log", "abcdef"));
  char buf[8] = {};
  EXPECT_EQ(file.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(file.Read(buf, 8), 2u);
  EXPECT_EQ(file.Read(buf, 8), 0u);
  file.Seek(1);
  EXPECT_EQ(file.Read(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(file.ReadAt(4, buf, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "ef");
}

TEST(FileStream, ClosesItsDescriptorOnEveryPath) {
  TempDir dir;
  std::string file = dir.Write("log", "^bad time\r\n");
#ifndef _WIN32
  int before = ::dup(0);
  ::close(before);
#endif
  for (int i = 0; i < 3; ++i) {
    SessionOffsets offsets;
    CompactTable table;
    BuildSessionIndex(file, offsets);
    EXPECT_THROW(FillSessionGrid(file, offsets, table, test::Clock24()), Error);
    EXPECT_THROW(BuildSessionIndex(dir.path(), offsets), Error);
  }
#ifdef _WIN32
  EXPECT_TRUE(test::OpensAlone(file)) << "a handle was left open";
#else
  int after = ::dup(0);
  ::close(after);
  EXPECT_EQ(after, before) << "a descriptor was left open";
#endif
}

}  // namespace
}  // namespace tessary
