#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "testkit.h"

extern char** environ;

namespace tessary {
namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs the tool in the C locale with its output in files.
Result Sessions(std::vector<std::string> args) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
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
  out.resize(out.size() - out_left);
  return out;
}

const std::string kSample = std::string(TESSARY_SOURCE_DIR) + "/examples/sample.log";
const std::string kExpected = std::string(TESSARY_SOURCE_DIR) + "/tests/tools/sample.csv";
const char kUsage[] = "usage: tessary-sessions [--utf8] FILE\n";

TEST(TessarySessions, TheSampleLogsTable) {
  const std::string expected = test::ReadFile(kExpected);
  ASSERT_FALSE(expected.empty());
  Result raw = Sessions({kSample});
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(FromCp1251(raw.out), expected) << "fields are the log's own bytes";
  Result utf8 = Sessions({"--utf8", kSample});
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.out, expected);
}

TEST(TessarySessions, QuotesFieldsOnlyWhereNeeded) {
  test::TempDir dir;
  const std::string log = test::LogLine('^', "10:00:00", "start") + "   Address : a\"b\r\n" +
                          test::LogLine('<', "10:00:01", "Session aborted");
  Result run = Sessions({dir.Write("q.log", log)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
            "05 Mar 2002,10:00:00,\"a\"\"b\r\n\",00:00:01\n");
}

TEST(TessarySessions, ReportsFailures) {
  test::TempDir dir;
  const std::string bad =
      dir.Write("bad.log", test::LogLine('^', "10:00:00", "start") + "   Address : here\r\n" +
                               test::LogLine('<', "1O:00:09", "Session aborted") +
                               test::LogLine('^', "11:00:00", "start"));
  const std::string header =
      "\xC4\xE0\xF2\xE0,\xC2\xF0\xE5\xEC\xFF,\xC0\xE4\xF0\xE5\xF1,"
      "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC\n";
  const std::string missing = dir.path() + "/missing.log";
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

}  // namespace
}  // namespace tessary
