#include "core/session_scan.h"

#include <algorithm>
#include <cstring>

#include "core/byte_blocks.h"
#include "core/log_layout.h"

namespace tessary {
namespace {

using blocks::BlockMasks;
using blocks::kBlock;
using blocks::kMarkerReach;
using blocks::ScalarBytes;
#if defined(__SSE2__)
using blocks::Sse2Bytes;
#endif
#if defined(TESSARY_AVX2)
using blocks::Avx2Bytes;
#endif

using layout::kAborted;
using layout::kAddressLabel;
using layout::kCompleted;

static_assert(kAborted.substr(0, 3) == "Ses" && kCompleted.substr(0, 3) == "Ses",
              "the block masks mark only an S that starts \"Ses\"");

// No place, as an index in a window.
constexpr std::size_t kNowhere = SIZE_MAX;

// A session of at most this many bytes in one window is taken in one pass
// over its masks when its bytes follow the common rules.
constexpr std::size_t kWholeBytes = 4096;

// The blanks before the A of the address label.
constexpr std::size_t kLabelLead = 3;
static_assert(kAddressLabel.substr(0, kLabelLead + 1) == "   A");

std::size_t LowestBit(std::uint64_t mask) {
  return static_cast<std::size_t>(__builtin_ctzll(mask));
}
std::size_t HighestBit(std::uint64_t mask) {
  return 63 - static_cast<std::size_t>(__builtin_clzll(mask));
}

bool StartsWith(std::string_view w, std::size_t at, std::string_view what) {
  return w.size() - at >= what.size() && std::memcmp(w.data() + at, what.data(), what.size()) == 0;
}

// The end marker that starts at `at` in `w` (at most its size), if any.
SessionEnd MarkerAt(std::string_view w, std::size_t at) {
  if (at >= w.size() || w[at] != 'S') return SessionEnd::kNone;  // most bytes asked about
  if (StartsWith(w, at, kCompleted)) return SessionEnd::kCompleted;
  if (StartsWith(w, at, kAborted)) return SessionEnd::kAborted;
  return SessionEnd::kNone;
}

// Whether the address label starts its lead of blanks before the A at `at`.
bool LabelBefore(std::string_view w, std::size_t at) {
  return at >= kLabelLead && StartsWith(w, at - kLabelLead, kAddressLabel);
}

// A run of whole blocks in which no byte but a line feed needs a look, none
// of them next to another: where it ends (the first block not in it) and,
// as indexes, the last line feed in it and the one before that.
struct Skipped {
  std::size_t end = 0;
  std::size_t last = kNowhere;
  std::size_t before = kNowhere;
};

// The run from `begin` to `end` with its last two line feeds, found from
// its end back: a run holds few of them, and most runs end near one.
template <class V>
TESSARY_BLOCK_INLINE Skipped LastLineFeeds(const char* data, std::size_t begin, std::size_t end) {
  Skipped s;
  s.end = end;
  for (std::size_t b = end; b > begin && s.before == kNowhere;) {
    b -= kBlock;
    for (std::uint64_t lf = blocks::LineFeedsAt<V>(data + b); lf != 0 && s.before == kNowhere;) {
      const std::size_t bit = HighestBit(lf);
      (s.last == kNowhere ? s.last : s.before) = b + bit;
      lf &= ~(std::uint64_t{1} << bit);
    }
  }
  return s;
}

// A short session's line feeds, one mask a block.
struct LineFeedMap {
  std::uint64_t lfs[kWholeBytes / kBlock];
  std::size_t blocks = 0;

  void Drop(std::size_t at) { lfs[at / kBlock] &= ~(std::uint64_t{1} << at % kBlock); }
  // The first line feed at or after `from`.
  std::size_t NextFrom(std::size_t from) const {
    for (std::size_t b = from / kBlock; b < blocks; ++b) {
      std::uint64_t m = lfs[b];
      if (b == from / kBlock) m &= ~std::uint64_t{0} << from % kBlock;
      if (m != 0) return b * kBlock + LowestBit(m);
    }
    return kNowhere;
  }
  // The last line feed before `to`.
  std::size_t LastBefore(std::size_t to) const {
    for (std::size_t b = std::min(to / kBlock + 1, blocks); b-- > 0;) {
      std::uint64_t m = lfs[b];
      if (b == to / kBlock) m &= (std::uint64_t{1} << to % kBlock) - 1;
      if (m != 0) return b * kBlock + HighestBit(m);
    }
    return kNowhere;
  }
};

// What one pass over a short session's masks found.
struct WholeText {
  LineFeedMap lines;
  std::size_t end = 0;  // where the text ends: its marker, or past the last byte
  SessionEnd how = SessionEnd::kNone;
  std::size_t label = kNowhere;  // the first label
};

}  // namespace

// One Scan call on the primitive V: the window, and the steps of the loop
// over its blocks.
template <class V>
class SessionScanner::Pass {
 public:
  Pass(SessionScanner& s, const Window& w, std::string_view readable)
      : s_(s),
        w_(w),
        data_(w.bytes.data()),
        after_(static_cast<std::size_t>(readable.data() + readable.size() - data_)) {}

