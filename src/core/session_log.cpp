#include "session_log.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "file_stream.h"

namespace tessary {
namespace {

// Reads of 64-128 KiB are what the kernel copies fastest.
constexpr std::size_t kBlockBytes = std::size_t{128} << 10;

constexpr std::string_view kSessionWord = "Session ";
constexpr std::string_view kCompleted = "Session completed successfully";
constexpr std::string_view kAborted = "Session aborted";
constexpr std::string_view kAddressLabel = "   Address :";
constexpr std::string_view kNoAddress = "Unknown. Possibly aborted";

// Fills `buffer` as far as the file goes; short only at its end or on an error.
std::size_t ReadFull(FileStream& file, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    std::size_t got = file.Read(buffer + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Serves each session's bytes from one large read of the file where it fits,
// so that a load costs one system call per block rather than per session.
class SessionReader {
 public:
  explicit SessionReader(FileStream& file) : file_(file), window_(new char[kBlockBytes]) {}

  // The bytes from `begin` up to `size` of them: fewer where the file ends
  // sooner (it shrank since it was indexed).
  std::string_view Read(std::int64_t begin, std::int64_t size) {
    if (size <= 0) return {};
    auto n = static_cast<std::uint64_t>(size);
    if (begin >= window_begin_ && static_cast<std::uint64_t>(begin - window_begin_) + n <= window_size_)
      return {window_.get() + (begin - window_begin_), static_cast<std::size_t>(n)};
    if (n <= kBlockBytes) {
      window_begin_ = begin;
      window_size_ = file_.ReadAt(begin, window_.get(), kBlockBytes);
      return {window_.get(), std::min<std::size_t>(n, window_size_)};
    }
    large_.reset(new char[n]);
    return {large_.get(), file_.ReadAt(begin, large_.get(), n)};
  }
  // Only one session is held beyond the window.
  void Release() { large_.reset(); }

 private:
  FileStream& file_;
  std::unique_ptr<char[]> window_;
  std::int64_t window_begin_ = 0;
  std::size_t window_size_ = 0;
  std::unique_ptr<char[]> large_;
};

// Where the session's text ends: at the first end marker the text holds
// before any NUL byte, otherwise after the last byte read.
std::size_t EndPoint(std::string_view text) {
  std::size_t searched = std::min(text.size(), text.find('\0'));
  const char* p = text.data();
  const char* end = p + searched;
  while (true) {
    auto* hit = static_cast<const char*>(
        memmem(p, static_cast<std::size_t>(end - p), kSessionWord.data(), kSessionWord.size()));
    if (hit == nullptr) return text.size();
    std::string_view rest(hit, static_cast<std::size_t>(end - hit));
    if (rest.starts_with(kCompleted) || rest.starts_with(kAborted))
      return static_cast<std::size_t>(hit - text.data());
    p = hit + 1;
  }
}

// Cuts the session into lines as the log's layout expects: each line keeps
// its line feed, and the byte right after a line feed is never taken as the
// end of the next line (so a blank line in LF text begins the next line).
void CutLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  const char* data = text.data();
  // Lines end at their first NUL byte.
  std::size_t next_nul = std::min(text.size(), text.find('\0'));
  auto add = [&](std::size_t from, std::size_t to) {
    if (next_nul < from) {
      auto* nul = static_cast<const char*>(std::memchr(data + from, 0, text.size() - from));
      next_nul = nul ? static_cast<std::size_t>(nul - data) : text.size();
    }
    lines.emplace_back(data + from, std::min(to, next_nul) - from);
  };
  std::size_t e = EndPoint(text);
  std::size_t last = e > 0 ? e - 1 : 0;  // the byte before the end point is never taken
  std::size_t start = 0;
  for (std::size_t q = 1; q < last;) {
    auto* lf = static_cast<const char*>(std::memchr(data + q, '\n', last - q));
    if (lf == nullptr) break;
    std::size_t at = static_cast<std::size_t>(lf - data);
    add(start, at + 1);
    start = at + 1;
    q = at + 2;
  }
  if (start < last)
    add(start, last);
  else
    lines.emplace_back();
}

std::string_view Field(std::string_view line, std::size_t from, std::size_t count) {
  return from < line.size() ? line.substr(from, count) : std::string_view();
}

}  // namespace

void BuildSessionIndex(const std::string& path, SessionOffsets& offsets) {
  FileStream file(path);
  std::unique_ptr<char[]> block(new char[kBlockBytes]);
  std::int64_t base = 0;
  while (true) {
    std::size_t len = ReadFull(file, block.get(), kBlockBytes);
    const char* p = block.get();
    const char* end = p + len;
    while (auto* hit = static_cast<const char*>(std::memchr(p, '^', static_cast<std::size_t>(end - p)))) {
      offsets.push_back(base + (hit - block.get()));
      p = hit + 1;
    }
    base += static_cast<std::int64_t>(len);
    if (len != kBlockBytes) break;
  }
  offsets.push_back(base);
}

void FillSessionGrid(const std::string& path, const SessionOffsets& offsets, SessionGrid& grid,
                     const TimeSettings& settings) {
  FileStream file(path);
  std::size_t sessions = offsets.empty() ? 0 : offsets.size() - 1;
  grid.SetRowCount(sessions + 1);
  SessionReader reader(file);
  std::vector<std::string_view> lines;
  for (std::size_t k = 0; k < sessions; ++k) {
    CutLines(reader.Read(offsets[k], offsets[k + 1] - offsets[k]), lines);
    FillSessionRow(lines, k, grid, settings);
    reader.Release();
  }
}

void FillSessionRow(const std::vector<std::string_view>& lines, std::size_t row, SessionGrid& grid,
                    const TimeSettings& settings) {
  const std::size_t r = row + 1;
  const std::string_view first = lines.front();
  grid.SetCell(0, r, Field(first, 2, 11));
  const std::string_view start_text = Field(first, 14, 8);
  grid.SetCell(1, r, start_text);
  const double start = StrToTime(start_text, settings);

  bool has_address = false;
  for (std::size_t i = 0; i == 0 || i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::size_t label = line.find(kAddressLabel);
    if (label == std::string_view::npos) continue;
    // The address runs to the line's end less the layout's 38 fixed bytes;
    // a short line gives all that follows the label.
    auto count = static_cast<std::int64_t>(line.size()) - 38;
    grid.SetCell(2, r, Field(line, label + 13, count < 0 ? std::string_view::npos
                                                          : static_cast<std::size_t>(count)));
    has_address = true;
    break;
  }

  const double end = StrToTime(Field(lines.back(), 14, 8), settings);
  double duration = end - start;
  if (end < start)  // past midnight: one day later
    duration = end + StrToTime("23:59:59", settings) + StrToTime("00:00:01", settings) - start;
  grid.SetCell(3, r, TimeToStr(duration, settings));
  if (!has_address) grid.SetCell(2, r, kNoAddress);
}

}  // namespace tessary
