/*
 * Checks the offsets LoadLog leaves in a SessionOffsets, then the FileStream reads, identity and
 * closing. The first helpers write bytes to a temporary file, load it and hand back the filled
 * index, so most cases compare a plain list: the offset of each '^' byte in rising order, then the
 * file's length. Failures are compared by their message text. Cases that depend on how the system
 * opens files have separate Windows and POSIX branches.
 */
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/session_log.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::TempDir;

// The index a load gives, and the error that stopped it.
SessionOffsets Index(const std::string& file, std::string* error = nullptr,
                     SessionOffsets offsets = {}) {
  CompactTable table(2);
  const LoadResult result = LoadLog(file, offsets, table, test::Clock24());
  // A success writes an empty string, so a caller that reuses one variable never sees the message
  // of an earlier load.
  if (error != nullptr) *error = result.ok() ? "" : result.error->what();
  return offsets;
}

SessionOffsets IndexOf(std::string_view bytes) {
  TempDir dir;
  return Index(dir.Write("log", bytes));
}

// Each position must be below `size`, since the write is unchecked.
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
  // The last entry is the length, even with no caret: in "head\r\n^a^b" the carets sit at 6 and 8
  // and the ten bytes give 10.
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

TEST(SessionIndex, ALoadStartsFromAnEmptyIndex) {
  TempDir dir;
  // The 7 passed in must not survive; only the caret at 0 and the length 2 may remain.
  EXPECT_EQ(Index(dir.Write("log", "^x"), nullptr, {7}), (SessionOffsets{0, 2}));
}

TEST(SessionIndex, FilesThatCannotBeOpenedRaiseAndAppendNothing) {
  TempDir dir;
#ifdef _WIN32
  const test::NamedPipe pipe;
  const std::string names[] = {"",    dir.path() + "/missing.log",    dir.path(), pipe.path(),
                               "NUL", dir.path() + "/bad\xFFutf8.log"};
#else
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here, so a
  // load that did so would hang the test.
  mkfifo((dir.path() + "/fifo").c_str(), 0600);
  const std::string names[] = {"", dir.path() + "/missing.log", dir.path(), dir.path() + "/fifo",
                               "/dev/null"};
#endif
  for (const std::string& name : names) {
    std::string error;
    // Starting from {1, 2} shows that a failed load also drops the old entries.
    EXPECT_TRUE(Index(name, &error, {1, 2}).empty()) << name;
    EXPECT_EQ(error, "Cannot open file " + name);
  }
}

#ifdef _WIN32
TEST(SessionIndex, UnreadableFileRaises) {
  // What Windows keeps from readers: a file its writer holds unshared.
  TempDir dir;
  const std::string file = dir.Write("log", "^x");
  test::LogWriter holder(file, false);
  std::string error;
  EXPECT_TRUE(Index(file, &error).empty());
  EXPECT_EQ(error, "Cannot open file " + file);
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
    // The group goes first, because once the user is no longer root the process may not change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string error;
    const bool empty = Index(file, &error).empty();
    // _exit skips destructors and the rest of the test run in the child; the verdict travels as
    // the exit code: 0 for a match, 1 for a mismatch, 2 when root could not be given up.
    _exit(error == "Cannot open file " + file && empty ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(SessionIndex, OffsetsPastTwoGibibytes) {
  // A sparse file: a session beyond the reach of 32-bit offsets, after a
  // hole that belongs to no session.
  TempDir dir;
  std::string file = dir.path() + "/big.log";
  // 2147483648 + 1000 = 2147484648, above the largest signed 32-bit value, 2147483647.
  const std::int64_t far = (std::int64_t{1} << 31) + 1000;
  test::WriteSparse(file, far,
                    test::LogLine('^', "11:00:00", "   Address : far away") +
                        test::LogLine('<', "11:30:00", "Session completed successfully"));
  SessionOffsets offsets;
  CompactTable table(2);
  ASSERT_TRUE(LoadLog(file, offsets, table, test::Clock24()).ok());
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[0], far);
  EXPECT_EQ(offsets[1], static_cast<std::int64_t>(std::filesystem::file_size(test::PathOf(file))));
  EXPECT_EQ(table.Cell(2, 1), "far away");
  EXPECT_EQ(table.Cell(3, 1), "0:30:00");
}

TEST(FileStream, ReadsAtOffsets) {
  TempDir dir;
  FileStream file(dir.Write("log", "abcdef"));
  char buf[8] = {};
  EXPECT_EQ(file.ReadAt(0, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Eight bytes are asked for but only two remain after offset 4. The buffer still holds "cd"
  // behind "ef", so just the returned count is compared.
  EXPECT_EQ(file.ReadAt(4, buf, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "ef");
  // Reading at or past the end returns 0 and is no error.
  EXPECT_EQ(file.ReadAt(6, buf, 8), 0u);
  EXPECT_EQ(file.ReadAt(100, buf, 8), 0u);
  EXPECT_EQ(file.Size(), 6);
}

TEST(FileStream, TellsFilesApartByIdentityNotName) {
  TempDir dir;
  const std::string a = dir.Write("a.log", "a");
  const std::string b = dir.Write("b.log", "b");
  const FileIdentity first = FileStream(a).Identity();
  EXPECT_TRUE(first.known);
  EXPECT_EQ(FileStream(a).Identity(), first);
  EXPECT_NE(FileStream(b).Identity(), first);
  // Renamed onto the first one's name: the file moves, its identity with it.
  const FileIdentity second = FileStream(b).Identity();
  // `second` is taken before the rename, which replaces a.log; the name a.log must then lead to
  // the identity b.log had.
  std::filesystem::rename(test::PathOf(b), test::PathOf(a));
  EXPECT_EQ(FileStream(a).Identity(), second);
}

TEST(FileStream, ClosesItsDescriptorOnEveryPath) {
  TempDir dir;
  std::string file = dir.Write("log", "^bad time\r\n");
#ifndef _WIN32
  // dup returns the lowest free descriptor number, so a descriptor left open by the loads would
  // make the later dup return a higher one.
  int before = ::dup(0);
  ::close(before);
#endif
  for (int i = 0; i < 3; ++i) {
    std::string error;
    // This load opens the file and fails on its contents; the one on the directory fails at
    // opening, so both ways out are covered.
    Index(file, &error);
    EXPECT_EQ(error, "'' is not a valid time");
    Index(dir.path(), &error);
    EXPECT_EQ(error, "Cannot open file " + dir.path());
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