  // Scans from `from` up to `limit` (session positions); returns the
  // position it got to: `limit`, or where the text ended.
  TESSARY_BLOCK_INLINE std::uint64_t Run(std::uint64_t from, std::uint64_t limit) {
    std::size_t i = from - w_.base;
    const std::size_t stop = limit - w_.base;
    // Most sessions are short and in one window: taken whole in one pass.
    if (from == 0 && w_.at_end && stop == size() && size() <= kWholeBytes &&
        size() + kBlock + kMarkerReach <= after_ && Whole())
      return limit;
    while (i < stop) {
      if (!s_.marker_search_ && s_.line_nul_ != npos) {
        i = blocks::SkipToLineFeed<V>(data_, i, stop);
        if (i >= stop) break;
      } else if (s_.line_index_ != 0 && s_.line_label_ == npos) {
        i = SkipQuietRun(i, stop);
        if (i >= stop) break;
      }
      const std::size_t width = std::min(kBlock, stop - i);
      if (const std::size_t end = TakeBlock(i, MasksAt(i, width)); end != kNowhere)
        return w_.base + end;
      i += width;
    }
    return limit;
  }

 private:
  std::size_t size() const { return w_.bytes.size(); }
  bool Event(std::size_t at) { return s_.Event(w_, w_.base + at); }

  // Past the first line and in no line with a label, a run of quiet blocks
  // changes only where the current line starts: passes over it and returns
  // where the scan goes on.
  TESSARY_BLOCK_INLINE std::size_t SkipQuietRun(std::size_t i, std::size_t stop) {
    // Blocks end by the scan's end, and the marker test's reach is readable.
    const std::size_t reach = after_ >= kMarkerReach ? after_ - kMarkerReach : 0;
    const char a = s_.address_found_ ? '\0' : 'A';
    const Skipped run =
        LastLineFeeds<V>(data_, i, blocks::SkipQuiet<V>(data_, i, std::min(stop, reach), a));
    const std::size_t q = run.last;
    if (q != kNowhere && (q + 1 >= size() || data_[q + 1] == 'S')) {
      // The run's last line feed may end no line: the session's last byte
      // or right before a marker. Its block (on the grid of blocks from `i`)
      // is scanned as any other, after the line feed before it when that
      // lies in an earlier block.
      const std::size_t block = i + (q - i) / kBlock * kBlock;
      if (run.before != kNowhere && run.before < block) Event(run.before);
      return block;
    }
    // Only its last line feed matters.
    if (q != kNowhere) Event(q);
    return run.end;
  }

  // The masks of the `width` bytes from `i`; the bytes past them are loaded
  // but are not the scan's.
  TESSARY_BLOCK_INLINE BlockMasks MasksAt(std::size_t i, std::size_t width) const {
    BlockMasks m = i + kBlock + kMarkerReach <= after_
                       ? blocks::MasksAt<V>(data_ + i)
                       : blocks::TailMasksAt<V>(data_ + i, after_ - i);
    if (width < kBlock) m.Keep(width);
    return m;
  }

  // Handles the bytes of a block's masks in order; returns where the text
  // ended in it, kNowhere when it did not.
  TESSARY_BLOCK_INLINE std::size_t TakeBlock(std::size_t i, BlockMasks m) {
    // Once the address is known, an A is nothing to stop at.
    if (!s_.address_found_) m.other |= m.a;
    while (true) {
      // The line feeds before the next other byte: its bit less one is the
      // bits below it, and with no other byte all bits.
      const std::uint64_t below = (m.other & (~m.other + 1)) - 1;
      if (const std::uint64_t lfs = m.lf & below; lfs != 0) {
        TakeLineFeeds(i, lfs);
        m.lf &= ~lfs;
      }
      if (m.other == 0) return kNowhere;
      const std::size_t at = i + LowestBit(m.other);
      m.other &= m.other - 1;
      if (Event(at)) return at;
    }
  }

