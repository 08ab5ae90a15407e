/*
 * Runs the header's block tests for a path chosen at run time. Each public function hands On a
 * generic lambda; On switches on the path and calls the lambda with an empty object whose static
 * functions instantiate the header's templates for one instruction set. No state is kept between
 * calls.
 */
#include "core/byte_blocks.h"

namespace tessary::blocks {
namespace {

// The tests of one path, as one object, so that each path's entries are
// written once.
template <class V>
struct Tests {
  static BlockMasks Masks(const char* p) { return MasksAt<V>(p); }
  static BlockMasks Tail(const char* p, std::size_t readable) {
    return TailMasksAt<V>(p, readable);
  }
  static std::uint64_t LineFeeds(const char* p) { return LineFeedsAt<V>(p); }
  static bool Quiet(const char* p, char a) { return QuietAt<V>(p, a); }
};

#if defined(TESSARY_AVX2)
// As the scan's AVX2 entry: compiled for AVX2, with the primitive inlined.
struct Avx2Tests {
  __attribute__((target("avx2"), flatten)) static BlockMasks Masks(const char* p) {
    return MasksAt<Avx2Bytes>(p);
  }
  __attribute__((target("avx2"), flatten)) static BlockMasks Tail(const char* p,
                                                                  std::size_t readable) {
    return TailMasksAt<Avx2Bytes>(p, readable);
  }
  __attribute__((target("avx2"), flatten)) static std::uint64_t LineFeeds(const char* p) {
    return LineFeedsAt<Avx2Bytes>(p);
  }
  __attribute__((target("avx2"), flatten)) static bool Quiet(const char* p, char a) {
    return QuietAt<Avx2Bytes>(p, a);
  }
};
#endif

// Calls `f` with the tests of `path`.
template <class F>
auto On(ScanPath path, F f) {
  // A path whose case is not compiled in falls to the scalar tests. All the returns must have one
  // type, or `auto` cannot be deduced, so matching functions of the test structs return the same
  // type.
  switch (path) {
#if defined(TESSARY_AVX2)
    case ScanPath::kAvx2:
      return f(Avx2Tests{});
#endif
#if defined(__SSE2__)
    case ScanPath::kSse2:
      return f(Tests<Sse2Bytes>{});
#endif
    default:
      return f(Tests<ScalarBytes>{});
  }
}

}  // namespace

BlockMasks MasksOn(ScanPath path, const char* p) {
  return On(path, [p](auto tests) { return tests.Masks(p); });
}
// With `readable` 10, bits 10 to 63 of `other` come back set, from the zeros that pad the copy;
// Keep(10) clears them.
BlockMasks TailMasksOn(ScanPath path, const char* p, std::size_t readable) {
  return On(path, [p, readable](auto tests) { return tests.Tail(p, readable); });
}
std::uint64_t LineFeedsOn(ScanPath path, const char* p) {
  return On(path, [p](auto tests) { return tests.LineFeeds(p); });
}
bool QuietOn(ScanPath path, const char* p, char a) {
  return On(path, [p, a](auto tests) { return tests.Quiet(p, a); });
}

}  // namespace tessary::blocks
