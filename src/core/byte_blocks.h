#pragma once

// The session scan's byte tests, written once over a tiny primitive that
// each instruction set gives: load 64 bytes, compare them with one byte,
// combine the hits and turn them into a 64-bit mask (one bit a byte).
// ScalarBytes, Sse2Bytes and Avx2Bytes are the instances; the scan names the
// one it runs on, so tests run each without a global switch.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/scan_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESSARY_AVX2 1
#endif

// The tests are a few instructions each: a call, which passes their vectors
// through memory, would cost more than they do.
#define TESSARY_BLOCK_INLINE __attribute__((always_inline)) inline

namespace tessary::blocks {

// Bytes tested at a time: one bit per byte in a 64-bit mask.
inline constexpr std::size_t kBlock = 64;

// Plain C++, eight bytes a word; a hit is the top bit of its byte.
struct ScalarBytes {
  struct Block {
    std::uint64_t w[8];
    TESSARY_BLOCK_INLINE friend Block operator&(Block x, const Block& y) {
      for (int k = 0; k < 8; ++k) x.w[k] &= y.w[k];
      return x;
    }
    TESSARY_BLOCK_INLINE friend Block operator|(Block x, const Block& y) {
      for (int k = 0; k < 8; ++k) x.w[k] |= y.w[k];
      return x;
    }
  };
  using Hits = Block;
  static constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
  TESSARY_BLOCK_INLINE static Block Load(const char* p) {
    Block b;
    std::memcpy(b.w, p, kBlock);
    // The first byte the lowest in its word, as on little-endian machines.
    if constexpr (std::endian::native == std::endian::big)
      for (std::uint64_t& w : b.w) w = __builtin_bswap64(w);
    return b;
  }
  TESSARY_BLOCK_INLINE static Hits Eq(const Block& b, char c) {
    const std::uint64_t all_c = 0x0101010101010101 * static_cast<unsigned char>(c);
    Hits hits;
    for (int k = 0; k < 8; ++k) {
      // The bytes equal to c are those of x that are zero: the low seven
      // bits plus 0x7f reach the top bit unless all are zero, and never
      // carry into the next byte.
      const std::uint64_t x = b.w[k] ^ all_c;
      hits.w[k] = ~(((x & kLow7) + kLow7) | x | kLow7);
    }
    return hits;
  }
  TESSARY_BLOCK_INLINE static std::uint64_t Mask(const Hits& hits) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
      // The word's top bits, moved to bits 0, 8, ..., 56, gathered by one
      // multiply into its top byte, each at its byte's place: the terms
      // land on distinct bits, so nothing carries.
      const std::uint64_t gathered = ((hits.w[k] >> 7) * 0x0102040810204080) >> 56;
      mask |= gathered << (8 * k);
    }
    return mask;
  }
  TESSARY_BLOCK_INLINE static bool Any(const Hits& hits) {
    std::uint64_t any = 0;
    for (const std::uint64_t w : hits.w) any |= w;
    return any != 0;
  }
};

#if defined(__SSE2__)
// Four 16-byte vectors; a hit is a byte of all ones.
struct Sse2Bytes {
  struct Block {
    __m128i v[4];
    // The four vectors spelled out: a loop over them may stay a loop, and
    // keep them in memory.
    template <class F>
    TESSARY_BLOCK_INLINE static Block Each(F f) {
      return {{f(0), f(1), f(2), f(3)}};
    }
    TESSARY_BLOCK_INLINE friend Block operator&(const Block& x, const Block& y) {
      return Each([&](int k) { return _mm_and_si128(x.v[k], y.v[k]); });
    }
    TESSARY_BLOCK_INLINE friend Block operator|(const Block& x, const Block& y) {
      return Each([&](int k) { return _mm_or_si128(x.v[k], y.v[k]); });
    }
  };
  using Hits = Block;
  TESSARY_BLOCK_INLINE static Block Load(const char* p) {
    return Block::Each(
        [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); });
  }
  TESSARY_BLOCK_INLINE static Hits Eq(const Block& b, char c) {
    const __m128i byte = _mm_set1_epi8(c);
    return Block::Each([&](int k) { return _mm_cmpeq_epi8(b.v[k], byte); });
  }
  TESSARY_BLOCK_INLINE static std::uint64_t Mask(const Hits& hits) {
    auto part = [&](int k) {
      return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits.v[k]))} << (16 * k);
    };
    return part(0) | part(1) | part(2) | part(3);
  }
  // Folded first: one move out of the vector unit instead of four.
  TESSARY_BLOCK_INLINE static bool Any(const Hits& hits) {
    const __m128i all =
        _mm_or_si128(_mm_or_si128(hits.v[0], hits.v[1]), _mm_or_si128(hits.v[2], hits.v[3]));
    return _mm_movemask_epi8(all) != 0;
  }
};
#endif

