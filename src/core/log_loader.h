#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/session_log.h"
#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary {

struct LoadOptions {
  // Threads for the load; 0 takes DefaultLoadThreads().
  unsigned threads = 0;
  // The least a thread is given to read; tests make it small so that a
  // small log is split as a large one is.
  std::int64_t min_bytes_per_thread = std::int64_t{1} << 20;
  // Each thread's read window.
  std::size_t window_bytes = kReadWindowBytes;
};

// The processors this process may run on, at most 8.
unsigned DefaultLoadThreads();

// What a load did.
struct LoadResult {
  // The table was laid out for this log (one row per session plus the
  // header row); its rows are this log's, filled or empty.
  bool fill_started = false;
  // Session rows written whole, from row 1 on.
  std::size_t rows_filled = 0;
  // What stopped the load, if anything.
  std::optional<Error> error;
  bool ok() const { return !error.has_value(); }
};

// Loads the log at `path`: empties `offsets`, builds the session index into
// it and fills `table` from it. Never throws for a fault of the log or the
// file: an error that stops the index leaves `offsets` empty and `table`
// untouched; one that stops the fill leaves the rows before it filled and
// the rest empty.
LoadResult LoadLog(const std::string& path, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& options = {});

}  // namespace tessary
