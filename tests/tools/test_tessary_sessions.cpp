#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/error.h"
#include "core/file_stream.h"
#include "sessions.h"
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

// Locale variables for the command (POSIX): its only ones, LC_* and LANG
// of the test's own environment left out.
using Locale = std::vector<std::string>;
const Locale kCLocale = {"LC_ALL=C"};

struct Result {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out, err;
};

#ifdef _WIN32
constexpr int SIGPIPE = 13;  // named by a POSIX case, which Windows skips

// Runs the tool with its standard error in a file. The locale is the
// user's (see the fixture): `Locale` is POSIX's. No full disk, file size
// limit or signals here: the cases that need them are POSIX's.
Result Sessions(std::vector<std::string> args, Out to = Out::kFile, const Locale& = kCLocale) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto open = [&inherit](const std::string& path) {
    return CreateFileW(test::PathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  std::wstring command = test::CommandLine(TESSARY_SESSIONS, args);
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
// Runs the tool with its standard error in a file, by default in the C
// locale.
Result Sessions(std::vector<std::string> args, Out to = Out::kFile, Locale locale = kCLocale) {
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
  std::vector<char*> env;
  for (std::string& setting : locale) env.push_back(setting.data());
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
const std::string kUsage =
    "usage: tessary-sessions [--utf8 | --raw] [--iso | --json] [--threads N] [--follow] "
    "[CHOICE]... [--] FILE...\n";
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
      {{"--raw", kSample}, false},
      {{"--utf8", "--raw", kSample}, false},
      {{"--raw", "--utf8", kSample}, true},
  };
  for (const auto& c : cases) {
    Result run = Sessions(c.args);
    EXPECT_EQ(run.status, 0) << Describe(c.args);
    EXPECT_EQ(run.err, "") << Describe(c.args);
    // Without --utf8 the fields are the log's own bytes.
    EXPECT_EQ(c.utf8 ? run.out : FromCp1251(run.out), expected) << Describe(c.args);
  }
}

TEST_F(TessarySessions, FollowsTheLocalesCharacterSet) {
#ifdef _WIN32
  GTEST_SKIP() << "the log's bytes whatever the locale: the sample's table shows it";
#else
  const std::string expected = test::ReadFile(kExpected);
  ASSERT_FALSE(expected.empty());
  test::TempDir dir;
  // A message with log text in it ("Й") follows the same rule.
  const std::string bad = dir.Write("bad.log", test::LogLine('^', "1O:00:0\xC9", "start"));
  const auto message = [](bool utf8) {
    return std::string("tessary-sessions: '1O:00:0") + (utf8 ? "\xD0\x99" : "\xC9") +
           "' is not a valid time\n";
  };
  const struct {
    Locale locale;
    std::vector<std::string> args;
    bool utf8;
  } cases[] = {
      {{"LC_ALL=C"}, {}, false},
      {{"LC_ALL=POSIX"}, {}, false},
      {{}, {}, false},
      {{"LC_ALL=C.UTF-8"}, {}, true},
      {{"LC_ALL=ru_RU.UTF-8"}, {}, true},
      {{"LC_ALL=ru_RU.UTF-8"}, {"--raw"}, false},
      {{"LC_ALL=ru_RU.UTF-8"}, {"--utf8"}, true},
      {{"LC_ALL=C"}, {"--utf8"}, true},
      {{"LC_ALL=C"}, {"--raw"}, false},
      // The last of the two counts.
      {{"LC_ALL=C.UTF-8"}, {"--raw", "--utf8"}, true},
      {{"LC_ALL=C.UTF-8"}, {"--utf8", "--raw"}, false},
      // The character set is LC_CTYPE's: LC_ALL, else LC_CTYPE, else LANG.
      {{"LANG=C.UTF-8"}, {}, true},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, {}, true},
      {{"LC_CTYPE=C", "LANG=C.UTF-8"}, {}, false},
      {{"LC_ALL=C", "LC_CTYPE=C.UTF-8"}, {}, false},
      {{"LC_TIME=C.UTF-8"}, {}, false},
      // A locale that is not installed is the C library's "C".
      {{"LC_ALL=xx_XX.UTF-8"}, {}, false},
  };
  const bool russian = [] {
    const locale_t ru = ::newlocale(LC_CTYPE_MASK, "ru_RU.UTF-8", static_cast<locale_t>(0));
    if (ru != static_cast<locale_t>(0)) ::freelocale(ru);
    return ru != static_cast<locale_t>(0);
  }();
  for (const auto& c : cases) {
    std::string what = Describe(c.args) + " in";
    for (const std::string& setting : c.locale) what += " " + setting;
    if (!russian && !c.locale.empty() && c.locale[0] == "LC_ALL=ru_RU.UTF-8") {
      ADD_FAILURE() << what << ": ru_RU.UTF-8 is not installed (scripts/deps test adds it)";
      continue;
    }
    std::vector<std::string> args = c.args;
    args.push_back(kSample);
    const Result run = Sessions(args, Out::kFile, c.locale);
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_TRUE((c.utf8 ? run.out : FromCp1251(run.out)) == expected) << what << ":\n" << run.out;
    args.back() = bad;
    EXPECT_EQ(Sessions(args, Out::kFile, c.locale).err, message(c.utf8)) << what;
  }
#endif
}

// A log of `count` generated sessions, with what the command makes of it.
// Session k starts at a time of its own and ends at another, the same or an
// earlier one (past midnight), completed, aborted, with no end marker or
// with both;
// the one at `bad` has a time that does not parse, at its start or its end.
struct GeneratedLog {
  std::string log;
  std::vector<std::string> rows;      // the table's body rows, in the C locale
  std::vector<std::string> iso_rows;  // the same under --iso
};

