// tessary-bench-load: times the load of a large generated log against a
// memchr scan and against the plain, literal load, and reports peak memory.
// Every load runs in its own child process so that the peak figures do not
// mix. Usage: see Usage() below.

#include <fcntl.h>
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
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/session_log.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "genlog.h"
#include "literal_load.h"

namespace {

using tessary::CompactTable;
using tessary::SessionOffsets;
using tessary::TimeSettings;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::size_t kScanBlock = 128 * 1024;

// What a child reports back through its pipe.
struct Result {
  double seconds = 0;            // best of the repetitions
  std::uint64_t index_hash = 0;  // of the offsets (or the '^' count)
  std::uint64_t table_hash = 0;  // of the table's cells, rows 1 and on
  std::uint64_t sessions = 0;
  std::uint64_t extra = 0;  // table arena bytes, where there is one
  char error[240] = {};
  long peak_kib = 0;  // filled in by the parent
};

class Hash {
 public:
  void Add(std::string_view bytes) {
    AddWord(bytes.size());
    for (unsigned char c : bytes) value_ = (value_ ^ c) * 0x100000001B3ull;
  }
  void AddWord(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) value_ = (value_ ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ull;
};

template <class Offsets>
std::uint64_t HashOffsets(const Offsets& offsets) {
  Hash h;
  for (auto o : offsets) h.AddWord(static_cast<std::uint64_t>(o));
  return h.Value();
}

template <class Table>
std::uint64_t HashTable(const Table& table) {
  Hash h;
  h.AddWord(table.RowCount());
  for (std::size_t r = 1; r < table.RowCount(); ++r) {
    for (std::size_t c = 0; c < tessary::kColumnCount; ++c) h.Add(table.Cell(c, r));
  }
  return h.Value();
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts the '^' bytes with memchr over 128 KiB reads.
std::uint64_t MemchrScan(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw tessary::Error::CannotOpen(path);
  std::unique_ptr<char[]> buffer(new char[kScanBlock]);
  std::uint64_t count = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kScanBlock);
    if (n <= 0) break;
    const char* p = buffer.get();
    const char* end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, '^', static_cast<std::size_t>(end - p)))) !=
           nullptr) {
      ++count;
      ++p;
    }
  }
  ::close(fd);
  return count;
}

// The C locale's clock: 24 hours with a leading zero.
TimeSettings BenchSettings() {
  TimeSettings s;
  s.twelve_hour = false;
  s.leading_zero = true;
  s.morning = "AM";
  s.afternoon = "PM";
  return s;
}

// One repetition of a timed step: sets `seconds` and the check figures of
// the Result. Objects it builds die after the clock stops.
using Step = std::function<void(Result&, double& seconds)>;

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Result RunInChild(int reps, const Step& step) {
  int pipe_fds[2];
  Result result;
  if (::pipe(pipe_fds) != 0) {
    std::snprintf(result.error, sizeof result.error, "pipe: %s", std::strerror(errno));
    return result;
  }
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::snprintf(result.error, sizeof result.error, "fork: %s", std::strerror(errno));
    return result;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    Result r;
    r.seconds = 1e300;
    try {
      for (int i = 0; i < reps; ++i) {
        double seconds = 0;
        step(r, seconds);
        r.seconds = std::min(r.seconds, seconds);
      }
    } catch (const std::exception& e) {
      std::snprintf(r.error, sizeof r.error, "%s", e.what());
    }
    const bool ok = ::write(pipe_fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  const bool got = ReadAll(pipe_fds[0], &result, sizeof result);
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::snprintf(result.error, sizeof result.error, "the child process failed (status %d)",
                  status);
  }
  result.peak_kib = usage.ru_maxrss;
  return result;
}

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: tessary-bench-load [--size SIZE] [--log FILE] [--reps N]\n"
               "  --size SIZE  size of the generated log (default 1G; K, M, G suffixes);\n"
               "               also TESSARY_BENCH_SIZE. The log is made once in the temp\n"
               "               directory (TMPDIR) and reused.\n"
               "  --log FILE   time an existing log instead (it is only read)\n"
               "  --reps N     repetitions per step, the best one counts (default 3)\n"
               "  --only STEP  run one step alone, for a profiler: memchr, index, full\n"
               "               or literal (no targets, no check, no warm-up read)\n");
}

