#pragma once

#include <chrono>
#include <string>

#include "csv.h"

namespace tessary::tools {

struct FollowOptions {
  // How rows are written, and the clock the load reads times with; the
  // rows to write are the follow's own.
  CsvOptions csv;
  // Threads for each load; 0 takes the default.
  unsigned threads = 0;
  // How long a renamed or removed log must be quiet before it is let go:
  // its writer may go on in it until it opens the new one.
  std::chrono::milliseconds grace{5000};
};

// tessary-sessions --follow: writes the table of the log at `path` as the
// command does, but a session's row only once no byte appended to the log
// can change it, then each row as it becomes so, until SIGINT or SIGTERM.
// Follows the path: after a rename or a removal the old file is read on
// until it has been quiet for `grace` (its last row then final), then the
// new file there is read from its start; a file that got shorter is read
// from its start too. Returns the exit status.
int Follow(const std::string& path, const FollowOptions& options);

}  // namespace tessary::tools
