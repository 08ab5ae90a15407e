// tessary-sessions --follow, run as a user runs it: its output on a pipe
// while the test appends to, rotates and cuts the log.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/cp1251.h"
#include "testkit.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; only a failing test waits it out.
constexpr auto kPatience = 20s;

struct Exit {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;
};

// The command running, its standard output a pipe that a thread reads.
class Running {
 public:
  enum class Pipe {
    kRead,
    kReadLater,  // read once StartReading() is called
    kReadDefaultSigpipe,
    kClosed,  // the reading end closed from the start
    kClosedDefaultSigpipe,
  };

  explicit Running(std::vector<std::string> args, Pipe pipe = Pipe::kRead) {
    err_path_ = dir_.path() + "/err";
    Start(std::move(args), pipe);
    if (pipe == Pipe::kRead || pipe == Pipe::kReadDefaultSigpipe) StartReading();
  }
  void StartReading() {
    reader_ = std::thread([this] { Read(); });
  }
  ~Running() {
    if (!exited_) {
      Kill();
      (void)WaitExit();
    }
    StopReading();
  }

  std::string Out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string Err() const { return test::ReadFile(err_path_); }
  // Until the output is `expected` (or longer); the output then.
  std::string OutWhen(const std::string& expected) {
    std::unique_lock lock(mutex_);
    grew_.wait_for(lock, kPatience, [&] { return out_.size() >= expected.size() || eof_; });
    return out_;
  }
  // Until standard error holds `text`.
  bool ErrHas(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (Err().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // Closes the reading end: nobody reads the output any more.
  void CloseOutput() { StopReading(); }
  // The exit, once it came: a command that does not end is killed and the
  // test fails.
  Exit WaitExit(std::chrono::milliseconds most = kPatience);

#ifndef _WIN32
  void Signal(int signal) { ::kill(pid_, signal); }
#endif
  // Ends it as a user does: SIGTERM, or on Windows, where the test has no
  // console event to send, by force.
  void Stop() {
#ifdef _WIN32
    Kill();
#else
    Signal(SIGTERM);
#endif
  }

 private:
  void Start(std::vector<std::string> args, Pipe pipe);
  void Read();
  void StopReading() {
    closing_ = true;
    if (reader_.joinable()) reader_.join();
    CloseReadEnd();
  }
  void CloseReadEnd();
  void Kill();
  void Got(const char* bytes, std::size_t n) {
    std::lock_guard lock(mutex_);
    out_.append(bytes, n);
    grew_.notify_all();
  }
  void Ended() {
    std::lock_guard lock(mutex_);
    eof_ = true;
    grew_.notify_all();
  }

  test::TempDir dir_;
  std::string err_path_;
  std::thread reader_;
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string out_;
  bool eof_ = false;
  bool exited_ = false;
#ifdef _WIN32
  HANDLE process_ = nullptr;
  HANDLE read_end_ = nullptr;
#else
  pid_t pid_ = -1;
  int read_end_ = -1;
#endif
};

#ifdef _WIN32

void Running::Start(std::vector<std::string> args, Pipe pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) ADD_FAILURE() << "no pipe";
  SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
  if (pipe == Pipe::kClosed || pipe == Pipe::kClosedDefaultSigpipe) CloseReadEnd();
  std::wstring command = test::CommandLine(TESSARY_SESSIONS, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = CreateFileW(test::PathOf(err_path_).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    process_ = process.hProcess;
    CloseHandle(process.hThread);
  } else {
    ADD_FAILURE() << "the command did not start";
    exited_ = true;
  }
  CloseHandle(write_end);
  CloseHandle(startup.hStdError);
}

void Running::Read() {
  char buffer[64 * 1024];
  DWORD got = 0;
  while (ReadFile(read_end_, buffer, sizeof buffer, &got, nullptr) && got > 0) Got(buffer, got);
  Ended();
}

void Running::CloseReadEnd() {
  if (read_end_ != nullptr) CloseHandle(read_end_);
  read_end_ = nullptr;
}

// Windows has no signal to end it in order: the test ends it.
void Running::Kill() { TerminateProcess(process_, 99); }

Exit Running::WaitExit(std::chrono::milliseconds most) {
  Exit exit;
  if (exited_) return exit;
  if (WaitForSingleObject(process_, static_cast<DWORD>(most.count())) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the command did not end";
    Kill();
    WaitForSingleObject(process_, INFINITE);
  }
  DWORD status = 0;
  if (GetExitCodeProcess(process_, &status)) exit.status = static_cast<int>(status);
  CloseHandle(process_);
  exited_ = true;
  if (reader_.joinable()) reader_.join();
  return exit;
}
#else
void Running::Start(std::vector<std::string> args, Pipe pipe) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
  read_end_ = fds[0];
  if (pipe == Pipe::kClosed || pipe == Pipe::kClosedDefaultSigpipe) CloseReadEnd();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The signals as a shell leaves them: SIGPIPE ignored (as the other tests
  // of the command have it) unless asked otherwise, the rest at their default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  if (pipe == Pipe::kClosedDefaultSigpipe || pipe == Pipe::kReadDefaultSigpipe)
    sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);

  args.insert(args.begin(), TESSARY_SESSIONS);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string lc_all = "LC_ALL=C";
  std::vector<char*> env{lc_all.data()};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 3) != "LC_" && std::string_view(*e).substr(0, 5) != "LANG=")
      env.push_back(*e);
  env.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), env.data()) != 0) {
    ADD_FAILURE() << "the command did not start";
    exited_ = true;
  }
  sigaction(SIGPIPE, &before, nullptr);
  ::close(fds[1]);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

