// tessary-sessions on compressed logs, run as a user runs it: a file or a
// stream in any format gives the plain log's table; a cut or damaged one
// the rows before the fault, the message and status 1.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "compress_kit.h"
#include "testkit.h"

namespace tessary {
namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

// `command` through the shell, with the command's output in files.
Ran Shell(const test::TempDir& dir, const std::string& command) {
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  const int status = std::system(("(" + command + ") >" + out + " 2>" + err).c_str());
  Ran run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = test::ReadFile(out);
  run.err = test::ReadFile(err);
  return run;
}

std::string Tool() { return std::string("LC_ALL=C ") + TESSARY_SESSIONS + " --raw"; }

std::string Log(int sessions) {
  std::string log = "head\r\n";
  for (int i = 0; i < sessions; ++i)
    log += test::LogLine('^', "10:00:00", "start") +
           test::LogLine('>', "10:00:01", "   Address : host" + std::to_string(i)) +
           test::LogLine('<', "10:00:0" + std::to_string(i % 10), "Session aborted");
  return log;
}

TEST(CompressedCommand, EveryFormatAsFileOrStreamGivesThePlainTable) {
  test::TempDir dir;
  const std::string log = Log(3000);
  const std::string plain = dir.Write("plain.log", log);
  const Ran expected = Shell(dir, Tool() + " " + plain);
  ASSERT_EQ(expected.status, 0) << expected.err;
  for (Compression format : test::ReadableFormats()) {
    const std::string name = std::string(CompressionName(format));
    // The name says nothing: the first bytes tell.
    const std::string file = dir.Write("log-" + name + ".txt", *test::Compress(format, log));
    for (const std::string& command :
         {Tool() + " " + file, Tool() + " - <" + file, "cat " + file + " | " + Tool() + " -"}) {
      const Ran run = Shell(dir, command);
      EXPECT_EQ(run.status, 0) << command << ": " << run.err;
      EXPECT_EQ(run.out, expected.out) << command;
      EXPECT_EQ(run.err, "") << command;
    }
  }
}

TEST(CompressedCommand, ACutOrDamagedLogWritesTheRowsBeforeThenFails) {
  test::TempDir dir;
  const std::string log = Log(3000);
  const Ran expected = Shell(dir, Tool() + " " + dir.Write("plain.log", log));
  for (Compression format : test::ReadableFormats()) {
    const std::string packed = *test::Compress(format, log);
    std::string damaged = packed;
    damaged[packed.size() / 2] ^= 0x21;
    const std::string cut = dir.Write("cut", packed.substr(0, packed.size() * 2 / 3));
    const std::string bad = dir.Write("bad", damaged);
    for (const std::string& command : {Tool() + " " + cut, "cat " + cut + " | " + Tool() + " -"}) {
      const Ran run = Shell(dir, command);
      EXPECT_EQ(run.status, 1) << command;
      const std::string name = command.ends_with(" -") ? "-" : cut;
      EXPECT_EQ(run.err,
                "tessary-sessions: " + name + " ends in the middle of its compressed data\n")
          << command;
      // Whole rows, those of the plain log, and most of them.
      EXPECT_EQ(expected.out.substr(0, run.out.size()), run.out) << command;
      EXPECT_EQ(run.out.back(), '\n') << command;
      // (A block cut short gives nothing: bzip2 makes this log one block.)
      if (format != Compression::kBzip2) {
        EXPECT_GT(run.out.size(), expected.out.size() / 4) << command;
      }
    }
    const Ran run = Shell(dir, Tool() + " " + bad);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err.rfind("tessary-sessions: " + bad + ": the compressed data is damaged at byte ", 0),
        0u)
        << run.err;
  }
}

// A stream that expands without end (zeros, no session in them) keeps the
// command's memory small, and Ctrl+C stops it.
TEST(CompressedCommand, AStreamThatExpandsWithoutEndStopsAtCtrlC) {
  if (!CanDecompress(Compression::kGzip)) GTEST_SKIP();
  test::TempDir dir;
  const std::string zeros(std::size_t{64} << 20, '\0');
  const std::string member = *test::Compress(Compression::kGzip, zeros);
  const std::string file = dir.Write("member.gz", member);
  const std::string out = dir.path() + "/out";
  // Members of zeros one after another, for as long as the command reads,
  // under a memory limit (not with the sanitizers' shadow memory).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 400000; ";
#endif
#else
  const std::string limit = "ulimit -v 400000; ";
#endif
  const std::string command = "exec 2>/dev/null; " + limit + "while cat " + file +
                              "; do :; done | LC_ALL=C exec " + TESSARY_SESSIONS + " - >" + out;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  // Still reading, within its memory limit.
  ASSERT_EQ(waitpid(child, &status, WNOHANG), 0);
  kill(-child, SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(-child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "Ctrl+C did not stop it";
  }
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) <= 1));
}

}  // namespace
}  // namespace tessary
#endif