  // The line feeds `lfs` of the block at `i`, with no other byte between.
  TESSARY_BLOCK_INLINE void TakeLineFeeds(std::size_t i, std::uint64_t lfs) {
    const std::uint64_t first = w_.base + i + LowestBit(lfs);
    const std::size_t last = i + HighestBit(lfs);
    // Line feeds apart from each other, none the first byte or the one
    // after a line end, none the session's last byte or right before an S
    // (which may start a marker, also one past the scan's end), all end
    // lines: only the last of them matters then, and the first when it
    // ends the first line or a line with a label.
    const bool plain = (lfs & (lfs << 1)) == 0 && first != 0 && first != s_.no_cut_ &&
                       !(w_.at_end && last + 1 >= size()) &&
                       !(last + 1 < size() && data_[last + 1] == 'S');
    if (!plain) {
      for (; lfs != 0; lfs &= lfs - 1) Event(i + LowestBit(lfs));
      return;
    }
    if (s_.line_index_ == 0 || s_.line_label_ != npos) {
      Event(first - w_.base);
      lfs &= lfs - 1;
    }
    if (lfs != 0) s_.StartLine(w_.base + last + 1);
  }

  // The whole session in one pass over its masks when its bytes follow the
  // common rules; false, with nothing changed, when they do not.
  TESSARY_BLOCK_INLINE bool Whole() {
    WholeText text;
    if (!ReadWhole(text)) return false;
    TakeWhole(text);
    return true;
  }

  TESSARY_BLOCK_INLINE bool ReadWhole(WholeText& text) const {
    const std::size_t n = size();
    text.end = n;
    // Line feeds next to each other, or one as the first byte (as if right
    // after a line end), are the rare cases of the line rules: the event
    // loop takes them. `carry` is the bit of the byte before the block, a
    // line feed before the first.
    std::uint64_t adjacent = 0, carry = 1;
    for (std::size_t at = 0; at < text.end; at += kBlock) {
      BlockMasks m = blocks::MasksAt<V>(data_ + at);
      if (n - at < kBlock) m.Keep(n - at);
      if (!FindEnd(at, m, text)) return false;
      for (; text.label == kNowhere && m.a != 0; m.a &= m.a - 1) {
        const std::size_t p = at + LowestBit(m.a);
        if (LabelBefore(w_.bytes, p)) text.label = p - kLabelLead;
      }
      adjacent |= m.lf & (m.lf << 1 | carry);
      carry = m.lf >> 63;
      text.lines.lfs[text.lines.blocks++] = m.lf;
    }
    return text.lines.blocks != 0 && adjacent == 0;
  }

  // Looks for the text's end among the block's other bytes, and drops the
  // bytes after it from the masks; false at a NUL before the end, which
  // changes the line rules.
  TESSARY_BLOCK_INLINE bool FindEnd(std::size_t at, BlockMasks& m, WholeText& text) const {
    for (; m.other != 0; m.other &= m.other - 1) {
      const std::size_t p = at + LowestBit(m.other);
      if (data_[p] == 0) return false;
      if (const SessionEnd how = MarkerAt(w_.bytes, p); how != SessionEnd::kNone) {
        text.end = p;
        text.how = how;
        const std::uint64_t before = (std::uint64_t{1} << (p - at)) - 1;
        m.lf &= before;
        m.a &= before;
        return true;
      }
    }
    return true;
  }

  TESSARY_BLOCK_INLINE void TakeWhole(WholeText& text) {
    LineFeedMap& lines = text.lines;
    // The byte before the end never ends a line.
    const std::size_t last = text.end > 0 ? text.end - 1 : 0;
    if (text.end > 0) lines.Drop(last);
    const std::size_t first_end = lines.NextFrom(0);
    const std::size_t last_end = lines.LastBefore(last);
    s_.line_start_ = last_end == kNowhere ? 0 : last_end + 1;
    if (first_end != kNowhere) {
      s_.line_index_ = 1;  // only whether there is more than one line counts
      s_.spans_.first = {0, first_end + 1};
      const std::size_t label_end = text.label == kNowhere ? kNowhere : lines.NextFrom(text.label);
      if (label_end != kNowhere) {
        const std::size_t start = lines.LastBefore(text.label);
        s_.spans_.address_line = {start == kNowhere ? 0 : start + 1, label_end + 1};
        s_.spans_.label = text.label;
        s_.address_found_ = true;
      }
    } else {
      s_.line_label_ = text.label == kNowhere ? npos : text.label;
    }
    s_.Finish(text.end, text.how);
  }