void Running::Read() {
  char buffer[64 * 1024];
  while (!closing_) {
    pollfd ready = {read_end_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
    if (got <= 0) break;
    Got(buffer, static_cast<std::size_t>(got));
  }
  Ended();
}

void Running::CloseReadEnd() {
  if (read_end_ >= 0) ::close(read_end_);
  read_end_ = -1;
}

void Running::Kill() { ::kill(pid_, SIGKILL); }

Exit Running::WaitExit(std::chrono::milliseconds most) {
  Exit exit;
  if (exited_) return exit;
  const auto end = std::chrono::steady_clock::now() + most;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "the command did not end";
      Kill();
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  exited_ = true;
  exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // All it wrote is read before the exit is told.
  if (reader_.joinable()) reader_.join();
  return exit;
}
#endif

const std::string kHeader =
    "\xC4\xE0\xF2\xE0,\xC2\xF0\xE5\xEC\xFF,\xC0\xE4\xF0\xE5\xF1,"
    "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC\n";

std::string Clock(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// The ways a session ends, each with the row it gives once final.
enum class Ending {
  kCompleted,  // "Session completed successfully"
  kAborted,    // "Session aborted"
  kNoMarker,   // none: final once the next session begins
  kNulFirst,   // a NUL before the marker hides it: final once the next begins
};

struct Session {
  std::string bytes;
  std::string row;                // its CSV row once final
  std::vector<std::size_t> cuts;  // inside its times and its marker
};

// Session `k`: a start line, an address line, lines of traffic and the end,
// the times `k` apart so that rows tell one session from another.
Session MakeSession(int k, Ending ending, int extra_lines) {
  const int start = 3600 + 7 * k, end = start + 5 + k % 50;
  Session s;
  s.bytes = test::LogLine('^', Clock(start),
                          ending == Ending::kNulFirst ? std::string("x\0y", 3) : "Session started");
  const std::string address = "10.0." + std::to_string(k / 256) + "." + std::to_string(k % 256);
  s.bytes += test::LogLine('>', Clock(start), "   Address : " + address);
  for (int i = 0; i < extra_lines; ++i)
    s.bytes += test::LogLine('>', Clock(start + 1), "Transfer of " + std::to_string(i * 37));
  s.cuts.push_back(s.bytes.size() + 17);  // inside the end time
  int shown_end = end;
  switch (ending) {
    case Ending::kCompleted:
      s.bytes += test::LogLine('<', Clock(end), "Session completed successfully");
      s.cuts.push_back(s.bytes.size() - 12);
      break;
    case Ending::kAborted:
      s.bytes += test::LogLine('<', Clock(end), "Session aborted");
      s.cuts.push_back(s.bytes.size() - 6);
      break;
    case Ending::kNoMarker:
    case Ending::kNulFirst:
      // Whatever comes after the marker-like text still counts: the row
      // ends with the session's last line.
      s.bytes += test::LogLine('<', Clock(end), "Session aborted");
      s.cuts.push_back(s.bytes.size() - 6);
      s.bytes += test::LogLine('>', Clock(end + 3), "after the end");
      shown_end = end + 3;
      if (ending == Ending::kNoMarker) s.bytes.replace(s.bytes.rfind("aborted"), 1, "A");
      break;
  }
  s.cuts.push_back(16);  // inside the start time
  s.row = "05 Mar 2002," + Clock(start) + "," + address + "," + Clock(shown_end - start) + "\n";
  return s;
}

// A log of sessions with random endings but the last, which has its
// marker, and its table.
struct Log {
  std::string bytes;
  std::string rows;
  std::vector<std::size_t> cuts;
};

Log MakeLog(int first, int count, std::mt19937& random) {
  Log log;
  for (int k = first; k < first + count; ++k) {
    const auto ending =
        k + 1 == first + count ? Ending::kAborted : static_cast<Ending>(random() % 4);
    const Session s = MakeSession(k, ending, static_cast<int>(random() % 4));
    for (std::size_t cut : s.cuts) log.cuts.push_back(log.bytes.size() + cut);
    log.bytes += s.bytes;
    log.rows += s.row;
  }
  return log;
}

std::string Describe(const std::vector<std::string>& args) {
  std::string all;
  for (const auto& a : args) all += (all.empty() ? "" : " ") + a;
  return all;
}

// A rename that Windows refuses while a reader has the file open for a
// moment, as a rotation there must, tried again.
void Rename(const std::string& from, const std::string& to) {
  for (int attempt = 0;; ++attempt) {
    std::error_code error;
    std::filesystem::rename(test::PathOf(from), test::PathOf(to), error);
    if (!error) return;
    if (attempt == 200) throw std::filesystem::filesystem_error("rename", error);
    std::this_thread::sleep_for(10ms);
  }
}

void Append(const std::string& path, std::string_view bytes) {
  test::LogWriter(path).Append(bytes);
}

TEST(Follow, WritesEachRowOnceFinalWhateverTheCuts) {
  const std::vector<std::vector<std::string>> variants = {{"--threads", "1"},
                                                          {"--utf8", "--threads", "3"}};
  for (std::size_t v = 0; v < variants.size(); ++v) {
    std::mt19937 random(1234 + static_cast<unsigned>(v));
    test::TempDir dir;
    // Sessions there at the start, the last one cut; then more appended in
    // pieces at random intervals, cut inside lines, times and markers, and
    // the last one cut again.
    const Log before = MakeLog(0, 30, random);
    const Log later = MakeLog(30, 150, random);
    const Session last = MakeSession(180, Ending::kAborted, 1);
    const std::string all = before.bytes + later.bytes + last.bytes;
    std::set<std::size_t> cuts;
    for (std::size_t c : later.cuts) cuts.insert(before.bytes.size() + c);
    for (int i = 0; i < 300; ++i) cuts.insert(before.bytes.size() + random() % later.bytes.size());
    const std::size_t start_cut = before.bytes.size() + 40;
    const std::size_t end_cut = all.size() - 9;  // inside the last marker
    const std::string path = dir.Write("log", all.substr(0, start_cut));
    std::vector<std::string> args = variants[v];
    args.insert(args.end(), {"--follow", path});
    Running follow(args);

    std::size_t at = start_cut;
    for (std::size_t cut : cuts) {
      if (cut <= at || cut >= end_cut) continue;
      Append(path, std::string_view(all).substr(at, cut - at));
      at = cut;
      if (random() % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 8));
    }
    Append(path, std::string_view(all).substr(at, end_cut - at));

    const bool utf8 = v == 1;
    const std::string expected =
        (utf8 ? Cp1251ToUtf8(kHeader) : kHeader) + before.rows + later.rows;
    EXPECT_EQ(follow.OutWhen(expected), expected) << Describe(args);
    follow.Stop();
    [[maybe_unused]] const Exit exit = follow.WaitExit();
#ifndef _WIN32
    EXPECT_EQ(exit.status, 0) << Describe(args);
#endif
    EXPECT_EQ(follow.Out(), expected) << Describe(args);
    EXPECT_EQ(follow.Err(), "") << Describe(args);
  }
}

// The rows are the command's own in every form: what it writes of the
// log without --follow, but for the unfinished last row until it is done.
TEST(Follow, WritesWhatTheCommandWritesWithoutIt) {
  const std::string sample =
      test::ReadFile(std::string(TESSARY_SOURCE_DIR) + "/examples/sample.log");
  ASSERT_FALSE(sample.empty());
  const std::string tail = test::LogLine('^', "12:00:00", "Session started") +
                           "   Address : late, \"quoted\"\r\n" +
                           test::LogLine('<', "12:00:30", "Session aborted");
  const auto table = [](std::vector<std::string> args) {
    Running plain(std::move(args));
    (void)plain.WaitExit();
    return plain.Out();
  };
  for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{
           {"--raw"}, {"--iso"}, {"--iso", "--utf8"}, {"--utf8", "--threads", "2"}}) {
    test::TempDir dir;
    const std::string before = dir.Write("before", sample);
    const std::string whole = dir.Write("whole", sample + tail);
    const std::string path = dir.Write("log", sample + tail.substr(0, 30));
    auto with = [&](const std::string& file, bool follow) {
      std::vector<std::string> args = form;
      if (follow) args.push_back("--follow");
      args.push_back(file);
      return args;
    };
    Running follow(with(path, true));
    const std::string first = table(with(before, false));
    EXPECT_EQ(follow.OutWhen(first), first) << Describe(form);
    Append(path, tail.substr(30));
    const std::string all = table(with(whole, false));
    EXPECT_EQ(follow.OutWhen(all), all) << Describe(form);
    follow.Stop();
    (void)follow.WaitExit();
    EXPECT_EQ(follow.Out(), all) << Describe(form);
    EXPECT_EQ(follow.Err(), "") << Describe(form);
  }
}

