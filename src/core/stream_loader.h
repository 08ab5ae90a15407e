#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/session_log.h"
#include "core/session_scan.h"
#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary {

struct StreamOptions {
  // The read window of the one pass.
  std::size_t window_bytes = kReadWindowBytes;
  ScanPath scan_path = BestScanPath();
  // Rows made while the stream does not wait are handed on in batches of
  // about this many (and a read window's more at most): what the load holds
  // of the table.
  std::size_t batch_rows = 8192;
  // The last session, while it is this long at most, is kept whole to see
  // whether its end marker has come; a longer one's row is handed on when
  // the next session begins or the stream ends.
  std::size_t held_session_bytes = std::size_t{1} << 20;
  // What ends a wait for bytes too (ForwardFile::Wait); -1 for nothing.
  std::intptr_t stop = -1;
};

// Takes rows [first, last) of `table`, each final, in the order of the
// stream; row 0 of `table` is the header row. Returns false to end the load
// (the output failed).
using StreamRowsTaker =
    std::function<bool(const CompactTable& table, std::size_t first, std::size_t last)>;

struct StreamResult {
  std::size_t rows = 0;      // session rows handed on
  bool stopped = false;      // the stop came: what was final by then was handed on
  bool taker_ended = false;  // the taker returned false
  // A read that failed, or a time that did not parse in a final row: the
  // rows before it were handed on.
  std::optional<Error> error;
};

// Loads a stream that may not end (`tail -F log |`) in one pass and hands
// on each session's row once no byte that may follow can change it: at its
// end marker, or when the next session begins or the stream ends. Rows are
// handed on whenever the stream has nothing more to read for now, and
// every `batch_rows` while it has, so the load holds a bounded share of the
// table however long the stream. A time that does not parse in a final row
// ends the load there.
StreamResult LoadStream(ForwardFile& file, const TimeSettings& settings,
                        const StreamOptions& options, const StreamRowsTaker& take);

}  // namespace tessary