GeneratedLog Generate(int count, unsigned seed, int bad = -1, bool bad_start = false) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::mt19937 random(seed);
  const auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  GeneratedLog g;
  char text[64];
  const auto clock = [&text](unsigned s) {
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return std::string(text);
  };
  for (int k = 0; k < count; ++k) {
    const unsigned start = below(86400);
    // Every seventh session ends when it starts.
    const unsigned end = k % 7 == 3 ? start : below(86400);
    const unsigned day = 1 + below(28), month = below(12), year = 1990 + below(50);
    std::snprintf(text, sizeof text, "%02u %s %04u", day, kMonths[month], year);
    const std::string date = text;
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month + 1, day);
    const std::string iso_date = text;
    std::snprintf(text, sizeof text, "10.%d.%d.%d", k >> 16, (k >> 8) & 255, k & 255);
    const std::string address = text;
    const std::string start_text = k == bad && bad_start ? "1O:00:00" : clock(start);
    const std::string end_text = k == bad && !bad_start ? "1O:00:00" : clock(end);
    // The end marker; with both, the earlier one cuts the session and the
    // later one's line is never read.
    static constexpr const char* kCompleted = "Session completed successfully";
    static constexpr const char* kAborted = "Session aborted";
    const int kind = k % 5;
    const char* marker = kind == 0 || kind == 3   ? kCompleted
                         : kind == 1 || kind == 4 ? kAborted
                                                  : "Transfer done";  // none: cut at the end
    const char* end_name = kind == 0 || kind == 3 ? "completed" : kind == 2 ? "" : "aborted";
    g.log += test::LogLine('^', start_text, "Session started", "\r\n", date) +
             test::LogLine('>', start_text, "   Address : " + address, "\r\n", date) +
             test::LogLine('<', end_text, marker, "\r\n", date);
    if (kind >= 3)
      g.log +=
          test::LogLine('<', clock(below(86400)), kind == 3 ? kAborted : kCompleted, "\r\n", date);
    // A whole day later past midnight, none when it ends as it starts.
    const unsigned seconds = (end + 86400 - start) % 86400;
    g.rows.push_back(date + "," + start_text + "," + address + "," + clock(seconds) + "\n");
    g.iso_rows.push_back(iso_date + "," + start_text + "," + address + "," +
                         std::to_string(seconds) + "," + end_name + "\n");
  }
  return g;
}

// The manual page's rule: a time that does not parse ends the table there;
// the rows before that session are written, whole, and nothing after them.
TEST_F(TessarySessions, ATimeThatDoesNotParseEndsTheTableBeforeItsSession) {
  test::TempDir dir;
  // Over 4 MB: the load splits it over up to four threads.
  constexpr int kCount = 30000;
  for (const int bad : {0, 1, 9999, kCount / 2, kCount - 1}) {
    for (const bool bad_start : {false, true}) {
      const GeneratedLog g = Generate(kCount, 7, bad, bad_start);
      const std::string file = dir.Write("bad.log", g.log);
      std::string expected = kHeader;
      for (int k = 0; k < bad; ++k) expected += g.rows[static_cast<std::size_t>(k)];
      for (const char* threads : {"1", "4"}) {
        const std::string what = "session " + std::to_string(bad) +
                                 (bad_start ? " start" : " end") + ", " + threads + " threads";
        const Result run = Sessions({"--raw", "--threads", threads, file});
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_EQ(run.err, "tessary-sessions: '1O:00:00' is not a valid time\n") << what;
        EXPECT_TRUE(run.out == expected)
            << what << ": " << run.out.size() << " bytes, " << expected.size() << " expected";
      }
    }
  }
}

// The form for programs: the same rows as the window's table, each in its
// ISO form, the durations the seconds between the times as the load takes
// them (a day more past midnight).
TEST_F(TessarySessions, IsoFormHasTheTablesRows) {
  test::TempDir dir;
  const std::string header = "date,start,address,duration_s,end\n";
  for (const int count : {0, 1, 40000}) {
    const GeneratedLog g = Generate(count, 11 + static_cast<unsigned>(count));
    const std::string file = dir.Write("iso.log", g.log);
    std::string table = kHeader, iso = header;
    for (const std::string& row : g.rows) table += row;
    for (const std::string& row : g.iso_rows) iso += row;
    // The default table is what the generator says it is: the ISO rows
    // below are held against the same sessions.
    const Result plain = Sessions({"--raw", file});
    EXPECT_EQ(plain.status, 0) << count;
    EXPECT_TRUE(plain.out == table) << count << " sessions";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--iso", file},
             {file, "--iso", "--threads", "1"},
             {"--iso", "--threads", "5", "--utf8", file},
         }) {
      const Result run = Sessions(args);
      EXPECT_EQ(run.status, 0) << Describe(args);
      EXPECT_EQ(run.err, "") << Describe(args);
      EXPECT_TRUE(run.out == iso) << Describe(args) << ": " << run.out.substr(0, 300);
    }
  }
  // The header is English and the address follows the encoding.
  const std::string sample = test::ReadFile(kExpected);
  const Result raw = Sessions({"--iso", "--raw", kSample});
  const Result utf8 = Sessions({"--iso", "--utf8", kSample});
  EXPECT_TRUE(raw.out.starts_with(header + "2002-03-05,12:00:00,192.168.1.15,330,completed\n"));
  EXPECT_EQ(FromCp1251(raw.out), utf8.out);
  EXPECT_NE(
      utf8.out.find("\n2002-03-05,13:14:05,\"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, "
                    "\xD1\x83\xD0\xB7\xD0\xB5\xD0\xBB 3\",355,completed\n"),
      std::string::npos)
      << utf8.out;
  // Same rows, same errors: a time that does not parse ends it as it ends
  // the table.
  const GeneratedLog bad = Generate(30000, 5, 20000);
  const std::string bad_file = dir.Write("bad.log", bad.log);
  std::string expected = header;
  for (int k = 0; k < 20000; ++k) expected += bad.iso_rows[static_cast<std::size_t>(k)];
  const Result failed = Sessions({"--iso", "--threads", "4", bad_file});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "tessary-sessions: '1O:00:00' is not a valid time\n");
  EXPECT_TRUE(failed.out == expected) << failed.out.size() << " bytes, " << expected.size();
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