// The grace period a renamed or removed log is read on for, made short for
// a test, for as long as it lives.
class ShortGrace {
 public:
  explicit ShortGrace(const char* ms = "300") {
#ifdef _WIN32
    _putenv_s("TESSARY_FOLLOW_GRACE_MS", ms);
#else
    ::setenv("TESSARY_FOLLOW_GRACE_MS", ms, 1);
#endif
  }
  ~ShortGrace() {
#ifdef _WIN32
    _putenv_s("TESSARY_FOLLOW_GRACE_MS", "");
#else
    ::unsetenv("TESSARY_FOLLOW_GRACE_MS");
#endif
  }
};
constexpr auto kPastGrace = 1000ms;  // the 300 ms and a loaded machine's delays

// The row of the session `open` begins, once it is final.
const std::string kOpenRow = "05 Mar 2002,23:00:00,Unknown. Possibly aborted,00:00:00\n";

#ifdef _WIN32
// On Windows the file is not held between looks (a writer could not
// rename or remove it): a rotated file is not read on.
// A new file at the path and a file cut short are read from their start,
// each said once; the rows of the old file are not written again.
TEST(Follow, FollowsThePathThroughRotationsAndCuts) {
  std::mt19937 random(99);
  test::TempDir dir;
  const std::string path = dir.path() + "/log";
  const std::string open = test::LogLine('^', "23:00:00", "Session started");
  const Log first = MakeLog(0, 3, random);
  (void)dir.Write("log", first.bytes + open);
  Running follow({"--follow", path});
  std::string expected = kHeader + first.rows;
  EXPECT_EQ(follow.OutWhen(expected), expected);

  const std::string replaced =
      "tessary-sessions: " + path + " was replaced; reading it from its start\n";
  const std::string shorter =
      "tessary-sessions: " + path + " got shorter; reading it from its start\n";
  std::string said;
  Log current;  // what the file at the path holds
  const struct {
    const char* name;
    std::function<Log()> step;
    std::string message;
  } steps[] = {
      {"renamed away, a new file made",
       [&] {
         Rename(path, path + ".1");
         // The old file goes on: its rows are no longer the path's.
         Append(path + ".1", first.bytes);
         std::this_thread::sleep_for(100ms);
         Log log = MakeLog(10, 4, random);
         (void)dir.Write("log", log.bytes + open);
         return log;
       },
       replaced},
      {"appended to after the rotation",
       [&] {
         Log log = MakeLog(20, 2, random);
         Append(path, log.bytes);
         // The open session ended when the next began.
         log.rows = "05 Mar 2002,23:00:00,Unknown. Possibly aborted,00:00:00\n" + log.rows;
         Append(path, open);
         return log;
       },
       ""},
      {"replaced by a rename over it",
       [&] {
         Log log = MakeLog(30, 5, random);
         (void)dir.Write("next", log.bytes + open);
         Rename(dir.path() + "/next", path);
         return log;
       },
       replaced},
      {"cut to nothing, then written again",
       [&] {
         std::filesystem::resize_file(test::PathOf(path), 0);
         EXPECT_TRUE(follow.ErrHas(said + shorter)) << follow.Err();
         Log log = MakeLog(40, 2, random);
         Append(path, log.bytes + open);
         return log;
       },
       shorter},
      {"removed, then made again",
       [&] {
         std::filesystem::remove(test::PathOf(path));
         std::this_thread::sleep_for(100ms);
         Log log = MakeLog(50, 3, random);
         (void)dir.Write("log", log.bytes + open);
         return log;
       },
       replaced},
      {"moved away and back",
       [&] {
         // Gone for a while: what comes back is read as a new file, even
         // one of the same identity, as a removed file's number may go to
         // the next one made.
         Rename(path, path + ".away");
         // Long enough for it to look, as the move away wakes it at once.
         std::this_thread::sleep_for(500ms);
         Rename(path + ".away", path);
         return current;
       },
       replaced},
  };
  for (const auto& s : steps) {
    current = s.step();
    expected += current.rows;
    said += s.message;
    EXPECT_EQ(follow.OutWhen(expected), expected) << s.name;
    EXPECT_TRUE(follow.ErrHas(said)) << s.name << ": " << follow.Err();
  }
  follow.Stop();
  (void)follow.WaitExit();
  EXPECT_EQ(follow.Out(), expected);
  EXPECT_EQ(follow.Err(), said);
}

