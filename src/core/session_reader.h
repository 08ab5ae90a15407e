#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/file_stream.h"
#include "core/session_row.h"
#include "core/session_scan.h"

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
  static constexpr std::size_t kDefaultBytes = std::size_t{1} << 20;

  explicit SessionWindow(FileStream& file, std::size_t bytes = kDefaultBytes);

  // The row's lines of the session from `begin` up to `end`: the bytes now
  // there, fewer where the file has shrunk since it was indexed. The views
  // stay valid until the next call.
  RowLines Lines(std::int64_t begin, std::int64_t end);

 private:
  // A window's worth from `at`; returns the bytes read.
  std::size_t Fill(std::int64_t at, std::size_t count);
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

}  // namespace tessary
