/*
 * Turns a log's bytes into session marks and the line texts that rows are made from, reading
 * through a buffer of fixed size. One path only collects the marks' offsets. Another takes a
 * session whose bounds are known, scans it whole or in pieces, and cuts its lines out by the spans
 * found. The load joins both: it searches each window for marks and feeds the bytes between them
 * to a scanner, making a row when a scan is done. Texts may point into the window, so a row must
 * be used before the next fill.
 */
#include "core/session_reader.h"

#include <algorithm>
#include <cstring>

#include "core/log_layout.h"
#include "core/memory.h"

namespace tessary {
namespace {

// Reads of 64-128 KiB are what the kernel copies fastest.
constexpr std::size_t kIndexBlock = std::size_t{128} << 10;
// A row reads no more of its first and last lines than this.
constexpr std::size_t kLineHead = layout::kTimeAt + layout::kTimeLength;

}  // namespace

std::int64_t IndexRange(FileStream& file, std::int64_t from, std::int64_t to,
                        std::vector<std::int64_t>& offsets) {
  std::unique_ptr<char[]> block(new char[kIndexBlock]);
  std::int64_t at = from;
  while (to < 0 || at < to) {
    std::size_t want = kIndexBlock;
    if (to >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kIndexBlock));
    const std::size_t len = file.ReadAt(at, block.get(), want);
    const char* p = block.get();
    const char* end = p + len;
    while (auto* hit = static_cast<const char*>(
               std::memchr(p, layout::kSessionMark, static_cast<std::size_t>(end - p)))) {
      offsets.push_back(at + (hit - block.get()));
      p = hit + 1;
    }
    at += static_cast<std::int64_t>(len);
    // A short read is taken as the end of the file, and `at` then says where that was.
    if (len != want) break;
  }
  return at;
}

// A scan that has not reached the session's end leaves the last kLookahead bytes for the next
// window, so a window no longer than that would make no headway.
SessionWindow::SessionWindow(FileStream& file, std::size_t bytes)
    : file_(file),
      capacity_(std::max(bytes, 4 * SessionScanner::kLookahead)),
      // Zeroed, as the scan loads whole blocks around what was read.
      window_(new char[capacity_]()) {}

std::size_t SessionWindow::Fill(std::int64_t at, std::size_t count) {
  window_begin_ = at;
  window_size_ = file_.ReadAt(at, window_.get(), count);
  window_at_eof_ = window_size_ < count;
  return window_size_;
}

std::string_view SessionWindow::Bytes(std::int64_t at, std::size_t count, std::string& scratch) {
  if (at >= window_begin_ && static_cast<std::uint64_t>(at - window_begin_) + count <= window_size_)
    return {window_.get() + (at - window_begin_), count};
  scratch.resize(count);
  scratch.resize(file_.ReadAt(at, scratch.data(), count));
  return scratch;
}

// Positions count from the session's first byte. Reaching `size`, or a short read, tells the
// scanner that the text ends, which finishes it and so the loop; an end marker can finish it
// sooner.
RowSpans SessionWindow::StreamSession(std::int64_t begin, std::uint64_t size) {
  SessionScanner scanner;
  std::uint64_t from = 0;
  while (!scanner.Done()) {
    // Keep the few bytes before the scan's resumption that it looks back at.
    const std::uint64_t start =
        from >= SessionScanner::kLookbehind ? from - SessionScanner::kLookbehind : 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, size - start));
    const std::size_t got = Fill(begin + static_cast<std::int64_t>(start), want);
    const bool at_end = got < want || start + got >= size;
    from = scanner.Scan({window_.get(), got}, start, from, at_end, {window_.get(), capacity_});
  }
  return scanner.Spans();
}

RowLines SessionWindow::Lines(std::int64_t begin, std::int64_t end) {
  const std::uint64_t size = end > begin ? static_cast<std::uint64_t>(end - begin) : 0;
  RowSpans spans;
  // A session that runs past the held bytes still counts as inside when the window stopped at the
  // end of the file, as there was nothing further to read.
  const bool inside =
      begin >= window_begin_ && static_cast<std::uint64_t>(begin - window_begin_) <= window_size_ &&
      (static_cast<std::uint64_t>(begin - window_begin_) + size <= window_size_ || window_at_eof_);
  if (inside || size <= capacity_) {
    // Fills the whole window, not just this session's part: with 1 MiB and sessions of 1000 bytes
    // taken in order, one read serves 1048 of them.
    if (!inside) Fill(begin, capacity_);
    const std::size_t at = static_cast<std::size_t>(begin - window_begin_);
    const std::size_t held =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, window_size_ - at));
    spans = ScanSessionBytes({window_.get() + at, held}, {window_.get(), capacity_});
  } else {
    spans = StreamSession(begin, size);
  }
  return LinesOf(begin, spans);
}

