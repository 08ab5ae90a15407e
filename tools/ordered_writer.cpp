#include "ordered_writer.h"

#include <algorithm>

#include "core/threads.h"

namespace tessary::tools {

void OrderedWriter::Stop() {
  const std::lock_guard lock(mutex_);
  stop_ = true;  // no thread may wait for one that is gone
  changed_.notify_all();
}

bool OrderedWriter::Take(std::unique_lock<std::mutex>& lock, std::size_t& chunk) {
  changed_.wait(lock, [&] { return stop_ || next_ == chunks_ || next_ < written_ + window_; });
  if (stop_ || next_ == chunks_) return false;
  chunk = next_++;
  return true;
}

void OrderedWriter::Fill(std::size_t chunk) {
  Slot& slot = slots_[chunk % window_];
  try {
    slot.text.size = 0;
    (*format_)(chunk, slot.text);
  } catch (...) {
    Stop();  // the writer must not wait for it
    throw;
  }
  const std::lock_guard lock(mutex_);
  slot.ready = true;
  changed_.notify_all();
}

void OrderedWriter::FormatAll() {
  std::size_t chunk = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (!Take(lock, chunk)) return;
    }
    Fill(chunk);
  }
}

void OrderedWriter::WriteChunks() {
  for (std::size_t chunk = 0; chunk < chunks_ && !error_; ++chunk) {
    Slot& slot = slots_[chunk % window_];
    bool mine = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || next_ > chunk || next_ < written_ + window_; });
      if (next_ == chunk && !stop_) {
        ++next_;
        mine = true;
      }
    }
    if (mine) Fill(chunk);
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || slot.ready; });
      if (!slot.ready) return;  // a format failed: its error is the text's
    }
    error_ = (*write_)(slot.text.text());
    const std::lock_guard lock(mutex_);
    slot.ready = false;
    written_ = chunk + 1;
    stop_ = stop_ || error_.has_value();
    changed_.notify_all();
  }
}

void OrderedWriter::WriteAll() {
  try {
    WriteChunks();
  } catch (...) {
    Stop();
    throw;
  }
}

std::optional<std::string> OrderedWriter::Run(std::size_t chunks, const Format& format,
                                              const CsvSink& write) {
  format_ = &format;
  write_ = &write;
  chunks_ = chunks;
  next_ = written_ = 0;
  stop_ = false;
  error_.reset();
  const std::size_t formatters = std::min<std::size_t>(threads_, chunks);
  window_ = std::max<std::size_t>(2 * formatters, 1);
  if (slots_.size() < window_) slots_.resize(window_);
  for (Slot& slot : slots_) slot.ready = false;
  RunInThreads(static_cast<unsigned>(formatters + 1),
               [&](unsigned share) { share == 0 ? WriteAll() : FormatAll(); });
  return error_;
}

}  // namespace tessary::tools
