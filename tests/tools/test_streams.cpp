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
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "compress_kit.h"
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
  // Waits until the command has read all that was written to it.
  bool Drained() {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    for (int queued = 1; ::ioctl(in_, FIONREAD, &queued) == 0 && queued > 0;) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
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

// A log for the choosing forms: days, starts, durations, addresses (some
// in Cyrillic, some missing) and ends all varied, the last session without
// an end marker. `bad_time_at`: that session's end time does not parse.
std::string ChoosingLog(int sessions, int bad_time_at = -1) {
  std::string log = "head\r\n";
  for (int k = 0; k < sessions; ++k) {
    char date[16], start[16], end[16];
    std::snprintf(date, sizeof date, "%02d Mar 2002", 1 + k / 400 % 28);
    const int second = k * 37 % 86000;
    const int length = k * 53 % 4000;
    std::snprintf(start, sizeof start, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                  second % 60);
    const int stop = (second + length) % 86400;
    std::snprintf(end, sizeof end, "%02d:%02d:%02d", stop / 3600, stop / 60 % 60, stop % 60);
    log += test::LogLine('^', start, "Session started", "\r\n", date);
    if (k % 13 != 5) {
      const std::string address =
          k % 11 == 0 ? "\xCC\xEE\xF1\xEA\xE2\xE0-" + std::to_string(k % 7)  // "Москва"
                      : "host" + std::to_string(k * 7 % 23);
      log += test::LogLine('>', start, "   Address : " + address, "\r\n", date);
    }
    const std::string_view kind = k % 3 == 0   ? "Session completed successfully"
                                  : k % 3 == 1 ? "Session aborted"
                                               : "text";
    log += test::LogLine('<', k == bad_time_at ? "1O:00:09" : end, kind, "\r\n", date);
  }
  return log;
}

struct Ran {
  int status = -2;
  std::string out, err;
};

Ran RunToEnd(const std::string& command) {
  Shell run(command, false);
  Ran ran;
  ran.status = run.WaitExit();
  ran.out = run.Out();
  ran.err = run.Err();
  return ran;
}

// The first `sessions` sessions of `log`, as a log of their own.
std::string FirstSessions(const std::string& log, std::size_t sessions) {
  std::size_t at = 0;
  for (std::size_t k = 0; k <= sessions && at != std::string::npos; ++k)
    at = log.find('^', at + (k > 0 ? 1 : 0));
  return log.substr(0, at);
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every choosing form on a stream writes what it writes of a file: the
// whole log's rows, or of a cut or damaged one the rows that could be
// read, then the same message and status.
TEST(Streams, ChoosingFormsWriteWhatTheyWriteOfTheFile) {
  if (!CanDecompress(Compression::kGzip)) GTEST_SKIP() << "no gzip in this build";
  test::TempDir dir;
  const std::string log = ChoosingLog(12000);
  const std::string plain = dir.Write("plain.log", log);
  const std::string packed = *test::Compress(Compression::kGzip, log);
  const std::string gz = dir.Write("log.gz", packed);
  // A cut stream, and one damaged in its check at the end: the reference
  // is the log's first sessions, as many as the plain form writes rows.
  const auto rows_read = [&](const std::string& file, const std::string& name) {
    const Ran plain_form = RunToEnd("cat " + file + " | exec \"$0\" -");
    EXPECT_EQ(plain_form.status, 1) << name << ": " << plain_form.err;
    EXPECT_GT(Lines(plain_form.out), 1000u) << name;
    return dir.Write(name + ".log", FirstSessions(log, Lines(plain_form.out) - 1));
  };
  const std::string cut = dir.Write("cut.gz", packed.substr(0, packed.size() * 3 / 5));
  const std::string cut_log = rows_read(cut, "cut");
  std::string damaged = packed;
  damaged[packed.size() - 6] ^= 0x10;
  const std::string bad_check = dir.Write("check.gz", damaged);
  const std::string bad_check_log = rows_read(bad_check, "check");
  // Damaged in the middle: bytes decoded wrong may come before the fault is
  // seen; the reference is the file.
  damaged = packed;
  damaged[packed.size() / 3] ^= 0x10;
  const std::string bad = dir.Write("bad.gz", damaged);
  const std::string bad_time = dir.Write("bad-time.log", ChoosingLog(12000, 8000));
  const std::string kDamaged = "tessary-sessions: -: the compressed data is damaged at byte ";
  const struct {
    const char* name;
    std::string stream;     // read through a pipe
    std::string reference;  // the file whose form it must write
    std::string message;    // the message after the rows; "-" the stream's name
  } inputs[] = {
      {"plain pipe", plain, plain, ""},
      {"gzip stream", gz, plain, ""},
      {"cut gzip stream", cut, cut_log,
       "tessary-sessions: - ends in the middle of its compressed data\n"},
      {"gzip stream damaged in its check", bad_check, bad_check_log,
       kDamaged + std::to_string(packed.size()) + "\n"},
      {"gzip stream damaged in the middle", bad, bad, "a fault"},
      {"bad time in a final row", bad_time, bad_time,
       "tessary-sessions: '1O:00:09' is not a valid time\n"},
  };
  const char* forms[] = {
      "--address host1",
      "--address \xEC\xEE\xF1\xEA\xE2\xE0",  // any case, the log's code page
      "--end completed",
      "--end none --since 2002-03-20",
      "--since 2002-03-05T10:30 --until 2002-03-30",
      "--min-duration 3000",
      "--json",
      "--json --address 2 --end aborted",
      "--iso --address host",
      "--utf8 --address \xEC\xEE\xF1",
      "--sort duration,desc",
      "--sort address --min-duration 100",
      "--iso --sort date",
      "--json --sort address,desc",
      "--summary",
      "--summary --end aborted",
      "--timeline",
      "--timeline --bucket hour --address host",
  };
  std::map<std::string, Ran> of_files;  // by form and file
  for (const auto& input : inputs) {
    for (const char* form : forms) {
      const std::string what = std::string(input.name) + ", " + form;
      const Ran streamed = RunToEnd("cat " + input.stream + " | exec \"$0\" " + form + " -");
      const std::string reference = "exec \"$0\" " + std::string(form) + " " + input.reference;
      if (!of_files.contains(reference)) of_files[reference] = RunToEnd(reference);
      const Ran& expected = of_files[reference];
      if (input.stream == plain) {
        ASSERT_GT(Lines(expected.out), 1u) << what << ": " << expected.err;
      }
      EXPECT_TRUE(streamed.out == expected.out)
          << what << ": " << Lines(streamed.out) << " lines of " << Lines(expected.out);
      if (input.message == "a fault") {
        // The file's message, or the fault the stream found first: a time
        // that the bytes decoded wrong made, in a row final before the fault.
        EXPECT_EQ(expected.status, 1) << what;
        std::string message = expected.err;
        if (const std::size_t at = message.find(input.reference); at != std::string::npos)
          message.replace(at, input.reference.size(), "-");
        if (streamed.err != message) {
          EXPECT_TRUE(streamed.err.rfind(kDamaged, 0) == 0 ||
                      streamed.err.ends_with(" is not a valid time\n"))
              << what << ": " << streamed.err << "of the file: " << message;
        }
        EXPECT_EQ(Lines(streamed.err), 1u) << what << ": " << streamed.err;
        EXPECT_EQ(streamed.status, 1) << what;
        continue;
      }
      EXPECT_EQ(streamed.err, input.message) << what;
      EXPECT_EQ(streamed.status, input.message.empty() ? 0 : 1) << what;
    }
  }
}

// The chosen rows of a pipe that stays open come as they are final, the
// header at once; the others never.
TEST(Streams, ChosenRowsComeWhileThePipeStaysOpen) {
  for (const bool json : {false, true}) {
    Shell run(std::string("exec \"$0\" ") + (json ? "--json " : "") + "--address host1 -");
    const std::string header = json ? "" : kHeader;
    std::string expected = header;
    if (!json) {
      EXPECT_EQ(run.OutWhen(expected), expected) << "the header at once";
    }
    for (int k = 0; k < 25; ++k) {
      ASSERT_TRUE(run.Write(Session(k)));
      if (std::to_string(k).find('1') != 0) continue;  // host1, host1x
      const std::string start = "10:00:" + std::string(k < 10 ? "0" : "") + std::to_string(k);
      expected += json ? "{\"date\":\"2002-03-05\",\"start\":\"" + start + "\",\"address\":\"host" +
                             std::to_string(k) + "\",\"duration_s\":" + std::to_string(3600 - k) +
                             ",\"end\":\"aborted\"}\n"
                       : Row(k);
      EXPECT_EQ(run.OutWhen(expected), expected) << "session " << k << (json ? ", json" : "");
    }
    ASSERT_TRUE(run.Drained());
    run.CloseInput();
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_EQ(run.Out(), expected);
    EXPECT_EQ(run.Err(), "");
  }
}

// A form that needs every row, on a pipe that stays open: a stop writes it
// of the rows final by then, and ends with 0.
TEST(Streams, AStopWritesTheWholeFormsOfWhatWasFinal) {
  test::TempDir dir;
  std::string final_sessions;
  for (int k = 0; k < 40; ++k) final_sessions += Session(k * 7 % 40);
  const std::string file = dir.Write("final.log", final_sessions);
  // A session begun: not final, so left out.
  const std::string open = test::LogLine('^', "12:00:00", "start") +
                           test::LogLine('>', "12:00:00", "   Address : host1-open");
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const char* form : {"--summary", "--timeline --bucket minute", "--sort duration"}) {
      const Ran expected = RunToEnd("exec \"$0\" " + std::string(form) + " " + file);
      ASSERT_EQ(expected.status, 0) << expected.err;
      Shell run("exec \"$0\" " + std::string(form) + " -");
      ASSERT_TRUE(run.Write(final_sessions + open));
      ASSERT_TRUE(run.Drained());
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(run.Out(), "") << form << ": written only at the end";
      run.Signal(signal);
      EXPECT_EQ(run.WaitExit(), 0) << form << ", signal " << signal;
      EXPECT_EQ(run.Out(), expected.out) << form << ", signal " << signal;
      EXPECT_EQ(run.Err(), "") << form;
    }
  }
}

