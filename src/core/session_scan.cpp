#include "core/session_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/log_layout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessary {
namespace {

using layout::kAborted;
using layout::kAddressLabel;
using layout::kCompleted;

// The bytes that can change what a row is made of: the line feed, the first
// letters of the end markers and of "Address", and NUL.
constexpr bool IsEvent(unsigned char c) { return c == '\n' || c == 'S' || c == 'A' || c == 0; }

// Bytes scanned at a time: one bit per byte that is an event.
constexpr std::size_t kBlock = 64;

std::uint64_t ScalarMask(const char* p, std::size_t n) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < n; ++i)
    mask |= std::uint64_t{IsEvent(static_cast<unsigned char>(p[i]))} << i;
  return mask;
}

struct ScalarMasks {
  static std::uint64_t Mask(const char* p) { return ScalarMask(p, kBlock); }
};

#if defined(__SSE2__)
struct Sse2Masks {
  static std::uint64_t Mask(const char* p) {
    return std::uint64_t{Mask16(p)} | std::uint64_t{Mask16(p + 16)} << 16 |
           std::uint64_t{Mask16(p + 32)} << 32 | std::uint64_t{Mask16(p + 48)} << 48;
  }
  static unsigned Mask16(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto eq = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(eq('\n'), eq('S')), _mm_or_si128(eq('A'), eq(0)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
};
#endif

std::atomic<ScanPath> scan_path{BestScanPath()};

bool StartsWith(std::string_view w, std::size_t at, std::string_view what) {
  return w.size() - at >= what.size() && std::memcmp(w.data() + at, what.data(), what.size()) == 0;
}

}  // namespace

ScanPath BestScanPath() {
#if defined(__SSE2__)
  return ScanPath::kSse2;
#else
  return ScanPath::kScalar;
#endif
}

void UseScanPath(ScanPath path) {
#if !defined(__SSE2__)
  path = ScanPath::kScalar;
#endif
  scan_path = path;
}

ScanPath CurrentScanPath() { return scan_path; }

std::uint64_t SessionScanner::Scan(std::string_view window, std::uint64_t window_begin,
                                   std::uint64_t from, bool at_end, std::string_view readable) {
  if (readable.empty()) readable = window;
  if (done_) return from;
  const std::uint64_t end = window_begin + window.size();
  std::uint64_t limit = end;
  if (!at_end) limit = window.size() > kLookahead ? end - kLookahead : window_begin;
  if (from < limit) {
#if defined(__SSE2__)
    if (scan_path.load(std::memory_order_relaxed) == ScanPath::kSse2)
      from = Run<Sse2Masks>(window, window_begin, from, limit, at_end, readable);
    else
#endif
      from = Run<ScalarMasks>(window, window_begin, from, limit, at_end, readable);
  }
  if (!done_ && at_end) Finish(end);
  return done_ ? from : std::max(from, limit);
}

template <class Masks>
std::uint64_t SessionScanner::Run(std::string_view w, std::uint64_t base, std::uint64_t from,
                                  std::uint64_t limit, bool at_end, std::string_view readable) {
  const char* data = w.data();
  // How far from the window's start whole blocks may be loaded.
  const std::size_t after = static_cast<std::size_t>(readable.data() + readable.size() - data);
  std::size_t i = from - base;
  const std::size_t stop = limit - base;
  while (i < stop) {
    std::uint64_t mask;
    std::size_t width;
    // Bytes past the scan's end are masked off.
    if (i + kBlock <= after) {
      width = std::min(kBlock, stop - i);
      mask = Masks::Mask(data + i);
      if (width < kBlock) mask &= (std::uint64_t{1} << width) - 1;
    } else {
      width = std::min(kBlock, stop - i);
      mask = ScalarMask(data + i, width);
    }
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      if (Event(w, base, base + at, at_end)) return base + at;
    }
    i += width;
  }
  return limit;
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
      if (marker_search_ && (StartsWith(w, at, kAborted) || StartsWith(w, at, kCompleted))) {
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

RowSpans ScanSessionBytes(std::string_view text, std::string_view readable) {
  SessionScanner scanner;
  scanner.Scan(text, 0, 0, true, readable);
  return scanner.Spans();
}

}  // namespace tessary
