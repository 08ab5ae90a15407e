#include "core/session_scan.h"

#include <algorithm>
#include <cstring>

#include "core/log_layout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESSARY_AVX2 1
#endif

namespace tessary {
namespace {

using layout::kAborted;
using layout::kAddressLabel;
using layout::kCompleted;

// Bytes scanned at a time: one bit per byte in each mask.
constexpr std::size_t kBlock = 64;

// The bytes that can change what a row is made of: the line feed, the first
// letters of the end markers and of "Address", and NUL.

struct BlockMasks {
  std::uint64_t lf = 0;     // line feeds
  std::uint64_t other = 0;  // NUL, and S where it may start a marker
  std::uint64_t a = 0;      // A

  // Only the first `n` bytes (fewer than a block) count.
  void Keep(std::size_t n) {
    const std::uint64_t keep = (std::uint64_t{1} << n) - 1;
    lf &= keep;
    other &= keep;
    a &= keep;
  }
};

// A run of whole blocks in which no byte but a line feed needs a look, none
// of them next to another: where it ends (the first block not in it) and,
// as indexes, the last line feed in it and the one before that.
struct Skipped {
  static constexpr std::size_t none = SIZE_MAX;
  std::size_t end = 0;
  std::size_t last = none;
  std::size_t before = none;
};

// For the bytes at the end of what may be read: every S may start a marker.
BlockMasks ScalarMasks(const char* p, std::size_t n) {
  BlockMasks m;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    m.lf |= std::uint64_t{c == '\n'} << i;
    m.other |= std::uint64_t{c == 'S' || c == 0} << i;
    m.a |= std::uint64_t{c == 'A'} << i;
  }
  return m;
}

// Both end markers begin "Ses": an S is worth a look only then. The block
// masks read this many bytes past their block for it.
constexpr std::size_t kMarkerReach = 2;
static_assert(layout::kAborted.substr(0, 3) == "Ses" && layout::kCompleted.substr(0, 3) == "Ses");

// The portable loop: every block is looked at alone.
struct Scalar {
  static constexpr std::size_t kReach = kMarkerReach;
  static std::size_t Skip(const char*, std::size_t i, std::size_t, bool) { return i; }
  static BlockMasks Masks(const char* p) {
    BlockMasks m;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      const bool marker = c == 'S' && p[i + 1] == 'e' && p[i + 2] == 's';
      m.lf |= std::uint64_t{c == '\n'} << i;
      m.other |= std::uint64_t{marker || c == 0} << i;
      m.a |= std::uint64_t{c == 'A'} << i;
    }
    return m;
  }
};

#if defined(__SSE2__)
struct Sse2 {
  static constexpr std::size_t kReach = kMarkerReach;
  __attribute__((always_inline)) static BlockMasks Masks(const char* p) {
    BlockMasks m;
    for (int k = 0; k < 4; ++k) {
      const char* q = p + 16 * k;
      auto at = [q](int d) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + d)); };
      auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
      const __m128i v = at(0);
      const __m128i marker =
          _mm_and_si128(_mm_and_si128(eq(v, 'S'), eq(at(1), 'e')), eq(at(2), 's'));
      const auto lf = static_cast<unsigned>(_mm_movemask_epi8(eq(v, '\n')));
      const auto other = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(marker, eq(v, 0))));
      const auto a = static_cast<unsigned>(_mm_movemask_epi8(eq(v, 'A')));
      m.lf |= std::uint64_t{lf} << (16 * k);
      m.other |= std::uint64_t{other} << (16 * k);
      m.a |= std::uint64_t{a} << (16 * k);
    }
    return m;
  }
  // Blocks from `i` while whole blocks end by `end`; `a_counts`: whether an
  // A is something to look at. Returns where the run ends.
  static std::size_t Skip(const char* data, std::size_t i, std::size_t end, bool a_counts) {
    const __m128i lf = _mm_set1_epi8('\n'), big_s = _mm_set1_epi8('S'), e = _mm_set1_epi8('e'),
                  small_s = _mm_set1_epi8('s'), zero = _mm_setzero_si128(),
                  a = a_counts ? _mm_set1_epi8('A') : zero;
    for (; i + kBlock <= end; i += kBlock) {
      __m128i any = zero;
      for (int k = 0; k < 4; ++k) {
        const char* q = data + i + 16 * k;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
        const __m128i l = _mm_cmpeq_epi8(v, lf);
        const __m128i marker =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v, big_s), _mm_cmpeq_epi8(v1, e)),
                          _mm_cmpeq_epi8(v2, small_s));
        any = _mm_or_si128(any, _mm_or_si128(marker, _mm_and_si128(l, _mm_cmpeq_epi8(v1, lf))));
        any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, a)));
      }
      if (_mm_movemask_epi8(any) != 0) break;
    }
    return i;
  }
};
#endif

