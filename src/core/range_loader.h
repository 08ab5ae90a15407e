#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/session_row.h"
#include "core/session_scan.h"
#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary {

// What one share of a load found: the marks of the sessions that begin in
// its byte range and, while no time failed, their rows. A cache line of its
// own, as each thread writes its share's all the time.
struct alignas(64) RangeLoad {
  std::vector<FileOffset> marks;
  // Where reading stopped, and whether that is the end of the file.
  FileOffset end = 0;
  bool eof = false;
  CompactTable rows;  // row k + 1: session marks[k]
  std::size_t filled = 0;
  std::optional<Error> error;  // the first time that did not parse
  bool last_final = false;     // the last session's text was cut at a marker
};

// The one pass of every load: finds the marks of the sessions that begin in
// a byte range and makes each session's row as its bytes go by, through a
// read window of bounded size. Every byte is read once, in file order, so a
// file that cannot be read at offsets loads as well. A session longer than
// the window passes through it in pieces, keeping only what its row needs.
class RangeLoader {
 public:
  struct Options {
    std::size_t window_bytes;
    ScanPath scan_path;
    bool fill = true;  // false: the index alone, every row left empty
    // A read short of what was asked is not the end, only one of no bytes
    // (a stream read as its bytes come).
    bool partial_reads = false;
  };
  RangeLoader(LogFile& file, const LogTimeReader& times, const Options& options);

  // The sessions whose marks lie in [from, to) (to the end of the file when
  // `to` is negative), reading on past `to` to the end of the last one.
  // `expected` is the bytes the range likely holds, to size its arrays.
  // Throws Error::CannotRead, and std::bad_alloc.
  void Load(FileOffset from, FileOffset to, FileOffset expected, RangeLoad& out);

 private:
  // Bytes of the session that the window will not hold after the next
  // read, kept because the row needs them: its first line's head, its
  // address and the head of the line being scanned, which may be its last.
  struct Kept {
    std::uint64_t begin = SessionScanner::npos;  // session position of bytes[0]
    std::uint64_t want = 0;                      // how many the row may need
    std::string bytes;
  };
  struct State {
    FileOffset base = 0;    // the file offset of the window's first byte
    std::size_t held = 0;   // the bytes in the window
    bool eof = false;       // the last read ended at the end of the file
    FileOffset search = 0;  // marks before this were seen
    bool in_session = false;
    FileOffset session = 0;  // the mark of the session being read
    std::uint64_t scanned = 0;
    bool filling = true;
    std::size_t filled = 0;   // rows made whole
    bool last_final = false;  // the last row's text was cut at a marker
    Kept first, address, line;
    DateMemo dates;
    bool kept_any = false;  // Keep has kept something of this session
  };

  FileOffset WindowEnd() const { return state_.base + static_cast<FileOffset>(state_.held); }
  bool Scanning() const;
  // Tells `out_` where reading stopped and what the rows came to.
  void Finish(FileOffset end, bool eof);
  // The first mark at or after `search` in the window, or WindowEnd().
  FileOffset NextMark() const;
  // Scans the session's bytes up to `until`; `ends` says the session ends
  // there. Makes the row once its lines are known.
  void FeedScanner(FileOffset until, bool ends);
  void StartSession(FileOffset mark);
  void FinishRow();
  // The text a row takes from the session's bytes [begin, end), at most
  // `want` of them, from the window or from what was kept of them.
  std::string_view Text(const RowSpans::Span& span, std::size_t skip, std::size_t want, Kept& kept);
  // Keeps what the row needs of the bytes before `drop` (file offset).
  void Keep(FileOffset drop);
  // Reads the next window after the bytes from `keep` on, which it holds
  // on to (the few a scan that goes on looks back at).
  void NextRead(FileOffset keep);
  void ReadAt(FileOffset at);
  void ReserveFor(FileOffset from, FileOffset span);

  LogFile& file_;
  const LogTimeReader& times_;
  const Options options_;
  const std::size_t capacity_;
  std::unique_ptr<char[]> window_;
  State state_;
  SessionScanner scanner_;
  RowText row_;
  RangeLoad* out_ = nullptr;
};

}  // namespace tessary