TEST_F(TessarySessions, WrongUsageSaysWhatWasWrong) {
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{}, "no FILE given"},
      {{"--"}, "no FILE given"},
      {{"--utf8"}, "no FILE given"},
      {{"--threads", "2"}, "no FILE given"},
      {{kSample, "-"}, "'-' is a FILE alone"},
      {{"-", "--", "b.log"}, "'-' is a FILE alone"},
      {{"--follow", "a.log", "--", "b.log"}, "--follow wants one FILE"},
      {{"--bogus", kSample}, "unknown option '--bogus'"},
      {{kSample, "--bogus=1"}, "unknown option '--bogus=1'"},
      {{"--threadsX", kSample}, "unknown option '--threadsX'"},
      {{"-u", kSample}, "unknown option '-u'"},
      {{"-xh", kSample}, "unknown option '-x'"},
      {{"--utf8=yes", kSample}, "--utf8 takes no value"},
      {{"--raw=", kSample}, "--raw takes no value"},
      {{"--follow=1", kSample}, "--follow takes no value"},
      {{"--follow", "-"}, "--follow wants a FILE, not '-'"},
      {{"--help=1"}, "--help takes no value"},
      {{kSample, "--threads"}, "--threads wants a number from 1 to 1024"},
      {{"--threads", "0", kSample}, "--threads wants a number from 1 to 1024, not '0'"},
      {{"--threads", "-1", kSample}, "--threads wants a number from 1 to 1024, not '-1'"},
      {{"--threads", "+2", kSample}, "--threads wants a number from 1 to 1024, not '+2'"},
      {{"--threads", "8x", kSample}, "--threads wants a number from 1 to 1024, not '8x'"},
      {{"--threads", " 8", kSample}, "--threads wants a number from 1 to 1024, not ' 8'"},
      {{"--threads", "", kSample}, "--threads wants a number from 1 to 1024, not ''"},
      {{"--threads", "1025", kSample}, "--threads wants a number from 1 to 1024, not '1025'"},
      {{"--threads", "99999999999", kSample},
       "--threads wants a number from 1 to 1024, not '99999999999'"},
      {{"--threads=", kSample}, "--threads wants a number from 1 to 1024, not ''"},
      // An abbreviation is the option it begins.
      {{"--thr=0", kSample}, "--threads wants a number from 1 to 1024, not '0'"},
      // The argument as given, shown safely.
      {{"--x\x1B[2J", kSample}, "unknown option '--x\\x1B[2J'"},
      // Wrong usage before --help or --version is wrong usage.
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    const Result run = Sessions(c.args);
    EXPECT_EQ(run.status, 2) << Describe(c.args);
    EXPECT_EQ(run.out, "") << Describe(c.args);
    EXPECT_EQ(run.err, "tessary-sessions: " + c.why + "\n" + kUsage) << Describe(c.args);
  }
}

TEST_F(TessarySessions, OptionsInAnyOrderAndAbbreviated) {
  const std::string table = Sessions({kSample}).out;
  ASSERT_FALSE(table.empty());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {kSample, "--threads", "2"},
           {"--thr", "2", kSample},
           {"--threads=2", kSample, "--raw"},
           {"--utf8", kSample, "--raw"},
       }) {
    const Result run = Sessions(args);
    EXPECT_EQ(run.status, 0) << Describe(args);
    EXPECT_EQ(run.err, "") << Describe(args);
    EXPECT_TRUE(run.out == table) << Describe(args);
  }
#ifndef _WIN32
  // The order is the command's own, not the C library's.
  const Result posix = Sessions({kSample, "--raw"}, Out::kFile, {"LC_ALL=C", "POSIXLY_CORRECT=1"});
  EXPECT_EQ(posix.status, 0) << posix.err;
  EXPECT_TRUE(posix.out == table);
#endif
}

// The system's reason for a missing file.
std::string NotFound() {
#ifdef _WIN32
  return windows::SystemErrorText(ERROR_FILE_NOT_FOUND);
#else
  return "No such file or directory";
#endif
}

// The system's reason after the path.
std::string CannotOpen(const std::string& path, const std::string& reason) {
  return "tessary-sessions: Cannot open file " + path + ": " + reason + "\n";
}

TEST_F(TessarySessions, SaysWhyAFileDoesNotOpen) {
  test::TempDir dir;
  const std::string missing = dir.path() + "/missing.log";
  const std::string log = dir.Write("a.log", test::LogLine('^', "10:00:00", "start"));
  const std::string not_found = NotFound();
#ifdef _WIN32
  const std::string no_path = windows::SystemErrorText(ERROR_PATH_NOT_FOUND);
  // ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW's headers lack.
  const std::string directory = windows::SystemErrorText(336);
#else
  const std::string no_path = not_found;
  const std::string directory = "Is a directory";
#endif
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{missing}, CannotOpen(missing, not_found)},
      {{"--utf8", missing}, CannotOpen(missing, not_found)},
      {{dir.path()}, CannotOpen(dir.path(), directory)},
      {{dir.path() + "/none/a.log"}, CannotOpen(dir.path() + "/none/a.log", no_path)},
      {{""}, CannotOpen("", no_path)},
      // "--" ends the options: what follows is a file name.
      {{"--", "--utf8"}, CannotOpen("--utf8", not_found)},
