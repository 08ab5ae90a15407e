#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"

namespace tessary::tools {

// Formats chunks 0 ... n - 1 of some text on several threads and hands them
// to a sink in order. Chunk c is formatted into slot c % window and written
// in order; a slot is taken again only once written, so memory stays a few
// chunks however long the text, and formatting goes on while the writer
// waits. The calling thread writes, and formats a chunk itself when no
// other thread has taken it, so the text is written whole however few
// threads could start.
class OrderedWriter {
 public:
  // Formats chunk `chunk` into `out`, emptied first: out.size is 0.
  using Format = std::function<void(std::size_t chunk, CsvChunk& out)>;

  // `threads` that format besides the writer (0: the writer alone).
  explicit OrderedWriter(unsigned threads) : threads_(threads) {}

  // Writes `chunks` chunks through `write`. Stops at the first failed write
  // and returns its reason. An exception of a format (std::bad_alloc) is
  // carried to the caller once every thread is done.
  std::optional<std::string> Run(std::size_t chunks, const Format& format, const CsvSink& write);

 private:
  // A cache line of its own: the threads filling neighbours share none.
  struct alignas(64) Slot {
    CsvChunk text;
    bool ready = false;
  };
  bool Take(std::unique_lock<std::mutex>& lock, std::size_t& chunk);
  void Fill(std::size_t chunk);
  void FormatAll();
  void WriteChunks();
  void WriteAll();
  void Stop();

  unsigned threads_;
  const Format* format_ = nullptr;
  const CsvSink* write_ = nullptr;
  std::size_t chunks_ = 0;
  std::size_t window_ = 1;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;     // the next chunk to take
  std::size_t written_ = 0;  // chunks written
  bool stop_ = false;        // a write or a format failed
  std::optional<std::string> error_;
};

}  // namespace tessary::tools
