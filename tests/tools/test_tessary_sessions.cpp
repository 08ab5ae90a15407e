#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <cstdio>

#include <gtest/gtest.h>

#include <cstdlib>

#include "testkit.h"
#ifdef _WIN32
#include "core/windows_text.h"
#endif

namespace tessary {
namespace {

// Where the tool's standard output goes.
enum class Out {
  kFile,
  kFileOf100Bytes,       // a file that cannot grow past 100 bytes: a short write, then EFBIG
  kFull,                 // /dev/full: every write fails with ENOSPC
  kClosed,               // no descriptor 1 at all
  kBrokenPipe,           // a pipe whose reader is gone, SIGPIPE ignored
  kBrokenPipeDefaultSig  // the same with SIGPIPE's default action
};

struct Result {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out, err;
};

#ifdef _WIN32
constexpr int SIGPIPE = 13;  // named by a POSIX case, which Windows skips

// One argument as the C runtime's command-line parser reads it back.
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

// Runs the tool with its standard error in a file. The locale is the
// user's (see the fixture). No full disk, file size limit or signals here:
// the cases that need them are POSIX's.
Result Sessions(std::vector<std::string> args, Out to = Out::kFile) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto open = [&inherit](const std::string& path) {
    return CreateFileW(test::PathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  std::wstring command = Quoted(test::PathOf(TESSARY_SESSIONS).wstring());
  for (const std::string& a : args) command += L" " + Quoted(test::PathOf(a).wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = nullptr;  // kClosed: no standard output at all
  if (to == Out::kFile || to == Out::kFileOf100Bytes) startup.hStdOutput = open(out);
  if (to == Out::kBrokenPipe || to == Out::kBrokenPipeDefaultSig) {
    HANDLE reader = nullptr;
    if (!CreatePipe(&reader, &startup.hStdOutput, &inherit, 0)) ADD_FAILURE() << "no pipe";
    CloseHandle(reader);
  }
  startup.hStdError = open(err);
  PROCESS_INFORMATION process{};
  Result run;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    if (GetExitCodeProcess(process.hProcess, &status)) run.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (startup.hStdOutput != nullptr) CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  run.out = test::ReadFile(out);
  run.err = test::ReadFile(err);
  return run;
}

std::string FromCp1251(const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  std::wstring wide(bytes.size(), L'\0');
  wide.resize(MultiByteToWideChar(1251, 0, bytes.data(), size, wide.data(), size));
  return windows::Utf8FromWide(wide);
}
#else
// Runs the tool in the C locale with its standard error in a file.
Result Sessions(std::vector<std::string> args, Out to = Out::kFile) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  switch (to) {
    case Out::kFile:
    case Out::kFileOf100Bytes:
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      break;
    case Out::kFull:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case Out::kClosed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Out::kBrokenPipe:
    case Out::kBrokenPipeDefaultSig:
      if (pipe(pipe_fds) != 0) ADD_FAILURE() << "pipe failed";
      close(pipe_fds[0]);
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // An ignored signal stays ignored in the child; one set to its default
  // is reset there.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  if (to != Out::kBrokenPipe) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ignore = {}, before_pipe = {}, before_size = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before_pipe);
  // The limit and the ignored SIGXFSZ are the child's from its start; the
  // parent's own come back right after the spawn.
  sigaction(SIGXFSZ, &ignore, &before_size);
  rlimit size_limit = {};
  getrlimit(RLIMIT_FSIZE, &size_limit);
  if (to == Out::kFileOf100Bytes) {
    rlimit small = size_limit;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
  }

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
  pid_t pid = 0;
  Result run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env.data());
  setrlimit(RLIMIT_FSIZE, &size_limit);
  sigaction(SIGXFSZ, &before_size, nullptr);
  sigaction(SIGPIPE, &before_pipe, nullptr);
  if (spawned == 0) {
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  run.out = test::ReadFile(out);
  run.err = test::ReadFile(err);
  return run;
}

std::string FromCp1251(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  std::string out(bytes.size() * 3, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* o = out.data();
  std::size_t in_left = bytes.size(), out_left = out.size();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}
#endif

std::string Describe(const std::vector<std::string>& args) {
  std::string all;
  for (const auto& a : args) all += (all.empty() ? "" : " ") + a;
  return all.empty() ? "(no arguments)" : all;
}

const std::string kSample = std::string(TESSARY_SOURCE_DIR) + "/examples/sample.log";
const std::string kExpected = std::string(TESSARY_SOURCE_DIR) + "/tests/tools/sample.csv";
const char kUsage[] = "usage: tessary-sessions [--utf8] [--threads N] [--] FILE\n";
// The header row in Windows-1251 and in UTF-8.
const std::string kHeader =
    "\xC4\xE0\xF2\xE0,\xC2\xF0\xE5\xEC\xFF,\xC0\xE4\xF0\xE5\xF1,"
    "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC\n";
const std::string kUtf8Header = FromCp1251(kHeader);

class TessarySessions : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // The tool takes the user locale; the durations below are those of
    // the C locale, which ru-RU shares.
    const TimeSettings clock = TimeSettingsFromEnvironment();
    if (clock.twelve_hour || !clock.leading_zero)
      GTEST_SKIP() << "the user locale's clock is not HH:mm:ss";
#endif
  }
};

TEST_F(TessarySessions, TheSampleLogsTable) {
  const std::string expected = test::ReadFile(kExpected);
  ASSERT_FALSE(expected.empty());
  const struct {
    std::vector<std::string> args;
    bool utf8;
  } cases[] = {
      {{kSample}, false},
      {{"--utf8", kSample}, true},
      {{kSample, "--utf8"}, true},
      {{"--utf8", "--", kSample}, true},
      {{"--threads", "1", kSample}, false},
      {{"--threads=3", "--utf8", kSample}, true},
      {{"--threads", "1024", kSample}, false},
  };
  for (const auto& c : cases) {
    Result run = Sessions(c.args);
    EXPECT_EQ(run.status, 0) << Describe(c.args);
    EXPECT_EQ(run.err, "") << Describe(c.args);
    // Without --utf8 the fields are the log's own bytes.
    EXPECT_EQ(c.utf8 ? run.out : FromCp1251(run.out), expected) << Describe(c.args);
  }
}

TEST_F(TessarySessions, QuotesFieldsOnlyWhereNeeded) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::string address_line, cell;
  } cases[] = {
      {"quote, CR and LF", "   Address : a\"b\r\n", "\"a\"\"b\r\n\""},
      {"line feed alone", "   Address : lf\n", "\"lf\n\""},
      {"comma", "> 05 Mar 2002 10:00:00    Address : a,b\r\n", "\"a,b\""},
      {"nothing to quote", "> 05 Mar 2002 10:00:00    Address : a;b\r\n", "a;b"},
  };
  for (const auto& c : cases) {
    const std::string log = test::LogLine('^', "10:00:00", "start") + c.address_line +
                            test::LogLine('<', "10:00:01", "Session aborted");
    Result run = Sessions({dir.Write("q.log", log)});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
              "05 Mar 2002,10:00:00," + c.cell + ",00:00:01\n")
        << c.name;
  }
}

