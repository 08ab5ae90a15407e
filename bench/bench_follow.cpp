// tessary-bench-follow: times `tessary-sessions --follow` on a pipe. A
// writer appends a few hundred sessions at random intervals, each in two
// writes cut inside its end marker, and the delay from the write that
// finishes a session to its row on the pipe is measured; then the log stays
// idle and the command's CPU time over that stretch is read. Prints the
// figures and each target with PASS or FAIL; exits 1 when the rows are not
// those of the table of the final log. Usage: see Usage() below.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "live_log.h"
#include "machine.h"

namespace {

using Clock = std::chrono::steady_clock;
// Set by the build as a macro. It is run directly by exec for --follow, and through a shell, in
// single quotes, for the whole table.
constexpr const char* kCommand = TESSARY_SESSIONS_PATH;

// The targets.
constexpr double kMedianMs = 50, kWorstMs = 250, kIdleCpuMs = 10;

// The options with their defaults. main rejects values below 1, so the divisor `idle_s` is never 0
// and the range of random gaps is valid.
struct Settings {
  int sessions = 300;
  int before = 2000;  // sessions in the log when the command starts
  int max_gap_ms = 60;
  int idle_s = 10;
};

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: tessary-bench-follow [--sessions N] [--before N] [--max-gap MS] "
               "[--idle S]\n"
               "  --sessions N   sessions appended while it follows (default 300)\n"
               "  --before N     sessions in the log at its start (default 2000)\n"
               "  --max-gap MS   the longest pause between two sessions (default 60)\n"
               "  --idle S       seconds of an idle log for the CPU figure (default 10)\n");
}

// The command's output as it comes, and when each line came.
struct Output {
  // Guards `bytes` and `lines`, which the reader thread extends while main looks at them. `done`
  // is atomic because WaitForLines reads it without the lock.
  std::mutex mutex;
  std::string bytes;
  std::vector<Clock::time_point> lines;
  std::atomic<bool> done{false};
};

// Runs on its own thread until the pipe ends. It keeps the raw bytes for the final comparison, and
// one time for each newline, so that line i of the output came at lines[i].
void ReadLines(int fd, Output& out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    // Taken before the lock, so that waiting for main to release it does not add to the delay.
    // Lines that arrive in one read share this time.
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(out.mutex);
    out.bytes.append(buffer, static_cast<std::size_t>(got));
    for (ssize_t i = 0; i < got; ++i)
      if (buffer[i] == '\n') out.lines.push_back(now);
  }
  // Set after the last bytes are stored. It lets WaitForLines stop early when the command has
  // ended, instead of sitting out its time limit.
  out.done = true;
}

std::size_t LinesSoFar(Output& out) {
  std::lock_guard lock(out.mutex);
  return out.lines.size();
}

