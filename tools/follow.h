#pragma once

#include <string>

#include "csv.h"

namespace tessary::tools {

struct FollowOptions {
  // How rows are written, and the clock the load reads times with; the
  // rows to write are the follow's own.
  CsvOptions csv;
  // Threads for each load; 0 takes the default.
  unsigned threads = 0;
};

// tessary-sessions --follow: writes the table of the log at `path` as the
// command does, but a session's row only once no byte appended to the log
// can change it, then each row as it becomes so, until SIGINT or SIGTERM.
// Follows the path: a new file there is read from its start, and so is a
// file that got shorter. Returns the exit status.
int Follow(const std::string& path, const FollowOptions& options);

}  // namespace tessary::tools