TEST_F(TessarySessions, ReportsFailures) {
  test::TempDir dir;
  const std::string bad =
      dir.Write("bad.log", test::LogLine('^', "10:00:00", "start") + "   Address : here\r\n" +
                               test::LogLine('<', "1O:00:09", "Session aborted") +
                               test::LogLine('^', "11:00:00", "start"));
  // A failing time in Windows-1251 ("Й"), and one that would recolour a
  // terminal.
  const std::string bad_text =
      dir.Write("bad-text.log", test::LogLine('^', "10:00:00", "start") +
                                    test::LogLine('<', "1O:00:0\xC9", "Session aborted"));
  const std::string bad_escape =
      dir.Write("bad-escape.log", test::LogLine('^', "\x1B[31m1:0", "start"));
  const std::string missing = dir.path() + "/missing.log";
  const std::string escape = dir.path() + "/x\x1B[31mRED\nline";
  const std::string cp1251 = dir.path() + "/\xC9\x7F";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    bool bytes_as_arguments = false;  // no UTF-16 command line can pass them
  } cases[] = {
      {{missing}, 1, "", "tessary-sessions: Cannot open file " + missing + "\n"},
      {{dir.path()}, 1, "", "tessary-sessions: Cannot open file " + dir.path() + "\n"},
      {{bad},
       1,
       kHeader + "05 Mar 2002,10:00:00,\"here\r\n\",\n,,,\n",
       "tessary-sessions: '1O:00:09' is not a valid time\n"},
      {{"--utf8", bad},
       1,
       kUtf8Header + "05 Mar 2002,10:00:00,\"here\r\n\",\n,,,\n",
       "tessary-sessions: '1O:00:09' is not a valid time\n"},
      {{bad_text},
       1,
       kHeader + "05 Mar 2002,10:00:00,,\n",
       "tessary-sessions: '1O:00:0\xC9' is not a valid time\n"},
      {{"--utf8", bad_text},
       1,
       kUtf8Header + "05 Mar 2002,10:00:00,,\n",
       "tessary-sessions: '1O:00:0\xD0\x99' is not a valid time\n"},
      {{bad_escape},
       1,
       kHeader + "05 Mar 2002,\x1B[31m1:0,,\n",
       "tessary-sessions: '\\x1B[31m1:0' is not a valid time\n"},
      {{escape},
       1,
       "",
       "tessary-sessions: Cannot open file " + dir.path() + "/x\\x1B[31mRED\\x0Aline\n"},
      {{cp1251}, 1, "", "tessary-sessions: Cannot open file " + dir.path() + "/\xC9\\x7F\n", true},
      {{"--utf8", cp1251},
       1,
       "",
       "tessary-sessions: Cannot open file " + dir.path() + "/\xD0\x99\\x7F\n",
       true},
      // "--" ends the options: what follows is a file name.
      {{"--", "--utf8"}, 1, "", "tessary-sessions: Cannot open file --utf8\n"},
      {{"--", "-"}, 1, "", "tessary-sessions: Cannot open file -\n"},
      {{}, 2, "", kUsage},
      {{"--"}, 2, "", kUsage},
      {{"--utf8"}, 2, "", kUsage},
      {{kSample, kSample}, 2, "", kUsage},
      {{"--", kSample, kSample}, 2, "", kUsage},
      {{"--bogus", kSample}, 2, "", kUsage},
      {{"-u", kSample}, 2, "", kUsage},
      {{kSample, "--threads"}, 2, "", kUsage},
      {{"--threads", "0", kSample}, 2, "", kUsage},
      {{"--threads", "-1", kSample}, 2, "", kUsage},
      {{"--threads", "+2", kSample}, 2, "", kUsage},
      {{"--threads", "2x", kSample}, 2, "", kUsage},
      {{"--threads", "", kSample}, 2, "", kUsage},
      {{"--threads", "1025", kSample}, 2, "", kUsage},
      {{"--threads", "99999999999", kSample}, 2, "", kUsage},
      {{"--threads=", kSample}, 2, "", kUsage},
      {{"--threadsX", kSample}, 2, "", kUsage},
      {{"--version"}, 0, "tessary-sessions " TESSARY_VERSION "\n", ""},
      {{"--version", "--bogus"}, 0, "tessary-sessions " TESSARY_VERSION "\n", ""},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.bytes_as_arguments) continue;