// Several FILEs of which some are read only forward (compressed, or a
// stream) are one log as plain files are, read in one pass; a part cut
// short ends it there, after the rows before its cut session.
TEST(Streams, SeveralFilesWithCompressedOrStreamedPartsAreOneLog) {
  if (!CanDecompress(Compression::kGzip)) GTEST_SKIP() << "no gzip in this build";
  test::TempDir dir;
  const std::string log = ChoosingLog(3000);
  const std::size_t rotation = log.find('^', log.size() / 2);
  const std::string older_text = log.substr(0, rotation);
  const std::string packed = *test::Compress(Compression::kGzip, older_text);
  const std::string whole = dir.Write("log", log);
  const std::string older = dir.Write("log.1", older_text);
  const std::string older_gz = dir.Write("log.1.gz", packed);
  const std::string newer = dir.Write("log.0", log.substr(rotation));
  const std::string newer_gz =
      dir.Write("log.0.gz", *test::Compress(Compression::kGzip, log.substr(rotation)));
  for (const std::string form : {"", "--iso ", "--summary ", "--address host1 "}) {
    const Ran expected = RunToEnd("exec \"$0\" " + form + whole);
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (const std::string& files :
         {older_gz + " " + newer, older + " " + newer_gz, older_gz + " " + newer_gz,
          "/dev/stdin " + newer + " < " + older, "/dev/stdin " + newer + " < " + older_gz,
          older + " /dev/stdin < " + newer_gz}) {
      const Ran run = RunToEnd("exec \"$0\" " + form + files);
      EXPECT_EQ(run.status, 0) << form << files << ": " << run.err;
      EXPECT_TRUE(run.out == expected.out) << form << files;
      EXPECT_EQ(run.err, "") << form << files;
    }
    // Through a pipe too, first or after a file.
    for (const std::string& command :
         {"cat " + older_gz + " | exec \"$0\" " + form + "/dev/stdin " + newer,
          "cat " + newer_gz + " | exec \"$0\" " + form + older + " /dev/stdin"}) {
      const Ran piped = RunToEnd(command);
      EXPECT_EQ(piped.status, 0) << command << ": " << piped.err;
      EXPECT_TRUE(piped.out == expected.out) << command;
    }
  }
  // A cut part: the rows of the sessions before its cut one, then why; the
  // parts after it are not read.
  const std::string cut = dir.Write("cut.1.gz", packed.substr(0, packed.size() / 2));
  const Ran cut_alone = RunToEnd("exec \"$0\" " + cut);
  ASSERT_EQ(cut_alone.status, 1);
  ASSERT_GT(Lines(cut_alone.out), 100u);
  for (const std::string& files : {cut + " " + newer, "/dev/stdin " + newer + " < " + cut}) {
    const Ran run = RunToEnd("exec \"$0\" " + files);
    const std::string name = files.starts_with("/dev/stdin") ? "/dev/stdin" : cut;
    EXPECT_EQ(run.status, 1) << files;
    EXPECT_EQ(run.err, "tessary-sessions: " + name + " ends in the middle of its compressed data\n")
        << files;
    EXPECT_TRUE(run.out == cut_alone.out)
        << files << ": " << Lines(run.out) << " lines of " << Lines(cut_alone.out);
  }
  // A time that does not parse names its part.
  const std::string bad = dir.Write("bad.0", ChoosingLog(50, 20).substr(std::strlen("head\r\n")));
  for (const std::string& files : {older_gz + " " + bad, "/dev/stdin " + bad + " < " + older}) {
    const Ran run = RunToEnd("exec \"$0\" --iso " + files);
    EXPECT_EQ(run.status, 1) << files;
    EXPECT_EQ(run.err, "tessary-sessions: '1O:00:09' is not a valid time in " + bad + "\n")
        << files;
    const Ran before = RunToEnd("exec \"$0\" --iso " + older);
    EXPECT_EQ(Lines(run.out), Lines(before.out) + 20) << files;
  }
}