#ifndef _WIN32
      {{log + "/x"}, CannotOpen(log + "/x", "Not a directory")},
      {{dir.path() + "/" + std::string(300, 'n')},
       CannotOpen(dir.path() + "/" + std::string(300, 'n'), "File name too long")},
#endif
  };
  for (const auto& c : cases) {
    const Result run = Sessions(c.args);
    EXPECT_EQ(run.status, 1) << Describe(c.args);
    EXPECT_EQ(run.out, "") << Describe(c.args);
    EXPECT_EQ(run.err, c.err) << Describe(c.args);
  }
#ifdef _WIN32
  // A writer that shares nothing keeps the log from every reader.
  test::LogWriter holder(log, false);
  const Result held = Sessions({log});
  EXPECT_EQ(held.status, 1);
  EXPECT_EQ(held.err, CannotOpen(log, windows::SystemErrorText(ERROR_SHARING_VIOLATION)));
#else
  const std::string loop = dir.path() + "/loop";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  EXPECT_EQ(Sessions({loop}).err, CannotOpen(loop, "Too many levels of symbolic links"));
  // A superuser may read whatever the mode says.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(log.c_str(), 0), 0);
    EXPECT_EQ(Sessions({log}).err, CannotOpen(log, "Permission denied"));
  }
#endif
}

#ifndef _WIN32
// Standard input, a pipe, /dev/stdin and a FIFO give the table the file
// gives, also with a session longer than the read window and more threads
// asked for than a pipe can use.
TEST_F(TessarySessions, ReadsStandardInputPipesAndFifosAsTheFile) {
  test::TempDir dir;
  std::string log = "head\r\n";
  for (int i = 0; i < 300; ++i)
    log += test::LogLine('^', "10:00:00", "start") +
           test::LogLine('>', "10:00:01", "   Address : host" + std::to_string(i)) +
           test::LogLine('<', "10:00:0" + std::to_string(i % 10), "Session aborted");
  log += test::LogLine('^', "11:00:00", std::string(3 << 20, 'x')) +
         test::LogLine('>', "11:00:01", "   Address : long one") +
         test::LogLine('<', "11:30:00", "Session completed successfully");
  const std::string file = dir.Write("a.log", log);
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Result expected = Sessions({file});
  ASSERT_EQ(expected.status, 0) << expected.err;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  const std::string tool = std::string("LC_ALL=C ") + TESSARY_SESSIONS;
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"- from a file", tool + " - <" + file},
      {"- from a pipe", "cat " + file + " | " + tool + " --threads 8 -"},
      {"/dev/stdin from a pipe", "cat " + file + " | " + tool + " /dev/stdin"},
      {"a FIFO", "(cat " + file + " >" + fifo + " &) ; " + tool + " " + fifo},
  };
  for (const auto& c : cases) {
    const std::string command = "(" + c.command + ") >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.name << ": " << test::ReadFile(err);
    EXPECT_EQ(test::ReadFile(out), expected.out) << c.name;
    EXPECT_EQ(test::ReadFile(err), "") << c.name;
  }
  // A time that does not parse in a pipe ends the table as in a file.
  const std::string bad =
      dir.Write("bad.log", test::LogLine('^', "10:00:00", "x") +
                               test::LogLine('<', "1x:00:00", "Session aborted"));
  const int status =
      std::system(("cat " + bad + " | " + tool + " - >" + out + " 2>" + err).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(test::ReadFile(err), "tessary-sessions: '1x:00:00' is not a valid time\n");
}
#endif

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
  const std::string not_found = NotFound();
#ifdef _WIN32
  const std::string bad_name = windows::SystemErrorText(ERROR_INVALID_NAME);
#else
  const std::string bad_name = not_found;