#if defined(TESSARY_AVX2)
// 32 bytes a compare, on processors that have them.
struct Avx2 {
  static constexpr std::size_t kReach = kMarkerReach;
  __attribute__((target("avx2"))) static __m256i eq(__m256i x, char c) {
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
  }
  __attribute__((target("avx2"))) static BlockMasks Masks(const char* p) {
    BlockMasks m;
    for (int k = 0; k < 2; ++k) {
      const char* q = p + 32 * k;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
      const __m256i marker = _mm256_and_si256(_mm256_and_si256(eq(v, 'S'), eq(e, 'e')), eq(s, 's'));
      const auto lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(eq(v, '\n')));
      const auto other =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(marker, eq(v, 0))));
      const auto a = static_cast<std::uint32_t>(_mm256_movemask_epi8(eq(v, 'A')));
      m.lf |= std::uint64_t{lf} << (32 * k);
      m.other |= std::uint64_t{other} << (32 * k);
      m.a |= std::uint64_t{a} << (32 * k);
    }
    return m;
  }
  __attribute__((target("avx2"))) static std::size_t Skip(const char* data, std::size_t i,
                                                          std::size_t end, bool a_counts) {
    const __m256i lf = _mm256_set1_epi8('\n'), big_s = _mm256_set1_epi8('S'),
                  e = _mm256_set1_epi8('e'), small_s = _mm256_set1_epi8('s'),
                  zero = _mm256_setzero_si256(), a = a_counts ? _mm256_set1_epi8('A') : zero;
    for (; i + kBlock <= end; i += kBlock) {
      __m256i any = zero;
      for (int k = 0; k < 2; ++k) {
        const char* q = data + i + 32 * k;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
        const __m256i l = _mm256_cmpeq_epi8(v, lf);
        const __m256i marker = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(v, big_s), _mm256_cmpeq_epi8(v1, e)),
            _mm256_cmpeq_epi8(v2, small_s));
        any = _mm256_or_si256(
            any, _mm256_or_si256(marker, _mm256_and_si256(l, _mm256_cmpeq_epi8(v1, lf))));
        any = _mm256_or_si256(any,
                              _mm256_or_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(v, a)));
      }
      if (!_mm256_testz_si256(any, any)) break;
    }
    return i;
  }
};
#endif

// The run from `begin` to `end` with its last two line feeds, found from
// its end back: a run holds few of them, and most runs end near one.
template <class Masks>
__attribute__((always_inline)) inline Skipped LastLineFeeds(const char* data, std::size_t begin,
                                                            std::size_t end) {
  Skipped s;
  s.end = end;
  for (std::size_t b = end; b > begin && s.before == Skipped::none;) {
    b -= kBlock;
    for (std::uint64_t lf = Masks::Masks(data + b).lf; lf != 0 && s.before == Skipped::none;) {
      const auto bit = 63 - static_cast<unsigned>(__builtin_clzll(lf));
      (s.last == Skipped::none ? s.last : s.before) = b + bit;
      lf &= ~(std::uint64_t{1} << bit);
    }
  }
  return s;
}

