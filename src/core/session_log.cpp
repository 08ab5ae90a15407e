#include "core/session_log.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/file_stream.h"

namespace tessary {
namespace {

// Reads of 64-128 KiB are what the kernel copies fastest.
constexpr std::size_t kBlockBytes = std::size_t{128} << 10;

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
    if (begin >= window_begin_ &&
        static_cast<std::uint64_t>(begin - window_begin_) + n <= window_size_)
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
// before any NUL byte (the first `searched` bytes), otherwise after the last
// byte read. Capital S is rare in a log, so a hop from one to the next beats
// a general substring search.
std::size_t EndPoint(std::string_view text, std::size_t searched) {
  const char* data = text.data();
  const char* p = data;
  const char* end = data + searched;
  while (static_cast<std::size_t>(end - p) >= kAborted.size()) {
    auto* hit = static_cast<const char*>(
        std::memchr(p, 'S', static_cast<std::size_t>(end - p) - kAborted.size() + 1));
    if (hit == nullptr) break;
    std::string_view rest(hit, static_cast<std::size_t>(end - hit));
    if (rest.starts_with(kAborted) || rest.starts_with(kCompleted))
      return static_cast<std::size_t>(hit - data);
    p = hit + 1;
  }
  return text.size();
}

// The first "   Address :" of the line. Its 'A' is rarer than its blanks,
// so the search hops from one 'A' to the next.
std::size_t FindLabel(std::string_view line) {
  constexpr std::size_t kLead = 3;  // the blanks before the 'A'
  const std::size_t n = kAddressLabel.size();
  if (line.size() < n) return std::string_view::npos;
  const char* data = line.data();
  std::size_t from = kLead;
  const std::size_t last = line.size() - n + kLead;  // the last place the 'A' can be
  while (from <= last) {
    auto* a = static_cast<const char*>(std::memchr(data + from, 'A', last - from + 1));
    if (a == nullptr) break;
    const auto at = static_cast<std::size_t>(a - data);
    if (std::memcmp(data + at - kLead, kAddressLabel.data(), n) == 0) return at - kLead;
    from = at + 1;
  }
  return std::string_view::npos;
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
  std::size_t e = EndPoint(text, next_nul);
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

// What a row is made of: the first line, the line with the address label
// (label at its offset `label`, npos for none) and the last line.
struct RowLines {
  std::string_view first;
  std::string_view address_line;
  std::size_t label = std::string_view::npos;
  std::string_view last;
};

// The same choice as a walk over every line: the first line that holds the
// label, among the first line and all but the last one.
RowLines PickLines(const std::vector<std::string_view>& lines) {
  RowLines picked;
  picked.first = lines.front();
  picked.last = lines.back();
  for (std::size_t i = 0; i == 0 || i + 1 < lines.size(); ++i) {
    const std::size_t label = FindLabel(lines[i]);
    if (label == std::string_view::npos) continue;
    picked.address_line = lines[i];
    picked.label = label;
    break;
  }
  return picked;
}

// The line feed that ends the last line before `limit` in the cut of
// CutLines, or npos. A line feed right after one that ends a line does not
// end one itself, so in a run of line feeds every other one counts, from
// the first of the run (the search starts at byte 1).
std::size_t LineEndBefore(const char* data, std::size_t limit) {
  // Lines are short: a plain walk back finds the line feed soonest.
  std::size_t x = limit;
  while (x > 1 && data[x - 1] != '\n') --x;
  if (x <= 1) return std::string_view::npos;
  std::size_t run = --x;
  while (run > 1 && data[run - 1] == '\n') --run;
  return (x - run) % 2 == 0 ? x : x - 1;
}

// PickLines(CutLines(text)) without cutting every line, for a text without
// NUL bytes: only the lines a row needs are found.
RowLines PickLinesFast(std::string_view text) {
  constexpr std::size_t npos = std::string_view::npos;
  const char* data = text.data();
  const std::size_t e = EndPoint(text, text.size());
  const std::size_t last = e > 0 ? e - 1 : 0;
  RowLines picked;
  // Line feeds before `last` that end lines; the first one from byte 1 on
  // always does.
  auto next_end = [&](std::size_t from) {
    if (from >= last) return npos;
    auto* lf = static_cast<const char*>(std::memchr(data + from, '\n', last - from));
    return lf != nullptr ? static_cast<std::size_t>(lf - data) : npos;
  };
  const std::size_t first_end = next_end(1);
  picked.first = first_end != npos ? text.substr(0, first_end + 1) : text.substr(0, last);
  const std::size_t last_end = LineEndBefore(data, last);
  picked.last =
      last_end != npos ? text.substr(last_end + 1, last - last_end - 1) : text.substr(0, last);

  // The label holds no line feed, so its first place in the text is its
  // first place in the first line that holds it.
  const std::size_t at = FindLabel(text.substr(0, last));
  if (at == npos) return picked;
  const std::size_t start = first_end == npos || at < first_end ? 0 : LineEndBefore(data, at) + 1;
  // A line feed after the label follows a byte that is no line feed, so it
  // ends the line.
  const std::size_t end = next_end(at + kAddressLabel.size());
  if (end == npos && start != 0) return picked;  // on the last line, which is not searched
  picked.address_line = text.substr(start, (end == npos ? last : end + 1) - start);
  picked.label = at - start;
  return picked;
}

// StrToTime, with the "hh:mm:ss" of a log line read directly where the
// settings leave no doubt about it.
class TimeReader {
 public:
  explicit TimeReader(const TimeSettings& settings) : settings_(settings) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    direct_ = !digit(settings.time_separator) && settings.time_separator != ' ';
    // A marker is looked for before the hour as well.
    for (std::string_view marker :
         {std::string_view(settings.morning), std::string_view(settings.afternoon),
          std::string_view("AM"), std::string_view("PM")})
      if (!marker.empty() && digit(marker.front())) direct_ = false;
  }

  double Read(std::string_view text) const {
    if (direct_ && text.size() == 8 && text[2] == settings_.time_separator &&
        text[5] == settings_.time_separator) {
      int value[3];
      bool digits = true;
      for (int k = 0; k < 3; ++k) {
        const unsigned hi = static_cast<unsigned char>(text[3 * k]) - '0';
        const unsigned lo = static_cast<unsigned char>(text[3 * k + 1]) - '0';
        digits = digits && hi <= 9 && lo <= 9;
        value[k] = static_cast<int>(hi * 10 + lo);
      }
      if (digits && value[0] < 24 && value[1] < 60 && value[2] < 60)
        return static_cast<double>(((value[0] * 60LL + value[1]) * 60 + value[2]) * 1000) /
               86'400'000;
    }
    return StrToTime(text, settings_);
  }

 private:
  const TimeSettings& settings_;
  bool direct_ = false;
};

void FillRow(const RowLines& lines, std::size_t row, SessionGrid& grid,
             const TimeSettings& settings, const TimeReader& times) {
  const std::size_t r = row + 1;
  grid.SetCell(0, r, Field(lines.first, 2, 11));
  const std::string_view start_text = Field(lines.first, 14, 8);
  grid.SetCell(1, r, start_text);
  const double start = times.Read(start_text);

  const bool has_address = lines.label != std::string_view::npos;
  if (has_address) {
    // The address runs to the line's end less the layout's 38 fixed bytes;
    // a short line gives all that follows the label.
    auto count = static_cast<std::int64_t>(lines.address_line.size()) - 38;
    grid.SetCell(2, r,
                 Field(lines.address_line, lines.label + 13,
                       count < 0 ? std::string_view::npos : static_cast<std::size_t>(count)));
  }

  const double end = times.Read(Field(lines.last, 14, 8));
  double duration = end - start;
  if (end < start)  // past midnight: one day later
    duration = end + StrToTime("23:59:59", settings) + StrToTime("00:00:01", settings) - start;
  grid.SetCell(3, r, TimeToStr(duration, settings));
  if (!has_address) grid.SetCell(2, r, kNoAddress);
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
    while (auto* hit =
               static_cast<const char*>(std::memchr(p, '^', static_cast<std::size_t>(end - p)))) {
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
  FillProgress progress;
  FillSessionGrid(path, offsets, grid, settings, progress);
}

void FillSessionGrid(const std::string& path, const SessionOffsets& offsets, SessionGrid& grid,
                     const TimeSettings& settings, FillProgress& progress) {
  FileStream file(path);
  std::size_t sessions = offsets.empty() ? 0 : offsets.size() - 1;
  grid.SetRowCount(sessions + 1);
  progress.started = true;
  SessionReader reader(file);
  const TimeReader times(settings);
  std::vector<std::string_view> lines;
  for (std::size_t k = 0; k < sessions; ++k) {
    const std::string_view text = reader.Read(offsets[k], offsets[k + 1] - offsets[k]);
    if (!text.empty() && std::memchr(text.data(), 0, text.size()) == nullptr) {
      FillRow(PickLinesFast(text), k, grid, settings, times);
    } else {
      CutLines(text, lines);
      FillRow(PickLines(lines), k, grid, settings, times);
    }
    reader.Release();
    progress.rows = k + 1;
  }
}

void FillSessionRow(const std::vector<std::string_view>& lines, std::size_t row, SessionGrid& grid,
                    const TimeSettings& settings) {
  FillRow(PickLines(lines), row, grid, settings, TimeReader(settings));
}

}  // namespace tessary
