#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/session_log.h"
#include "core/session_row.h"
#include "core/session_scan.h"
#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary {

// Appends the offset of every session mark in the file's bytes from `from`
// up to `to` (to the end of the file when `to` is negative). Returns where
// reading stopped: `to`, or sooner where the file ends.
std::int64_t IndexRange(FileStream& file, std::int64_t from, std::int64_t to,
                        std::vector<std::int64_t>& offsets);

// Finds the lines of one session after another through a window of bounded
// size: sessions that fit are read many at a time, a longer one passes
// through the window in pieces, so memory never grows with a session.
class SessionWindow {
 public:
  explicit SessionWindow(FileStream& file, std::size_t bytes = kReadWindowBytes);

  // The row's lines of the session from `begin` up to `end`: the bytes now
  // there, fewer where the file has shrunk since it was indexed. The views
  // stay valid until the next call.
  RowLines Lines(std::int64_t begin, std::int64_t end);

  // The row's lines of the session that begins at `begin`, as scanned.
  RowLines LinesOf(std::int64_t begin, const RowSpans& spans);

  // Reads `count` bytes from `at` into the window; returns the bytes read.
  std::size_t Fill(std::int64_t at, std::size_t count);
  std::size_t Capacity() const { return capacity_; }
  std::string_view Held() const { return {window_.get(), window_size_}; }
  // The whole buffer, for scans that load whole blocks.
  std::string_view Buffer() const { return {window_.get(), capacity_}; }

 private:
  // `count` bytes at `at`, from the window or read into `scratch`.
  std::string_view Bytes(std::int64_t at, std::size_t count, std::string& scratch);
  RowSpans StreamSession(std::int64_t begin, std::uint64_t size);

  FileStream& file_;
  const std::size_t capacity_;
  std::unique_ptr<char[]> window_;
  std::int64_t window_begin_ = 0;
  std::size_t window_size_ = 0;
  bool window_at_eof_ = false;
  std::string first_, address_, last_;
};

// What one thread's share of a load found: the marks of the sessions that
// begin in its byte range and, while no time failed, their rows.
struct RangeLoad {
  std::vector<std::int64_t> marks;
  // Where reading stopped, and whether that is the end of the file.
  std::int64_t end = 0;
  bool eof = false;
  CompactTable rows;  // row k + 1: session marks[k]
  std::size_t filled = 0;
  std::optional<Error> error;  // the first time that did not parse
};

// One pass over the bytes from `from` up to `to` (to the end of the file
// when negative), and on to the end of the last session that begins before
// `to`. Throws Error::CannotRead.
void LoadRange(FileStream& file, std::int64_t from, std::int64_t to, const LogTimeReader& times,
               std::size_t window_bytes, RangeLoad& out);

}  // namespace tessary
