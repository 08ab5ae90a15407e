#include "core/log_loader.h"

#include <algorithm>
#include <thread>

namespace tessary {

unsigned DefaultLoadThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

LoadResult LoadLog(const std::string& path, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& /*options*/) {
  LoadResult result;
  offsets.clear();
  try {
    BuildSessionIndex(path, offsets);
  } catch (const Error& e) {
    offsets.clear();
    result.error = e;
    return result;
  }
  FillProgress progress;
  try {
    FillSessionGrid(path, offsets, table, settings, progress);
  } catch (const Error& e) {
    result.error = e;
  }
  result.fill_started = progress.started;
  result.rows_filled = progress.rows;
  return result;
}

}  // namespace tessary
