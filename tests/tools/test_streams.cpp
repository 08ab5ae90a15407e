// tessary-sessions on a stream that does not end, run as a user runs it:
// `tail -F log | tessary-sessions -`. Rows come as they are final, a stop
// writes what is, and endless garbage neither grows it nor keeps it going.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "testkit.h"

extern char** environ;

namespace tessary {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 20s;

const std::string kHeader =
    "\xC4\xE0\xF2\xE0,\xC2\xF0\xE5\xEC\xFF,\xC0\xE4\xF0\xE5\xF1,"
    "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC\n";

// `sh -c command` with "$0" the command's path, its standard input a pipe
// the test writes (or what the command line says), its output a pipe a
// thread reads and its errors in a file.
class Shell {
 public:
  explicit Shell(const std::string& command, bool pipe_in = true) {
    err_ = dir_.path() + "/err";
    int out[2] = {-1, -1}, in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || (pipe_in && ::pipe2(in, O_CLOEXEC) != 0))
      ADD_FAILURE() << "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_in) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string sh = "/bin/sh", c = "-c", line = command, zero = TESSARY_SESSIONS;
    char* argv[] = {sh.data(), c.data(), line.data(), zero.data(), nullptr};
    std::vector<char*> env;
    std::string lc_all = "LC_ALL=C";
    env.push_back(lc_all.data());
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).substr(0, 3) != "LC_" &&
          std::string_view(*e).substr(0, 5) != "LANG=")
        env.push_back(*e);
    env.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv, env.data()) != 0) {
      ADD_FAILURE() << "did not start";
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (pipe_in) {
      ::close(in[0]);
      in_ = in[1];
    }
    out_fd_ = out[0];
    reader_ = std::thread([this] { Read(); });
  }
  ~Shell() {
    CloseInput();
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    ::close(out_fd_);
  }

  // False once the command no longer reads.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  std::string OutWhen(const std::string& expected) {
    std::unique_lock lock(mutex_);
    grew_.wait_for(lock, kPatience, [&] { return out_.size() >= expected.size() || eof_; });
    return out_;
  }
  std::string Out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string Err() const { return test::ReadFile(err_); }
  void Signal(int signal) { ::kill(pid_, signal); }
  // The resident memory of the command, in KiB.
  long ResidentKib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
  // The exit status, -1 for a signal, -2 for no end in time.
  int WaitExit(std::chrono::milliseconds most = kPatience) {
    const auto end = std::chrono::steady_clock::now() + most;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -2;
      std::this_thread::sleep_for(5ms);
    }
    exited_ = true;
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void Read() {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      std::lock_guard lock(mutex_);
      out_.append(buffer, static_cast<std::size_t>(got));
      grew_.notify_all();
    }
    std::lock_guard lock(mutex_);
    eof_ = true;
    grew_.notify_all();
  }

  test::TempDir dir_;
  std::string err_;
  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string out_;
  bool eof_ = false;
};