#else
// A new file at the path and a file cut short are read from their start,
// each said once. A renamed or removed file is read on until it has been
// quiet for the grace period, its last row then final; the same file back
// at the path within it is the same file.
TEST(Follow, FollowsThePathThroughRotationsAndCuts) {
  const ShortGrace grace;
  std::mt19937 random(99);
  test::TempDir dir;
  const std::string path = dir.path() + "/log";
  const std::string open = test::LogLine('^', "23:00:00", "Session started");
  const Log first = MakeLog(0, 3, random);
  (void)dir.Write("log", first.bytes + open);
  Running follow({"--follow", path});
  std::string expected = kHeader + first.rows;
  EXPECT_EQ(follow.OutWhen(expected), expected);

  const std::string replaced =
      "tessary-sessions: " + path + " was replaced; reading it from its start\n";
  const std::string shorter =
      "tessary-sessions: " + path + " got shorter; reading it from its start\n";
  std::string said;
  std::string file_rows;  // the rows of what the file at the path holds
  const struct {
    const char* name;
    std::function<Log()> step;
    std::string message;
  } steps[] = {
      {"renamed away, a new file made",
       [&] {
         Rename(path, path + ".1");
         // The old file goes on: its rows are written until it is quiet,
         // the open one ended by the next.
         Append(path + ".1", first.bytes);
         std::this_thread::sleep_for(100ms);
         Log log = MakeLog(10, 4, random);
         (void)dir.Write("log", log.bytes + open);
         log.rows = kOpenRow + first.rows + log.rows;
         return log;
       },
       replaced},
      {"appended to after the rotation",
       [&] {
         Log log = MakeLog(20, 2, random);
         Append(path, log.bytes);
         // The open session ended when the next began.
         log.rows = kOpenRow + log.rows;
         Append(path, open);
         return log;
       },
       ""},
      {"moved away and back within the grace period",
       [&] {
         Rename(path, path + ".away");
         std::this_thread::sleep_for(50ms);
         Rename(path + ".away", path);
         // The same file, still held: nothing to say, nothing written again.
         Log log = MakeLog(25, 2, random);
         Append(path, log.bytes + open);
         log.rows = kOpenRow + log.rows;
         return log;
       },
       ""},
      {"replaced by a rename over it",
       [&] {
         Log log = MakeLog(30, 5, random);
         (void)dir.Write("next", log.bytes + open);
         Rename(dir.path() + "/next", path);
         // The old file's open session is final once it is let go.
         log.rows = kOpenRow + log.rows;
         return log;
       },
       replaced},
      {"cut to nothing, then written again",
       [&] {
         std::filesystem::resize_file(test::PathOf(path), 0);
         EXPECT_TRUE(follow.ErrHas(said + shorter)) << follow.Err();
         Log log = MakeLog(40, 2, random);
         Append(path, log.bytes + open);
         return log;
       },
       shorter},
      {"removed, then made again",
       [&] {
         std::filesystem::remove(test::PathOf(path));
         std::this_thread::sleep_for(100ms);
         Log log = MakeLog(50, 3, random);
         (void)dir.Write("log", log.bytes + open);
         file_rows = log.rows;
#ifndef _WIN32
         // Read on while it is quiet: a removed file stays readable.
         log.rows = kOpenRow + log.rows;
#endif
         return log;
       },
       replaced},
      {"moved away for longer than the grace period and back",
       [&] {
         // Let go: what comes back is read as a new file, even one of the
         // same identity, as a file let go may give its number to the next.
         Rename(path, path + ".away");
         std::this_thread::sleep_for(kPastGrace);
         Rename(path + ".away", path);
         Log log;
         log.rows = kOpenRow + file_rows;
         return log;
       },
       replaced},
  };
  for (const auto& s : steps) {
    expected += s.step().rows;
    said += s.message;
    EXPECT_EQ(follow.OutWhen(expected), expected) << s.name;
    EXPECT_TRUE(follow.ErrHas(said)) << s.name << ": " << follow.Err();
  }
  follow.Stop();
  (void)follow.WaitExit();
  EXPECT_EQ(follow.Out(), expected);
  EXPECT_EQ(follow.Err(), said);
}
#endif