#endif
  const std::string escape = dir.path() + "/x\x1B[31mRED\nline";
  const std::string cp1251 = dir.path() + "/\xC9\x7F";
  // A C1 control in UTF-8: U+009B, a terminal's control sequence introducer.
  const std::string c1 = dir.path() +
                         "/a\xC2\x9B"
                         "2J";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    bool bytes_as_arguments = false;  // no UTF-16 command line can pass them
  } cases[] = {
      // The table ends before the session whose time fails.
      {{bad}, 1, kHeader, "tessary-sessions: '1O:00:09' is not a valid time\n"},
      {{"--utf8", bad}, 1, kUtf8Header, "tessary-sessions: '1O:00:09' is not a valid time\n"},
      {{bad_text}, 1, kHeader, "tessary-sessions: '1O:00:0\xC9' is not a valid time\n"},
      {{"--utf8", bad_text},
       1,
       kUtf8Header,
       "tessary-sessions: '1O:00:0\xD0\x99' is not a valid time\n"},
      {{bad_escape}, 1, kHeader, "tessary-sessions: '\\x1B[31m1:0' is not a valid time\n"},
      {{escape},
       1,
       "",
       "tessary-sessions: Cannot open file " + dir.path() + "/x\\x1B[31mRED\\x0Aline: " + bad_name +
           "\n"},
      // A path is the system's, not the log's: never converted; under UTF-8
      // what is not UTF-8 in it, and C1 controls, are shown, not sent.
      {{cp1251},
       1,
       "",
       "tessary-sessions: Cannot open file " + dir.path() + "/\xC9\\x7F: " + not_found + "\n",
       true},
      {{"--utf8", cp1251},
       1,
       "",
       "tessary-sessions: Cannot open file " + dir.path() + "/\\xC9\\x7F: " + not_found + "\n",
       true},
      {{c1}, 1, "", CannotOpen(c1, not_found), true},
      {{"--utf8", c1}, 1, "", CannotOpen(dir.path() + "/a\\xC2\\x9B2J", not_found), true},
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
#ifndef _WIN32
// The command run in this process, its standard output and error in files,
// its log opened through the file layer's seam.
Result RunHere(const std::vector<std::string>& args, LogOpener opener) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  const int to_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int to_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(to_out, 1);
  ::dup2(to_err, 2);
  ::close(to_out);
  ::close(to_err);
  SetLogOpener(opener);
  Result run;
  run.status = tools::Run(args);
  SetLogOpener(nullptr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  run.out = test::ReadFile(out);
  run.err = test::ReadFile(err);
  return run;
}

// The log a test's opener gives: the file's bytes, failing or shrinking as
// the test says.
struct Fault {
  static inline FileOffset fail_at = -1;
  static inline int shrink_after = -1;
  static std::unique_ptr<LogFile> Open(const std::string& path) {
    auto file = std::make_unique<test::ScriptedFile>(test::ReadFile(path), path);
    if (fail_at >= 0) file->FailAt(fail_at);
    if (shrink_after >= 0) file->ShrinkAfter(shrink_after, 100);
    return file;
  }
};

// The log as the system reads it, but whose reads fail past the length it
// had when it was opened: a disk that fails as the log grows.
class FailsPastItsStart final : public LogFile {
 public:
  explicit FailsPastItsStart(const std::string& path) : file_(path), start_(file_.Size()) {}
  static std::unique_ptr<LogFile> Open(const std::string& path) {
    return std::make_unique<FailsPastItsStart>(path);
  }
  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override {
    const std::size_t got = file_.ReadAt(offset, buffer, count);
    if (offset + static_cast<FileOffset>(got) > start_)
      throw Error::CannotRead(name(), "Input/output error");
    return got;
  }
  FileOffset Size() const override { return file_.Size(); }
  FileIdentity Identity() const override { return file_.Identity(); }
  const std::string& name() const override { return file_.name(); }

 private:
  FileStream file_;
  FileOffset start_;
};

TEST_F(TessarySessions, AReadErrorOrAShorterFileFailsTheCommand) {
  std::string log;
  for (int i = 0; i < 4000; ++i)
    log +=
        test::LogLine('^', "10:00:00", "start") + test::LogLine('<', "10:00:09", "Session aborted");
  test::TempDir dir;
  const std::string file = dir.Write("log", log);
  const struct {
    const char* name;
    FileOffset fail_at;
    int shrink_after;
    std::string err;
  } cases[] = {
      {"a read error", static_cast<FileOffset>(log.size() / 2), -1,
       "tessary-sessions: Cannot read file " + file + ": Input/output error\n"},
      // After the read at its open that tells whether it is compressed.
      {"shorter once its length was taken", -1, 1,
       "tessary-sessions: Cannot read file " + file + ": the file got shorter while it was read\n"},
  };
  for (const auto& c : cases) {
    Fault::fail_at = c.fail_at;
    Fault::shrink_after = c.shrink_after;
    for (const char* threads : {"1", "8"}) {
      const Result run = RunHere({"--raw", "--threads", threads, file}, &Fault::Open);
      EXPECT_EQ(run.status, 1) << c.name << ", " << threads << " threads";
      EXPECT_EQ(run.out, "") << c.name << ", " << threads << " threads";
      EXPECT_EQ(run.err, c.err) << c.name << ", " << threads << " threads";
    }
  }
  Fault::fail_at = -1;
  Fault::shrink_after = -1;
}

// --follow fails on a read error as the command does: at the start with
// nothing written, and later after the rows written before it.
TEST_F(TessarySessions, AReadErrorEndsAFollow) {
  const std::string session =
      test::LogLine('^', "10:00:00", "start") + test::LogLine('<', "10:00:09", "Session aborted");
  const std::string row = "05 Mar 2002,10:00:00,Unknown. Possibly aborted,00:00:09\n";
  test::TempDir dir;
  const std::string file = dir.Write("log", session + session);
  const std::string err = "tessary-sessions: Cannot read file " + file + ": Input/output error\n";
  Fault::fail_at = 10;
  Result run = RunHere({"--raw", "--follow", file}, &Fault::Open);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, err);
  // The file read on fails as it grows.
  Fault::fail_at = -1;
  std::jthread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    test::LogWriter(file).Append(session);
  });
  run = RunHere({"--raw", "--follow", file}, &FailsPastItsStart::Open);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kHeader + row + row);
  EXPECT_EQ(run.err, err);
}

// Several FILEs, one read only forward: the whole is read in one pass, each
// part to its length when opened, and a part that fails or gets shorter
// ends it after the rows before its cut session.
struct ForwardParts {
  // A part that grows once its length was taken.
  class Grows final : public test::ScriptedFile {
   public:
    using ScriptedFile::ScriptedFile;
    std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override {
      if (Reads() == 1) Append(test::LogLine('^', "11:00:00", "appended"));
      return ScriptedFile::ReadAt(offset, buffer, count);
    }
  };
  // By its name: ".stream" read only forward, ".grows", ".fail" (at byte 200),
  // ".shrink" (to 100 bytes).
  static std::unique_ptr<LogFile> Open(const std::string& path) {
    std::unique_ptr<test::ScriptedFile> file =
        path.ends_with(".grows") ? std::make_unique<Grows>(test::ReadFile(path), path)
                                 : std::make_unique<test::ScriptedFile>(test::ReadFile(path), path);
    file->SetSeekable(path.find(".stream") == std::string::npos);
    if (path.ends_with(".fail")) file->FailAt(200);
    if (path.ends_with(".shrink")) file->ShrinkAfter(1, 100);
    return file;
  }
};

