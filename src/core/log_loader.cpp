#include "core/log_loader.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_stream.h"
#include "core/memory.h"
#include "core/processors.h"
#include "core/session_reader.h"
#include "core/session_row.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessary {
namespace {

// Runs work(0) ... work(n - 1) at once and returns when all are done; the
// calling thread takes the first, and those no thread could be started for.
template <class Work>
void RunInThreads(unsigned n, const Work& work) {
  std::vector<std::jthread> others;
  others.reserve(n > 0 ? n - 1 : 0);
  unsigned started = 1;
  try {
    for (; started < n; ++started) others.emplace_back([&work, t = started] { work(t); });
  } catch (const std::system_error&) {
    // The system has no more threads to give: fewer will do.
  }
  work(0);
  for (unsigned t = started; t < n; ++t) work(t);
}

// Fewer threads for a small log: below some size a thread costs more than
// it saves.
unsigned ThreadsFor(std::int64_t bytes, const LoadOptions& options) {
  const unsigned wanted = options.threads > 0 ? options.threads : DefaultLoadThreads();
  const std::int64_t useful =
      std::max<std::int64_t>(1, bytes / std::max<std::int64_t>(1, options.min_bytes_per_thread));
  return static_cast<unsigned>(std::min<std::int64_t>(wanted, useful));
}

// The log in byte ranges, one per thread, each read once for both the
// index and the rows; the marks are merged in file order. A range that ends
// at the end of the file (it shrank while it was read) ends the index
// there, as a single reader would have stopped. A read error fails the
// whole load, since the index is then incomplete.
void LoadInRanges(FileStream& file, const TimeSettings& settings, const LoadOptions& options,
                  SessionOffsets& offsets, CompactTable& table, LoadResult& result) {
  const std::int64_t size = file.Size();
  const unsigned n = ThreadsFor(size, options);
  std::vector<RangeLoad> parts(n);
  std::vector<std::optional<Error>> read_errors(n);
  std::vector<std::exception_ptr> failures(n);
  const LogTimeReader times(settings);
  RunInThreads(n, [&](unsigned t) {
    const std::int64_t from = size / n * t;
    // The last range reads on to wherever the file ends now.
    const std::int64_t to = t + 1 == n ? -1 : size / n * (t + 1);
    try {
      LoadRange(file, from, to, times, options.window_bytes, parts[t]);
      parts[t].rows.ReleaseUnused();  // the part grows no more
    } catch (const Error& e) {
      read_errors[t] = e;
    } catch (...) {
      // Out of memory, say: it goes to the caller as on one thread, not
      // out of the thread (which would end the program).
      failures[t] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  unsigned used = 0;
  std::size_t marks = 0;
  std::int64_t length = 0;
  while (used < n) {
    if (read_errors[used]) throw *read_errors[used];
    marks += parts[used].marks.size();
    length = parts[used].end;
    if (parts[used++].eof) break;
  }
  // The rows and the index side by side, each part freed as it is taken
  // over: the load never holds both whole copies of either. The first
  // part's arrays become the whole's, so that a load on one thread copies
  // neither.
  std::vector<std::size_t> firsts(used, 1);  // each part's first row
  for (unsigned t = 1; t < used; ++t) firsts[t] = firsts[t - 1] + parts[t - 1].marks.size();
  auto take_rows = [&] {
    table.TakeRows(std::move(parts[0].rows), marks + 1);
    result.fill_started = true;
    for (unsigned t = 0; t < used; ++t) {
      if (t > 0) table.Adopt(std::move(parts[t].rows), firsts[t]);
      result.rows_filled += parts[t].filled;
      if (parts[t].error) {
        result.error = parts[t].error;
        break;
      }
    }
  };
  std::exception_ptr index_failure;
  auto take_index = [&] {
    try {
      offsets.swap(parts[0].marks);
      ReserveOnHugePages(offsets, marks + 1);
      for (unsigned t = 1; t < used; ++t) {
        offsets.insert(offsets.end(), parts[t].marks.begin(), parts[t].marks.end());
        std::vector<std::int64_t>().swap(parts[t].marks);
      }
    } catch (...) {
      index_failure = std::current_exception();
    }
  };
  if (used == 1) {
    take_rows();
    take_index();
  } else {
    RunInThreads(2, [&](unsigned job) { job == 0 ? take_rows() : take_index(); });
  }
  if (index_failure) std::rethrow_exception(index_failure);
  offsets.push_back(length);
}

// Blocks of a megabyte and more come straight from the system and go back
// to it when freed. Otherwise the C library raises that bound as such
// blocks are freed, a load's threads keep what they freed in heaps of their
// own, and the next load's peak adds to it.
void ReturnLargeBlocks() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

}  // namespace

unsigned DefaultLoadThreads() { return std::clamp(UsableProcessors(), 1u, 8u); }

LoadResult LoadLog(const std::string& path, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& options) {
  ReturnLargeBlocks();
  LoadResult result;
  offsets.clear();
  try {
    FileStream file(path);
    LoadInRanges(file, settings, options, offsets, table, result);
  } catch (const Error& e) {
    offsets.clear();
    result.error = e;
  }
  return result;
}

}  // namespace tessary
