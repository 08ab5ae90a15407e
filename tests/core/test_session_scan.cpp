// The session scan on every path: each path's block tests against their
// definitions, byte by byte, also at the end of readable memory; and each
// path's spans against the lines the literal load cuts, whole and fed in
// windows of every size.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_blocks.h"
#include "core/log_layout.h"
#include "core/session_row.h"
#include "core/session_scan.h"
#include "testkit.h"

namespace tessary {

void PrintTo(const RowSpans& s, std::ostream* out) {
  // Streamed piece by piece: GCC 12 warns of a string built with + here.
  auto span = [out](const char* name, const RowSpans::Span& x) {
    *out << name << " [" << x.begin << ", " << x.end << ")";
  };
  span("first", s.first);
  span(", address line", s.address_line);
  *out << ", label ";
  if (s.label == RowSpans::npos)
    *out << "none";
  else
    *out << s.label;
  span(", last", s.last);
  *out << ", end " << static_cast<int>(s.end);
}

namespace {

using blocks::BlockMasks;
using blocks::kBlock;
using test::LogLine;

const char* Name(ScanPath path) {
  switch (path) {
    case ScanPath::kScalar:
      return "scalar";
    case ScanPath::kSse2:
      return "SSE2";
    case ScanPath::kAvx2:
      return "AVX2";
  }
  return "?";
}

// ---- The block tests ----

// The masks from their definitions, the bytes past `readable` read as NUL.
BlockMasks DefinedMasks(const char* p, std::size_t readable) {
  auto at = [&](std::size_t i) { return i < readable ? p[i] : '\0'; };
  BlockMasks m;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool marker = at(i) == 'S' && at(i + 1) == 'e' && at(i + 2) == 's';
    m.lf |= std::uint64_t{at(i) == '\n'} << i;
    m.other |= std::uint64_t{at(i) == '\0' || marker} << i;
    m.a |= std::uint64_t{at(i) == 'A'} << i;
  }
  return m;
}

bool DefinedQuiet(const char* p, char a) {
  for (std::size_t i = 0; i < kBlock; ++i) {
    const char c = p[i];
    if (c == '\0' || c == a || (c == '\n' && p[i + 1] == '\n') ||
        (c == 'S' && p[i + 1] == 'e' && p[i + 2] == 's'))
      return false;
  }
  return true;
}

// A block and its reach with the bytes the tests look for, dense or sparse
// (sparse ones are often quiet).
std::string RandomBlock(std::mt19937& random) {
  static const char kSpecial[] = {'\n', '\n', 'S', 'e', 's', 'A', '\0', 'S', 'e', 's'};
  const double density = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 0.6 : 0.03;
  std::bernoulli_distribution special(density);
  std::uniform_int_distribution<std::size_t> which(0, std::size(kSpecial) - 1);
  std::string block(kBlock + blocks::kMarkerReach, 'x');
  for (char& c : block)
    if (special(random)) c = kSpecial[which(random)];
  // Now and then a marker's start across the block's end.
  if (std::uniform_int_distribution<int>(0, 7)(random) == 0)
    block.replace(kBlock - std::uniform_int_distribution<std::size_t>(0, 2)(random), 3, "Ses");
  block.resize(kBlock + blocks::kMarkerReach);
  return block;
}

// Two pages, the second unreadable: bytes put at the end of the first are
// the last that may be read.
class GuardedPage {
 public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(
        ::VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    guarded_ = base_ != nullptr && ::VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* p =
        ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    guarded_ = base_ != nullptr && ::mprotect(base_ + page_, page_, PROT_NONE) == 0;
#endif
  }
  ~GuardedPage() {
#if defined(_WIN32)
    if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) ::munmap(base_, 2 * page_);
#endif
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;
  bool guarded() const { return guarded_; }
  // `bytes` copied to end where readable memory does.
  const char* PutAtEnd(std::string_view bytes) {
    char* at = base_ + page_ - bytes.size();
    std::copy(bytes.begin(), bytes.end(), at);
    return at;
  }