#ifndef _WIN32
// A writer that goes on in the renamed file until it opens the new one,
// as writers do, after a pause and with sessions milliseconds apart: none
// is lost, each is written once, the old file's before the new one's.
TEST(Follow, AWriterGoingOnInTheRenamedFileLosesNoSession) {
  const ShortGrace grace;
  test::TempDir dir;
  const std::string path = dir.path() + "/log";
  (void)dir.Write("log", "");
  Running follow({"--follow", path});
  std::string expected = kHeader;
  {
    auto writer = std::make_unique<test::LogWriter>(path);
    for (int k = 0; k < 600; ++k) {
      const Session s = MakeSession(k, Ending::kAborted, k % 3);
      if (k == 300) {
        Rename(path, path + ".1");
        // Busy a while before it writes again, well within the grace period.
        std::this_thread::sleep_for(150ms);
      }
      // The writer opens the new file a while after the rotation.
      if (k == 400) {
        (void)dir.Write("log", "");
        writer = std::make_unique<test::LogWriter>(path);
      }
      if (k == 350) {
        // Cut inside its end time while the old file is read on: not final
        // until its rest comes.
        writer->Append(s.bytes.substr(0, s.cuts[0]));
        std::this_thread::sleep_for(100ms);
        writer->Append(s.bytes.substr(s.cuts[0]));
      } else {
        writer->Append(s.bytes);
      }
      expected += s.row;
      std::this_thread::sleep_for(k >= 300 && k < 400 ? 2ms : k % 10 == 0 ? 1ms : 0ms);
    }
  }
  EXPECT_EQ(follow.OutWhen(expected), expected);
  follow.Stop();
  (void)follow.WaitExit();
  EXPECT_EQ(follow.Out(), expected);
  EXPECT_EQ(follow.Err(),
            "tessary-sessions: " + path + " was replaced; reading it from its start\n");
}
#endif