#if defined(TESSARY_AVX2)
// Two 32-byte vectors, on processors that have them. Each function is
// compiled for AVX2, and not forced inline: the templates below, not
// compiled for it, may not take them in; the AVX2 entries that the
// templates are inlined into do, by flatten.
#define TESSARY_FOR_AVX2 __attribute__((target("avx2")))
struct Avx2Bytes {
  struct Block {
    __m256i v[2];
    TESSARY_FOR_AVX2 friend Block operator&(const Block& x, const Block& y) {
      return {{_mm256_and_si256(x.v[0], y.v[0]), _mm256_and_si256(x.v[1], y.v[1])}};
    }
    TESSARY_FOR_AVX2 friend Block operator|(const Block& x, const Block& y) {
      return {{_mm256_or_si256(x.v[0], y.v[0]), _mm256_or_si256(x.v[1], y.v[1])}};
    }
  };
  using Hits = Block;
  TESSARY_FOR_AVX2 static Block Load(const char* p) {
    return {{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))}};
  }
  TESSARY_FOR_AVX2 static Hits Eq(const Block& b, char c) {
    const __m256i byte = _mm256_set1_epi8(c);
    return {{_mm256_cmpeq_epi8(b.v[0], byte), _mm256_cmpeq_epi8(b.v[1], byte)}};
  }
  TESSARY_FOR_AVX2 static std::uint64_t Mask(const Hits& hits) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits.v[0]));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits.v[1]));
    return std::uint64_t{high} << 32 | low;
  }
  TESSARY_FOR_AVX2 static bool Any(const Hits& hits) {
    const __m256i all = _mm256_or_si256(hits.v[0], hits.v[1]);
    return !_mm256_testz_si256(all, all);
  }
};
#undef TESSARY_FOR_AVX2
#endif

// The bytes that can change what a row is made of, as masks of a block.
struct BlockMasks {
  std::uint64_t lf = 0;     // line feeds
  std::uint64_t other = 0;  // NUL, and S where it starts "Ses"
  std::uint64_t a = 0;      // A

  // Only the first `n` bytes (fewer than a block) count.
  void Keep(std::size_t n) {
    const std::uint64_t keep = (std::uint64_t{1} << n) - 1;
    lf &= keep;
    other &= keep;
    a &= keep;
  }
};

// Both end markers begin "Ses": an S is worth a look only then. The tests
// read this many bytes past their block for it.
inline constexpr std::size_t kMarkerReach = 2;

// Where "Ses" starts in the block at `p` (loaded as `v`): the loads one and
// two bytes on bring each S's next bytes to its place.
template <class V>
TESSARY_BLOCK_INLINE typename V::Hits MarkerStarts(const typename V::Block& v, const char* p) {
  return V::Eq(v, 'S') & V::Eq(V::Load(p + 1), 'e') & V::Eq(V::Load(p + 2), 's');
}

// The masks of the block at `p`; reads kBlock + kMarkerReach bytes.
template <class V>
TESSARY_BLOCK_INLINE BlockMasks MasksAt(const char* p) {
  const typename V::Block v = V::Load(p);
  return {V::Mask(V::Eq(v, '\n')), V::Mask(MarkerStarts<V>(v, p) | V::Eq(v, 0)),
          V::Mask(V::Eq(v, 'A'))};
}

// The same where only `readable` bytes from `p` may be read (the end of a
// buffer): they are copied into a zeroed block first, and a zero is no e or
// s, so an S whose "es" cannot be read is no marker. The bytes past
// `readable` read as NULs: the caller keeps no more than those.
template <class V>
inline BlockMasks TailMasksAt(const char* p, std::size_t readable) {
  char copy[kBlock + kMarkerReach] = {};
  std::memcpy(copy, p, std::min(readable, sizeof copy));
  return MasksAt<V>(copy);
}

// The line feeds of the block at `p`; reads kBlock bytes.
template <class V>
TESSARY_BLOCK_INLINE std::uint64_t LineFeedsAt(const char* p) {
  return V::Mask(V::Eq(V::Load(p), '\n'));
}

// Whether the block at `p` holds only bytes a scan past the first line, in
// a line without a label, may pass over: no NUL, no "Ses", no line feed
// right before another (the line rules' rare case, also across the block's
// end) and no byte `a`. `a` is 'A' while an A counts and NUL once it does
// not, which adds nothing to the NUL test and spares a branch. Reads
// kBlock + kMarkerReach bytes.
template <class V>
TESSARY_BLOCK_INLINE bool QuietAt(const char* p, char a) {
  const typename V::Block v = V::Load(p);
  const typename V::Hits two_lfs = V::Eq(v, '\n') & V::Eq(V::Load(p + 1), '\n');
  return !V::Any(MarkerStarts<V>(v, p) | two_lfs | V::Eq(v, 0) | V::Eq(v, a));
}

// The first block from `i` on that is not quiet or does not end by `end`;
// kMarkerReach bytes past `end` must be readable.
template <class V>
TESSARY_BLOCK_INLINE std::size_t SkipQuiet(const char* data, std::size_t i, std::size_t end,
                                           char a) {
  while (i + kBlock <= end && QuietAt<V>(data + i, a)) i += kBlock;
  return i;
}

// The first block from `i` on that holds a line feed or does not end by
// `end`: past a NUL, which ends a line's text and the marker search, only
// line feeds matter, and a log's zero-filled tail passes at this speed.
template <class V>
TESSARY_BLOCK_INLINE std::size_t SkipToLineFeed(const char* data, std::size_t i, std::size_t end) {
  while (i + kBlock <= end && LineFeedsAt<V>(data + i) == 0) i += kBlock;
  return i;
}

// One block's tests on `path`, one of AvailableScanPaths(), each compiled
// for its instruction set; for tests, which hold every path to the same
// bytes.
BlockMasks MasksOn(ScanPath path, const char* p);
BlockMasks TailMasksOn(ScanPath path, const char* p, std::size_t readable);
std::uint64_t LineFeedsOn(ScanPath path, const char* p);
bool QuietOn(ScanPath path, const char* p, char a);

}  // namespace tessary::blocks
