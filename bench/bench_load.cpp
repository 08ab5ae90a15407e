// tessary-bench-load: times the load of a large generated log, on one
// thread and on the default thread count, against the plain literal load
// and against a bare parallel read of the file, and times the command that
// prints the table as CSV. Two log shapes, so that a gain on one cannot hide
// a loss on the other. Every step runs in its own child process so that the
// peak memory figures do not mix. Usage: see Usage() below.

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
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/session_log.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "genlog.h"
#include "literal_load.h"
#include "machine.h"

namespace {

using tessary::CompactTable;
using tessary::SessionOffsets;
using tessary::TimeSettings;

// The default size of the logs, and the size for which the peak and the re-load time have their
// targets.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// The block of the read floor. Each reading thread has one buffer of this size, so the floor needs
// little memory whatever the size of the log.
constexpr std::size_t kReadBlock = 128 * 1024;
constexpr const char* kCommand = TESSARY_SESSIONS_PATH;

// What a child reports back through its pipe.
struct Result {
  double seconds = 0;            // best of the repetitions
  std::uint64_t index_hash = 0;  // of the offsets
  std::uint64_t table_hash = 0;  // of the table's cells, rows 1 and on
  std::uint64_t sessions = 0;    // or the '^' count of a read floor
  std::uint64_t largest = 0;     // the longest session's bytes
  // Empty means the step succeeded. It is a fixed array and not a std::string because the Result
  // crosses the pipe as raw bytes, and a pointer into the child's memory would mean nothing to the
  // parent.
  char error[240] = {};
  long peak_kib = 0;  // filled in by the parent
};

// A running 64-bit hash that depends on the order of what is added. It lets a child report a whole
// index or table as one number, so the parent can compare loads without holding their data.
class Hash {
 public:
  void Add(std::string_view bytes) {
    // The length goes in first, so that the cells "ab", "c" and the cells "a", "bc" do not feed
    // the same bytes.
    AddWord(bytes.size());
    for (unsigned char c : bytes) value_ = (value_ ^ c) * 0x100000001B3ull;
  }
  void AddWord(std::uint64_t word) {
    // Takes the word's bytes from the lowest up by shifting, so the result does not depend on the
    // machine's byte order.
    for (int i = 0; i < 8; ++i) value_ = (value_ ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// Works for the core's offsets and for the literal load's. Each offset is widened to 64 bits
// first, so the two hash alike even if their element types differ. The list must not be empty, as
// the session count is its size less one.
template <class Offsets>
void NoteIndex(const Offsets& offsets, Result& r) {
  Hash h;
  for (auto o : offsets) h.AddWord(static_cast<std::uint64_t>(o));
  r.index_hash = h.Value();
  r.sessions = offsets.size() - 1;
  r.largest = 0;
  // The last offset ends the last session, so the lengths are the differences of neighbours.
  // Offsets 0, 100 and 350 are two sessions, and the longest has 250 bytes.
  for (std::size_t k = 0; k + 1 < offsets.size(); ++k)
    r.largest = std::max(r.largest, static_cast<std::uint64_t>(offsets[k + 1] - offsets[k]));
}

// Reads both kinds of table through RowCount and Cell, column by column within each row. Row 0 is
// not part of the hash; session k is row k + 1.
template <class Table>
std::uint64_t HashTable(const Table& table) {
  Hash h;
  // With the count hashed first, a table that lacks its last rows starts from a different value.
  h.AddWord(table.RowCount());
  for (std::size_t r = 1; r < table.RowCount(); ++r) {
    for (std::size_t c = 0; c < tessary::kColumnCount; ++c) h.Add(table.Cell(c, r));
  }
  return h.Value();
}

// Seconds on the steady clock; use the difference between two calls.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The '^' bytes of [from, to), counted with memchr over pread blocks.
std::uint64_t CountMarks(int fd, std::int64_t from, std::int64_t to, const std::string& path) {
  // Allocated without being cleared, as pread fills what is then scanned.
  std::unique_ptr<char[]> buffer(new char[kReadBlock]);
  std::uint64_t count = 0;
  while (from < to) {
    // The last block is cut to the end of the range, so a '^' just past it is left to the thread
    // whose range starts there.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kReadBlock), to - from));
    // pread takes its position as an argument and leaves the file's own alone, so several threads
    // can share one descriptor.
    const ssize_t n = ::pread(fd, buffer.get(), want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw tessary::Error::CannotRead(path, std::strerror(errno));
    // The file ended before `to`, as when it was shortened after its size was taken. Without the
    // break the loop would not end.
    if (n == 0) break;
    const char* p = buffer.get();
    const char* end = p + n;
    // Starts one past the last mark found. When `p` reaches `end` the length is 0, memchr gives
    // null, and the scan of this block is over.
    while ((p = static_cast<const char*>(std::memchr(p, '^', static_cast<std::size_t>(end - p)))) !=
           nullptr) {
      ++count;
      ++p;
    }
    // Advances by what was really read, so a short read is continued from the right place.
    from += n;
  }
  return count;
}

std::uint64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The floor under any load: the file cut into `threads` byte ranges, each
// read by a thread of its own. Returns the '^' count.
std::uint64_t ReadFloor(const std::string& path, unsigned threads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw tessary::Error::CannotOpen(path);
  struct stat st {};
  ::fstat(fd, &st);
  const std::int64_t size = st.st_size;
  // Each thread writes its own element, here and in `errors`, so neither vector needs a lock.
  std::vector<std::uint64_t> counts(threads);
  std::vector<std::exception_ptr> errors(threads);
  {
    // The block ends before the descriptor is closed. A jthread joins when it is destroyed, so by
    // then the reads are finished and the counts can be added up.
    std::vector<std::jthread> readers;
    for (unsigned t = 0; t < threads; ++t) {
      readers.emplace_back([&, t] {
        try {
          // The last thread takes what the division leaves over. Ten bytes on four threads make a
          // step of 2 and the ranges 0-2, 2-4, 4-6 and 6-10, with no gap and no overlap.
          counts[t] = CountMarks(fd, size / threads * t,
                                 t + 1 == threads ? size : size / threads * (t + 1), path);
        } catch (...) {
          errors[t] = std::current_exception();
        }
      });
    }
  }
  ::close(fd);
  std::uint64_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    // An exception that leaves a thread's function ends the program, so it is stored there and
    // thrown again here, on the caller's thread, after the descriptor is closed.
    if (errors[t]) std::rethrow_exception(errors[t]);
    total += counts[t];
  }
  return total;
}

// The C locale's clock: 24 hours with a leading zero.
// The log as it was before its last bytes were written: reads and the length
// stop at `limit`, until the test moves it on, as an append would.
class PrefixFile final : public tessary::LogFile {
 public:
  explicit PrefixFile(const std::string& path) : file_(path) {}
  tessary::FileOffset limit = 0;
  std::size_t ReadAt(tessary::FileOffset offset, void* buffer, std::size_t count) override {
    // At or past the limit the read gives 0 bytes, as at the end of a file. It also keeps the
    // subtraction below positive before it is cast to an unsigned type.
    if (offset >= limit) return 0;
    const auto room = static_cast<std::size_t>(limit - offset);
    // A read that starts before the limit and reaches past it is shortened. With a limit of 100, a
    // read of 50 bytes at 80 asks the file for 20.
    return file_.ReadAt(offset, buffer, std::min(count, room));
  }
  // The real size still caps the answer, so a limit set beyond the end of the file does no harm.
  tessary::FileOffset Size() const override { return std::min(limit, file_.Size()); }
  // The identity is that of the real file, whatever the limit, so the short log and the grown one
  // present themselves as the same file.
  tessary::FileIdentity Identity() const override { return file_.Identity(); }
  const std::string& name() const override { return file_.name(); }

 private:
  tessary::FileStream file_;
};

// What the re-load reads besides the whole log's last session: this much
// appended since the load before.
constexpr tessary::FileOffset kAppendedBytes = tessary::FileOffset{1} << 20;

// Fixed here and not read from the environment. The core and the literal load get the same
// settings, since a difference in the format of times would make their table hashes differ.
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

// Reads exactly `size` bytes, however the pipe splits them. The end of the pipe before that gives
// false, which is how a child that died without reporting is noticed.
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

// Waits for one child and fills in its resource usage. A wait cut short by a signal is repeated;
// another error gives -1.
int WaitFor(pid_t pid, rusage& usage) {
  int status = 0;
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Runs a step `reps` times in a forked child and returns what it sent back. The child reports
// through a pipe, since what it writes to its own memory is lost to the parent. A step that throws
// sends its message in `error`; a crash is recognised by the missing Result or by the exit status.
// The call returns after the child has ended, so steps run one at a time.
Result RunInChild(int reps, const Step& step) {
  int pipe_fds[2];
  Result result;
  if (::pipe(pipe_fds) != 0) {
    std::snprintf(result.error, sizeof result.error, "pipe: %s", std::strerror(errno));
    return result;
  }
  // Empties the buffer before the fork, so that the child does not start with a copy of unwritten
  // output.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::snprintf(result.error, sizeof result.error, "fork: %s", std::strerror(errno));
    return result;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    Result r;
    // Larger than a real time, so the first repetition replaces it.
    r.seconds = 1e300;
    try {
      for (int i = 0; i < reps; ++i) {
        double seconds = 0;
        // The time kept is the best of the repetitions, while the hashes and counts are those of
        // the last one, as the step overwrites them each time. A throw ends the repetitions.
        step(r, seconds);
        r.seconds = std::min(r.seconds, seconds);
      }
    } catch (const std::exception& e) {
      std::snprintf(r.error, sizeof r.error, "%s", e.what());
    }
    // A step's own error does not matter for this status: its message travels in the Result, and
    // the child still exits with 0.
    const bool ok = ::write(pipe_fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  // The parent closed its write end just before, so a child that dies gives an end of file here
  // and not an endless wait.
  const bool got = ReadAll(pipe_fds[0], &result, sizeof result);
  ::close(pipe_fds[0]);
  rusage usage{};
  const int status = WaitFor(pid, usage);
  // Covers a child that crashed or could not report. Its message replaces whatever was read, since
  // the Result may then be incomplete.
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::snprintf(result.error, sizeof result.error, "the child process failed (status %d)",
                  status);
  }
  // From the kernel's account of the child, so it is the highest figure over all its repetitions
  // together.
  result.peak_kib = usage.ru_maxrss;
  return result;
}

// Runs `args` as a whole process, standard output to /dev/null (or to
// `out` when given) and the C locale, as a user would; returns its exit
// status or -1.
int Spawn(const std::vector<std::string>& args, int out, rusage& usage) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // A caller's descriptor of 0 or above becomes standard output; a negative one means /dev/null.
    const int sink = out >= 0 ? out : ::open("/dev/null", O_WRONLY);
    // Leaves by _exit, so the child does not return into main's code as a second copy of the
    // benchmark.
    if (sink < 0 || ::dup2(sink, STDOUT_FILENO) < 0) ::_exit(127);
    ::setenv("LC_ALL", "C", 1);
    // execv wants a null-terminated array of mutable pointers. They point into `args`, which is
    // untouched until the new program replaces this one, so nothing is copied.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const int status = WaitFor(pid, usage);
  // A command killed by a signal has no exit code and is reported as -1, like a failed wait.
  if (status < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The command timed from fork to exit, best of `reps`; its peak is the
// largest of the runs.
Result RunCommand(int reps, const std::vector<std::string>& args) {
  Result result;
  result.seconds = 1e300;
  for (int i = 0; i < reps; ++i) {
    rusage usage{};
    // Started before Spawn, so the time includes fork, exec and the command's exit, which a user
    // waits for too.
    const double t0 = Now();
    const int status = Spawn(args, -1, usage);
    const double seconds = Now() - t0;
    // The first failure ends the repetitions, and the message in `error` makes the callers drop
    // the time.
    if (status != 0) {
      std::snprintf(result.error, sizeof result.error, "%s exited with status %d", args[0].c_str(),
                    status);
      return result;
    }
    result.seconds = std::min(result.seconds, seconds);
    result.peak_kib = std::max(result.peak_kib, usage.ru_maxrss);
  }
  return result;
}

// Whether the command's usage names --threads; one built before it did is
// timed at its own default.
bool CommandTakesThreads() {
  // Runs the command with --help and searches what it prints. If the fork fails, the text stays
  // empty and the answer is false.
  int fds[2];
  if (::pipe(fds) != 0) return false;
  rusage usage{};
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::execl(kCommand, kCommand, "--help", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // Reads to the end of the pipe before waiting. A child with more text than the pipe holds would
  // otherwise block on its write while the parent waited for its exit.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (pid > 0) WaitFor(pid, usage);
  return text.find("--threads") != std::string::npos;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  // Reading from a file that could not be opened leaves the strings empty, so a system without
  // /proc prints "unknown".
  return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: tessary-bench-load [--size SIZE] [--shape short|long|both] [--log FILE]\n"
      "                          [--threads N] [--reps N] [--literal-reps N] [--only STEP]\n"
      "  --size SIZE      size of the generated logs (default 1G; K, M, G suffixes); also\n"
      "                   TESSARY_BENCH_SIZE. Each log is made once in the temp directory\n"
      "                   (TMPDIR) and reused.\n"
      "  --shape SHAPE    short (today's sessions of 8 to 20 lines), long (30 to 60\n"
      "                   lines, long transfer lines, a few sessions of megabytes) or\n"
      "                   both (the default)\n"
      "  --log FILE       time an existing log instead (it is only read)\n"
      "  --threads N      threads of the parallel steps (default: the load's own, %u)\n"
      "  --reps N         repetitions per step, the best one counts (default 3)\n"
      "  --literal-reps N the same for the literal load (default 1: it is slow)\n"
      "  --only STEP      run one step alone, for a profiler: floor1, floor, full1,\n"
      "                   full, reload, command or literal (no targets, no check,\n"
      "                   no warm-up)\n"
      "Exits 1 when the core and the literal load disagree or a step fails; a missed\n"
      "target is reported, not an error.\n",
      tessary::DefaultLoadThreads());
}

// Where the core's load and the literal load first differ.
void Explain(const std::string& path, const TimeSettings& settings, unsigned threads) {
  // The children sent back hashes, which tell that two loads differ but not where. So both loads
  // are run again here, in the parent, and compared directly: first errors, then the index, then
  // the tables.
  SessionOffsets core_offsets;
  CompactTable core;
  const tessary::LoadResult loaded = tessary::LoadLog(path, core_offsets, core, settings,
                                                      tessary::LoadOptions{.threads = threads});
  tessary::literal::Offsets plain_offsets;
  tessary::literal::Table plain;
  std::string plain_error;
  // The literal load reports a failure by throwing, the core's in its LoadResult. Both become
  // strings here, empty for success, so they can be compared.
  try {
    tessary::literal::BuildSessionIndex(path, plain_offsets);
    tessary::literal::FillSessionGrid(path, plain_offsets, plain, settings);
  } catch (const tessary::Error& e) {
    plain_error = e.what();
  }
  const std::string core_error = loaded.ok() ? "" : loaded.error->what();
  if (core_error != plain_error)
    std::fprintf(stderr, "  errors differ: core '%s', literal '%s'\n", core_error.c_str(),
                 plain_error.c_str());
  // The sizes are compared first because std::equal takes its length from the core's list and
  // would run past the end of a shorter literal one.
  if (core_offsets.size() != plain_offsets.size() ||
      !std::equal(core_offsets.begin(), core_offsets.end(), plain_offsets.begin())) {
    // Stops at the first entry that differs, or at the end of the shorter list. If the core has 5
    // entries and the literal load the same 5 and 2 more, it reports entry 5.
    std::size_t i = 0;
    while (i < core_offsets.size() && i < plain_offsets.size() &&
           core_offsets[i] == plain_offsets[i])
      ++i;
    std::fprintf(stderr, "  index differs at entry %zu (core %zu entries, literal %zu)\n", i,
                 core_offsets.size(), plain_offsets.size());
    // Rows are matched with sessions through the index, so once that differs, comparing cells
    // would give nothing useful.
    return;
  }
  if (core.RowCount() != plain.RowCount()) {
    std::fprintf(stderr, "  row counts differ: core %zu, literal %zu\n", core.RowCount(),
                 plain.RowCount());
    return;
  }
  // Row 0 is left out, as in the hash. Row r belongs to session r - 1, which is why its offset is
  // offsets[r - 1].
  for (std::size_t r = 1; r < core.RowCount(); ++r) {
    for (std::size_t c = 0; c < tessary::kColumnCount; ++c) {
      if (core.Cell(c, r) != plain.Cell(c, r)) {
        // The core's cell is printed with an explicit length, since its data need not end in a
        // null byte; the literal cell is a string of its own.
        std::fprintf(stderr,
                     "  row %zu (session at offset %lld) column %zu: core '%.*s', literal '%s'\n",
                     r, static_cast<long long>(core_offsets[r - 1]), c,
                     static_cast<int>(core.Cell(c, r).size()), core.Cell(c, r).data(),
                     plain.Cell(c, r).c_str());
        return;
      }
    }
  }
  // Reached when the hashes differed but this second pair of loads agrees, which points to a
  // result that changes from run to run.
  std::fprintf(stderr, "  a second load of each gives no difference\n");
}

// A log to time, with the name it has in the tables.
struct Shape {
  std::string name;
  std::string path;
};

// One target as measured on one shape.
struct Verdict {
  double value = 0;
  bool applies = true;  // false: not measured on this log (the peak off 1 GiB)
  bool pass = false;
};

struct Target {
  std::string name;
  // Text for the table alone. The limit that decides PASS or FAIL is written where the verdict is
  // added, so the two have to be changed together.
  const char* goal;
  std::vector<Verdict> shapes;
};

// Linux gives the peak in KiB: 65536 becomes 64, just within the peak target.
double Mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = kGiB;
  // Read before the arguments, so --size wins over it. A value that is not a size ends the run
  // even when --size is given.
  if (const char* env = std::getenv("TESSARY_BENCH_SIZE"); env != nullptr && *env != '\0') {
    size = tessary::bench::ParseSize(env);
    if (size == 0) {
      std::fprintf(stderr, "tessary-bench-load: TESSARY_BENCH_SIZE is not a size: %s\n", env);
      return 2;
    }
  }
  std::string log;
  std::string shape_name = "both";
  int reps = 3;
  int literal_reps = 1;
  unsigned threads = tessary::DefaultLoadThreads();
  std::string only;
  // The names --only accepts. They have to match the chain of comparisons further down, where a
  // name that matches none runs the literal load.
  const std::vector<std::string> steps = {"floor1", "floor",   "full1",  "full",
                                          "reload", "command", "literal"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    // Options other than help take a value, so one at the end of the line is an error.
    if (i + 1 >= argc) {
      Usage(stderr);
      return 2;
    }
    const std::string value = argv[++i];
    bool bad = false;
    if (arg == "--size") {
      size = tessary::bench::ParseSize(value);
      bad = size == 0;
    } else if (arg == "--log") {
      log = value;
    } else if (arg == "--shape") {
      shape_name = value;
      bad = value != "short" && value != "long" && value != "both";
    } else if (arg == "--only") {
      only = value;
      bad = std::find(steps.begin(), steps.end(), value) == steps.end();
    } else if (arg == "--reps" || arg == "--literal-reps" || arg == "--threads") {
      const int n = std::atoi(value.c_str());
      // atoi gives 0 for text that is not a number, so that is refused here too. The value is
      // stored before `bad` is looked at, but a bad one ends the program just below.
      bad = n < 1;
      if (arg == "--reps") reps = n;
      if (arg == "--literal-reps") literal_reps = n;
      if (arg == "--threads") threads = static_cast<unsigned>(n);
    } else {
      bad = true;
    }
    if (bad) {
      std::fprintf(stderr, "tessary-bench-load: bad %s: %s\n", arg.c_str(), value.c_str());
      Usage(stderr);
      return 2;
    }
  }

  std::vector<Shape> shapes;
  if (!log.empty()) {
    shapes.push_back({"given", log});
  } else {
    const std::string bytes = std::to_string(size);
    // "Not long" means short or both, and the next test is its mirror image, so "both" passes the
    // two and the short log comes first.
    if (shape_name != "long") {
      shapes.push_back(
          {"short", tessary::bench::CachedLog("tessary-bench-v2-" + bytes + ".log", size)});
    }
    if (shape_name != "short") {
      // The long shape has a generator and a file name of its own, so the two logs can lie side by
      // side in the temp directory.
      shapes.push_back({"long", tessary::bench::CachedLog("tessary-bench-long-v2-" + bytes + ".log",
                                                          size, tessary::bench::GenerateLongLog)});
    }
  }
  for (const Shape& shape : shapes) {
    struct stat st {};
    // An empty path means the log could not be written. It is tested before stat, so that errno
    // still holds the reason.
    if (shape.path.empty()) {
      std::fprintf(stderr, "tessary-bench-load: cannot write a log in TMPDIR: %s\n",
                   std::strerror(errno));
      return 1;
    }
    // The steps read the log several times, at positions and by its size, so a pipe or a device
    // will not do.
    if (::stat(shape.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "tessary-bench-load: Cannot open file %s\n", shape.path.c_str());
      return 1;
    }
  }

  const TimeSettings settings = BenchSettings();
  const bool command_threads = CommandTakesThreads();
  const std::string threads_text = std::to_string(threads);
  // Adds --threads when the command knows it, so that its row uses the same number of threads as
  // the loads run in the children.
  auto command_args = [&](const std::string& path) {
    std::vector<std::string> args = {kCommand};
    if (command_threads) args.insert(args.end(), {"--threads", threads_text});
    args.push_back(path);
    return args;
  };

  // Makes a Step for one log and thread count. The lambda keeps a reference to the path, so the
  // string has to outlive the Step: callers pass the path of a Shape in `shapes`, which is not
  // changed any more. The thread count is copied.
  auto floor_step = [&](const std::string& path, unsigned n) -> Step {
    return [&path, n](Result& r, double& seconds) {
      const double t0 = Now();
      r.sessions = ReadFloor(path, n);
      seconds = Now() - t0;
    };
  };
  auto full_step = [&](const std::string& path, unsigned n) -> Step {
    return [&path, &settings, n](Result& r, double& seconds) {
      // The containers are made before the clock starts and freed after it stops, so neither is
      // part of the time. Each repetition starts from empty ones.
      auto offsets = std::make_unique<SessionOffsets>();
      auto table = std::make_unique<CompactTable>();
      const double t0 = Now();
      const tessary::LoadResult loaded =
          tessary::LoadLog(path, *offsets, *table, settings, tessary::LoadOptions{.threads = n});
      seconds = Now() - t0;
      // Turned into an exception, which RunInChild catches and sends to the parent as text.
      if (!loaded.ok()) throw *loaded.error;
      // The hashes are computed after the clock has stopped, as walking the whole table would add
      // to the load's time.
      NoteIndex(*offsets, r);
      r.table_hash = HashTable(*table);
    };
  };
  // A load of the log less its last MiB, then, timed, the load that reads
  // only what was appended; its peak is that of both.
  auto reload_step = [&](const std::string& path, unsigned n) -> Step {
    return [&path, &settings, n](Result& r, double& seconds) {
      auto offsets = std::make_unique<SessionOffsets>();
      auto table = std::make_unique<CompactTable>();
      // Carries what the first load learned over to the second. The offsets and the table stay the
      // same objects too, because the second load extends them.
      tessary::LoadMemo memo;
      PrefixFile file(path);
      const tessary::FileOffset size = tessary::FileStream(path).Size();
      // Hides the last MiB from the first load. A log smaller than that gets the limit 0 and looks
      // empty at first.
      file.limit = std::max<tessary::FileOffset>(0, size - kAppendedBytes);
      const tessary::LoadOptions options{.threads = n};
      // Cut anywhere, its last session may well fail: it is read again.
      if (const auto first = tessary::LoadLog(file, *offsets, *table, settings, options, &memo);
          !first.fill_started)
        throw *first.error;
      // From here on the file shows its full size, as if the hidden part had just been appended.
      file.limit = size;
      // Has to come before the second load, while the offsets are still those of the first.
      memo.KeepIndex(*offsets);
      const double t0 = Now();
      const tessary::LoadResult loaded =
          tessary::LoadLog(file, *offsets, *table, settings, options, &memo);
      seconds = Now() - t0;
      if (!loaded.ok()) throw *loaded.error;
      // Without this test a load that fell back to reading everything would still give the right
      // table, and the time would be that of a different operation.
      if (loaded.kind != tessary::LoadKind::kAppended)
        throw tessary::Error::Other("the re-load read the whole log");
      NoteIndex(*offsets, r);
      // The table built in two steps is compared with the literal one later on, so that a fast
      // re-load with wrong rows does not go unnoticed.
      r.table_hash = HashTable(*table);
    };
  };
  auto literal_step = [&](const std::string& path) -> Step {
    return [&path, &settings](Result& r, double& seconds) {
      auto offsets = std::make_unique<tessary::literal::Offsets>();
      auto table = std::make_unique<tessary::literal::Table>();
      const double t0 = Now();
      // The index comes first because filling the grid takes the sessions' places from it. The
      // time covers both, as the core's load does both in one call.
      tessary::literal::BuildSessionIndex(path, *offsets);
      tessary::literal::FillSessionGrid(path, *offsets, *table, settings);
      seconds = Now() - t0;
      NoteIndex(*offsets, r);
      r.table_hash = HashTable(*table);
    };
  };

  const std::string floor_n = "read floor, " + threads_text + " threads";
  const std::string full_n = "full load, " + threads_text + " threads";
  const std::string command_name = std::string("tessary-sessions") +
                                   (command_threads ? " --threads " + threads_text : "") + ", CSV";
  // Speed in units of 1e9 bytes, memory in units of 2^20. A 1 GiB log read in 0.5 s prints as
  // 1.07374 / 0.5 = 2.15 GB/s.
  auto row = [](const std::string& name, const Result& r, std::uint64_t bytes) {
    std::printf("  %-46s %9.3f %8.2f %10.1f\n", name.c_str(), r.seconds,
                static_cast<double>(bytes) / 1e9 / r.seconds, Mib(r.peak_kib));
  };
  auto heading = [] {
    std::printf("  %-46s %9s %8s %10s\n", "step", "time s", "GB/s", "peak MiB");
  };

  std::printf("CPU: %s; hardware threads (std::thread::hardware_concurrency): %u\n",
              tessary::bench::CpuModel().c_str(), std::thread::hardware_concurrency());
  std::printf("Threads of the parallel steps: %u (the load's default: %u); load average: %s\n",
              threads, tessary::DefaultLoadThreads(), LoadAverage().c_str());
  if (!command_threads)
    std::printf("Note: this tessary-sessions takes no --threads: it runs at its default, %u\n",
                tessary::DefaultLoadThreads());

  if (!only.empty()) {
    for (const Shape& shape : shapes) {
      const std::uint64_t bytes = FileBytes(shape.path);
      // floor1 and full1 use one thread whatever --threads says. The last branch is the literal
      // load, with its own count of repetitions.
      const Result r = only == "floor1"    ? RunInChild(reps, floor_step(shape.path, 1))
                       : only == "floor"   ? RunInChild(reps, floor_step(shape.path, threads))
                       : only == "full1"   ? RunInChild(reps, full_step(shape.path, 1))
                       : only == "full"    ? RunInChild(reps, full_step(shape.path, threads))
                       : only == "reload"  ? RunInChild(reps, reload_step(shape.path, threads))
                       : only == "command" ? RunCommand(reps, command_args(shape.path))
                                           : RunInChild(literal_reps, literal_step(shape.path));
      if (r.error[0] != '\0') {
        std::fprintf(stderr, "tessary-bench-load: %s\n", r.error);
        return 1;
      }
      std::printf("\n%s log %s\n", shape.name.c_str(), shape.path.c_str());
      heading();
      row(only, r, bytes);
    }
    return 0;
  }

  // A child that does nothing shows the memory any forked child begins with, as a base line for
  // the peaks of the others.
  const Result idle = RunInChild(1, [](Result&, double& seconds) { seconds = 0; });
  // The order is fixed: the code that judges a shape adds its verdicts by index, so a target put
  // in the middle shifts the ones after it. The third field gets one verdict per shape.
  std::vector<Target> targets = {
      {"1 thread: literal / full load time", ">= 10", {}},
      {"1 thread: full load GB/s", ">= 1.5", {}},
      {"1 thread: full load / read floor time", "<= 2", {}},
      {threads_text + " threads: literal / full load time", ">= 30", {}},
      {threads_text + " threads: full load / read floor time", "<= 2", {}},
      {"command with CSV: literal / command time", ">= 15", {}},
      {threads_text + " threads: full load peak MiB, 1 GiB", "<= 64", {}},
      {"re-load after 1 MiB appended: time ms", "<= 5", {}},
      {threads_text + " threads: full load / re-load time", ">= 20", {}},
      {"load + re-load peak / full load peak", "<= 1.05", {}},
  };
  bool failed = false;
  std::string mismatched;  // the shapes where the core and the literal load differ

  for (const Shape& shape : shapes) {
    const std::uint64_t bytes = FileBytes(shape.path);
    // Warm the page cache; the parent holds nothing large, so each child's
    // peak is its own work plus the same small base.
    try {
      // Runs in the parent, but what it reads stays in the system's page cache, so the first timed
      // step is not slowed by the disk.
      ReadFloor(shape.path, 1);
    } catch (const tessary::Error& e) {
      std::fprintf(stderr, "tessary-bench-load: %s\n", e.what());
      return 1;
    }
    const Result floor1 = RunInChild(reps, floor_step(shape.path, 1));
    const Result floor = RunInChild(reps, floor_step(shape.path, threads));
    const Result full1 = RunInChild(reps, full_step(shape.path, 1));
    const Result full = RunInChild(reps, full_step(shape.path, threads));
    const Result reload = RunInChild(reps, reload_step(shape.path, threads));
    const Result command = RunCommand(reps, command_args(shape.path));
    const Result plain = RunInChild(literal_reps, literal_step(shape.path));
    bool step_failed = false;
    // Looks through the results of the seven steps before giving up on the shape, so that each
    // failure is printed and not just the first.
    for (const Result* r : {&floor1, &floor, &full1, &full, &reload, &command, &plain}) {
      if (r->error[0] != '\0') {
        std::fprintf(stderr, "tessary-bench-load: %s log: %s\n", shape.name.c_str(), r->error);
        step_failed = true;
      }
    }
    if (step_failed) {
      failed = true;
      // Each target still gets an entry, marked as not applying. The verdicts are printed by
      // position, so without it the next shape's figures would land in this shape's column.
      for (Target& t : targets) t.shapes.push_back({0, false, false});
      continue;
    }

    std::printf(
        "\n%s log %s: %llu bytes (%.2f GB), %llu sessions, %.0f bytes each, the longest "
        "%llu bytes\n",
        shape.name.c_str(), shape.path.c_str(), static_cast<unsigned long long>(bytes),
        static_cast<double>(bytes) / 1e9, static_cast<unsigned long long>(full.sessions),
        full.sessions != 0 ? static_cast<double>(bytes) / static_cast<double>(full.sessions) : 0.0,
        static_cast<unsigned long long>(full.largest));
    std::printf("Warm page cache, best of %d (the literal load: best of %d)\n", reps, literal_reps);
    heading();
    row("read floor, 1 thread (pread 128 KiB, memchr)", floor1, bytes);
    row(floor_n, floor, bytes);
    row("full load, 1 thread", full1, bytes);
    row(full_n, full, bytes);
    // Printed without a speed: the re-load reads a small part of the log, and the file's size over
    // its time would mean nothing.
    std::printf("  %-46s %9.4f %8s %10.1f\n",
                ("re-load, 1 MiB appended, " + threads_text + " threads").c_str(), reload.seconds,
                "", Mib(reload.peak_kib));
    row(command_name, command, bytes);
    row("literal load (baseline)", plain, bytes);
    std::printf("  %-46s %9s %8s %10.1f\n", "(base: a child doing nothing)", "", "",
                Mib(idle.peak_kib));

    const double gbs1 = static_cast<double>(bytes) / 1e9 / full1.seconds;
    const double peak = Mib(full.peak_kib);
    // Not in the order of the targets: ratios[1], the literal load over the parallel one, belongs
    // to targets[3], and ratios[2] to targets[2]. If the literal load takes 40 s and the full load
    // on one thread 2 s, ratios[0] is 20 and passes its goal of 10.
    const double ratios[] = {plain.seconds / full1.seconds, plain.seconds / full.seconds,
                             full1.seconds / floor1.seconds, full.seconds / floor.seconds,
                             plain.seconds / command.seconds};
    std::printf(
        "  ratios: literal/full(1) %.1f, literal/full(%u) %.1f, full(1)/floor(1) %.2f, "
        "full(%u)/floor(%u) %.2f, literal/command %.1f\n",
        ratios[0], threads, ratios[1], ratios[2], threads, threads, ratios[3], ratios[4]);
    targets[0].shapes.push_back({ratios[0], true, ratios[0] >= 10});
    targets[1].shapes.push_back({gbs1, true, gbs1 >= 1.5});
    targets[2].shapes.push_back({ratios[2], true, ratios[2] <= 2});
    targets[3].shapes.push_back({ratios[1], true, ratios[1] >= 30});
    targets[4].shapes.push_back({ratios[3], true, ratios[3] <= 2});
    targets[5].shapes.push_back({ratios[4], true, ratios[4] >= 15});
    // Judged by the bytes the file really has, so a given log of exactly 1 GiB counts as well. On
    // other sizes the column shows n/a.
    targets[6].shapes.push_back({peak, bytes == kGiB, peak <= 64});
    const double reload_ms = reload.seconds * 1e3;
    // How many times faster the re-load is: a full load of 0.1 s against a re-load of 4 ms gives
    // 25, which passes.
    const double reload_ratio = full.seconds / reload.seconds;
    // The re-load's child made both loads, so this tells what the second one adds to the peak. 63
    // MiB against 60 MiB would be 1.05, right at the limit.
    const double reload_peak = Mib(reload.peak_kib) / peak;
    targets[7].shapes.push_back({reload_ms, bytes == kGiB, reload_ms <= 5});
    targets[8].shapes.push_back({reload_ratio, true, reload_ratio >= 20});
    targets[9].shapes.push_back({reload_peak, true, reload_peak <= 1.05});

    // Both loads of the core must give the literal load's index and table,
    // and every read the same '^' count.
    const bool index_ok = full1.index_hash == plain.index_hash &&
                          full.index_hash == plain.index_hash &&
                          floor1.sessions == plain.sessions && floor.sessions == plain.sessions;
    // The re-load is held to both hashes, so adding to an index and a table has to end where
    // loading the whole log does.
    const bool table_ok =
        full1.table_hash == plain.table_hash && full.table_hash == plain.table_hash &&
        reload.table_hash == plain.table_hash && reload.index_hash == plain.index_hash;
    if (!index_ok || !table_ok) {
      failed = true;
      mismatched += " " + shape.name;
      std::printf(
          "\n  *** MISMATCH on the %s log: the core and the literal load give different "
          "%s ***\n",
          shape.name.c_str(), !index_ok ? "indexes" : "tables");
      std::fflush(stdout);
      // Picks the load to repeat: the one on a single thread if its table was wrong, as that is
      // simpler to follow, and otherwise the parallel one.
      const unsigned wrong = full1.table_hash != plain.table_hash ? 1 : threads;
      std::fprintf(stderr, "MISMATCH (%s log, the load on %u thread%s):\n", shape.name.c_str(),
                   wrong, wrong == 1 ? "" : "s");
      Explain(shape.path, settings, wrong);
    } else {
      std::printf(
          "  check: both loads of the core give the literal load's index and table "
          "(%llu rows)\n",
          static_cast<unsigned long long>(full.sessions));
    }
  }

  std::printf("\n%-46s %-8s", "target (ratios from this run)", "goal");
  for (const Shape& shape : shapes) std::printf(" %16s", shape.name.c_str());
  std::printf("\n");
  // One line per target and one column per shape, in the order in which the shapes were run. A
  // verdict that does not apply prints n/a instead of PASS or FAIL.
  for (const Target& t : targets) {
    std::printf("%-46s %-8s", t.name.c_str(), t.goal);
    for (const Verdict& v : t.shapes) {
      if (v.applies) {
        std::printf(" %9.2f %-6s", v.value, v.pass ? "PASS" : "FAIL");
      } else {
        std::printf(" %16s", "n/a");
      }
    }
    std::printf("\n");
  }
  // With --log the size option says nothing about the file, so the note is printed then as well.
  if (size != kGiB || !log.empty())
    std::printf("(the targets are set for a 1 GiB log; the peak is judged on one only)\n");
  if (!mismatched.empty())
    std::printf("\n*** MISMATCH: the core and the literal load differ on the%s log ***\n",
                mismatched.c_str());
  // Set by a failed step or a mismatch. Missed targets do not count, since they depend on the
  // machine and on what else it is doing.
  return failed ? 1 : 0;
}