 private:
  char* base_ = nullptr;
  std::size_t page_ = 0;
  bool guarded_ = false;
};

void ExpectMasks(const BlockMasks& got, const BlockMasks& want, const std::string& what) {
  EXPECT_EQ(got.lf, want.lf) << what;
  EXPECT_EQ(got.other, want.other) << what;
  EXPECT_EQ(got.a, want.a) << what;
}

TEST(ByteBlocks, EveryPathTestsBytesAsTheyAreDefined) {
  const std::vector<ScanPath> paths = AvailableScanPaths();
  ASSERT_EQ(paths.front(), ScanPath::kScalar);
  EXPECT_EQ(paths.back(), BestScanPath());
  std::mt19937 random(20261225);
  int quiet = 0;
  for (int n = 0; n < 3000; ++n) {
    const std::string block = RandomBlock(random);
    const BlockMasks want = DefinedMasks(block.data(), block.size());
    const bool want_quiet_a = DefinedQuiet(block.data(), 'A');
    const bool want_quiet = DefinedQuiet(block.data(), '\0');
    quiet += want_quiet_a;
    for (const ScanPath path : paths) {
      const std::string what = std::string(Name(path)) + ", block " + std::to_string(n);
      ExpectMasks(blocks::MasksOn(path, block.data()), want, what);
      EXPECT_EQ(blocks::LineFeedsOn(path, block.data()), want.lf) << what;
      EXPECT_EQ(blocks::QuietOn(path, block.data(), 'A'), want_quiet_a) << what;
      EXPECT_EQ(blocks::QuietOn(path, block.data(), '\0'), want_quiet) << what;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(quiet, 100) << "too few quiet blocks to test the skip";
}

// The masks of the last bytes that may be read: none past them is loaded
// (the page after is unreadable), and an S whose "es" is not there is no
// marker.
TEST(ByteBlocks, TheLastReadableBytesAreTestedWithoutReadingPastThem) {
  GuardedPage page;
  if (!page.guarded()) GTEST_SKIP() << "the system would not make a page unreadable";
  std::mt19937 random(4096);
  for (int n = 0; n < 500; ++n) {
    std::string bytes = RandomBlock(random);
    // As many as the tests read, fewer, and a marker's start cut short.
    const std::size_t readable =
        n % 4 == 0 ? bytes.size() : std::uniform_int_distribution<std::size_t>(1, kBlock)(random);
    bytes.resize(readable);
    if (n % 5 == 0) bytes.replace(readable - std::min<std::size_t>(readable, 2), 2, "Se");
    bytes.resize(readable);
    BlockMasks want = DefinedMasks(bytes.data(), readable);
    if (readable < kBlock) want.Keep(readable);
    const char* at = page.PutAtEnd(bytes);
    for (const ScanPath path : AvailableScanPaths()) {
      const std::string what = std::string(Name(path)) + ", " + std::to_string(readable) + " bytes";
      BlockMasks got = blocks::TailMasksOn(path, at, readable);
      if (readable < kBlock) got.Keep(readable);
      ExpectMasks(got, want, what);
      // The whole-block tests read no more than they say either.
      if (readable == kBlock + blocks::kMarkerReach) {
        ExpectMasks(blocks::MasksOn(path, at), want, what);
        EXPECT_EQ(blocks::QuietOn(path, at, 'A'), DefinedQuiet(at, 'A')) << what;
      }
      if (readable >= kBlock) {
        EXPECT_EQ(blocks::LineFeedsOn(path, at + readable - kBlock),
                  DefinedMasks(at + readable - kBlock, kBlock).lf)
            << what;
      }
    }
    if (HasFailure()) return;
  }
}

// ---- The spans ----

// The spans of the lines the literal load cuts a session into: its text
// ends at the first marker before a NUL (a search in a C string), the byte
// before the end is never taken, the first byte and the one after a line
// feed never end a line, and each line is cut at its first NUL.
RowSpans LiteralSpans(std::string_view s) {
  RowSpans spans;
  const std::string_view searched = s.substr(0, s.find('\0'));
  const std::size_t completed = searched.find(layout::kCompleted);
  const std::size_t aborted = searched.find(layout::kAborted);
  auto end = static_cast<std::int64_t>(s.size());
  if (completed != std::string_view::npos &&
      (aborted == std::string_view::npos || completed < aborted)) {
    end = static_cast<std::int64_t>(completed);
    spans.end = SessionEnd::kCompleted;
  } else if (aborted != std::string_view::npos) {
    end = static_cast<std::int64_t>(aborted);
    spans.end = SessionEnd::kAborted;
  }
  auto cut = [&](std::int64_t from, std::int64_t count) {
    const std::string_view text =
        s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
    const auto begin = static_cast<std::uint64_t>(from);
    return RowSpans::Span{begin, begin + text.substr(0, text.find('\0')).size()};
  };
  std::vector<RowSpans::Span> lines;
  std::int64_t start = 0;
  for (std::int64_t q = 1; q < end - 1;) {
    if (s[static_cast<std::size_t>(q)] == '\n') {
      lines.push_back(cut(start, q - start + 1));
      start = q + 1;
      q += 2;
    } else {
      ++q;
    }
  }
  const auto start_point = static_cast<std::uint64_t>(start);
  lines.push_back(start < end - 1 ? cut(start, end - 1 - start)
                                  : RowSpans::Span{start_point, start_point});
  spans.first = lines.front();
  spans.last = lines.back();
  // The first line is searched for the label, and the others but the last.
  for (std::size_t i = 0; i == 0 || i + 1 < lines.size(); ++i) {
    const std::string_view text = s.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (const std::size_t p = text.find(layout::kAddressLabel); p != std::string_view::npos) {
      spans.address_line = lines[i];
      spans.label = lines[i].begin + p;
      break;
    }
  }
  return spans;
}

// Bytes that are not the session's, around what a scan is given: every
// byte the scan looks for, so that taking one of them shows.
const std::string kJunk = std::string("\n\nSession aborted\n   Address : A\0S\n", 35) + "Ses";

// The session fed to one scanner in windows of `size` bytes, as a long
// session passes through the loader's window: each starts kLookbehind
// before where the scan got to, and sits in a buffer of its own between
// bytes that are not the session's.
RowSpans InWindows(std::string_view session, std::size_t size, ScanPath path) {
  SessionScanner scanner(path);
  std::uint64_t from = 0;
  for (int calls = 0; !scanner.Done(); ++calls) {
    if (calls > 100000) {
      ADD_FAILURE() << "the scan does not get on";
      break;
    }
    const std::uint64_t start = from - std::min<std::uint64_t>(from, SessionScanner::kLookbehind);
    const std::string_view window = session.substr(static_cast<std::size_t>(start), size);
    const std::string buffer = kJunk + std::string(window) + kJunk + kJunk;
    const std::string_view readable = std::string_view(buffer).substr(kJunk.size());
    from = scanner.Scan(readable.substr(0, window.size()), start, from,
                        start + window.size() >= session.size(), readable);
  }
  return scanner.Spans();
}

// Every path, whole (with nothing readable after it, and with more bytes
// after it) and in windows of each of `sizes`, against the literal cut.
void ExpectLiteralSpans(const std::string& name, std::string_view session,
                        const std::vector<std::size_t>& sizes) {
  const RowSpans want = LiteralSpans(session);
  const std::string followed = std::string(session) + kJunk + kJunk + kJunk;
  for (const ScanPath path : AvailableScanPaths()) {
    const std::string what = name + ", " + Name(path);
    EXPECT_EQ(ScanSessionBytes(session, {}, path), want) << what << ", whole";
    EXPECT_EQ(
        ScanSessionBytes(std::string_view(followed).substr(0, session.size()), followed, path),
        want)
        << what << ", whole, followed by other bytes";
    for (const std::size_t size : sizes)
      EXPECT_EQ(InWindows(session, size, path), want) << what << ", " << size << "-byte windows";
  }
}

// Windows from the smallest that lets a scan get on to a few blocks: a
// resumption falls on every byte of a short session.
std::vector<std::size_t> AllWindowSizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t size = SessionScanner::kLookahead + SessionScanner::kLookbehind + 1; size <= 200;
       ++size)
    sizes.push_back(size);
  return sizes;
}

std::string Start() { return LogLine('^', "10:00:00", "Session started"); }
std::string Address(std::string_view address) {
  return LogLine('>', "10:00:01", std::string(layout::kAddressLabel) + " " + std::string(address));
}
std::string Plain(std::size_t bytes) { return LogLine(' ', "10:00:02", std::string(bytes, 'x')); }
std::string Close(std::string_view marker = layout::kCompleted) {
  return LogLine('<', "10:00:09", marker);
}
std::string PlainLines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += Plain(static_cast<std::size_t>(i % 50));
  return out;
}