// Where the tables of the core and of the literal load first differ.
void Explain(const std::string& path, const TimeSettings& settings) {
  SessionOffsets core_offsets;
  tessary::literal::Offsets plain_offsets;
  tessary::BuildSessionIndex(path, core_offsets);
  tessary::literal::BuildSessionIndex(path, plain_offsets);
  if (core_offsets.size() != plain_offsets.size() ||
      !std::equal(core_offsets.begin(), core_offsets.end(), plain_offsets.begin())) {
    std::size_t i = 0;
    while (i < core_offsets.size() && i < plain_offsets.size() &&
           core_offsets[i] == plain_offsets[i])
      ++i;
    std::fprintf(stderr, "index differs at entry %zu (core %zu entries, literal %zu)\n", i,
                 core_offsets.size(), plain_offsets.size());
    return;
  }
  CompactTable core;
  tessary::literal::Table plain;
  std::string core_error, plain_error;
  try {
    tessary::FillSessionGrid(path, core_offsets, core, settings);
  } catch (const tessary::Error& e) {
    core_error = e.what();
  }
  try {
    tessary::literal::FillSessionGrid(path, plain_offsets, plain, settings);
  } catch (const tessary::Error& e) {
    plain_error = e.what();
  }
  if (core_error != plain_error)
    std::fprintf(stderr, "errors differ: core '%s', literal '%s'\n", core_error.c_str(),
                 plain_error.c_str());
  if (core.RowCount() != plain.RowCount()) {
    std::fprintf(stderr, "row counts differ: core %zu, literal %zu\n", core.RowCount(),
                 plain.RowCount());
    return;
  }
  for (std::size_t r = 1; r < core.RowCount(); ++r) {
    for (std::size_t c = 0; c < tessary::kColumnCount; ++c) {
      if (core.Cell(c, r) != plain.Cell(c, r)) {
        std::fprintf(stderr,
                     "row %zu (session at offset %lld) column %zu: core '%.*s', literal '%s'\n", r,
                     static_cast<long long>(core_offsets[r - 1]), c,
                     static_cast<int>(core.Cell(c, r).size()), core.Cell(c, r).data(),
                     plain.Cell(c, r).c_str());
        return;
      }
    }
  }
}

