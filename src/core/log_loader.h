#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/compressed_file.h"
#include "core/error.h"
#include "core/file_stream.h"
#include "core/session_log.h"
#include "core/session_scan.h"
#include "core/session_table.h"
#include "core/time_format.h"

// How a log is loaded. The file is cut into byte ranges, one a thread; each
// range is read once, in order, by a RangeLoader, which finds its sessions'
// marks and makes their rows as the bytes go by, into a part of its own (a
// CompactTable with its own AddressBook). The merge then puts the parts
// after each other: their addresses into one book, shard by shard, their
// rows' ids mapped to the book's, their rows and marks appended in order,
// each part let go as it is taken. What the load read is kept in a LoadMemo,
// so that the next load of the same path, when the file has only grown,
// reads from its last session on and appends to the table and the index.
//
// Words the code uses:
//  - mark: a session's '^', its offset in the index;
//  - range, share: the bytes one thread reads, and its work;
//  - part: what a share made (RangeLoad: its marks and its rows);
//  - window: the bytes a RangeLoader holds at a time;
//  - kept: bytes a long session's row needs after the window let them go
//    (RangeLoader), or the rows a re-load keeps as they were (LoadResult);
//  - final: a row no byte appended to the file can change.
namespace tessary {

struct LoadOptions {
  // Threads for the load; 0 takes DefaultLoadThreads().
  unsigned threads = 0;
  // The least a thread is given to read; tests make it small so that a
  // small log is split as a large one is.
  std::int64_t min_bytes_per_thread = std::int64_t{1} << 20;
  // Each thread's read window.
  std::size_t window_bytes = kReadWindowBytes;
  // The vector loop of the scan; tests run each one.
  ScanPath scan_path = BestScanPath();
  // When set, the load's one step that writes `offsets` and `table` (after
  // the file was read, before the memo is kept) runs through it: a window
  // whose view reads the table runs it on that view's thread, the rest of
  // the load on another. It calls `write`, which gives the load's result,
  // or throws to drop the load, which then leaves the table as it was. The
  // step may take the index written (swap it away): the load keeps no more
  // of it than it needs.
  std::function<void(const std::function<const struct LoadResult&()>& write)> write_step = {};
};

// The processors this process may run on, at most 8.
unsigned DefaultLoadThreads();

// How the last load went about the file.
enum class LoadKind {
  kFull,      // read whole: no earlier load of it to build on
  kAppended,  // the same file, grown or not: only its last session and what follows were read
  kReplaced,  // another file at the path (a rotation): read whole
  kShrunk,    // the file is shorter than the last load read: read whole
  kChanged,   // bytes the rows were made of changed: read whole
};

// What a load did.
struct LoadResult {
  LoadKind kind = LoadKind::kFull;
  // The table was laid out for this log (one row per session plus the
  // header row); its rows are this log's, filled or empty.
  bool fill_started = false;
  // Session rows written whole, from row 1 on.
  std::size_t rows_filled = 0;
  // Rows 1 up to this one are what they were before the load (a load that
  // only read what was appended); 0 after a load that read the whole file.
  std::size_t rows_kept = 0;
  // Whether the last session's row is final: its end marker was found, or
  // a time failed in an earlier session, so no byte appended to the file
  // can change it. Every earlier row is final.
  bool last_row_final = false;
  // What stopped the load, if anything.
  std::optional<Error> error;
  // A compressed log's access points, for reading a session of it
  // (ReadSessionBytes); none for a plain log.
  std::shared_ptr<const AccessPoints> access_points;
  bool ok() const { return !error.has_value(); }
};

// What a load keeps of the file it read, so that the next load of the same
// path reads only what was appended since: the file's identity, the length
// read, fingerprints of its first block and of its last session, and the
// first failure. The log must only grow at its end: a change in the middle
// of a file that keeps its identity and its first block is not seen.
class LoadMemo {
 public:
  // Hands the index of the last load to the next one to build on, leaving
  // `offsets` empty: a load then reads the file whole only where it must.
  void KeepIndex(SessionOffsets& offsets) {
    index_.swap(offsets);
    offsets.clear();
    lent_ = nullptr;
  }
  // The same without a copy, for a caller that keeps showing `offsets`
  // while a load runs on another thread: the load reads only its ends (taken
  // here) until its write step, which takes `offsets` itself. `offsets`
  // must not change until that step, which leaves it empty.
  void LendIndex(SessionOffsets& offsets);
  // Forgets the file: the next load reads it whole.
  void Clear() { *this = LoadMemo(); }
  bool Empty() const { return !valid_; }

 private:
  friend class MemoKeeper;
  bool valid_ = false;
  SessionOffsets index_;  // what KeepIndex took, until the next load
  // What LendIndex lent, and the ends the load reads of it meanwhile.
  SessionOffsets* lent_ = nullptr;
  std::size_t lent_entries_ = 0;
  FileOffset lent_last_mark_ = -1;
  FileOffset lent_length_ = 0;
  std::string path_;
  FileIdentity identity_;
  FileOffset length_ = 0;
  std::uint64_t head_print_ = 0;  // the file's first bytes
  std::uint64_t tail_print_ = 0;  // the last session, from its mark to `length_`
  TimeSettings settings_;
  std::optional<Error> error_;  // the first time that did not parse
  std::size_t error_session_ = 0;
  // A compressed log, which is read whole or not at all: the length of its
  // compressed bytes (-1 for a plain log), and what its load gave.
  FileOffset source_length_ = -1;
  std::size_t rows_filled_ = 0;
  bool last_row_final_ = false;
  std::shared_ptr<const AccessPoints> access_points_;
};

// Loads the log at `path`: empties `offsets`, builds the session index into
// it and fills `table` from it. With a `memo` of an earlier load of the same
// path into the same `table`, whose index was handed back with KeepIndex,
// reads only the bytes from the last session on when the file is the same
// and has only grown; the result is always that of a load of the whole file
// as it is now. Never throws for a
// fault of the log or the file: an error that stops the index (the file
// cannot be opened or read, it got shorter while it was read, no memory for
// the table) leaves `offsets` empty, `table` untouched and `memo` cleared;
// one that stops the fill leaves the rows before it filled and the rest
// empty.
LoadResult LoadLog(const std::string& path, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& options = {},
                   LoadMemo* memo = nullptr);
// The same on a file already open (a test's double, standard input).
LoadResult LoadLog(LogFile& file, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& options = {},
                   LoadMemo* memo = nullptr);

}  // namespace tessary