  SessionScanner& s_;
  const Window& w_;
  const char* data_;
  // How far from the window's start whole blocks may be loaded.
  std::size_t after_;
};

namespace {

// Whether this build and machine can run `path`.
bool Runs(ScanPath path) {
  switch (path) {
    case ScanPath::kScalar:
      return true;
    case ScanPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case ScanPath::kAvx2:
      return BestScanPath() == ScanPath::kAvx2;
  }
  return false;
}

}  // namespace

ScanPath BestScanPath() {
  static const ScanPath best = [] {
#if defined(TESSARY_AVX2)
    if (__builtin_cpu_supports("avx2")) return ScanPath::kAvx2;
#endif
#if defined(__SSE2__)
    return ScanPath::kSse2;
#else
    return ScanPath::kScalar;
#endif
  }();
  return best;
}

std::vector<ScanPath> AvailableScanPaths() {
  std::vector<ScanPath> paths{ScanPath::kScalar};
#if defined(__SSE2__)
  paths.push_back(ScanPath::kSse2);
#endif
  if (BestScanPath() == ScanPath::kAvx2) paths.push_back(ScanPath::kAvx2);
  return paths;
}

SessionScanner::SessionScanner(ScanPath path) : path_(Runs(path) ? path : BestScanPath()) {}

std::uint64_t SessionScanner::Scan(std::string_view window, std::uint64_t window_begin,
                                   std::uint64_t from, bool at_end, std::string_view readable) {
  if (readable.empty()) readable = window;
  if (done_) return from;
  const Window w{window, window_begin, at_end};
  const std::uint64_t end = window_begin + window.size();
  std::uint64_t limit = end;
  if (!at_end) limit = window.size() > kLookahead ? end - kLookahead : window_begin;
  if (from < limit) {
    switch (path_) {
#if defined(TESSARY_AVX2)
      case ScanPath::kAvx2:
        from = ScanAvx2(w, from, limit, readable);
        break;
#endif
#if defined(__SSE2__)
      case ScanPath::kSse2:
        from = Pass<Sse2Bytes>(*this, w, readable).Run(from, limit);
        break;
#endif
      default:
        from = Pass<ScalarBytes>(*this, w, readable).Run(from, limit);
        break;
    }
  }
  if (!done_ && at_end) Finish(end, SessionEnd::kNone);
  return done_ ? from : std::max(from, limit);
}

#if defined(TESSARY_AVX2)
// The primitive's AVX2 functions are inlined only into code compiled for
// AVX2: this function is, and flatten inlines the whole pass into it.
__attribute__((target("avx2"), flatten)) std::uint64_t SessionScanner::ScanAvx2(
    const Window& w, std::uint64_t from, std::uint64_t limit, std::string_view readable) {
  return Pass<Avx2Bytes>(*this, w, readable).Run(from, limit);
}
#endif

bool SessionScanner::Event(const Window& w, std::uint64_t p) {
  const std::size_t at = p - w.base;
  switch (w.bytes[at]) {
    case '\n':
      if (p == 0 || p == no_cut_) return false;
      // The session's last byte is never a line end, nor the byte before
      // an end marker.
      if (w.at_end && at + 1 >= w.bytes.size()) return false;
      if (marker_search_ && MarkerAt(w.bytes, at + 1) != SessionEnd::kNone) return false;
      EndLine(p + 1);
      StartLine(p + 1);
      return false;
    case 'S':
      if (!marker_search_) return false;
      if (const SessionEnd how = MarkerAt(w.bytes, at); how != SessionEnd::kNone) {
        Finish(p, how);
        return true;
      }
      return false;
    case 'A':
      if (address_found_ || line_label_ != npos || line_nul_ != npos) return false;
      if (LabelBefore(w.bytes, at)) line_label_ = p - kLabelLead;
      return false;
    default:  // NUL
      marker_search_ = false;
      if (line_nul_ == npos) line_nul_ = p;
      return false;
  }
}

void SessionScanner::EndLine(std::uint64_t end) {
  const RowSpans::Span text{line_start_, std::min(end, line_nul_)};
  if (line_index_ == 0) spans_.first = text;
  if (!address_found_ && line_label_ != npos) {
    spans_.address_line = text;
    spans_.label = line_label_;
    address_found_ = true;
  }
}

void SessionScanner::StartLine(std::uint64_t at) {
  ++line_index_;  // only whether the first line has ended matters
  line_start_ = no_cut_ = at;
  line_nul_ = line_label_ = npos;
}

void SessionScanner::Finish(std::uint64_t end_point, SessionEnd end) {
  const std::uint64_t last = end_point > 0 ? end_point - 1 : 0;
  RowSpans::Span text{line_start_, line_start_};
  if (line_start_ < last) text.end = std::min(last, line_nul_);
  spans_.last = text;
  spans_.end = end;
  if (line_index_ == 0) {
    spans_.first = text;
    // Only the first line is searched when it is the last one too.
    if (!address_found_ && line_label_ != npos && line_label_ + kAddressLabel.size() <= text.end) {
      spans_.address_line = text;
      spans_.label = line_label_;
      address_found_ = true;
    }
  }
  done_ = true;
}

RowSpans ScanSessionBytes(std::string_view text, std::string_view readable, ScanPath path) {
  SessionScanner scanner(path);
  scanner.Scan(text, 0, 0, true, readable);
  return scanner.Spans();
}

}  // namespace tessary