TEST(SessionScan, EveryPathCutsTheLinesTheLiteralLoadCuts) {
  const std::string label(layout::kAddressLabel);
  const std::string done(layout::kCompleted);
  const std::string aborted(layout::kAborted);
  const std::string over_4k = Plain(4200);
  struct Case {
    const char* name;
    std::string session;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "^"},
      {"a usual session", Start() + Address("host") + Close()},
      {"aborted", Start() + Address("host") + Close(aborted)},
      {"an empty address in the usual 38-byte layout", Start() + Address("") + Close()},
      {"the label first", label + " x\r\n" + Close()},
      {"the label first, over 4 KiB", label + " x\r\n" + over_4k + Close()},
      {"the label in the only line", label + " solo " + aborted},
      {"the label in the only line, over 4 KiB", label + std::string(5000, 'x') + aborted},
      {"the label cut by the byte before the end", label + aborted},
      {"the label the only line's whole text", label + "x" + aborted},
      {"the label the only line's whole text, over 4 KiB",
       std::string(5000, 'x') + label + "x" + aborted},
      {"the label in the last line only", Start() + Plain(10) + label + " late" + done},
      {"the label after a NUL in its line",
       Start() + std::string("x\0y", 3) + label + " z\r\n" + Close()},
      {"a second label", Start() + Address("one") + Address("two") + Close()},
      {"the label after many plain lines", Start() + PlainLines(120) + Address("far") + Close()},
      {"a line feed first", "\n 05 Mar 2002 10:00:00 x\r\n" + Address("one") + Close()},
      {"line feeds in runs", "^ 05 Mar 2002 10:00:00 a\n\n\n" + label + " lf\n\n< x\n"},
      {"a run of line feeds across a block's end",
       Start() + std::string(40, 'p') + "\n\n" + Close()},
      {"a line feed right before the marker", Start() + Address("a") + "x\n" + done},
      {"a line feed as the last byte", Start() + Address("a") + PlainLines(80) + "x\n"},
      {"a NUL before the marker", Start() + Address("a") + std::string(1, '\0') + Close()},
      {"a NUL in the first line", std::string("^ 05 Mar\0 2002\r\n", 16) + Address("a") + Close()},
      {"a NUL after many lines",
       Start() + PlainLines(100) + std::string(1, '\0') + "S\n\n" + Close()},
      {"aborted before completed", Start() + Address("a") + aborted + "\r\n" + Close()},
      {"Ses that starts no marker", Start() + "Ses Sess Session \n" + Address("S") + Close()},
      {"a marker cut short at the end",
       Start() + Address("a") + PlainLines(70) + "Session complete"},
      {"long lines",
       Start() + std::string(3000, 'x') + "\r\n" + Address(std::string(700, 'a')) + Close(aborted)},
      {"a marker after many plain lines", Start() + Address("a") + PlainLines(200) + Close()},
      {"no marker after many plain lines", Start() + PlainLines(200)},
  };
  for (const Case& c : cases) ExpectLiteralSpans(c.name, c.session, AllWindowSizes());
}