bool StartsWith(std::string_view w, std::size_t at, std::string_view what) {
  return w.size() - at >= what.size() && std::memcmp(w.data() + at, what.data(), what.size()) == 0;
}

}  // namespace

ScanPath BestScanPath() {
#if defined(TESSARY_AVX2)
  if (__builtin_cpu_supports("avx2")) return ScanPath::kAvx2;
#endif
#if defined(__SSE2__)
  return ScanPath::kSse2;
#else
  return ScanPath::kScalar;
#endif
}

SessionScanner::SessionScanner(ScanPath path) : path_(path) {
  if (path_ == ScanPath::kAvx2 && BestScanPath() != ScanPath::kAvx2) path_ = BestScanPath();
#if !defined(__SSE2__)
  path_ = ScanPath::kScalar;
#endif
}

std::uint64_t SessionScanner::Scan(std::string_view window, std::uint64_t window_begin,
                                   std::uint64_t from, bool at_end, std::string_view readable) {
  if (readable.empty()) readable = window;
  if (done_) return from;
  const std::uint64_t end = window_begin + window.size();
  std::uint64_t limit = end;
  if (!at_end) limit = window.size() > kLookahead ? end - kLookahead : window_begin;
  if (from < limit) {
#if defined(TESSARY_AVX2)
    if (path_ == ScanPath::kAvx2)
      from = RunAvx2(window, window_begin, from, limit, at_end, readable);
    else
#endif
#if defined(__SSE2__)
        if (path_ == ScanPath::kSse2)
      from = Run<Sse2>(window, window_begin, from, limit, at_end, readable);
    else
#endif
      from = Run<Scalar>(window, window_begin, from, limit, at_end, readable);
  }
  if (!done_ && at_end) Finish(end);
  return done_ ? from : std::max(from, limit);
}

#if defined(TESSARY_AVX2)
__attribute__((target("avx2"), flatten)) std::uint64_t SessionScanner::RunAvx2(
    std::string_view w, std::uint64_t base, std::uint64_t from, std::uint64_t limit, bool at_end,
    std::string_view readable) {
  return Run<Avx2>(w, base, from, limit, at_end, readable);
}
#endif