std::string Session(int k, std::string_view end = "Session aborted") {
  const std::string start = "10:00:" + std::string(k % 60 < 10 ? "0" : "") + std::to_string(k % 60);
  return test::LogLine('^', start, "start") +
         test::LogLine('>', start, "   Address : host" + std::to_string(k)) +
         test::LogLine('<', "11:00:00", end);
}
std::string Row(int k) {
  const int s = 3600 - k % 60;
  char duration[16];
  std::snprintf(duration, sizeof duration, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return "05 Mar 2002,10:00:" + std::string(k % 60 < 10 ? "0" : "") + std::to_string(k % 60) +
         ",host" + std::to_string(k) + "," + duration + "\n";
}

// Each row while the pipe stays open: at its end marker, or when the next
// session begins; a stop writes what is final and ends with 0.
TEST(Streams, RowsComeAsTheyAreFinalAndAStopEndsInOrder) {
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const char* name : {"-", "/dev/stdin"}) {
      Shell run(std::string("exec \"$0\" ") + name);
      EXPECT_EQ(run.OutWhen(kHeader), kHeader) << "the header at once";
      std::string expected = kHeader;
      for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(run.Write(Session(k)));
        expected += Row(k);
        EXPECT_EQ(run.OutWhen(expected), expected) << name << ", session " << k;
      }
      // No marker: final only once the next begins.
      const std::string open = test::LogLine('^', "12:00:00", "start");
      ASSERT_TRUE(run.Write(open + test::LogLine('>', "12:00:05", "more")));
      ASSERT_TRUE(run.Write("^"));
      expected += "05 Mar 2002,12:00:00,Unknown. Possibly aborted,00:00:05\n";
      EXPECT_EQ(run.OutWhen(expected), expected) << name;
      // The session just begun is not final: the stop leaves it out.
      run.Signal(signal);
      EXPECT_EQ(run.WaitExit(), 0) << name << ", signal " << signal;
      EXPECT_EQ(run.Out(), expected) << name;
      EXPECT_EQ(run.Err(), "") << name;
    }
  }
}

// A bad time in a final row ends it there, after the rows before it, while
// the pipe is still open.
TEST(Streams, ABadTimeInAFinalRowEndsIt) {
  Shell run("exec \"$0\" -");
  ASSERT_TRUE(run.Write(Session(1)));
  ASSERT_TRUE(run.Write(test::LogLine('^', "10:00:00", "x") +
                        test::LogLine('<', "1O:00:09", "Session aborted")));
  EXPECT_EQ(run.WaitExit(), 1);
  EXPECT_EQ(run.Out(), kHeader + Row(1));
  EXPECT_EQ(run.Err(), "tessary-sessions: '1O:00:09' is not a valid time\n");
}

// The command's output on a terminal (a pseudo-terminal in raw mode, so
// that it passes the bytes as they are): what it read.
std::string OnATerminal(const std::vector<std::string>& args,
                        const std::string& input = "/dev/null") {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words{TESSARY_SESSIONS};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string lc_all = "LC_ALL=C";
  char* env[] = {lc_all.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  std::string out;
  if (spawned == 0) {
    char buffer[4096];
    // Once the command has gone, a read of the master fails.
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(got));
    ::waitpid(pid, nullptr, 0);
  }
  ::close(master);
  return out;
}

// An address is the far side's text: on a terminal its controls are shown
// as the messages show them; to a pipe or a file they stay the exact bytes.
TEST(Streams, ControlBytesInCellsAreShownOnATerminalOnly) {
  test::TempDir dir;
  const std::string address = "x\x1B[2J\x1B]0;owned\x07\r";
  const std::string log =
      dir.Write("log", test::LogLine('^', "10:00:00", "start") +
                           test::LogLine('>', "10:00:00", "   Address : " + address + "\"q\"") +
                           test::LogLine('<', "10:00:05", "Session aborted"));
  const std::string raw_row = "05 Mar 2002,10:00:00,\"" + address + "\"\"q\"\"\",00:00:05\n";
  const std::string shown_row =
      "05 Mar 2002,10:00:00,\"x\\x1B[2J\\x1B]0;owned\\x07\\x0D\"\"q\"\"\",00:00:05\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{log}, {"--utf8", log}, {"--iso", log}}) {
    const bool iso = args[0] == "--iso";
    const std::string terminal = OnATerminal(args);
    EXPECT_EQ(terminal.find('\x1B'), std::string::npos) << args[0] << ": " << terminal;
    if (!iso) {
      EXPECT_NE(terminal.find(shown_row), std::string::npos) << args[0] << ": " << terminal;
    }
    Shell piped("exec \"$0\" " + std::string(args.size() > 1 ? args[0] + " " : "") + log, false);
    EXPECT_EQ(piped.WaitExit(), 0);
    EXPECT_NE(piped.Out().find(address), std::string::npos) << args[0];
    if (!iso) {
      EXPECT_NE(piped.Out().find(raw_row), std::string::npos) << args[0];
    }
  }
  // A stream's rows go the same way.
  const std::string streamed = OnATerminal({"-"}, log);
  EXPECT_NE(streamed.find(shown_row), std::string::npos) << streamed;
}