// Adding `begin` turns spans into file offsets. Each text has its own scratch string, so the three
// views can stand together even when a long session's first line has left the window.
RowLines SessionWindow::LinesOf(std::int64_t begin, const RowSpans& spans) {
  auto text = [&](const RowSpans::Span& span, std::size_t skip, std::size_t count,
                  std::string& scratch) {
    const std::uint64_t length = span.end > span.begin ? span.end - span.begin : 0;
    if (skip >= length) return std::string_view();
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, length - skip));
    return Bytes(begin + static_cast<std::int64_t>(span.begin + skip), count, scratch);
  };
  RowLines lines;
  lines.first = text(spans.first, 0, kLineHead, first_);
  lines.last = text(spans.last, 0, kLineHead, last_);
  if (spans.label != RowSpans::npos) {
    const AddressPlace place =
        PlaceAddress(static_cast<std::size_t>(spans.address_line.end - spans.address_line.begin),
                     static_cast<std::size_t>(spans.label - spans.address_line.begin));
    lines.has_address = true;
    lines.address = text(spans.address_line, place.from, place.count, address_);
  }
  return lines;
}

void LoadRange(FileStream& file, std::int64_t from, std::int64_t to, const LogTimeReader& times,
               std::size_t window_bytes, RangeLoad& out) {
  SessionWindow window(file, window_bytes);
  // The session of ours that the pass is in, and how far its scan got.
  bool in_session = false;
  std::int64_t session = 0;
  SessionScanner scanner;
  std::uint64_t scanned = 0;
  bool filling = true;
  RowText row;
  // False after a session's text has ended and, for good, after a time failed: the bytes are then
  // only searched for marks.
  auto scanning = [&] { return in_session && filling && !scanner.Done(); };

  std::int64_t read_at = from;
  std::int64_t search = from;  // marks before this one were seen
  while (true) {
    const std::size_t got = window.Fill(read_at, window.Capacity());
    const std::int64_t begin = read_at;
    const std::int64_t end = read_at + static_cast<std::int64_t>(got);
    const bool eof = got < window.Capacity();
    const char* data = window.Held().data();
    // Bytes read again for the scanner's sake were searched before, so no mark is counted twice.
    std::int64_t cursor = search;
    while (true) {
      const auto* hit = static_cast<const char*>(std::memchr(
          data + (cursor - begin), layout::kSessionMark, static_cast<std::size_t>(end - cursor)));
      const std::int64_t mark = hit != nullptr ? begin + (hit - data) : end;
      if (scanning()) {
        const std::int64_t view_begin = std::max(session, begin);
        scanned =
            scanner.Scan({data + (view_begin - begin), static_cast<std::size_t>(mark - view_begin)},
                         static_cast<std::uint64_t>(view_begin - session), scanned,
                         hit != nullptr || eof, window.Buffer());
        if (scanner.Done()) {
          MakeRow(window.LinesOf(session, scanner.Spans()), times, row);
          out.rows.AppendRow(row.cells);
          if (row.error) {
            // The partly made row is already in the table but not counted in `filled`; from here
            // on only marks are collected.
            out.error = row.error;
            filling = false;
          } else {
            ++out.filled;
          }
        }
      }
      if (hit == nullptr) break;
      // Checked after the scan above, which this mark told that the session ends. With `to` at
      // 4096, a session from 4000 up to a mark at 4100 is ours, and `end` becomes 4100.
      if (to >= 0 && mark >= to) {
        // The next share's first session.
        out.end = mark;
        return;
      }
      out.marks.push_back(mark);
      in_session = true;
      session = mark;
      scanner = SessionScanner();
      scanned = 0;
      cursor = mark + 1;
    }
    search = end;
    if (begin == from && !out.marks.empty()) {
      // Room for as many sessions as the first window promises, so that the
      // index and the rows grow without copies (whose leftovers a thread's
      // heap would keep).
      const double per_byte = static_cast<double>(out.marks.size()) /
                              static_cast<double>(std::max<std::int64_t>(1, end - from));
      // For example, 1024 marks in a first window of 1 MiB and a span of 1 GiB: a quarter more
      // than one per 1024 bytes is 1310720, plus 64 makes 1310784.
      const std::int64_t span = (to >= 0 ? to : file.Size()) - from;
      // A guess, so never more than a sixteenth of the range's bytes.
      const auto expected = static_cast<std::size_t>(std::min(per_byte * 1.25, 1.0 / 16) *
                                                     static_cast<double>(span)) +
                            64;
      ReserveOnHugePages(out.marks, expected);
      out.rows.ReserveRows(expected + 1);
    }
    // Past `to`, reading goes on only while our last session is still being scanned. `end` is then
    // where the window ended, which need not be at a mark.
    if (eof || (to >= 0 && end >= to && !scanning())) {
      out.end = end;
      out.eof = eof;
      return;
    }
    // A scan that goes on looks back a few bytes into this window.
    read_at = end;
    if (scanning())
      read_at = session + static_cast<std::int64_t>(scanned >= SessionScanner::kLookbehind
                                                        ? scanned - SessionScanner::kLookbehind
                                                        : 0);
  }
}

}  // namespace tessary