TEST_F(TessarySessions, SeveralFilesReadForwardEndAtAPartThatFails) {
  test::TempDir dir;
  // 10 sessions a part, all of one length.
  const auto sessions = [](int first) {
    std::string log;
    for (int k = first; k < first + 10; ++k)
      log += test::LogLine('^', "10:00:0" + std::to_string(k % 10),
                           "start " + std::string(k < 10 ? "0" : "") + std::to_string(k)) +
             test::LogLine('<', "10:00:10", "Session aborted");
    return log;
  };
  const std::string a = sessions(0), b = sessions(10), c = sessions(20);
  const std::size_t each = a.size() / 10;
  ASSERT_EQ(b.size(), 10 * each);
  // The table of the first `n` sessions.
  const auto first_rows = [&](std::size_t n) {
    const std::string file = dir.Write("first", (a + b + c).substr(0, n * each));
    return RunHere({"--raw", file}, nullptr).out;
  };
  const struct {
    const char* name;
    std::vector<std::string> parts;  // of a, b and c, by name
    std::size_t rows;                // sessions written
    std::string failed;              // the part named, "" for none
    std::string why;
  } cases[] = {
      {"all read", {"a", "b.stream", "c"}, 30, "", ""},
      {"a part grows while read", {"a.grows", "b.stream", "c"}, 30, "", ""},
      {"an empty part grows while read", {"a", "empty.grows", "b.stream", "c"}, 30, "", ""},
      // Session 1, cut at byte 100, goes.
      {"a part gets shorter",
       {"a.shrink", "b.stream", "c"},
       1,
       "a.shrink",
       "the file got shorter while it was read"},
      // The read that takes in byte 200 is the part's first: the last
      // session read, which might go on in it, goes.
      {"a streamed part fails",
       {"a", "b.stream.fail", "c"},
       9,
       "b.stream.fail",
       "Input/output error"},
      {"the last part fails", {"a.stream", "b", "c.fail"}, 19, "c.fail", "Input/output error"},
  };
  for (const auto& test_case : cases) {
    std::vector<std::string> args = {"--raw"};
    for (const std::string& part : test_case.parts)
      args.push_back(dir.Write(part, part[0] == 'a'   ? a
                                     : part[0] == 'b' ? b
                                     : part[0] == 'c' ? c
                                                      : ""));
    const Result run = RunHere(args, &ForwardParts::Open);
    EXPECT_EQ(run.status, test_case.failed.empty() ? 0 : 1) << test_case.name;
    EXPECT_EQ(run.out, first_rows(test_case.rows)) << test_case.name;
    EXPECT_EQ(run.err, test_case.failed.empty()
                           ? ""
                           : "tessary-sessions: Cannot read file " + dir.path() + "/" +
                                 test_case.failed + ": " + test_case.why + "\n")
        << test_case.name;
  }
  // A time that failed before the part that fails stands, with its rows.
  std::string bad_time = a;
  bad_time.replace(5 * each + 33 + 14, 8, "1O:00:09");
  const std::string bad = dir.Write("bad", bad_time);
  const Result run = RunHere({"--raw", bad, dir.Write("b.stream.fail", b)}, &ForwardParts::Open);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, first_rows(5));
  EXPECT_EQ(run.err, "tessary-sessions: '1O:00:09' is not a valid time in " + bad + "\n");
}
#endif

TEST_F(TessarySessions, HelpIsTheUsageAndMoreOnStandardOutput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--utf8", "--help", "--bogus"}}) {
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
       CannotOpen(dir.path() + "/missing", NotFound())},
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
    const std::string reason = NotFound();
    // The name is in the system's character set, not the log's: it is
    // never converted, whatever the output's (on Windows it came as
    // UTF-16 and is UTF-8 already).
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{missing}, {"--utf8", missing}, {"--raw", missing}}) {
      const Result gone = Sessions(args);
      EXPECT_EQ(gone.status, 1) << Describe(args);
      EXPECT_EQ(gone.err, CannotOpen(missing, reason)) << Describe(args);
    }
#ifndef _WIN32
    EXPECT_EQ(Sessions({missing}, Out::kFile, {"LC_ALL=C.UTF-8"}).err, CannotOpen(missing, reason))
        << c.name;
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

// ---- Choosing, ordering and summing sessions ----

// Sessions of every kind the choosing options tell apart: two days, a
// session past midnight, no end marker and no address line, a Cyrillic
// address with a comma, addresses in either case, a row of another date
// form.
std::string ChoiceLog() {
  const auto line = [](char mark, const char* date, const char* time, const std::string& rest) {
    return test::LogLine(mark, time, rest, "\r\n", date);
  };
  const std::string address = "   Address : ";
  return line('^', "05 Mar 2002", "10:00:00", "Session started") +
         line('>', "05 Mar 2002", "10:00:01", address + "\xCC\xEE\xF1\xEA\xE2\xE0, 1") +
         line('<', "05 Mar 2002", "10:05:00", "Session completed successfully") +
         line('^', "05 Mar 2002", "23:59:00", "Session started") +
         line('>', "05 Mar 2002", "23:59:01", address + "host-1") +
         line('<', "06 Mar 2002", "00:01:00", "Session aborted") +
         line('^', "06 Mar 2002", "08:00:00", "Session started") +
         line('^', "07 Mar 2002", "12:00:00", "Session started") +
         line('>', "07 Mar 2002", "12:00:01", address + "HOST-2") +
         line('<', "07 Mar 2002", "12:00:30", "Session completed successfully") +
         line('^', "07 mar 2002", "13:00:00", "Session started") +
         line('>', "07 mar 2002", "13:00:01", address + "host-3") +
         line('<', "07 mar 2002", "13:00:10", "Session completed successfully");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return lines;
}

