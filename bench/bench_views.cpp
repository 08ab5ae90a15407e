// tessary-bench-views: times views of the table of a large generated log
// (the load benchmark's short log by default): a filter by address text,
// by start span, every sort, the summary and the timeline of all rows, a
// view extended by a load that read an appended session, on one thread and
// on the default thread count; then the command with --address and
// --summary against the plain command and the load alone (--count-only is
// not there: the load alone is timed in this process). Best of the
// repetitions. Usage: see Usage() below.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/log_loader.h"
#include "core/session_table.h"
#include "core/session_view.h"
#include "core/time_format.h"
#include "genlog.h"
#include "machine.h"

namespace {

using namespace tessary;

// The path is a macro set by the build. Command() hands it to execv as it stands, so PATH is not
// searched.
constexpr const char* kCommand = TESSARY_SESSIONS_PATH;

// The steady clock has no fixed zero, so just the difference of two calls has a meaning; in
// return, a change of the wall clock cannot disturb a timing.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best of `reps` runs of `f`, in seconds.
double Best(int reps, const std::function<void()>& f) {
  // Larger than any real time, so the first run replaces it. `reps` must be at least 1, which main
  // checks, or this value would be returned.
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    const double t0 = Now();
    f();
    best = std::min(best, Now() - t0);
  }
  return best;
}

// The command run as a user runs it, output to /dev/null, C locale; best
// of `reps` in seconds, or a negative number when it failed.
double Command(int reps, const std::vector<std::string>& args) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    // The rows printed so far come out before the command starts. The child leaves through execv
    // or _exit, neither of which flushes stdio.
    std::fflush(stdout);
    const double t0 = Now();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      const int sink = ::open("/dev/null", O_WRONLY);
      // Standard error is left alone, so the command's own messages still show. Status 127 here,
      // as after a failed execv, reaches the parent as a failed run.
      if (sink < 0 || ::dup2(sink, STDOUT_FILENO) < 0) ::_exit(127);
      ::setenv("LC_ALL", "C", 1);
      // The pointers lead into the strings of `args`, which stay alive until execv replaces the
      // process. execv needs the null pointer at the end.
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    // One run that fails, or is ended by a signal, gives up the whole measurement. The time taken
    // below covers fork, exec, the work and the exit.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return -1;
    best = std::min(best, Now() - t0);
  }
  return best;
}