#endif
    Result run = Sessions(c.args);
    EXPECT_EQ(run.status, c.status) << Describe(c.args);
    EXPECT_EQ(run.out, c.out) << Describe(c.args);
    EXPECT_EQ(run.err, c.err) << Describe(c.args);
  }
}

// A disk that fails halfway through the log: the command says so and fails,
// never writing a table that merely looks shorter.
TEST_F(TessarySessions, AReadErrorFailsTheCommand) {
#ifdef _WIN32
  GTEST_SKIP() << "the reads fail through an LD_PRELOAD shim, which Windows has not";
#else
  std::string log;
  for (int i = 0; i < 4000; ++i)
    log +=
        test::LogLine('^', "10:00:00", "start") + test::LogLine('<', "10:00:09", "Session aborted");
  test::TempDir dir;
  const std::string file = dir.Write("log", log);
  // The command's own process: the shim comes first, even before a
  // sanitizer's runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_before = asan != nullptr ? asan : "";
  ::setenv("LD_PRELOAD", READ_FAULT_SHIM, 1);
  ::setenv("ASAN_OPTIONS", (asan_before + ":verify_asan_link_order=0").c_str(), 1);
  ::setenv("TESSARY_FAIL_READ_AT", std::to_string(log.size() / 2).c_str(), 1);
  const Result run = Sessions({file});
  const Result one = Sessions({"--threads", "1", file});
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("TESSARY_FAIL_READ_AT");
  ::setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
  for (const Result* r : {&run, &one}) {
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, "tessary-sessions: Cannot read file " + file + ": Input/output error\n");
  }
#endif
}

TEST_F(TessarySessions, HelpIsTheUsageAndMoreOnStandardOutput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--utf8", "--help", "--bogus"}}) {
    Result run = Sessions(args);
    EXPECT_EQ(run.status, 0) << Describe(args);
    EXPECT_EQ(run.err, "") << Describe(args);
    EXPECT_TRUE(run.out.starts_with(kUsage)) << Describe(args) << ": " << run.out;
    EXPECT_NE(run.out.find("--threads N"), std::string::npos) << Describe(args);
  }
}