TEST_F(TessarySessions, ChoosesOrdersAndSumsSessions) {
  test::TempDir dir;
  const std::string file = dir.Write("choice.log", ChoiceLog());
  // The --iso rows of the whole log, in UTF-8 whatever the locale: the
  // cases pick from them.
  const Result whole = Sessions({"--iso", file});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> iso = Lines(whole.out);
  ASSERT_EQ(iso.size(), 6u) << whole.out;
  EXPECT_EQ(iso[1],
            "2002-03-05,10:00:00,\"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, "
            "1\",300,completed\n");
  EXPECT_EQ(iso[3], "2002-03-06,08:00:00,,0,\n") << "no address line: an empty address";
  EXPECT_EQ(Sessions({"--iso", "--raw", file}).out,
            "date,start,address,duration_s,end\n"
            "2002-03-05,10:00:00,\"\xCC\xEE\xF1\xEA\xE2\xE0, 1\",300,completed\n" +
                iso[2] + iso[3] + iso[4] + iso[5]);
  const struct {
    std::vector<std::string> args;
    std::vector<int> rows;  // of `iso`, in order
  } cases[] = {
      {{"--address", "HOST"}, {2, 4, 5}},
      {{"--address", "ost-2"}, {4}},
      {{"--address", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
       {1}},                                             // москва typed in UTF-8
#ifndef _WIN32                                           // where arguments are bytes
      {{"--address", "\xEC\xEE\xF1\xEA\xE2\xE0"}, {1}},  // and in the log's own bytes
#endif
      {{"--address", "\xE2\x82\xAC\xE2\x98\x83"}, {}},  // a letter the code page lacks
      {{"--address", "unknown"}, {}},  // the window's placeholder is not an address
      {{"--since", "2002-03-06"}, {3, 4}},
      {{"--until", "2002-03-05"}, {1, 2}},
      {{"--since", "2002-03-05T23:59", "--until", "2002-03-06T08:00:00"}, {2, 3}},
      {{"--until", "2002-03-05T23:58"}, {1}},
      {{"--since", "2002-03-05T10:00:01"}, {2, 3, 4}},
      {{"--end", "none"}, {3}},
      {{"--end", "aborted"}, {2}},
      {{"--end", "completed"}, {1, 4, 5}},
      {{"--min-duration", "120"}, {1, 2}},
      {{"--min-duration", "0"}, {1, 2, 3, 4}},
      {{"--sort", "duration,desc"}, {1, 2, 4, 3, 5}},
      {{"--sort", "duration"}, {3, 4, 2, 1, 5}},
      {{"--sort", "date,desc"}, {4, 3, 2, 1, 5}},
      {{"--sort", "date,asc"}, {1, 2, 3, 4, 5}},
      {{"--sort", "address"}, {3, 4, 2, 1, 5}},
      {{"--sort", "address,desc", "--end", "completed"}, {1, 4, 5}},
      {{"--address", "host", "--since", "2002-03-06", "--end", "completed"}, {4}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--iso");
    args.push_back(file);
    std::string want = iso[0];
    for (const int r : c.rows) want += iso[static_cast<std::size_t>(r)];
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> with = args;
      with.insert(with.begin(), {"--threads", threads});
      const Result run = Sessions(with);
      EXPECT_EQ(run.status, 0) << Describe(with) << ": " << run.err;
      EXPECT_EQ(run.out, want) << Describe(with);
    }
  }
  // The window's form keeps its cells and placeholder.
  const Result window = Sessions({"--raw", "--end", "none", file});
  EXPECT_EQ(window.out, kHeader + "06 Mar 2002,08:00:00,Unknown. Possibly aborted,00:00:00\n");

  EXPECT_EQ(Sessions({"--json", "--end", "none", file}).out,
            "{\"date\":\"2002-03-06\",\"start\":\"08:00:00\",\"address\":\"\",\"duration_s\":0,"
            "\"end\":\"\"}\n");
  EXPECT_EQ(
      Sessions({"--json", "--raw", "--sort", "duration,desc", "--min-duration", "300", file}).out,
      "{\"date\":\"2002-03-05\",\"start\":\"10:00:00\",\"address\":"
      "\"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, 1\",\"duration_s\":300,"
      "\"end\":\"completed\"}\n")
      << "JSON is UTF-8 whatever is asked";
  EXPECT_EQ(
      Sessions({"--summary", "--raw", file}).out,
      "address,sessions,aborted,no_end,total_s,longest_s,first,last\n"
      "\"\xCC\xEE\xF1\xEA\xE2\xE0, 1\",1,0,0,300,300,2002-03-05T10:00:00,2002-03-05T10:00:00\n"
      "host-1,1,1,0,120,120,2002-03-05T23:59:00,2002-03-05T23:59:00\n"
      ",1,0,1,0,0,2002-03-06T08:00:00,2002-03-06T08:00:00\n"
      "HOST-2,1,0,0,30,30,2002-03-07T12:00:00,2002-03-07T12:00:00\n"
      "host-3,1,0,0,0,0,,\n");
  EXPECT_EQ(Sessions({"--summary", "--sort", "address", "--address", "host", file}).out,
            "address,sessions,aborted,no_end,total_s,longest_s,first,last\n"
            "HOST-2,1,0,0,30,30,2002-03-07T12:00:00,2002-03-07T12:00:00\n"
            "host-1,1,1,0,120,120,2002-03-05T23:59:00,2002-03-05T23:59:00\n"
            "host-3,1,0,0,0,0,,\n")
      << "in the view's order";
  EXPECT_EQ(Sessions({"--timeline", "--bucket", "day", file}).out,
            "start,sessions,most_open\n"
            "2002-03-05T00:00:00,2,1\n"
            "2002-03-06T00:00:00,1,1\n"
            "2002-03-07T00:00:00,1,1\n");
  EXPECT_EQ(Sessions({"--timeline", "--until", "2002-03-05", file}).out,
            "start,sessions,most_open\n"
            "2002-03-05T10:00:00,1,1\n"
            "2002-03-05T11:00:00,0,0\n"
            "2002-03-05T12:00:00,0,0\n"
            "2002-03-05T13:00:00,0,0\n"
            "2002-03-05T14:00:00,0,0\n"
            "2002-03-05T15:00:00,0,0\n"
            "2002-03-05T16:00:00,0,0\n"
            "2002-03-05T17:00:00,0,0\n"
            "2002-03-05T18:00:00,0,0\n"
            "2002-03-05T19:00:00,0,0\n"
            "2002-03-05T20:00:00,0,0\n"
            "2002-03-05T21:00:00,0,0\n"
            "2002-03-05T22:00:00,0,0\n"
            "2002-03-05T23:00:00,1,1\n")
      << "hours: 14 bars, the finest of at most 200";
}

TEST_F(TessarySessions, SeveralFilesAreOneLog) {
  test::TempDir dir;
  const std::string log = ChoiceLog();
  const std::size_t cut = log.find("^ 06 Mar");  // a rotation between sessions
  const std::string whole = dir.Write("log", log);
  const std::string older = dir.Write("log.1", log.substr(0, cut));
  const std::string newer = dir.Write("log.0", log.substr(cut));
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{}, {"--iso"}, {"--summary"}}) {
    std::vector<std::string> one = form, two = form;
    one.push_back(whole);
    two.insert(two.end(), {older, newer});
    const Result a = Sessions(one), b = Sessions(two);
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, a.out) << Describe(two);
  }
  // A cut inside a session joins its halves, as one log would.
  const std::string first_half = dir.Write("half.1", log.substr(0, cut + 30));
  const std::string second_half = dir.Write("half.0", log.substr(cut + 30));
  EXPECT_EQ(Sessions({"--iso", first_half, second_half}).out, Sessions({"--iso", whole}).out);
  // Each file's error names it.
  const std::string missing = dir.path() + "/missing.log";
  const Result gone = Sessions({older, missing});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_NE(gone.err.find("Cannot open file " + missing), std::string::npos) << gone.err;
  const std::string bad =
      dir.Write("bad.log", test::LogLine('^', "10:00:00", "start") +
                               test::LogLine('<', "1O:00:09", "Session aborted"));
  const Result failed = Sessions({"--iso", older, bad});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "tessary-sessions: '1O:00:09' is not a valid time in " + bad + "\n");
  EXPECT_EQ(Lines(failed.out).size(), 3u) << "the rows before the failure: " << failed.out;
  const Result first = Sessions({"--iso", bad, older});
  EXPECT_EQ(first.err, "tessary-sessions: '1O:00:09' is not a valid time in " + bad + "\n")
      << "the first of the files";
}