#ifndef _WIN32
// A large table into a pipe nobody reads yet: the stop comes while the
// command is blocked in a write. It writes the rows it began, whole, and
// ends with 0.
TEST(Follow, AStopMidWriteLeavesWholeRows) {
  std::mt19937 random(7);
  test::TempDir dir;
  const Log log = MakeLog(0, 30000, random);
  const std::string path = dir.Write("log", log.bytes);
  for (const int signal : {SIGTERM, SIGINT}) {
    Running follow({"--threads", "4", "--follow", path}, Running::Pipe::kReadLater);
    std::this_thread::sleep_for(300ms);
    follow.Signal(signal);
    follow.StartReading();
    const Exit exit = follow.WaitExit();
    EXPECT_EQ(exit.status, 0) << signal;
    EXPECT_EQ(exit.signal, 0) << signal;
    const std::string out = follow.Out();
    // Everything was final: all of it comes, whatever the moment.
    EXPECT_TRUE(out == kHeader + log.rows)
        << signal << ": " << out.size() << " bytes of " << (kHeader + log.rows).size();
    EXPECT_EQ(follow.Err(), "") << signal;
  }
}

// The stop while it waits: what was finished is written, then 0.
TEST(Follow, AStopWhileWaitingWritesWhatWasFinished) {
  std::mt19937 random(8);
  test::TempDir dir;
  const Log log = MakeLog(0, 3, random);
  const Log more = MakeLog(3, 2, random);
  const std::string path = dir.Write("log", log.bytes);
  Running follow({"--follow", path});
  EXPECT_EQ(follow.OutWhen(kHeader + log.rows), kHeader + log.rows);
  // Finished just before the signal: written before the end, however
  // quick the signal.
  Append(path, more.bytes);
  follow.Signal(SIGINT);
  const Exit exit = follow.WaitExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(follow.Out(), kHeader + log.rows + more.rows);
  EXPECT_EQ(follow.Err(), "");
}

