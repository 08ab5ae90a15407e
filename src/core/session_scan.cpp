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

// 16 bytes at a time: one bit per byte that is an event.
struct ScalarMasks {
  static unsigned Mask(const char* p) {
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i)
      mask |= static_cast<unsigned>(IsEvent(static_cast<unsigned char>(p[i]))) << i;
    return mask;
  }
};

#if defined(__SSE2__)
struct Sse2Masks {
  static unsigned Mask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('S'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('A')),
                     _mm_cmpeq_epi8(v, _mm_setzero_si128())));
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
                                   std::uint64_t from, bool at_end) {
  if (done_) return from;
  const std::uint64_t end = window_begin + window.size();
  std::uint64_t limit = end;
  if (!at_end) limit = window.size() > kLookahead ? end - kLookahead : window_begin;
  if (from < limit) {
#if defined(__SSE2__)
    if (scan_path.load(std::memory_order_relaxed) == ScanPath::kSse2)
      from = Run<Sse2Masks>(window, window_begin, from, limit, at_end);
    else
#endif
      from = Run<ScalarMasks>(window, window_begin, from, limit, at_end);
  }
  if (!done_ && at_end) Finish(end);
  return done_ ? from : std::max(from, limit);
}

template <class Masks>
std::uint64_t SessionScanner::Run(std::string_view w, std::uint64_t base, std::uint64_t from,
                                  std::uint64_t limit, bool at_end) {
  const char* data = w.data();
  std::size_t i = from - base;
  const std::size_t stop = limit - base;
  while (i < stop) {
    unsigned mask;
    std::size_t width;
    if (stop - i >= 16) {
      mask = Masks::Mask(data + i);
      width = 16;
    } else {
      mask = 0;
      width = stop - i;
      for (std::size_t k = 0; k < width; ++k)
        mask |= static_cast<unsigned>(IsEvent(static_cast<unsigned char>(data[i + k]))) << k;
    }
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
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
      if (marker_search_ && (StartsWith(w, at + 1, kAborted) || StartsWith(w, at + 1, kCompleted)))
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

RowSpans ScanSessionBytes(std::string_view text) {
  SessionScanner scanner;
  scanner.Scan(text, 0, 0, true);
  return scanner.Spans();
}

}  // namespace tessary