const char* Verdict(bool pass) { return pass ? "PASS" : "MISS"; }

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = kGiB;
  if (const char* env = std::getenv("TESSARY_BENCH_SIZE"); env != nullptr && *env != '\0') {
    size = tessary::bench::ParseSize(env);
    if (size == 0) {
      std::fprintf(stderr, "tessary-bench-load: TESSARY_BENCH_SIZE is not a size: %s\n", env);
      return 2;
    }
  }
  std::string log;
  int reps = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      Usage(stderr);
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--size") {
      size = tessary::bench::ParseSize(value);
      if (size == 0) {
        std::fprintf(stderr, "tessary-bench-load: not a size: %s\n", value.c_str());
        return 2;
      }
    } else if (arg == "--log") {
      log = value;
    } else if (arg == "--only") {
      only = value;
      if (only != "memchr" && only != "index" && only != "full" && only != "literal") {
        Usage(stderr);
        return 2;
      }
    } else if (arg == "--reps") {
      reps = std::atoi(value.c_str());
      if (reps < 1) {
        Usage(stderr);
        return 2;
      }
    } else {
      Usage(stderr);
      return 2;
    }
  }

  if (log.empty()) {
    log = tessary::bench::CachedLog("tessary-bench-v1-" + std::to_string(size) + ".log", size);
    if (log.empty()) {
      std::fprintf(stderr, "tessary-bench-load: cannot write a log in TMPDIR: %s\n",
                   std::strerror(errno));
      return 1;
    }
  }
  struct stat st {};
  if (::stat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "tessary-bench-load: Cannot open file %s\n", log.c_str());
    return 1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  const TimeSettings settings = BenchSettings();

  // Warm the page cache; the parent holds nothing large, so each child's
  // peak is its own work plus the same small base.
  // With --only the repetitions warm it themselves, so a profile shows the
  // step alone.
  try {
    if (only.empty()) {
      MemchrScan(log);
      MemchrScan(log);
    }
  } catch (const tessary::Error& e) {
    std::fprintf(stderr, "tessary-bench-load: %s\n", e.what());
    return 1;
  }

  const Step scan_step = [&](Result& r, double& seconds) {
    const double t0 = Now();
    const std::uint64_t count = MemchrScan(log);
    seconds = Now() - t0;
    r.index_hash = count;
  };
  const Step index_step = [&](Result& r, double& seconds) {
    SessionOffsets offsets;
    const double t0 = Now();
    tessary::BuildSessionIndex(log, offsets);
    seconds = Now() - t0;
    r.index_hash = HashOffsets(offsets);
    r.sessions = offsets.size() - 1;
  };
  const Step full_step = [&](Result& r, double& seconds) {
    auto offsets = std::make_unique<SessionOffsets>();
    auto table = std::make_unique<CompactTable>();
    const double t0 = Now();
    tessary::BuildSessionIndex(log, *offsets);
    tessary::FillSessionGrid(log, *offsets, *table, settings);
    seconds = Now() - t0;
    r.index_hash = HashOffsets(*offsets);
    r.table_hash = HashTable(*table);
    r.sessions = offsets->size() - 1;
    r.extra = table->ArenaBytes();
  };
  const Step literal_step = [&](Result& r, double& seconds) {
    auto offsets = std::make_unique<tessary::literal::Offsets>();
    auto table = std::make_unique<tessary::literal::Table>();
    const double t0 = Now();
    tessary::literal::BuildSessionIndex(log, *offsets);
    tessary::literal::FillSessionGrid(log, *offsets, *table, settings);
    seconds = Now() - t0;
    r.index_hash = HashOffsets(*offsets);
    r.table_hash = HashTable(*table);
    r.sessions = offsets->size() - 1;
  };
  const double gb = static_cast<double>(size) / 1e9;
  auto row = [&](const char* name, const Result& r) {
    std::printf("%-40s %9.3f %8.2f %10.1f\n", name, r.seconds, gb / r.seconds,
                static_cast<double>(r.peak_kib) / 1024.0);
  };

  if (!only.empty()) {
    const Step& step = only == "memchr"  ? scan_step
                       : only == "index" ? index_step
                       : only == "full"  ? full_step
                                         : literal_step;
    const Result r = RunInChild(reps, step);
    if (r.error[0] != '\0') {
      std::fprintf(stderr, "tessary-bench-load: %s\n", r.error);
      return 1;
    }
    std::printf("%-40s %9s %8s %10s\n", "step", "time s", "GB/s", "peak MiB");
    row(only.c_str(), r);
    return 0;
  }

  const Result idle = RunInChild(1, [](Result&, double& seconds) { seconds = 0; });
  const Result scan = RunInChild(reps, scan_step);
  const Result index = RunInChild(reps, index_step);
  const Result full = RunInChild(reps, full_step);
  const Result plain = RunInChild(std::min(reps, 2), literal_step);

  bool failed = false;
  for (const Result* r : {&idle, &scan, &index, &full, &plain}) {
    if (r->error[0] != '\0') {
      std::fprintf(stderr, "tessary-bench-load: %s\n", r->error);
      failed = true;
    }
  }
  if (failed) return 1;

  std::printf(
      "\nLog %s: %llu bytes (%.2f GB), %llu sessions, %.0f bytes per session\n", log.c_str(),
      static_cast<unsigned long long>(size), gb, static_cast<unsigned long long>(full.sessions),
      full.sessions != 0 ? static_cast<double>(size) / static_cast<double>(full.sessions) : 0.0);
  std::printf("One thread, warm page cache, best of %d (literal load: best of %d)\n\n", reps,
              std::min(reps, 2));
  std::printf("%-40s %9s %8s %10s\n", "step", "time s", "GB/s", "peak MiB");
  row("memchr scan, 128 KiB read() blocks", scan);
  row("core: BuildSessionIndex", index);
  row("core: full load (index + fill)", full);
  row("literal load (baseline)", plain);
  std::printf("%-40s %9s %8s %10.1f\n", "(base: a child doing nothing)", "", "",
              static_cast<double>(idle.peak_kib) / 1024.0);
  std::printf("Table arena of the full load: %.1f MiB; index: %.1f MiB\n\n",
              static_cast<double>(full.extra) / 1048576.0,
              static_cast<double>(full.sessions + 1) * 8 / 1048576.0);

  // The core and the literal load must agree on this log.
  const bool index_ok = index.index_hash == full.index_hash &&
                        full.index_hash == plain.index_hash && scan.index_hash == full.sessions;
  const bool table_ok = full.table_hash == plain.table_hash;

  const double index_ratio = index.seconds / scan.seconds;
  const double speedup = plain.seconds / full.seconds;
  const double full_gbs = gb / full.seconds;
  const double peak_mib = static_cast<double>(full.peak_kib) / 1024.0;
  std::printf("%-44s %8s %-22s %s\n", "target", "measured", "goal", "");
  std::printf("%-44s %8.2f %-22s %s\n", "index time / memchr scan time", index_ratio, "<= 1.5",
              Verdict(index_ratio <= 1.5));
  std::printf("%-44s %8.2f %-22s %s%s\n", "literal load time / full load time", speedup,
              ">= 8 (aim 10)", Verdict(speedup >= 8), speedup >= 10 ? " (aim met)" : "");
  std::printf("%-44s %8.2f %-22s %s\n", "full load GB/s", full_gbs, ">= 1.0",
              Verdict(full_gbs >= 1.0));
  if (size == kGiB) {
    std::printf("%-44s %8.1f %-22s %s\n", "full load peak MiB (1 GiB log)", peak_mib, "<= 160",
                Verdict(peak_mib <= 160));
  } else {
    std::printf("%-44s %8.1f %-22s %s\n", "full load peak MiB", peak_mib, "<= 160 on 1 GiB",
                "n/a (log is not 1 GiB)");
  }
  std::printf("%-44s %8.1f %-22s %s\n", "literal load peak MiB",
              static_cast<double>(plain.peak_kib) / 1024.0, "(for comparison)", "");

  if (!index_ok || !table_ok) {
    std::printf("\nFAIL: the core and the literal load disagree on this log (%s)\n",
                !index_ok ? "index" : "table");
    Explain(log, settings);
    return 1;
  }
  std::printf("\nCheck: the core and the literal load give the same index and table (%llu rows)\n",
              static_cast<unsigned long long>(full.sessions));
  return 0;
}