// A closed pipe ends it as it ends the command without --follow: at once
// when the reader is gone at the start, and while it waits, without a row
// to write.
TEST(Follow, AClosedPipeEndsIt) {
  std::mt19937 random(9);
  test::TempDir dir;
  const Log log = MakeLog(0, 3, random);
  const std::string path = dir.Write("log", log.bytes);
  const std::string broken = "tessary-sessions: cannot write output: Broken pipe\n";
  {
    Running follow({"--follow", path}, Running::Pipe::kClosed);
    const Exit exit = follow.WaitExit();
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(follow.Err(), broken);
  }
  {
    Running follow({"--follow", path}, Running::Pipe::kClosedDefaultSigpipe);
    EXPECT_EQ(follow.WaitExit().signal, SIGPIPE);
  }
  for (const bool default_sigpipe : {false, true}) {
    Running follow({"--follow", path},
                   default_sigpipe ? Running::Pipe::kReadDefaultSigpipe : Running::Pipe::kRead);
    EXPECT_EQ(follow.OutWhen(kHeader + log.rows), kHeader + log.rows);
    follow.CloseOutput();
    const Exit exit = follow.WaitExit();
    EXPECT_EQ(exit.status, default_sigpipe ? -1 : 1);
    EXPECT_EQ(exit.signal, default_sigpipe ? SIGPIPE : 0);
    EXPECT_EQ(follow.Err(), default_sigpipe ? "" : broken);
  }
}

