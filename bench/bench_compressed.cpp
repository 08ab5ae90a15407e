// tessary-bench-compressed: the command's load of the benchmark's short log
// compressed as .gz and .zst against the formats' own tools decompressing
// it to /dev/null (igzip, zcat, zstd), and against zcat piped into the
// command; then the viewer's read of sessions all over the log through the
// access points the load kept, and what those points hold. xz and bzip2 on
// a smaller copy: their sessions are read from the start. Warm page cache,
// the median of --reps runs, each command in its own process. Usage: see Usage().

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/compressed_file.h"
#include "core/log_loader.h"
#include "core/session_log.h"
#include "core/session_table.h"
#include "core/session_text.h"
#include "core/time_format.h"
#include "genlog.h"
#include "machine.h"

namespace {

// The path of the command under test, set by the build as a macro. It goes unquoted into the shell
// lines of the table of steps, so it has to be one plain word to the shell.
constexpr const char* kCommand = TESSARY_SESSIONS_PATH;

// Seconds on the steady clock, which has no meaningful zero: use differences between two calls.
// Changes to the wall clock during a run do not disturb them.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An empty file counts as absent, so Pack makes it again instead of taking it as a finished copy.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Gives 0 when stat fails, which the caller cannot tell from an empty file; the result is used for
// printing alone.
std::uint64_t Bytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Asks the shell itself, through its `command -v`, so the answer follows the same PATH search that
// later runs the tool.
bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The runs of one command, gathered over the rounds of main. One failed run marks the whole set
// failed, and both figures then become -1 instead of a number drawn from the runs that did work.
struct Timed {
  std::vector<double> runs;  // seconds of each run
  bool failed = false;
  long peak_kib = 0;  // of the shell's last child: the command when it is alone
  // The median run; -1 when one failed.
  double Median() const {
    if (failed || runs.empty()) return -1;
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    // Takes the upper of the two middle values when the count is even. Runs of 0.5, 0.4 and 0.9 s
    // sort to 0.4, 0.5, 0.9 and index 3 / 2 = 1 gives 0.5; with four runs it is index 2, the third
    // smallest.
    return sorted[sorted.size() / 2];
  }
  double Best() const {
    return failed || runs.empty() ? -1 : *std::min_element(runs.begin(), runs.end());
  }
};

// One run of `command` through the shell, output to /dev/null, into `timed`.
void Time(const std::string& command, Timed& timed) {
  // A command that failed once is skipped in later rounds, so its message is printed once and the
  // rounds go on with the other rows.
  if (timed.failed) return;
  // Shows the lines printed so far before a run that may take long. The child leaves by exec or
  // _exit, neither of which writes out the stdio buffer it inherited.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) {
    timed.failed = true;
    return;
  }
  if (pid == 0) {
    ::setenv("LC_ALL", "C", 1);
    ::execl("/bin/sh", "sh", "-c", ("exec >/dev/null; " + command).c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The clock starts in the parent once fork has returned, so the time includes the start of the
  // shell and of the command, the same overhead for each row.
  const double t0 = Now();
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait before the child has ended. The loop waits again, since
  // otherwise `status` and `usage` would not be filled in.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double seconds = Now() - t0;
  // A child killed by a signal fails the first test, a nonzero exit the second. The printed status
  // is the raw wait status, not the exit code: on Linux an exit code of 1 shows as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("  FAILED: %s (status %d)\n", command.c_str(), status);
    timed.failed = true;
    return;
  }
  timed.runs.push_back(seconds);
  timed.peak_kib = std::max(timed.peak_kib, usage.ru_maxrss);
}

// Makes `packed` from `plain` with `command` (reading stdin, writing
// stdout) unless it is there already.
bool Pack(const std::string& plain, const std::string& packed, const std::string& command) {
  // A copy from an earlier run is taken as it is, by its name alone. Its name includes the log's
  // size in bytes, so another --size leads to another file.
  if (Exists(packed)) return true;
  std::printf("Writing %s...\n", packed.c_str());
  std::fflush(stdout);
  // The output goes to a .part file and gets its final name only after the compressor has
  // succeeded. A run that is interrupted or fails therefore leaves nothing under the name that
  // Exists looks for.
  const std::string line =
      command + " <" + plain + " >" + packed + ".part && mv " + packed + ".part " + packed;
  return std::system(line.c_str()) == 0;
}

// What View measured on one compressed copy. `same` starts true and is cleared by a failed load or
// by a session whose bytes do not fit the index; `points` and `point_bytes` stay 0 when the load
// kept no access points.
struct Viewed {
  double worst_ms = 0, median_ms = 0;
  std::size_t points = 0;
  std::size_t point_bytes = 0;
  std::uint64_t decompressed = 0;
  bool same = true;
};

// The load as the window does it, then `samples` sessions spread over the
// log read as the viewer reads them, with the load's points.
Viewed View(const std::string& path, int samples) {
  Viewed viewed;
  tessary::CompactTable table(2);
  tessary::SessionOffsets offsets;
  const tessary::TimeSettings settings = tessary::TimeSettingsFromEnvironment();
  const tessary::LoadResult result = tessary::LoadLog(path, offsets, table, settings);
  // The offsets hold the start of each session and then the end of the last, so one session needs
  // two entries. With fewer, the sampling below would have nothing to pick from, and `sessions -
  // 1` could wrap around.
  if (!result.ok() || offsets.size() < 2) {
    std::printf("  the load failed: %s\n", result.error ? result.error->what() : "no session");
    // Makes main end with status 1, the same as for a session that was read wrongly.
    viewed.same = false;
    return viewed;
  }
  // The last offset is where the last session ends in the decompressed text, and serves as the
  // decompressed size for the share that main prints.
  viewed.decompressed = static_cast<std::uint64_t>(offsets.back());
  if (result.access_points) {
    viewed.points = result.access_points->points.size();
    viewed.point_bytes = result.access_points->Bytes();
  }
  const std::size_t sessions = tessary::SessionCount(offsets);
  // The fixed seed makes repeated runs on the same log pick the same sessions, so their times can
  // be compared.
  std::mt19937 random(20261231);
  // The first, last and middle sessions are in the sample whatever the random picks are; the last
  // is the far end for a format read from the start. In a log of one session all three are session
  // 0, and duplicates do no harm.
  std::vector<std::size_t> picked = {0, sessions - 1, sessions / 2};
  std::uniform_int_distribution<std::size_t> any(0, sessions - 1);
  while (picked.size() < static_cast<std::size_t>(samples)) picked.push_back(any(random));
  std::vector<double> ms;
  for (std::size_t k : picked) {
    // The clock covers the one call that reads the session; the checks below come after it has
    // stopped.
    const double t0 = Now();
    const std::string bytes = tessary::ReadSessionBytes(path, offsets, k, result.access_points);
    ms.push_back((Now() - t0) * 1000);
    // A check of shape, not of contents: the length must be the distance between the two offsets,
    // and the first byte the '^' that opens a session. A read from a slightly wrong position would
    // most likely miss that '^'.
    if (bytes.size() != static_cast<std::size_t>(offsets[k + 1] - offsets[k]) || bytes.empty() ||
        bytes[0] != '^')
      viewed.same = false;
  }
  std::sort(ms.begin(), ms.end());
  viewed.worst_ms = ms.back();
  // With 40 samples this is index 20 of the sorted times, with 5 samples index 2.
  viewed.median_ms = ms[ms.size() / 2];
  return viewed;
}

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: tessary-bench-compressed [--size SIZE] [--slow-size SIZE] [--reps N]\n"
               "  --size SIZE       the short log compressed as .gz and .zst (default 1G)\n"
               "  --slow-size SIZE  the copy compressed as .xz and .bz2 (default 64M)\n"
               "  --reps N          runs per command, the median counts (default 3)\n"
               "The logs and their compressed copies are kept in TMPDIR.\n");
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = std::uint64_t{1} << 30;
  std::uint64_t slow_size = std::uint64_t{64} << 20;
  int reps = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    // Each option other than help takes a value, so an option at the end of the line is a usage
    // error.
    if (i + 1 >= argc) {
      Usage(stderr);
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--size") {
      size = tessary::bench::ParseSize(value);
    } else if (arg == "--slow-size") {
      slow_size = tessary::bench::ParseSize(value);
    } else if (arg == "--reps") {
      reps = std::atoi(value.c_str());
    } else {
      Usage(stderr);
      return 2;
    }
    // Tested after each option, so the first bad value ends the run before a log is written.
    // ParseSize's 0 is taken as a bad size, and atoi gives 0 for text that is not a number.
    if (size == 0 || slow_size == 0 || reps <= 0) {
      Usage(stderr);
      return 2;
    }
  }
  std::printf("tessary-bench-compressed on %s, %u processors\n", tessary::bench::CpuModel().c_str(),
              std::thread::hardware_concurrency());
  const std::string bytes = std::to_string(size);
  // The size in the name keeps logs of different sizes apart in the temp directory. The load
  // benchmark uses the same name for its short log, so at equal sizes one file can serve both.
  const std::string log = tessary::bench::CachedLog("tessary-bench-v2-" + bytes + ".log", size);
  const std::string slow = tessary::bench::CachedLog(
      "tessary-bench-v2-" + std::to_string(slow_size) + ".log", slow_size);
  if (log.empty() || slow.empty()) {
    std::printf("cannot write the logs: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string gz = log + ".gz", zst = log + ".zst";
  const std::string xz = slow + ".xz", bz2 = slow + ".bz2";
  // gzip -6 as gzip writes it (pigz's output is the same format, faster made).
  const std::string gzip = Have("pigz") ? "pigz -6" : "gzip -6";
  // The tests run in order and stop at the first failure. Copies finished before it stay, and the
  // next run does not make them again.
  if (!Pack(log, gz, gzip) || !Pack(log, zst, "zstd -q -3 -T0") || !Pack(slow, xz, "xz -6 -T0") ||
      !Pack(slow, bz2, "bzip2 -9")) {
    std::printf("cannot compress the logs (gzip, zstd, xz and bzip2 are needed)\n");
    return 1;
  }
  const std::string tool = kCommand;
  std::printf("log %s: %llu bytes; .gz %llu, .zst %llu\n", log.c_str(),
              static_cast<unsigned long long>(Bytes(log)),
              static_cast<unsigned long long>(Bytes(gz)),
              static_cast<unsigned long long>(Bytes(zst)));
  // Warm the page cache.
  Timed warm;
  Time("cat " + log + " " + gz + " " + zst + " " + xz + " " + bz2, warm);

  // One line of the table of steps. The name is also the key by which the targets below find their
  // times, so a renamed row has to be renamed there too.
  struct Row {
    std::string name;
    std::string command;
    Timed timed;
  };
  std::vector<Row> rows = {
      {"tessary-sessions (plain log)", tool + " " + log, {}},
      {"tessary-sessions .gz", tool + " " + gz, {}},
      {"zcat .gz", "zcat " + gz, {}},
      {"zcat .gz | tessary-sessions -", "zcat " + gz + " | " + tool + " -", {}},
      {"tessary-sessions .zst", tool + " " + zst, {}},
      {"zstd -dc .zst", "zstd -q -dc " + zst, {}},
      {"tessary-sessions .xz (slow size)", tool + " " + xz, {}},
      {"xz -dc .xz (slow size)", "xz -dc " + xz, {}},
      {"tessary-sessions .bz2 (slow size)", tool + " " + bz2, {}},
      {"bzip2 -dc .bz2 (slow size)", "bzip2 -dc " + bz2, {}},
  };
  const bool igzip = Have("igzip");
  // Put right after the command's own .gz row, so the two are read side by side. Without igzip
  // there is no row, and the target that compares with it is left out below.
  if (igzip) rows.insert(rows.begin() + 2, {"igzip -dc .gz", "igzip -dc " + gz, {}});
  // A round runs every command once, so that a busy spell of the machine
  // falls on all of them alike.
  for (int rep = 0; rep < reps; ++rep)
    for (Row& row : rows) Time(row.command, row.timed);
  std::printf("\n| step | median s | best s | peak MiB |\n| --- | --- | --- | --- |\n");
  for (const Row& row : rows)
    std::printf("| %s | %.3f | %.3f | %.1f |\n", row.name.c_str(), row.timed.Median(),
                row.timed.Best(), static_cast<double>(row.timed.peak_kib) / 1024.0);
  std::fflush(stdout);
  // Finds a step's median by its exact name. An unknown name gives -1, the same value as a failed
  // step.
  const auto seconds = [&](const std::string& name) {
    for (const Row& row : rows)
      if (row.name == name) return row.timed.Median();
    return -1.0;
  };

  std::printf(
      "\n| viewer | sessions read | median ms | worst ms | points | points KiB | of the log |\n"
      "| --- | --- | --- | --- | --- | --- | --- |\n");
  bool viewer_ok = true;
  // Kept for the .gz copy alone, since the session and points targets at the end are set for that
  // format.
  double gz_worst = 0, gz_share = 0;
  for (const std::string& path : {gz, zst, xz, bz2}) {
    // These two get 5 samples instead of 40: each session is reached by decompressing from the
    // start of the file, so one read can cost nearly a whole decompression.
    const bool slow_format = path == xz || path == bz2;
    const Viewed v = View(path, slow_format ? 5 : 40);
    viewer_ok = viewer_ok && v.same;
    // Points held in memory, as a percentage of the decompressed log. A load that failed leaves
    // the size at 0, and the test avoids dividing by it. Points of 10 MiB for a 1 GiB log give 100
    // * 10 / 1024 = 0.977, within the goal of 1.
    const double share = v.decompressed == 0 ? 0
                                             : 100.0 * static_cast<double>(v.point_bytes) /
                                                   static_cast<double>(v.decompressed);
    if (path == gz) {
      gz_worst = v.worst_ms;
      gz_share = share;
    }
    std::printf("| %s | %d | %.1f | %.1f | %zu | %.0f | %.3f%% |\n",
                path.substr(path.rfind('.')).c_str(), slow_format ? 5 : 40, v.median_ms, v.worst_ms,
                v.points, static_cast<double>(v.point_bytes) / 1024.0, share);
    std::fflush(stdout);
  }

  std::printf("\n| target | goal | measured | |\n| --- | --- | --- | --- |\n");
  const double gz_load = seconds("tessary-sessions .gz");
  if (igzip) {
    // A load of 2.1 s against 2.0 s for igzip gives 1.05, which passes: parsing and building the
    // table may cost a tenth on top of what the tool needs to decompress alone.
    const double ratio = gz_load / seconds("igzip -dc .gz");
    std::printf("| .gz load / igzip -dc | <= 1.1 | %.2f | %s |\n", ratio, Verdict(ratio <= 1.1));
  }
  const double zst_ratio = seconds("tessary-sessions .zst") / seconds("zstd -dc .zst");
  std::printf("| .zst load / zstd -dc | <= 1.1 | %.2f | %s |\n", zst_ratio,
              Verdict(zst_ratio <= 1.1));
  // Here the direct load is the divisor, so a value above 1 means that giving the command the .gz
  // file beats piping zcat into it.
  const double piped = seconds("zcat .gz | tessary-sessions -") / gz_load;
  std::printf("| zcat | tessary-sessions - / .gz load | > 1 | %.2f | %s |\n", piped,
              Verdict(piped > 1));
  std::printf("| .gz session opened, worst ms | <= 100 | %.1f | %s |\n", gz_worst,
              Verdict(gz_worst <= 100));
  std::printf("| .gz points / decompressed | <= 1%% | %.3f%% | %s |\n", gz_share,
              Verdict(gz_share <= 1));
  // A viewer mismatch sets the exit status; a missed target is just printed as FAIL.
  if (!viewer_ok) {
    std::printf("MISMATCH: a session read through the points is not the session\n");
    return 1;
  }
  return 0;
}
