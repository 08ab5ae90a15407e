#include "core/log_loader.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "core/file_stream.h"
#include "core/session_reader.h"
#include "core/session_row.h"

namespace tessary {
namespace {

// Runs work(0) ... work(n - 1) at once and returns when all are done; the
// calling thread takes the first.
template <class Work>
void RunInThreads(unsigned n, const Work& work) {
  std::vector<std::jthread> others;
  others.reserve(n > 0 ? n - 1 : 0);
  for (unsigned t = 1; t < n; ++t) others.emplace_back([&work, t] { work(t); });
  work(0);
}

// Fewer threads for a small log: below some size a thread costs more than
// it saves.
unsigned ThreadsFor(std::int64_t bytes, const LoadOptions& options) {
  const unsigned wanted = options.threads > 0 ? options.threads : DefaultLoadThreads();
  const std::int64_t useful =
      std::max<std::int64_t>(1, bytes / std::max<std::int64_t>(1, options.min_bytes_per_thread));
  return static_cast<unsigned>(std::min<std::int64_t>(wanted, useful));
}

// The index in byte ranges, one per thread, merged in file order. A range
// that ends short (the file shrank while it was read) ends the index there,
// as a single reader would have stopped.
void BuildIndex(FileStream& file, const LoadOptions& options, SessionOffsets& offsets) {
  const std::int64_t size = file.Size();
  const unsigned n = ThreadsFor(size, options);
  struct Range {
    std::vector<std::int64_t> marks;
    std::int64_t end = 0;
    std::optional<Error> error;
  };
  std::vector<Range> ranges(n);
  RunInThreads(n, [&](unsigned t) {
    const std::int64_t from = size / n * t;
    // The last range reads on to wherever the file ends now.
    const std::int64_t to = t + 1 == n ? -1 : size / n * (t + 1);
    try {
      ranges[t].end = IndexRange(file, from, to, ranges[t].marks);
    } catch (const Error& e) {
      ranges[t].error = e;
    }
  });
  std::size_t total = 0;
  for (const Range& range : ranges) total += range.marks.size();
  offsets.reserve(total + 1);
  std::int64_t length = 0;
  for (unsigned t = 0; t < n; ++t) {
    if (ranges[t].error) throw *ranges[t].error;
    offsets.insert(offsets.end(), ranges[t].marks.begin(), ranges[t].marks.end());
    std::vector<std::int64_t>().swap(ranges[t].marks);
    length = ranges[t].end;
    if (t + 1 < n && length != size / n * (t + 1)) break;
  }
  offsets.push_back(length);
}

// The sessions in contiguous ranges of about equal bytes, one per thread,
// each filling rows of its own that the table then takes over. The first
// error in file order stops the fill: the rows after it stay empty.
FillProgress FillTable(FileStream& file, const SessionOffsets& offsets, CompactTable& table,
                       const TimeSettings& settings, const LoadOptions& options,
                       std::optional<Error>& error) {
  const std::size_t sessions = offsets.size() - 1;
  table.SetRowCount(sessions + 1);
  FillProgress progress{true, 0};
  if (sessions == 0) return progress;
  const std::int64_t bytes = offsets.back() - offsets.front();
  const unsigned n =
      std::max(1u, std::min<unsigned>(ThreadsFor(bytes, options), static_cast<unsigned>(sessions)));
  // Range t holds sessions first[t] up to first[t + 1].
  std::vector<std::size_t> first(n + 1, sessions);
  first[0] = 0;
  for (unsigned t = 1; t < n; ++t) {
    const std::int64_t target = offsets.front() + bytes / n * t;
    const auto at = std::lower_bound(offsets.begin(), offsets.end() - 1, target);
    first[t] = std::max(first[t - 1], static_cast<std::size_t>(at - offsets.begin()));
  }
  struct Part {
    CompactTable rows;
    std::size_t filled = 0;
    std::optional<Error> error;
  };
  std::vector<Part> parts(n);
  const LogTimeReader times(settings);
  RunInThreads(n, [&](unsigned t) {
    Part& part = parts[t];
    const std::size_t begin = first[t], end = first[t + 1];
    part.rows.SetRowCount(end - begin + 1);
    try {
      SessionWindow window(file, options.window_bytes);
      RowText row;
      for (std::size_t k = begin; k < end; ++k) {
        MakeRow(window.Lines(offsets[k], offsets[k + 1]), times, row);
        part.rows.PutRow(k - begin + 1, row.cells);
        if (row.error) {
          part.error = row.error;
          return;
        }
        ++part.filled;
      }
    } catch (const Error& e) {
      part.error = e;
    }
  });
  for (unsigned t = 0; t < n; ++t) {
    table.Adopt(std::move(parts[t].rows), first[t] + 1);
    progress.rows += parts[t].filled;
    if (parts[t].error) {
      error = parts[t].error;
      break;
    }
  }
  return progress;
}

}  // namespace

unsigned DefaultLoadThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

LoadResult LoadLog(const std::string& path, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& options) {
  LoadResult result;
  offsets.clear();
  try {
    FileStream file(path);
    try {
      BuildIndex(file, options, offsets);
    } catch (const Error&) {
      offsets.clear();
      throw;
    }
    const FillProgress progress = FillTable(file, offsets, table, settings, options, result.error);
    result.fill_started = progress.started;
    result.rows_filled = progress.rows;
  } catch (const Error& e) {
    result.error = e;
  }
  return result;
}

}  // namespace tessary