template <class Masks>
__attribute__((always_inline)) inline std::uint64_t SessionScanner::Run(
    std::string_view w, std::uint64_t base, std::uint64_t from, std::uint64_t limit, bool at_end,
    std::string_view readable) {
  const char* data = w.data();
  // How far from the window's start whole blocks may be loaded.
  const std::size_t after = static_cast<std::size_t>(readable.data() + readable.size() - data);
  std::size_t i = from - base;
  const std::size_t stop = limit - base;
  // Most sessions are short and in one window: taken whole in one pass.
  if (from == 0 && at_end && stop == w.size() && w.size() <= kWholeBytes &&
      w.size() + kBlock + Masks::kReach <= after && Whole<Masks>(w))
    return limit;
  while (i < stop) {
    if (line_index_ != 0 && line_label_ == npos) {
      // Past the first line and in no line with a label, a run of blocks
      // with line feeds alone changes only where the current line starts.
      const std::size_t reach = after >= Masks::kReach ? after - Masks::kReach : 0;
      const Skipped run = LastLineFeeds<Masks>(
          data, i, Masks::Skip(data, i, std::min(stop, reach), !address_found_));
      // Its last line feed ends a line, unless it is the session's last
      // byte or may come right before a marker: then its block is scanned
      // as any other, after the line feed before it.
      const std::size_t q = run.last;
      if (q != Skipped::none && (q + 1 >= w.size() || data[q + 1] == 'S')) {
        if (run.before != Skipped::none) Event(w, base, base + run.before, at_end);
        i += (q - i) / kBlock * kBlock;
      } else {
        if (q != Skipped::none) Event(w, base, base + q, at_end);
        i = run.end;
        if (i >= stop) break;
      }
    }
    const std::size_t width = std::min(kBlock, stop - i);
    BlockMasks m;
    if (i + kBlock + Masks::kReach <= after) {
      m = Masks::Masks(data + i);
      if (width < kBlock) m.Keep(width);  // bytes past the scan's end are not the scan's
    } else {
      m = ScalarMasks(data + i, width);
    }
    // Once the address is known, an A is nothing to stop at.
    if (!address_found_) m.other |= m.a;
    while ((m.lf | m.other) != 0) {
      const unsigned next = m.other != 0 ? static_cast<unsigned>(__builtin_ctzll(m.other)) : 64;
      std::uint64_t lfs = next < 64 ? m.lf & ((std::uint64_t{1} << next) - 1) : m.lf;
      m.lf &= ~lfs;
      if (lfs != 0) {
        const std::uint64_t first_lf = base + i + static_cast<std::uint64_t>(__builtin_ctzll(lfs));
        const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(lfs));
        const std::uint64_t last_lf = base + i + last;
        // Line feeds apart from each other, none the first byte or the one
        // after a line end, none the session's last byte or right before an
        // S (which may start a marker, also one past the scan's end), all
        // end lines: only the last of them matters then, and the first when
        // it ends the first line or a line with a label.
        const bool plain = (lfs & (lfs << 1)) == 0 && first_lf != 0 && first_lf != no_cut_ &&
                           !(at_end && last_lf + 1 - base >= w.size()) &&
                           !(i + last + 1 < w.size() && data[i + last + 1] == 'S');
        if (!plain) {
          for (; lfs != 0; lfs &= lfs - 1)
            Event(w, base, base + i + static_cast<std::uint64_t>(__builtin_ctzll(lfs)), at_end);
        } else {
          if (line_index_ == 0 || line_label_ != npos) {
            Event(w, base, first_lf, at_end);
            lfs &= lfs - 1;
          }
          if (lfs != 0) {
            ++line_index_;  // only whether the first line has ended matters
            line_start_ = no_cut_ = last_lf + 1;
            line_nul_ = line_label_ = npos;
          }
        }
      }
      if (next == 64) break;
      m.other &= m.other - 1;
      if (Event(w, base, base + i + next, at_end)) return base + i + next;
    }
    i += width;
  }
  return limit;
}

