#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  mkfifo((dir.path() + "/fifo").c_str(), 0600);
  const std::string names[] = {"", dir.path() + "/missing.log", dir.path(), dir.path() + "/fifo",
                               "/dev/null"};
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

TEST(SessionIndex, OffsetsPastTwoGibibytes) {
  // A sparse file: sessions beyond the reach of 32-bit offsets.
  TempDir dir;
  std::string file = dir.path() + "/big.log";
  const std::int64_t far = (std::int64_t{1} << 31) + 1000;
  {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string first = test::LogLine('^', "10:00:00", "Session started");
    const std::string second = test::LogLine('^', "11:00:00", "   Address : far away") +
                               test::LogLine('<', "11:30:00", "Session completed successfully");
    ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(::pwrite(fd, second.data(), second.size(), far), static_cast<ssize_t>(second.size()));
    ::close(fd);
  }
  SessionOffsets offsets;
  BuildSessionIndex(file, offsets);
  ASSERT_EQ(offsets.size(), 3u);
  EXPECT_EQ(offsets[1], far);
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(offsets[2], st.st_size);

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
  int before = ::dup(0);
  ::close(before);
  for (int i = 0; i < 3; ++i) {
    SessionOffsets offsets;
    CompactTable table;
    BuildSessionIndex(file, offsets);
    EXPECT_THROW(FillSessionGrid(file, offsets, table, test::Clock24()), Error);
    EXPECT_THROW(BuildSessionIndex(dir.path(), offsets), Error);
  }
  int after = ::dup(0);
  ::close(after);
  EXPECT_EQ(after, before) << "a descriptor was left open";
}

}  // namespace
}  // namespace tessary