TEST_F(TessarySessions, ChoosingOptionsUsedWrongly) {
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--since", "2002-02-30", kSample},
       "--since wants a date YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss], not '2002-02-30'"},
      {{"--since", "2002-3-5", kSample},
       "--since wants a date YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss], not '2002-3-5'"},
      {{"--until", "2002-03-05T24:00", kSample},
       "--until wants a date YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss], not '2002-03-05T24:00'"},
      {{"--until", "2002-03-05T10:00:0", kSample},
       "--until wants a date YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss], not '2002-03-05T10:00:0'"},
      {{"--until", "2002-03-05 10:00", kSample},
       "--until wants a date YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss], not '2002-03-05 10:00'"},
      {{kSample, "--since"}, "--since wants a date YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss]"},
      {{"--since", "2002-03-06", "--until", "2002-03-05", kSample}, "--since is after --until"},
      {{"--end", "done", kSample}, "--end wants completed, aborted or none, not 'done'"},
      {{"--min-duration", "-1", kSample},
       "--min-duration wants whole seconds, at most 4294967, not '-1'"},
      {{"--min-duration", "1.5", kSample},
       "--min-duration wants whole seconds, at most 4294967, not '1.5'"},
      {{"--min-duration", "4294968", kSample},
       "--min-duration wants whole seconds, at most 4294967, not '4294968'"},
      {{"--sort", "start", kSample},
       "--sort wants date, address or duration, with ,desc for largest first, not 'start'"},
      {{"--sort", "date,down", kSample},
       "--sort wants date, address or duration, with ,desc for largest first, not 'date,down'"},
      {{"--timeline", "--bucket", "year", kSample},
       "--bucket wants minute, hour, day, week or month, not 'year'"},
      {{"--bucket", "day", kSample}, "--bucket goes with --timeline"},
      {{"--summary", "--follow", kSample}, "--summary sums up a log as it is, not with --follow"},
      {{"--follow", "--timeline", kSample}, "--timeline sums up a log as it is, not with --follow"},
      {{"--follow", "--address", "x", kSample},
       "--follow writes every session as it comes, without choosing options"},
      {{"--summary", "--timeline", kSample}, "--summary and --timeline go one at a time"},
      {{"--json", "--summary", kSample}, "--json writes rows, not --summary"},
      {{"--json", "--iso", kSample}, "--json and --iso go one at a time"},
      {{"--summary=1", kSample}, "--summary takes no value"},
      {{kSample, "--address"}, "--address wants a value"},
  };
  for (const auto& c : cases) {
    const Result run = Sessions(c.args);
    EXPECT_EQ(run.status, 2) << Describe(c.args);
    EXPECT_EQ(run.out, "") << Describe(c.args);
    EXPECT_EQ(run.err, "tessary-sessions: " + c.why + "\n" + kUsage) << Describe(c.args);
  }
}

}  // namespace
}  // namespace tessary