template <class Masks>
__attribute__((always_inline)) inline bool SessionScanner::Whole(std::string_view w) {
  const char* data = w.data();
  const std::size_t n = w.size();
  std::uint64_t lfs[kWholeBytes / kBlock];
  std::size_t end = n;  // where the text ends: its first marker, or the last byte
  std::size_t label = npos;
  std::size_t blocks = 0;
  // Line feeds next to each other, or one as the first byte (as if right
  // after a line end), are the rare cases of the line rules: the event loop
  // takes them.
  std::uint64_t adjacent = 0, carry = 1;
  for (std::size_t at = 0; at < end; at += kBlock) {
    BlockMasks m = Masks::Masks(data + at);
    if (n - at < kBlock) m.Keep(n - at);
    for (; m.other != 0; m.other &= m.other - 1) {
      const std::size_t p = at + static_cast<std::size_t>(__builtin_ctzll(m.other));
      if (data[p] == 0) return false;  // a NUL before the end: the line rules change
      if (StartsWith(w, p, kAborted) || StartsWith(w, p, kCompleted)) {
        end = p;
        spans_.end = StartsWith(w, p, kAborted) ? SessionEnd::kAborted : SessionEnd::kCompleted;
        const std::uint64_t before = (std::uint64_t{1} << (p - at)) - 1;
        m.lf &= before;
        m.a &= before;
        break;
      }
    }
    for (; label == npos && m.a != 0; m.a &= m.a - 1) {
      const std::size_t p = at + static_cast<std::size_t>(__builtin_ctzll(m.a));
      if (p >= 3 && StartsWith(w, p - 3, kAddressLabel)) label = p - 3;
    }
    adjacent |= (m.lf & (m.lf << 1 | carry));
    carry = m.lf >> 63;
    lfs[blocks++] = m.lf;
  }
  if (blocks == 0 || adjacent != 0) return false;
  // The byte before the end never ends a line.
  const std::size_t last = end > 0 ? end - 1 : 0;
  if (end > 0) lfs[last / kBlock] &= ~(std::uint64_t{1} << last % kBlock);
  // The first line end at or after `from`, and the last one before `to`.
  auto next_end = [&](std::size_t from) -> std::size_t {
    for (std::size_t b = from / kBlock; b < blocks; ++b) {
      std::uint64_t m = lfs[b];
      if (b == from / kBlock) m &= ~std::uint64_t{0} << from % kBlock;
      if (m != 0) return b * kBlock + static_cast<std::size_t>(__builtin_ctzll(m));
    }
    return npos;
  };
  auto end_before = [&](std::size_t to) -> std::size_t {
    for (std::size_t b = std::min(to / kBlock + 1, blocks); b-- > 0;) {
      std::uint64_t m = lfs[b];
      if (b == to / kBlock) m &= (std::uint64_t{1} << to % kBlock) - 1;
      if (m != 0) return b * kBlock + 63 - static_cast<std::size_t>(__builtin_clzll(m));
    }
    return npos;
  };
  const std::size_t first_end = next_end(0);
  const std::size_t last_end = end_before(last);
  line_start_ = last_end == npos ? 0 : last_end + 1;
  if (first_end != npos) {
    line_index_ = 1;  // only whether there is more than one line counts
    spans_.first = {0, first_end + 1};
    if (label != npos) {
      const std::size_t label_end = next_end(label);
      if (label_end != npos) {
        const std::size_t start = end_before(label);
        spans_.address_line = {start == npos ? 0 : start + 1, label_end + 1};
        spans_.label = label;
        address_found_ = true;
      }
    }
  } else {
    line_label_ = label;
  }
  Finish(end);
  return true;
}

bool SessionScanner::Event(std::string_view w, std::uint64_t base, std::uint64_t p, bool at_end) {
  const std::size_t at = p - base;
  switch (w[at]) {
    case '\n': {
      if (p == 0 || p == no_cut_) return false;
      // The session's last byte is never a line end, nor the byte before
      // an end marker.
      if (at_end && at + 1 >= w.size()) return false;
      if (marker_search_ && at + 1 < w.size() && w[at + 1] == 'S' &&
          (StartsWith(w, at + 1, kAborted) || StartsWith(w, at + 1, kCompleted)))
        return false;
      EndLine(p + 1);
      line_start_ = no_cut_ = p + 1;
      ++line_index_;
      line_nul_ = line_label_ = npos;
      return false;
    }
    case 'S':
      if (marker_search_ && at + 1 < w.size() && w[at + 1] == 'e' &&
          (StartsWith(w, at, kAborted) || StartsWith(w, at, kCompleted))) {
        spans_.end = StartsWith(w, at, kAborted) ? SessionEnd::kAborted : SessionEnd::kCompleted;
        Finish(p);
        return true;
      }
      return false;
    case 'A': {
      constexpr std::size_t kLead = 3;  // the blanks before the 'A'
      if (address_found_ || line_label_ != npos || line_nul_ != npos || p < kLead) return false;
      if (StartsWith(w, at - kLead, kAddressLabel)) line_label_ = p - kLead;
      return false;
    }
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

void SessionScanner::Finish(std::uint64_t end_point) {
  const std::uint64_t last = end_point > 0 ? end_point - 1 : 0;
  RowSpans::Span text{line_start_, line_start_};
  if (line_start_ < last) text.end = std::min(last, line_nul_);
  spans_.last = text;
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