void Usage() {
  std::fprintf(stderr,
               "usage: tessary-bench-views [--size SIZE] [--log FILE] [--reps N]\n"
               "  --size SIZE  of the generated short log (default 1G)\n"
               "  --log FILE   a log of one's own instead\n"
               "  --reps N     repetitions of each step, the best taken (default 5)\n"
               "  --only TEXT  only the steps whose name holds TEXT, no command\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = std::uint64_t{1} << 30;
  std::string log;
  int reps = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Empty when the option is the last argument; each branch below refuses an empty value, so
    // "--reps" alone ends in Usage().
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    // ParseSize gives 0 for text it cannot read, which leads on to Usage(). The assignment happens
    // for --size alone, because && stops earlier for other options.
    if (arg == "--size" && (size = bench::ParseSize(value)) != 0) {
      ++i;
    } else if (arg == "--log" && !value.empty()) {
      log = value, ++i;
    } else if (arg == "--only" && !value.empty()) {
      only = value, ++i;
    } else if (arg == "--reps" && std::atoi(value.c_str()) > 0) {
      reps = std::atoi(value.c_str()), ++i;
    } else {
      Usage();
      return 2;
    }
  }
  // The size is part of the name, so logs of different sizes lie side by side and later runs find
  // them: 1G gives "tessary-bench-v2-1073741824.log". An empty result means that no log could be
  // made.
  if (log.empty())
    log = bench::CachedLog("tessary-bench-v2-" + std::to_string(size) + ".log", size);
  if (log.empty()) {
    std::fprintf(stderr, "tessary-bench-views: cannot write a log in TMPDIR\n");
    return 1;
  }
  const unsigned threads = DefaultLoadThreads();
  std::printf("tessary-bench-views on %s, %u threads, %s\n", bench::CpuModel().c_str(), threads,
              log.c_str());
  CompactTable table(2);
  SessionOffsets offsets;
  const TimeSettings settings = TimeSettingsFromEnvironment();
  double load = 1e300;
  // Each pass gets the same `offsets` and `table`; the steps below read what the last one left
  // there. The best time also serves as the base of the --summary ratio at the end.
  for (int i = 0; i < reps; ++i) {
    const double t0 = Now();
    const LoadResult r = LoadLog(log, offsets, table, settings, {.threads = threads});
    load = std::min(load, Now() - t0);
    if (!r.ok()) {
      std::fprintf(stderr, "tessary-bench-views: %s\n", r.error->what());
      return 1;
    }
  }
  // RowCount() is one more than the number of sessions, which are numbered from 0 to sessions - 1
  // below.
  const std::size_t sessions = table.RowCount() - 1;
  std::printf("%zu sessions, %zu addresses; load %.1f ms\n\n", sessions, table.Addresses().Size(),
              load * 1e3);
  // A span of a tenth of the log's, from its middle session's start.
  std::int64_t from = 0;
  // A session may have no start, so the search goes forward from the middle to the first that has
  // one: with 11 sessions it begins at number 5.
  for (std::size_t s = sessions / 2; s < sessions; ++s)
    if (const auto start = table.Start(SessionNumber{s})) {
      from = *start;
      break;
    }
  // The extremes are sought over all sessions instead of taken from the first and last, so the
  // order of the log does not matter. Sessions without a start are passed over.
  std::int64_t low = INT64_MAX, high = INT64_MIN;
  for (std::size_t s = 0; s < sessions; ++s)
    if (const auto start = table.Start(SessionNumber{s}))
      low = std::min(low, *start), high = std::max(high, *start);
  const ViewFilter by_address{.address = "HOST-12"};
  // With starts from 1000 to 5000 and `from` at 3000, `to` becomes 3400.
  const ViewFilter by_span{.from = from, .to = from + (high - low) / 10};
  // A target of 0 means none and leaves the last column empty.
  struct Step {
    const char* name;
    double target_ms;
    std::function<std::size_t(unsigned)> run;  // the rows it gave
  };
  // Built once outside the timed steps, so the summary and timeline steps measure their own work
  // alone. The lambdas hold it, the table and the filters by reference.
  const SessionView all = MakeView(table, {}, {}, threads);
  const std::vector<Step> steps = {
      {"filter: address 'HOST-12'", 20,
       [&](unsigned t) { return MakeView(table, by_address, {}, t).rows.size(); }},
      {"filter: a tenth of the span", 10,
       [&](unsigned t) { return MakeView(table, by_span, {}, t).rows.size(); }},
      {"sort: start", 150,
       [&](unsigned t) {
         return MakeView(table, {}, {ViewColumn::kStart, false}, t).rows.size();
       }},
      {"sort: start, descending", 150,
       [&](unsigned t) {
         return MakeView(table, {}, {ViewColumn::kStart, true}, t).rows.size();
       }},
      {"sort: address", 150,
       [&](unsigned t) {
         return MakeView(table, {}, {ViewColumn::kAddress, false}, t).rows.size();
       }},
      {"sort: address, descending", 150,
       [&](unsigned t) {
         return MakeView(table, {}, {ViewColumn::kAddress, true}, t).rows.size();
       }},
      {"sort: duration", 150,
       [&](unsigned t) {
         return MakeView(table, {}, {ViewColumn::kDuration, false}, t).rows.size();
       }},
      {"summary of all rows", 50,
       [&](unsigned t) { return SummarizeView(table, all.rows, t).Sessions(); }},
      {"summary rows listed", 0,
       [&](unsigned t) {
         // The summary is made anew here, so this step's time includes that of the step before it.
         const ViewSummary summary = SummarizeView(table, all.rows, t);
         return summary.Rows(table, all.rows, t).size();
       }},
      {"timeline of all rows", 50,
       [&](unsigned t) {
         // The rows column shows the number of bars for this step, not of sessions.
         return MakeTimeline(table, all.rows, TimelineBucket::kAuto, t).bars.size();
       }},
      {"extend the address-sorted view by the last session", 0,
       [&](unsigned t) {
         // The step's row in the table includes building the view, hence the inner clock around
         // the extension. Its line is printed on each repetition: ten times with the default 5,
         // for both thread counts.
         SessionView view = MakeView(table, {}, {ViewColumn::kAddress, false}, t);
         const double t0 = Now();
         ExtendView(table, sessions - 1, view, t);
         const double took = Now() - t0;
         std::printf("    (the extension alone: %.2f ms)\n", took * 1e3);
         return view.rows.size();
       }},
  };
  std::printf(
      "| step | rows | 1 thread ms | %u threads ms | target ms |\n| --- | --- | --- | --- | --- "
      "|\n",
      threads);
  for (const Step& step : steps) {
    // A plain search that heeds case: "sort:" keeps the five sorts, while "sort" also keeps the
    // "address-sorted" step.
    if (!only.empty() && std::string(step.name).find(only) == std::string::npos) continue;
    std::size_t rows = 0;
    const double one = Best(reps, [&] { rows = step.run(1); });
    const double many = Best(reps, [&] { rows = step.run(threads); });
    // The string made for the target lives until printf returns, so its c_str() stays valid for
    // the call.
    std::printf("| %s | %zu | %.1f | %.1f | %s |\n", step.name, rows, one * 1e3, many * 1e3,
                step.target_ms > 0
                    ? ("<= " + std::to_string(static_cast<int>(step.target_ms))).c_str()
                    : "");
  }
  std::printf(
      "view: %zu bytes for %zu rows; summary: %.1f MiB\n\n",
      all.rows.capacity() * sizeof(std::uint32_t), all.rows.size(),
      static_cast<double>(SummarizeView(table, all.rows, threads).MemoryBytes()) / (1 << 20));
  if (!only.empty()) return 0;
  // The command, as a user runs it.
  const double plain = Command(reps, {kCommand, log});
  const double address = Command(reps, {kCommand, "--address", "HOST-12", log});
  const double summary = Command(reps, {kCommand, "--summary", log});
  // Checked before the ratios, so a failed run's -1 is never divided or printed as a time.
  if (plain < 0 || address < 0 || summary < 0) {
    std::fprintf(stderr, "tessary-bench-views: %s failed\n", kCommand);
    return 1;
  }
  std::printf("| command | s | ratio | target |\n| --- | --- | --- | --- |\n");
  std::printf("| tessary-sessions FILE | %.3f | | |\n", plain);
  std::printf(
      "| tessary-sessions --address HOST-12 FILE | %.3f | %.2f of the plain command | <= 1.2 |\n",
      address, address / plain);
  // The command is a whole process, so its start and output count against the load timed inside
  // this one.
  std::printf(
      "| tessary-sessions --summary FILE | %.3f | %.2f of the load alone (%.3f s) | <= 1.1 |\n",
      summary, summary / load, load);
  return 0;
}