#ifndef TESSARY_SANITIZED
// The rows forms hold no whole table: a long stream of sessions, each with
// an address of its own, keeps the command small.
TEST(Streams, ChosenRowsOfALongStreamStayBounded) {
  for (const char* form : {"--address host17", "--json --end aborted --address host4242"}) {
    Shell run("exec \"$0\" " + std::string(form) + " -");
    long most = 0;
    const std::string tail(200, 'x');
    std::string batch;
    for (int k = 0, batches = 0; k < 1'000'000; ++k) {
      batch += test::LogLine('^', "10:00:00", "start") +
               test::LogLine('>', "10:00:00", "   Address : host" + std::to_string(k) + tail) +
               test::LogLine('<', "11:00:00", "Session aborted");
      if (batch.size() < (1 << 20)) continue;
      ASSERT_TRUE(run.Write(batch));
      batch.clear();
      if (++batches % 20 == 0) most = std::max(most, run.ResidentKib());
    }
    ASSERT_TRUE(run.Write(batch));
    ASSERT_TRUE(run.Drained());
    most = std::max(most, run.ResidentKib());
    run.CloseInput();
    EXPECT_EQ(run.WaitExit(), 0) << form << ": " << run.Err();
    // Of 250 MB of addresses.
    EXPECT_LT(most, 64 * 1024) << form << ": KiB resident";
    EXPECT_GT(most, 0) << form;
    const std::string out = run.Out();
    if (form[2] == 'a') {
      // host17, host170 ... host179, and so on, after the header.
      EXPECT_EQ(Lines(out), 1u + 1 + 10 + 100 + 1000 + 10000) << form;
      EXPECT_EQ(out.find("host17" + tail + ","), kHeader.size() + 21) << form;
    } else {
      EXPECT_EQ(Lines(out), 1u + 10 + 100) << form;
      EXPECT_EQ(
          out.rfind("{\"date\":\"2002-03-05\",\"start\":\"10:00:00\",\"address\":\"host4242", 0),
          0u)
          << form;
    }
  }
}
#endif

}  // namespace
}  // namespace tessary
#endif
