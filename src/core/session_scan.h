#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/session_table.h"

namespace tessary {

// Where, in one session's bytes, the lines a row is made of lie: the first
// line, the line that holds the address label and the last line, each as the
// text a line's cut gives (its bytes up to its first NUL). Positions count
// from the session's first byte.
struct RowSpans {
  static constexpr std::uint64_t npos = UINT64_MAX;
  struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the text
  };
  Span first;
  Span address_line;
  std::uint64_t label = npos;  // where the label starts; npos for none
  Span last;
  SessionEnd end = SessionEnd::kNone;  // the marker the text was cut at
};

// Which loop finds the bytes that matter; tests run each one.
enum class ScanPath { kScalar, kSse2, kAvx2 };
// The fastest this machine has.
ScanPath BestScanPath();

// Finds the row's lines in one pass over a session's bytes, fed in pieces:
// each call sees a window of the session that holds the bytes up to a few
// dozen before and after those it scans. The rules are those of cutting the
// whole session into lines: its text ends at the first end marker before any
// NUL byte (or after its last byte), the byte before that end is never
// taken, each line keeps the line feed that ends it, and the byte right after
// a line feed never ends a line.
class SessionScanner {
 public:
  // Bytes a window must hold beyond those scanned, and before them.
  static constexpr std::size_t kLookahead = 32;
  static constexpr std::size_t kLookbehind = 3;

  explicit SessionScanner(ScanPath path = BestScanPath());

  // Scans `window`, the session's bytes from `window_begin` on, from `from`
  // (a session position inside the window) up to its end less kLookahead,
  // or to its end when `at_end` says the session ends there. Returns the
  // session position it got to; Done() tells whether the row's lines are
  // known.
  // `readable`, when given, holds the window and more memory after it that
  // may be read though it is not the session's (the rest of a read
  // buffer): whole blocks are loaded from it.
  std::uint64_t Scan(std::string_view window, std::uint64_t window_begin, std::uint64_t from,
                     bool at_end, std::string_view readable = {});
  bool Done() const { return done_; }
  // Where the line being scanned starts, and the address label found in it
  // (npos for none): what a reader must keep of bytes it lets go.
  std::uint64_t LineStart() const { return line_start_; }
  std::uint64_t PendingLabel() const { return address_found_ ? npos : line_label_; }
  static constexpr std::uint64_t npos = RowSpans::npos;
  // Valid once Done().
  const RowSpans& Spans() const { return spans_; }

 private:
  // Handles the byte at session position `p` (a line feed, S, A or NUL);
  // `w` is the window, `p - base` its index there.
  bool Event(std::string_view w, std::uint64_t base, std::uint64_t p, bool at_end);
  void EndLine(std::uint64_t end);
  void Finish(std::uint64_t end_point);
  // The AVX2 loop, compiled for it, with Run and its masks inlined.
  std::uint64_t RunAvx2(std::string_view w, std::uint64_t base, std::uint64_t from,
                        std::uint64_t limit, bool at_end, std::string_view readable);
  // A whole session of at most kWholeBytes, when its bytes follow the
  // common rules; false, with nothing changed, when they do not.
  static constexpr std::size_t kWholeBytes = 4096;
  template <class Masks>
  bool Whole(std::string_view w);
  template <class Masks>
  std::uint64_t Run(std::string_view w, std::uint64_t base, std::uint64_t from, std::uint64_t limit,
                    bool at_end, std::string_view readable);

  ScanPath path_;
  RowSpans spans_;
  bool done_ = false;
  bool marker_search_ = true;  // off after the first NUL byte
  bool address_found_ = false;
  std::uint64_t line_start_ = 0;
  std::uint64_t line_index_ = 0;
  std::uint64_t line_nul_ = npos;    // the current line's first NUL
  std::uint64_t line_label_ = npos;  // the current line's first label
  std::uint64_t no_cut_ = 0;         // the byte after a line end: never a line end
};

// The spans of a session held whole in memory; `readable` as for Scan.
RowSpans ScanSessionBytes(std::string_view text, std::string_view readable = {},
                          ScanPath path = BestScanPath());

}  // namespace tessary
