/*
 * Runs the tessary-sessions tool as a child process and checks its exit status, standard output
 * and standard error. Each platform has its own pair of helpers: Sessions starts the tool with
 * both streams sent to files in a temporary directory and gathers the outcome in a Result, and
 * FromCp1251 turns raw output bytes into UTF-8 for comparison. The tests write small logs through
 * the test kit, call Sessions and compare the texts. On Windows the fixture skips them unless the
 * user's clock fits the expected times.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include <gtest/gtest.h>

#include "testkit.h"

namespace tessary {
namespace {

struct Result {
  // Stays -1 when the tool could not be started, or on POSIX when a signal ended it, so it matches
  // none of the statuses expected below.
  int status = -1;
  std::string out, err;
};

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only in front of a quote, so a run is held back until the next
    // character is known. One slash before a quote becomes 2 * 1 + 1 = 3: two that read back as
    // one slash and a third that escapes the quote. Before an ordinary letter the run is copied as
    // it is.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // A trailing run stands before the closing quote and is doubled, or it would escape that quote
  // and draw in the next argument.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

HANDLE Inheritable(const std::string& path) {
  // TRUE makes the handle inheritable, without which the child could not write through it. The
  // caller closes it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(test::PathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the tool with its output in files. The locale is the user's: the
// expectations below hold for a 24-hour clock with leading zeros.
Result Sessions(std::vector<std::string> args) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  std::wstring command = Quoted(test::PathOf(TESSARY_SESSIONS).wstring());
  for (const std::string& a : args) command += L" " + Quoted(test::PathOf(a).wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = Inheritable(out);
  startup.hStdError = Inheritable(err);
  PROCESS_INFORMATION process{};
  Result run;
  // With no application name given, the program is the first word of the command line. The call
  // may write into that buffer, hence the mutable string, and TRUE lets the child inherit the two
  // file handles.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    if (GetExitCodeProcess(process.hProcess, &status)) run.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Closed before dir is destroyed: the files were opened without delete sharing and could not be
  // removed while these handles are open.
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  run.out = test::ReadFile(out);
  run.err = test::ReadFile(err);
  return run;
}

std::string FromCp1251(const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  std::wstring wide(bytes.size(), L'\0');
  wide.resize(MultiByteToWideChar(1251, 0, bytes.data(), size, wide.data(), size));
  // A UTF-16 unit takes at most three bytes in UTF-8, so the buffer suffices and is then cut to
  // the length written.
  std::string out(wide.size() * 3, '\0');
  out.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                 static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}
#else
// Runs the tool in the C locale with its output in files.
Result Sessions(std::vector<std::string> args) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Inserted before any pointer is taken, because the insertion moves the strings.
  args.insert(args.begin(), TESSARY_SESSIONS);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string lc_all = "LC_ALL=C";
  std::vector<char*> env{lc_all.data()};
  // Inherited LC_ variables and LANG are dropped so that none competes with the LC_ALL=C placed
  // first.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 3) != "LC_" && std::string_view(*e).substr(0, 5) != "LANG=")
      env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  Result run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    // The output files are complete only once the child has ended, so this comes before they are
    // read.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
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
  // iconv counts out_left down as it writes, so the difference is the length of the result.
  out.resize(out.size() - out_left);
  return out;
}
#endif

const std::string kSample = std::string(TESSARY_SOURCE_DIR) + "/examples/sample.log";
const std::string kExpected = std::string(TESSARY_SOURCE_DIR) + "/tests/core/sample.csv";
const char kUsage[] = "usage: tessary-sessions [--utf8] FILE\n";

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
  // ReadFile gives an empty string for a file it cannot open, and an empty expectation would match
  // a tool that prints nothing.
  ASSERT_FALSE(expected.empty());
  Result raw = Sessions({kSample});
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(FromCp1251(raw.out), expected) << "fields are the log's own bytes";
  Result utf8 = Sessions({"--utf8", kSample});
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.out, expected);
}

TEST_F(TessarySessions, QuotesFieldsOnlyWhereNeeded) {
  test::TempDir dir;
  // The address holds a quote and keeps its line break, so its field is quoted and the inner quote
  // doubled, while date, time and length stay bare.
  const std::string log = test::LogLine('^', "10:00:00", "start") + "   Address : a\"b\r\n" +
                          test::LogLine('<', "10:00:01", "Session aborted");
  Result run = Sessions({dir.Write("q.log", log)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
            "05 Mar 2002,10:00:00,\"a\"\"b\r\n\",00:00:01\n");
}

TEST_F(TessarySessions, ReportsFailures) {
  test::TempDir dir;
  // The end time has a letter O for a zero. The session already begun is still printed, with an
  // empty length, then a row of empty fields; the start at 11:00:00 does not appear.
  const std::string bad =
      dir.Write("bad.log", test::LogLine('^', "10:00:00", "start") + "   Address : here\r\n" +
                               test::LogLine('<', "1O:00:09", "Session aborted") +
                               test::LogLine('^', "11:00:00", "start"));
  const std::string header =
      "\xC4\xE0\xF2\xE0,\xC2\xF0\xE5\xEC\xFF,\xC0\xE4\xF0\xE5\xF1,"
      "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC\n";
  const std::string missing = dir.path() + "/missing.log";
  // Status 1 stands for a log that cannot be opened or read through, 2 for wrong arguments. The
  // usage text goes to standard error then, but to standard output when asked for with --help.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{missing}, 1, "", "tessary-sessions: Cannot open file " + missing + "\n"},
      {{dir.path()}, 1, "", "tessary-sessions: Cannot open file " + dir.path() + "\n"},
      {{bad},
       1,
       header + "05 Mar 2002,10:00:00,\"here\r\n\",\n,,,\n",
       "tessary-sessions: '1O:00:09' is not a valid time\n"},
      {{}, 2, "", kUsage},
      {{kSample, kSample}, 2, "", kUsage},
      {{"--bogus", kSample}, 2, "", kUsage},
      {{"--help"}, 0, kUsage, ""},
  };
  for (const auto& c : cases) {
    Result run = Sessions(c.args);
    const std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_EQ(run.out, c.out) << what;
    EXPECT_EQ(run.err, c.err) << what;
  }
}

TEST_F(TessarySessions, NamesBeyondAscii) {
  test::TempDir dir;
  // The names hold blanks and letters outside Windows-1251, so neither the argument nor the error
  // message can pass through that code page unharmed.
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
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
              "05 Mar 2002,10:00:00,\"here\r\n\",00:00:05\n")
        << c.name;
    const std::string missing = dir.path() + "/нет-" + c.name;
    Result gone = Sessions({missing});
    EXPECT_EQ(gone.status, 1) << c.name;
    EXPECT_EQ(gone.err, "tessary-sessions: Cannot open file " + missing + "\n") << c.name;
  }
}

}  // namespace
}  // namespace tessary
