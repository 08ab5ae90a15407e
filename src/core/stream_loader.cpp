#include "core/stream_loader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/log_layout.h"
#include "core/range_loader.h"

namespace tessary {
namespace {

// How a load ends before the stream does; never seen outside this file.
struct Stopped {};
struct Ended {};

class StreamLoad {
 public:
  StreamLoad(ForwardFile& file, const TimeSettings& settings, const StreamOptions& options,
             const StreamRowsTaker& take)
      : file_(file), times_(settings), options_(options), take_(take) {}

  StreamResult Run() {
    Feed feed(*this);
    RangeLoader loader(feed, times_,
                       {.window_bytes = options_.window_bytes,
                        .scan_path = options_.scan_path,
                        .fill = true,
                        .partial_reads = true});
    try {
      try {
        loader.Load(0, -1, -1, out_);
        HandOn();
      } catch (const Error& e) {
        // A read that failed: the rows made before it are final, and so is
        // the last once its marker is in.
        Settle();
        result_.error = e;
      }
    } catch (const Stopped&) {
      result_.stopped = true;
    } catch (const Ended&) {
    } catch (const std::bad_alloc&) {
      result_.error = Error::NoMemoryForTable(file_.name());
    }
    return result_;
  }

 private:
  // The stream as the one pass reads it; each read first hands on what is
  // final when the stream would wait, a stop was asked or a batch is full.
  class Feed final : public LogFile {
   public:
    explicit Feed(StreamLoad& load) : load_(load) {}
    std::size_t ReadAt(FileOffset, void* buffer, std::size_t count) override {
      return load_.Read(static_cast<char*>(buffer), count);
    }
    FileOffset Size() const override { return -1; }
    FileIdentity Identity() const override { return {}; }
    bool Seekable() const override { return false; }
    const std::string& name() const override { return load_.file_.name(); }

   private:
    StreamLoad& load_;
  };

  std::size_t Read(char* buffer, std::size_t count) {
    if (out_.error || out_.rows.RowCount() > options_.batch_rows) HandOn();
    if (!file_.Ready()) {
      Settle();
      if (!file_.Wait(options_.stop)) throw Stopped{};
    } else if (file_.Signalled(options_.stop)) {
      Settle();
      throw Stopped{};
    }
    const std::size_t got = file_.ReadSome(buffer, count);
    Track(buffer, got);
    return got;
  }

  // Hands on every row made and, when the last session's end marker has
  // come, its row too.
  void Settle() {
    HandOn();
    LookAtLast();
  }

  // Keeps the last session's bytes while it is short, and counts the
  // sessions begun.
  void Track(const char* bytes, std::size_t n) {
    const char* last = nullptr;
    for (const char* p = bytes; p < bytes + n;) {
      const auto* mark =
          static_cast<const char*>(std::memchr(p, layout::kSessionMark, bytes + n - p));
      if (mark == nullptr) break;
      ++begun_;
      last = mark;
      p = mark + 1;
    }
    if (last != nullptr) {
      held_.assign(last, bytes + n);
      whole_ = true;
    } else if (whole_) {
      held_.append(bytes, n);
    }
    if (whole_ && held_.size() > options_.held_session_bytes) {
      whole_ = false;
      std::string().swap(held_);
    }
  }

  // Hands on the rows the pass made since the last time, but one handed on
  // already by LookAtLast, and ends the load at a time that failed.
  void HandOn() {
    out_.rows.FlushAddresses();  // the rows' ids, in the middle of the pass
    const std::size_t made = out_.rows.RowCount() - 1;
    const std::size_t good = out_.error ? made - 1 : made;
    const std::size_t first = early_ == made_ + 1 && good > 0 ? 2 : 1;
    if (good + 1 > first) {
      if (!take_(out_.rows, first, good + 1)) {
        result_.taker_ended = true;
        throw Ended{};
      }
      result_.rows += good + 1 - first;
    }
    made_ += made;
    if (made > 0) {
      early_ = 0;
      out_.rows.SetRowCount(1);
      out_.marks.clear();
    }
    if (out_.error) {
      result_.error = out_.error;
      throw Ended{};
    }
  }

  // The last session, whose row the pass makes only once bytes after it
  // come: read alone as a file that ends here, its row is final when its
  // end marker is in.
  void LookAtLast() {
    if (!whole_ || begun_ == 0 || made_ >= begun_ || early_ == begun_) return;
    MemoryFile bytes(held_, file_.name());
    RangeLoad look;
    RangeLoader loader(bytes, times_,
                       {.window_bytes = held_.size() + 1, .scan_path = options_.scan_path});
    loader.Load(0, -1, bytes.Size(), look);
    if (look.rows.RowCount() < 2 || !look.last_final) return;
    if (look.error) {
      result_.error = look.error;
      throw Ended{};
    }
    if (!take_(look.rows, 1, 2)) {
      result_.taker_ended = true;
      throw Ended{};
    }
    ++result_.rows;
    early_ = begun_;
  }

  ForwardFile& file_;
  const LogTimeReader times_;
  const StreamOptions& options_;
  const StreamRowsTaker& take_;
  RangeLoad out_;
  StreamResult result_;
  std::size_t made_ = 0;   // rows the pass made and HandOn took
  std::size_t begun_ = 0;  // sessions begun in the bytes read
  // The session, counted from 1, whose row LookAtLast handed on before the
  // pass made it; 0 for none.
  std::size_t early_ = 0;
  std::string held_;    // the last session's bytes, while `whole_`
  bool whole_ = false;  // `held_` holds all of the last session
};

}  // namespace

StreamResult LoadStream(ForwardFile& file, const TimeSettings& settings,
                        const StreamOptions& options, const StreamRowsTaker& take) {
  return StreamLoad(file, settings, options, take).Run();
}

}  // namespace tessary