// Polls each millisecond until enough lines are there. The poll does not blur the measured delays,
// since the times are taken by the reader thread when the bytes arrive.
bool WaitForLines(Output& out, std::size_t lines, std::chrono::seconds most) {
  const Clock::time_point end = Clock::now() + most;
  while (LinesSoFar(out) < lines) {
    if (Clock::now() > end || out.done) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The reading of a CPU clock in milliseconds. With the child's clock it is the CPU time the child
// has used since it started, so a cost is the difference between two readings.
double CpuMs(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The table the command writes of the whole log, without --follow.
std::string WholeTable(const std::string& log) {
  const std::string command = std::string("'") + kCommand + "' --raw '" + log + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // An empty result cannot equal the output of a command that printed at least its header, so a
  // failure here shows up as a mismatch.
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Points at the field that the option sets, or is null for an unknown option. --help is null
    // here as well, which is why it is handled before the null test.
    int* value = arg == "--sessions"  ? &s.sessions
                 : arg == "--before"  ? &s.before
                 : arg == "--max-gap" ? &s.max_gap_ms
                 : arg == "--idle"    ? &s.idle_s
                                      : nullptr;
    if (arg == "--help") {
      Usage(stdout);
      return 0;
    }
    // The order of the tests matters: the next argument is read and stored only once the option is
    // known and has a value. atoi gives 0 for text that is not a number, so that is refused along
    // with zero and negative values.
    if (value == nullptr || i + 1 == argc || (*value = std::atoi(argv[++i])) <= 0) {
      Usage(stderr);
      return 2;
    }
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessary-bench-follow-XXXXXX";
  // mkdtemp writes the name it chose over the six X's, in the string's own buffer, so `dir` is the
  // real directory from here on.
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string log = dir + "/sessions.log";
  // The fixed seed gives the same sessions, gaps and cuts in each run.
  std::mt19937 random(20261225);
  // Sessions for both the start and the timed phase are made before the command runs, so
  // generating them does not slow the writer down while delays are measured.
  std::vector<std::string> sessions;
  for (int k = 0; k < s.before + s.sessions; ++k)
    sessions.push_back(tessary::bench::LiveSession(k, random));
  {
    // The inner block closes the file, which writes its buffer out before the command is started
    // on it.
    std::ofstream out(log, std::ios::binary);
    for (int k = 0; k < s.before; ++k) out << sessions[k];
  }

  int fds[2];
  if (::pipe(fds) != 0) return 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::setenv("LC_ALL", "C", 1);
    ::execl(kCommand, kCommand, "--raw", "--follow", log.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec failed. The message goes to standard error, as standard output is the
    // pipe by now.
    std::perror(kCommand);
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has just closed its copy of the pipe's write end. If it were still open, the reader
  // would not see the end of the output when the child exits, and the join at the end would hang.
  Output out;
  std::thread reader(ReadLines, fds[0], std::ref(out));
  clockid_t child_cpu{};
  // Without this clock both CPU measurements are skipped, while the delays and the final
  // comparison still run.
  const bool have_cpu_clock = ::clock_getcpuclockid(pid, &child_cpu) == 0;

  std::printf("CPU: %s, %u hardware threads\n", tessary::bench::CpuModel().c_str(),
              std::thread::hardware_concurrency());
  std::printf(
      "%d sessions in the log at the start, %d appended at 0 to %d ms apart, each in "
      "two writes cut inside its end marker; then %d s idle\n",
      s.before, s.sessions, s.max_gap_ms, s.idle_s);
  // Becomes 1 at the first failure. The later phases test it and are skipped, but control still
  // reaches the end, where the child is stopped and the directory removed.
  int status = 0;
  // One more than the sessions, for the header line: 2000 sessions give 2001 lines. Waiting for
  // them keeps the work of the first load out of the delays.
  if (!WaitForLines(out, static_cast<std::size_t>(s.before) + 1, std::chrono::seconds(60))) {
    std::printf("FAIL: the table of the log at the start did not come\n");
    status = 1;
  }

  // With O_APPEND each write lands at the end of the file, as from a program that logs.
  const int writer = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  std::vector<Clock::time_point> finished;
  std::uniform_int_distribution<int> gap(0, s.max_gap_ms);
  for (int i = 0; i < s.sessions && status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    const std::string& bytes = sessions[static_cast<std::size_t>(s.before + i)];
    // Cut inside "Session ...": the row is final only with the second write.
    const std::size_t marker = bytes.rfind("Session");
    // Ends the first write after 1 to 5 letters of the seven in "Session", so the marker is there
    // in part but not whole.
    const std::size_t cut = marker + 1 + random() % 5;
    if (!tessary::bench::WriteAll(writer, std::string_view(bytes).substr(0, cut))) status = 1;
    // A pause of up to 3 ms between the halves gives the command the chance to read the log while
    // its last session is unfinished.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    // Taken just before the finishing write, so the delay includes that write. One entry is added
    // per session, which keeps finished[i] in step with the i-th appended row.
    finished.push_back(Clock::now());
    if (!tessary::bench::WriteAll(writer, std::string_view(bytes).substr(cut))) status = 1;
  }
  ::close(writer);
  // The defaults give 2000 + 300 + 1 = 2301 lines, the header included.
  const std::size_t all_lines = static_cast<std::size_t>(s.before + s.sessions) + 1;
  if (status == 0 && !WaitForLines(out, all_lines, std::chrono::seconds(30))) {
    std::printf("FAIL: %zu rows of %zu came\n", LinesSoFar(out) - 1, all_lines - 1);
    status = 1;
  }

  std::vector<double> delays;
  {
    std::lock_guard lock(out.mutex);
    for (std::size_t i = 0; i < finished.size() && s.before + 1 + i < out.lines.size(); ++i)
      delays.push_back(std::chrono::duration<double, std::milli>(
                           out.lines[static_cast<std::size_t>(s.before) + 1 + i] - finished[i])
                           .count());
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty()) {
    const double median = delays[delays.size() / 2], worst = delays.back();
    std::printf("Delay from the finishing write to the row on the pipe, over %zu sessions:\n",
                delays.size());
    // With 300 delays the median is index 150 and the 90th percentile index 270 of the sorted
    // values.
    std::printf("  median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n", median,
                delays[delays.size() * 9 / 10], worst);
    std::printf("  median <= %.0f ms: %s\n", kMedianMs, Verdict(median <= kMedianMs));
    std::printf("  worst <= %.0f ms: %s\n", kWorstMs, Verdict(worst <= kWorstMs));
  }

  if (status == 0 && have_cpu_clock) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last rows' work done
    const double before = CpuMs(child_cpu);
    std::this_thread::sleep_for(std::chrono::seconds(s.idle_s));
    const double idle = CpuMs(child_cpu) - before;
    std::printf("CPU time while the log is idle for %d s: %.3f ms\n", s.idle_s, idle);
    // The target is for 10 s; a shorter or longer stretch is scaled to it.
    const double per_10s = idle * 10.0 / s.idle_s;
    std::printf("  <= %.0f ms over 10 s: %s\n", kIdleCpuMs, Verdict(per_10s <= kIdleCpuMs));
  } else if (!have_cpu_clock) {
    std::printf("CPU time while idle: not measured (no CPU clock of the child)\n");
  }

  // A busy log: a session every half millisecond, for the CPU time it
  // costs (no target).
  if (status == 0 && have_cpu_clock) {
    const int busy = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const double before = CpuMs(child_cpu);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
    int appended = 0;
    // Goes on with the session numbers after the last timed one, so none repeats. These sessions
    // are made on the fly and written whole, so here the cut marker plays no part.
    for (int k = s.before + s.sessions; Clock::now() < end && status == 0; ++k, ++appended) {
      if (!tessary::bench::WriteAll(busy, tessary::bench::LiveSession(k, random))) status = 1;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(busy);
    // Adds the sessions of this phase to the lines expected before. The wait comes before the CPU
    // clock is read, so that the figure includes the work on the last rows.
    const std::size_t lines = all_lines + static_cast<std::size_t>(appended);
    if (status == 0 && !WaitForLines(out, lines, std::chrono::seconds(30))) {
      std::printf("FAIL: %zu rows of %zu came\n", LinesSoFar(out) - 1, lines - 1);
      status = 1;
    }
    std::printf("CPU time with a session appended every 0.5 ms for 3 s (%d sessions): %.1f ms\n",
                appended, CpuMs(child_cpu) - before);
  }

  ::kill(pid, SIGTERM);
  // SIGTERM is the normal way to end the command here, and it has to answer with exit status 0.
  // Dying from the signal itself counts as a failure, since WIFEXITED is then false.
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  // The child's end closed the last write end of the pipe, so the reader gets the rest of the
  // output and then stops. After the join nothing else touches `out`, and the comparison below
  // needs no lock.
  reader.join();
  ::close(fds[0]);
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    std::printf("FAIL: SIGTERM did not end it with 0\n");
    status = 1;
  }
  // Compared byte for byte, header included, with a fresh run over the finished log. After an
  // earlier failure it is skipped, because rows are then expected to be missing.
  if (status == 0 && out.bytes != WholeTable(log)) {
    std::printf("MISMATCH: what --follow wrote is not the table of the final log\n");
    status = 1;
  }
  // Done after failures too, so no log is left behind. A target that was missed has printed FAIL
  // but does not change the status returned.
  std::filesystem::remove_all(dir);
  return status;
}