// A failing disk, a missing file and a time that does not parse: as
// without --follow. A time that fails in the unfinished last row is waited
// on, as the rest of it may yet come.
TEST(Follow, FailsAsTheCommandDoes) {
  test::TempDir dir;
  const std::string good =
      test::LogLine('^', "10:00:00", "start") + test::LogLine('<', "10:00:09", "Session aborted");
  const std::string good_row = "05 Mar 2002,10:00:00,Unknown. Possibly aborted,00:00:09\n";
  const std::string bad =
      test::LogLine('^', "11:00:00", "start") + test::LogLine('<', "1O:00:09", "Session aborted");
  const std::string invalid = "tessary-sessions: '1O:00:09' is not a valid time\n";
  const struct {
    const char* name;
    std::string log;
    std::string out, err;
  } cases[] = {
      {"a bad time in a finished row", good + bad + good, kHeader + good_row, invalid},
      {"a bad time in a row ended by the next",
       good + bad.substr(0, bad.find('<')) + "< 05 Mar 2002 1O:00:09 x\r\n" + good,
       kHeader + good_row, "tessary-sessions: '1O:00:09' is not a valid time\n"},
      {"a missing file", "", "",
       "tessary-sessions: Cannot open file " + dir.path() +
           "/missing: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const std::string path = c.log.empty() ? dir.path() + "/missing" : dir.Write("log", c.log);
    Running follow({"--follow", path});
    const Exit exit = follow.WaitExit();
    EXPECT_EQ(exit.status, 1) << c.name;
    EXPECT_EQ(follow.Out(), c.out) << c.name;
    EXPECT_EQ(follow.Err(), c.err) << c.name;
  }

  // Cut inside the start time, then inside the end time: not final, and
  // not a failure yet.
  const std::string path = dir.Write("cut", good + good.substr(0, 17));
  Running follow({"--follow", path});
  EXPECT_EQ(follow.OutWhen(kHeader + good_row), kHeader + good_row);
  Append(path, good.substr(17, good.find('<') + 17 - 17));
  std::this_thread::sleep_for(200ms);
  Append(path, good.substr(good.find('<') + 17));
  EXPECT_EQ(follow.OutWhen(kHeader + good_row + good_row), kHeader + good_row + good_row);
  // A bad time in a row that is finished: the end, and the rows before it.
  Append(path, bad);
  const Exit exit = follow.WaitExit();
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(follow.Out(), kHeader + good_row + good_row);
  EXPECT_EQ(follow.Err(), invalid);
}

#endif

}  // namespace
}  // namespace tessary
