// The wait of --follow: the file watch and the stop request, without the
// command around them.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "file_watch.h"
#include "stop_request.h"
#include "testkit.h"

namespace tessary::tools {
namespace {

using namespace std::chrono_literals;
using Wake = FileWatch::Wake;

const char* Name(Wake wake) {
  switch (wake) {
    case Wake::kChanged:
      return "changed";
    case Wake::kTimeout:
      return "timeout";
    case Wake::kStopped:
      return "stopped";
    case Wake::kOutputClosed:
      return "output closed";
  }
  return "?";
}

// The first wake that is not a look now and then, or kTimeout after `most`.
Wake NextNotice(FileWatch& watch, const StopRequest& stop, std::chrono::milliseconds most) {
  const auto end = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    const Wake wake = watch.Wait(stop, std::max(left, 1ms));
    if (wake != Wake::kTimeout) return wake;
  }
  return Wake::kTimeout;
}

// What a notice-free stretch looks like: only looks now and then.
constexpr auto kQuiet = 400ms;
// Long enough for a notice on a loaded machine; only a failing test waits it out.
constexpr auto kNotice = 10s;

void Append(const std::string& path, std::string_view bytes) {
  test::LogWriter(path).Append(bytes);
}

class FileWatchTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  const std::string path = dir.Write("log", "^ first\r\n");
};

TEST_F(FileWatchTest, NotifiesOfWritesAndRotations) {
  StopRequest stop;
  FileWatch watch(path);
  ASSERT_TRUE(watch.Notifies());
  const std::string old_path = path + ".1";
  // Each step, then the wake it must give: the file's own changes notify,
  // and reading it (as every load does) must not, or the command would
  // wake itself for ever.
  const struct {
    const char* name;
    std::function<void()> step;
    Wake wake;
    bool posix_only = false;  // Windows tells of every change in the folder
  } steps[] = {
      {"nothing", [] {}, Wake::kTimeout},
      {"a read", [&] { (void)test::ReadFile(path); }, Wake::kTimeout},
      {"an append", [&] { Append(path, "^ second\r\n"); }, Wake::kChanged},
      {"another file written", [&] { (void)dir.Write("other", "x"); }, Wake::kTimeout, true},
      {"renamed away", [&] { std::filesystem::rename(test::PathOf(path), test::PathOf(old_path)); },
       Wake::kChanged},
      {"the old file written", [&] { Append(old_path, "^ late\r\n"); }, Wake::kTimeout, true},
      {"a new file at the path", [&] { (void)dir.Write("log", "^ new\r\n"); }, Wake::kChanged},
      {"the new file appended to", [&] { Append(path, "^ more\r\n"); }, Wake::kChanged},
      {"removed", [&] { std::filesystem::remove(test::PathOf(path)); }, Wake::kChanged},
      {"made again", [&] { (void)dir.Write("log", "^ again\r\n"); }, Wake::kChanged},
      {"cut short", [&] { std::filesystem::resize_file(test::PathOf(path), 2); }, Wake::kChanged},
  };
  for (const auto& s : steps) {
#ifdef _WIN32
    if (s.posix_only) continue;
#endif
    s.step();
    const Wake wake = NextNotice(watch, stop, s.wake == Wake::kChanged ? kNotice : kQuiet);
    EXPECT_STREQ(Name(wake), Name(s.wake)) << s.name;
    // Whatever the step's notices were, they are all taken: the next step
    // starts quiet.
    while (NextNotice(watch, stop, 100ms) != Wake::kTimeout) {
    }
  }
}

#ifndef _WIN32
// A link to a file elsewhere: writes there count as the path's.
TEST_F(FileWatchTest, FollowsALinkToAnotherDirectory) {
  StopRequest stop;
  test::TempDir elsewhere;
  const std::string target = elsewhere.Write("real", "^ first\r\n");
  const std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(target, link);
  FileWatch watch(link);
  Append(target, "^ second\r\n");
  EXPECT_STREQ(Name(NextNotice(watch, stop, kNotice)), "changed");
}
// A new link renamed over the watched one: the file it names is watched in
// its place, so that its writes are told at once, not at the next look
// every two seconds.
TEST_F(FileWatchTest, WatchesTheFileOfANewLinkRenamedOverThePath) {
  StopRequest stop;
  test::TempDir elsewhere;
  const std::string first = elsewhere.Write("first", "^ first\r\n");
  const std::string second = elsewhere.Write("second", "^ second\r\n");
  const std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(first, link);
  FileWatch watch(link);
  std::filesystem::create_symlink(second, dir.path() + "/link.new");
  std::filesystem::rename(dir.path() + "/link.new", link);
  EXPECT_STREQ(Name(NextNotice(watch, stop, kNotice)), "changed");
  Append(second, "^ more\r\n");
  EXPECT_STREQ(Name(NextNotice(watch, stop, 1500ms)), "changed");
}
#endif

TEST_F(FileWatchTest, PollsWhereNothingNotifies) {
  StopRequest stop;
  FileWatch watch(path, /*poll_only=*/true);
  EXPECT_FALSE(watch.Notifies());
  // A look a few times a second, however long the caller would wait; the
  // bound is loose, but a wait that blocks for ever never comes back.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_STREQ(Name(watch.Wait(stop)), "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The stop ends a poll as it ends a notified wait.
  stop.Request();
  EXPECT_STREQ(Name(watch.Wait(stop, 60s)), "stopped");
}

TEST_F(FileWatchTest, AStopEndsTheWait) {
  StopRequest stop;
  FileWatch watch(path);
  EXPECT_FALSE(stop.Requested());
  std::jthread later([&] {
    std::this_thread::sleep_for(100ms);
    stop.Request();
  });
  EXPECT_STREQ(Name(NextNotice(watch, stop, kNotice)), "stopped");
  EXPECT_TRUE(stop.Requested());
  // It stays requested: every later wait ends at once.
  EXPECT_STREQ(Name(watch.Wait(stop, 60s)), "stopped");
}

#ifndef _WIN32
int handled = 0;

TEST_F(FileWatchTest, SignalsAskForTheStopAndEndNothing) {
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction mine = {}, before = {};
    mine.sa_handler = [](int) { ++handled; };
    sigaction(signal, &mine, &before);
    handled = 0;
    {
      StopRequest stop;
      FileWatch watch(path);
      std::jthread later([signal] {
        std::this_thread::sleep_for(100ms);
        ::kill(::getpid(), signal);
      });
      EXPECT_STREQ(Name(NextNotice(watch, stop, kNotice)), "stopped") << signal;
      EXPECT_TRUE(stop.Requested()) << signal;
    }
    // The handler from before is back once the request is gone.
    ::raise(signal);
    EXPECT_EQ(handled, 1) << signal;
    sigaction(signal, &before, nullptr);
  }
}

TEST_F(FileWatchTest, TellsOfAnOutputNobodyReads) {
  StopRequest stop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FileWatch watch(path);
  watch.WatchOutput(fds[1]);
  EXPECT_STREQ(Name(NextNotice(watch, stop, kQuiet)), "timeout");
  ::close(fds[0]);
  EXPECT_STREQ(Name(NextNotice(watch, stop, kNotice)), "output closed");
  ::close(fds[1]);
  // A descriptor that is no more is not a reader gone, and no spin either.
  watch.WatchOutput(fds[1]);
  EXPECT_STREQ(Name(NextNotice(watch, stop, kQuiet)), "timeout");
}
#endif

}  // namespace
}  // namespace tessary::tools
