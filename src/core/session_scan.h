#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/scan_path.h"
#include "core/session_end.h"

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
    friend bool operator==(const Span&, const Span&) = default;
  };
  Span first;
  Span address_line;
  std::uint64_t label = npos;  // where the label starts; npos for none
  Span last;
  SessionEnd end = SessionEnd::kNone;
  friend bool operator==(const RowSpans&, const RowSpans&) = default;
};

// The fastest this machine has.
ScanPath BestScanPath();
// Those this build and machine can run, slowest first; for tests.
std::vector<ScanPath> AvailableScanPaths();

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

  // A path the machine lacks takes the best it has.
  explicit SessionScanner(ScanPath path = BestScanPath());
  // Ready for the next session, on the same path.
  void Restart() {
    const ScanPath path = path_;
    *this = SessionScanner(Checked{path});
  }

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
  // Valid once Done().
  const RowSpans& Spans() const { return spans_; }
  // Where the line being scanned starts, and the address label found in it
  // (npos for none): what a reader must keep of bytes it lets go.
  std::uint64_t LineStart() const { return line_start_; }
  std::uint64_t PendingLabel() const { return address_found_ ? npos : line_label_; }
  static constexpr std::uint64_t npos = RowSpans::npos;

 private:
  // A path known to run here.
  struct Checked {
    ScanPath path;
  };
  explicit SessionScanner(Checked checked) : path_(checked.path) {}
  // The window a Scan call sees: its bytes, the session position of the
  // first, and whether the session ends with them.
  struct Window {
    std::string_view bytes;
    std::uint64_t base = 0;
    bool at_end = false;
  };
  // One Scan on one path's primitive (byte_blocks.h); in the .cpp.
  template <class V>
  class Pass;
  // The AVX2 pass, compiled for AVX2 with all it calls inlined; only where
  // the build knows AVX2.
  std::uint64_t ScanAvx2(const Window& w, std::uint64_t from, std::uint64_t limit,
                         std::string_view readable);

  // Handles the byte at session position `p` (a line feed, S, A or NUL);
  // true when it ends the text.
  bool Event(const Window& w, std::uint64_t p);
  void EndLine(std::uint64_t end);
  // A line starts at `at`, after a line feed that ended one.
  void StartLine(std::uint64_t at);
  void Finish(std::uint64_t end_point, SessionEnd end);

  RowSpans spans_;
  bool done_ = false;
  bool marker_search_ = true;  // off after the first NUL byte
  bool address_found_ = false;
  std::uint64_t line_start_ = 0;
  std::uint64_t line_index_ = 0;
  std::uint64_t line_nul_ = npos;    // the current line's first NUL
  std::uint64_t line_label_ = npos;  // the current line's first label
  std::uint64_t no_cut_ = 0;         // the byte after a line end: never a line end
  ScanPath path_;
};

// The spans of a session held whole in memory; `readable` as for Scan.
RowSpans ScanSessionBytes(std::string_view text, std::string_view readable = {},
                          ScanPath path = BestScanPath());

}  // namespace tessary