// A stream whose read fails (standard input a directory): said, status 1.
TEST(Streams, AReadThatFailsEndsIt) {
  Shell run("exec \"$0\" - < /", false);
  EXPECT_EQ(run.WaitExit(), 1);
  EXPECT_EQ(run.Err(), "tessary-sessions: Cannot read file -: Is a directory\n");
  EXPECT_EQ(run.Out(), kHeader);
}

#ifndef TESSARY_SANITIZED
// Endless random bytes: /dev/urandom itself, which ends at its first bad
// time, and garbage that holds no session or one that never ends, under
// which the command stays small until it is stopped.
TEST(Streams, GarbageEndsOrStaysBounded) {
  {
    Shell run("ulimit -v 300000; exec \"$0\" /dev/urandom", false);
    EXPECT_EQ(run.WaitExit(10s), 1) << "ends, and in time";
    EXPECT_NE(run.Err().find("is not a valid time"), std::string::npos) << run.Err();
  }
  // A write to a command that ended fails, not kills the test.
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  const struct {
    const char* name;
    std::string start;
    bool marks;  // the garbage holds session marks: the first bad time ends it
  } cases[] = {
      {"no session at all", "", false},
      {"one session that never ends", test::LogLine('^', "10:00:00", "start"), false},
      {"sessions of garbage", "", true},
  };
  for (const auto& c : cases) {
    Shell run("ulimit -v 300000; exec \"$0\" -");
    std::mt19937 random(3);
    std::string garbage(1 << 20, '\0');
    ASSERT_TRUE(run.Write(c.start));
    long most = 0;
    bool ended = false;
    for (int mib = 0; mib < 200 && !ended; ++mib) {
      for (char& b : garbage) {
        b = static_cast<char>(random());
        if (b == '^' && !c.marks) b = '\0';
      }
      ended = !run.Write(garbage);
      if (mib % 20 == 19) most = std::max(most, run.ResidentKib());
    }
    EXPECT_LT(most, 64 * 1024) << c.name << ": KiB resident";
    if (c.marks) {
      EXPECT_EQ(run.WaitExit(), 1) << c.name;
      EXPECT_NE(run.Err().find("is not a valid time"), std::string::npos) << run.Err();
    } else {
      EXPECT_FALSE(ended) << c.name << ": " << run.Err();
      run.Signal(SIGTERM);
      EXPECT_EQ(run.WaitExit(), 0) << c.name;
      EXPECT_EQ(run.Err(), "") << c.name;
    }
    EXPECT_EQ(run.Out(), kHeader) << c.name;
  }
  sigaction(SIGPIPE, &before, nullptr);
}

// A large log on standard input under a memory limit: its whole table,
// the same every run.
TEST(Streams, ALargeLogUnderAMemoryLimitIsWholeEveryRun) {
  test::TempDir dir;
  std::string log, rows = kHeader;
  for (int k = 0; k < 200000; ++k) {
    log += Session(k);
    rows += Row(k);
  }
  const std::string file = dir.Write("big.log", log);
  for (int run_number = 0; run_number < 3; ++run_number) {
    Shell run("ulimit -v 60000; exec \"$0\" - < " + file, false);
    EXPECT_EQ(run.WaitExit(), 0) << run_number << ": " << run.Err();
    EXPECT_TRUE(run.Out() == rows)
        << run_number << ": " << run.Out().size() << " bytes of " << rows.size();
    EXPECT_EQ(run.Err(), "") << run_number;
  }
}
#endif

}  // namespace
}  // namespace tessary
#endif