// The address the spans give, taken where its line's layout puts it: the
// usual line holds 38 bytes besides it, a shorter one gives all after the
// label.
TEST(SessionScan, TheAddressWhereItsLineSaysOnEveryPath) {
  struct Case {
    const char* name;
    std::string address_line;
    std::string address;
  };
  const Case cases[] = {
      {"the usual layout", Address("host"), "host"},
      {"an empty address in the usual 38-byte layout", Address(""), ""},
      {"a long address", Address(std::string(300, 'a')), std::string(300, 'a')},
      {"a line shorter than the layout", "   Address : ab\r\n", "ab\r\n"},
      {"a short line, the label's blank its carriage return", "x   Address :\r\n", "\n"},
  };
  for (const Case& c : cases) {
    const std::string session = Start() + c.address_line + Close();
    for (const ScanPath path : AvailableScanPaths()) {
      const RowSpans spans = ScanSessionBytes(session, {}, path);
      ASSERT_NE(spans.label, RowSpans::npos) << c.name << ", " << Name(path);
      const AddressPlace place = PlaceAddress(spans.address_line.end - spans.address_line.begin,
                                              spans.label - spans.address_line.begin);
      EXPECT_EQ(session.substr(spans.address_line.begin + place.from, place.count), c.address)
          << c.name << ", " << Name(path);
    }
  }
}

// Past the address, a line feed right before a marker and one as the last
// byte, each at every place in a block and after a run of plain lines:
// neither ends a line.
TEST(SessionScan, LineFeedsThatEndNoLineAtEveryPlaceInABlock) {
  for (std::size_t pad = 0; pad < 2 * kBlock; ++pad) {
    const std::string lines =
        Start() + Address("a") + PlainLines(30) + std::string(pad, 'f') + "\n";
    const std::vector<std::size_t> sizes{40, 64, 67, 100, 129, 300};
    ExpectLiteralSpans("before a marker, " + std::to_string(pad),
                       lines + std::string(layout::kCompleted), sizes);
    ExpectLiteralSpans("the last byte, " + std::to_string(pad), lines, sizes);
    if (HasFailure()) return;
  }
}

// Sessions made of the pieces that matter to the rules, in random order,
// some long enough to pass runs of blocks over.
TEST(SessionScan, RandomSessionsOnEveryPath) {
  static const std::string kPieces[] = {
      Start(),
      "   Address : 10.0.0.1\r\n",
      Address("node"),
      "< 05 Mar 2002 10:01:00 ",
      std::string(layout::kCompleted),
      std::string(layout::kAborted),
      "\r\n",
      "\n",
      "\n\n",
      std::string(1, '\0'),
      "Sess",
      "   Addr",
      "text ",
      "S",
      "A",
      std::string(150, 'q'),
      PlainLines(40),
      std::string(3000, 'w'),
  };
  std::mt19937 random(1225);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(0, 40);
  const std::vector<std::size_t> sizes{40, 53, 64, 128, 200, 1000};
  for (int i = 0; i < 400; ++i) {
    std::string session;
    for (int n = count(random); n > 0; --n) session += kPieces[piece(random)];
    ExpectLiteralSpans("random session " + std::to_string(i), session, sizes);
    if (HasFailure()) return;  // one failing session tells enough
  }
}

}  // namespace
}  // namespace tessary
