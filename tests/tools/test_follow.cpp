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
  enum class Pipe { kRead, kClosed, kClosedDefaultSigpipe };

  explicit Running(std::vector<std::string> args, Pipe pipe = Pipe::kRead) {
    err_path_ = dir_.path() + "/err";
    Start(std::move(args), pipe);
    if (pipe == Pipe::kRead) reader_ = std::thread([this] { Read(); });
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
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

void Running::Start(std::vector<std::string> args, Pipe pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) ADD_FAILURE() << "no pipe";
  SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
  if (pipe != Pipe::kRead) CloseReadEnd();
  std::wstring command = Quoted(test::PathOf(TESSARY_SESSIONS).wstring());
  for (const std::string& a : args) command += L" " + Quoted(test::PathOf(a).wstring());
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
  if (pipe != Pipe::kRead) CloseReadEnd();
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
  if (pipe == Pipe::kClosedDefaultSigpipe) sigaddset(&defaults, SIGPIPE);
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
  std::string row;                 // its CSV row once final
  std::vector<std::size_t> cuts;   // inside its times and its marker
};

// Session `k`: a start line, an address line, lines of traffic and the end,
// the times `k` apart so that rows tell one session from another.
Session MakeSession(int k, Ending ending, int extra_lines) {
  const int start = 3600 + 7 * k, end = start + 5 + k % 50;
  Session s;
  s.bytes = test::LogLine('^', Clock(start), ending == Ending::kNulFirst ? std::string("x\0y", 3)
                                                                           : "Session started");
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

// A log of sessions with random endings, and the table of its final rows.
struct Log {
  std::string bytes;
  std::string rows;  // the final ones
  std::vector<std::size_t> cuts;
};

Log MakeLog(int first, int count, std::mt19937& random) {
  Log log;
  for (int k = first; k < first + count; ++k) {
    const Session s = MakeSession(k, static_cast<Ending>(random() % 4), static_cast<int>(random() % 4));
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
    const std::string expected = (utf8 ? Cp1251ToUtf8(kHeader) : kHeader) + before.rows + later.rows;
    EXPECT_EQ(follow.OutWhen(expected), expected) << Describe(args);
    follow.Stop();
    const Exit exit = follow.WaitExit();
#ifndef _WIN32
    EXPECT_EQ(exit.status, 0) << Describe(args);
#endif
    EXPECT_EQ(follow.Out(), expected) << Describe(args);
    EXPECT_EQ(follow.Err(), "") << Describe(args);
  }
}

}  // namespace
}  // namespace tessary