TEST_F(TessarySessions, SaysWhenItCannotWrite) {
  test::TempDir dir;
  const std::string bad =
      dir.Write("bad.log", test::LogLine('^', "10:00:00", "start") +
                               test::LogLine('<', "1O:00:09", "Session aborted"));
  const std::string full = "tessary-sessions: cannot write output: No space left on device\n";
#ifdef _WIN32
  // The system's own words, in the user's language.
  const std::string closed =
      "tessary-sessions: cannot write output: " + windows::SystemErrorText(ERROR_INVALID_HANDLE) +
      "\n";
  const std::string broken =
      "tessary-sessions: cannot write output: " + windows::SystemErrorText(ERROR_NO_DATA) + "\n";
#else
  const std::string closed = "tessary-sessions: cannot write output: Bad file descriptor\n";
  const std::string broken = "tessary-sessions: cannot write output: Broken pipe\n";
#endif
  const std::string too_large = "tessary-sessions: cannot write output: File too large\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    Out to;
    int status, signal;
    std::string err;
  } cases[] = {
      {"table to a full disk", {kSample}, Out::kFull, 1, 0, full},
      {"table to a closed output", {kSample}, Out::kClosed, 1, 0, closed},
      {"table to a closed pipe", {kSample}, Out::kBrokenPipe, 1, 0, broken},
      {"table to a file that cannot grow", {kSample}, Out::kFileOf100Bytes, 1, 0, too_large},
      {"table to a closed pipe, SIGPIPE not ignored",
       {kSample},
       Out::kBrokenPipeDefaultSig,
       -1,
       SIGPIPE,
       ""},
      {"--utf8 table to a full disk", {"--utf8", kSample}, Out::kFull, 1, 0, full},
      {"part of a table to a full disk",
       {bad},
       Out::kFull,
       1,
       0,
       full + "tessary-sessions: '1O:00:09' is not a valid time\n"},
      {"help to a full disk", {"--help"}, Out::kFull, 1, 0, full},
      {"help to a closed pipe", {"--help"}, Out::kBrokenPipe, 1, 0, broken},
      {"version to a closed output", {"--version"}, Out::kClosed, 1, 0, closed},
      // Nothing is written: nothing fails.
      {"missing file to a full disk",
       {dir.path() + "/missing"},
       Out::kFull,
       1,
       0,
       "tessary-sessions: Cannot open file " + dir.path() + "/missing\n"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.to == Out::kFull || c.to == Out::kFileOf100Bytes || c.to == Out::kBrokenPipeDefaultSig)
      continue;
#endif
    Result run = Sessions(c.args, c.to);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.signal, c.signal) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    // What fitted was written: a short write is followed by the rest.
    if (c.to == Out::kFileOf100Bytes) {
      EXPECT_EQ(run.out, Sessions(c.args).out.substr(0, 100)) << c.name;
    }
  }
}

TEST_F(TessarySessions, NamesBeyondAscii) {
  test::TempDir dir;
  const struct {
    const char* name;
  } cases[] = {{"журнал.log"}, {"Журнал №2 — копия.log"}, {"日志.log"}};
  for (const auto& c : cases) {
    const std::string log =
        dir.Write(c.name, test::LogLine('^', "10:00:00", "start") + "   Address : here\r\n" +
                              test::LogLine('<', "10:00:05", "Session aborted"));
    Result run = Sessions({"--utf8", log});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(run.out, kUtf8Header + "05 Mar 2002,10:00:00,\"here\r\n\",00:00:05\n") << c.name;
    const std::string missing = dir.path() + "/нет-" + c.name;
    const std::string message = "tessary-sessions: Cannot open file " + missing + "\n";
    Result gone = Sessions({missing});
    EXPECT_EQ(gone.status, 1) << c.name;
    EXPECT_EQ(gone.err, message) << c.name;
#ifdef _WIN32
    // The name came as UTF-16 and is UTF-8 already.
    EXPECT_EQ(Sessions({"--utf8", missing}).err, message) << c.name;
#endif
  }
}

// More rows than one chunk of the output: formatted in threads, written in
// order.
TEST_F(TessarySessions, ALargeTableIsWholeAndInOrder) {
  test::TempDir dir;
  std::string log, expected = kUtf8Header;
  char time[9], address[32], line[64];
  for (int k = 0; k < 40000; ++k) {
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", k / 3600 % 23, k / 60 % 60, k % 60);
    std::snprintf(address, sizeof address, "10.%d.%d.%d", k >> 16, (k >> 8) & 255, k & 255);
    log += test::LogLine('^', time, "start") +
           test::LogLine('>', time, std::string("   Address : ") + address) +
           test::LogLine('<', time, "Session aborted");
    std::snprintf(line, sizeof line, "05 Mar 2002,%s,%s,00:00:00\n", time, address);
    expected += line;
  }
  const std::string file = dir.Write("large.log", log);
  for (const char* threads : {"1", "2", "7"}) {
    Result run = Sessions({"--utf8", "--threads", threads, file});
    EXPECT_EQ(run.status, 0) << threads << " threads";
    EXPECT_EQ(run.err, "") << threads << " threads";
    EXPECT_TRUE(run.out == expected) << threads << " threads: " << run.out.size() << " bytes, "
                                     << expected.size() << " expected";
  }
}

}  // namespace
}  // namespace tessary
