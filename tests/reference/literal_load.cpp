/*
 * Turns a log file into a table of sessions in two passes, each opening the file for itself. The
 * first records the byte offset of each session mark and then the file's length, so a session runs
 * from one offset to the next. The second reads one session at a time, cuts it at an end marker,
 * splits it into lines and fills one row from them. The offsets must come from the same, unchanged
 * file.
 */
#include "literal_load.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <memory>

#include "core/error.h"
#include "core/log_layout.h"

namespace tessary::literal {
namespace {

const std::string kCompleted(layout::kCompleted);
const std::string kAborted(layout::kAborted);
const std::string kLabel(layout::kAddressLabel);
const std::string kUnknown(layout::kNoAddress);
constexpr std::size_t kScratch = 254;  // 253 characters and the terminator

#ifdef _WIN32
// The C runtime's descriptors, from a UTF-8 name; binary, or CR LF would
// read as LF.
int OpenForReading(const std::string& path) {
  return ::_wopen(std::filesystem::path(std::u8string(path.begin(), path.end())).c_str(),
                  _O_RDONLY | _O_BINARY);
}
void SeekTo(int fd, std::int64_t offset) { ::_lseeki64(fd, offset, SEEK_SET); }
#else
int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
void SeekTo(int fd, std::int64_t offset) { ::lseek(fd, offset, SEEK_SET); }
#endif

class File {
 public:
  explicit File(const std::string& path) : fd_(OpenForReading(path)) {
    if (path.empty() || fd_ < 0) throw Error::CannotOpen(path);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::int64_t Read(char* buffer, std::size_t count) {
    const ssize_t n = ::read(fd_, buffer, count);
    // A failed read counts as zero bytes, so callers see it as the end of the file.
    return n < 0 ? 0 : n;
  }
  void Seek(std::int64_t offset) { SeekTo(fd_, offset); }

 private:
  int fd_;
};

// Up to `count` characters of `line` from `pos`, through the scratch buffer,
// never past the line's end.
std::string Field(const std::string& line, std::size_t pos, std::size_t count, char* scratch) {
  if (pos >= line.size()) {
    scratch[0] = '\0';
  } else {
    // strncpy stops reading at the line's terminator and pads with zeros up to count, so scratch
    // needs room for count + 1 bytes however short the line is.
    std::strncpy(scratch, line.c_str() + pos, count);
    scratch[count] = '\0';
  }
  return std::string(scratch);
}

}  // namespace

void Table::SetRowCount(std::size_t rows) {
  // Needs at least one row, since the column headers go into row 0.
  rows_.assign(rows, {});
  for (std::size_t c = 0; c < kColumnCount; ++c) rows_[0][c] = std::string(kColumnHeaders[c]);
}

void Table::SetCell(std::size_t column, std::size_t row, const std::string& text) {
  rows_[row][column] = text;
}

// Appends to offsets without clearing it, so a caller passes it in empty.
void BuildSessionIndex(const std::string& path, Offsets& offsets) {
  File file(path);
  char buffer[1024];
  std::int64_t block = 0;
  std::int64_t len = 0;
  do {
    len = file.Read(buffer, sizeof buffer);
    for (std::int64_t i = 0; i < len; ++i) {
      if (buffer[i] == layout::kSessionMark) offsets.push_back(block * 1024 + i);
    }
    ++block;
  } while (len == 1024);
  // block is one past the last read by now. A file of 2500 bytes ends with block 3 and len 452,
  // giving 2 * 1024 + 452 = 2500; one of 2048 bytes takes a third, empty read and gives 2048.
  offsets.push_back((block - 1) * 1024 + len);
}

void FillSessionRow(const std::vector<std::string>& lines, std::size_t row, Table& grid,
                    const TimeSettings& settings) {
  const std::size_t r = row + 1;
  std::unique_ptr<char[]> scratch(new char[kScratch]);

  grid.SetCell(0, r, Field(lines[0], layout::kDateAt, layout::kDateLength, scratch.get()));
  const std::string start_text =
      Field(lines[0], layout::kTimeAt, layout::kTimeLength, scratch.get());
  grid.SetCell(1, r, start_text);
  const double start = StrToTime(start_text, settings);

  bool found = false;
  std::size_t i = 0;
  do {
    const std::size_t p = lines[i].find(kLabel);
    if (p != std::string::npos) {
      // Signed, so that a line shorter than the fixed part gives a negative length and not a huge
      // one; the whole line's size is then used, and Field stops at the line's end.
      const std::int64_t length = static_cast<std::int64_t>(lines[i].size()) -
                                  static_cast<std::int64_t>(layout::kAddressFixedBytes);
      const std::size_t count = length < 0 ? lines[i].size() : static_cast<std::size_t>(length);
      // A long address is shown whole: the scratch grows to hold it.
      std::unique_ptr<char[]> wide(new char[count < kScratch ? kScratch : count + 1]);
      grid.SetCell(2, r, Field(lines[i], p + layout::kAddressAfterLabel, count, wide.get()));
      found = true;
      break;
    }
    ++i;
  } while (i + 1 < lines.size());

  const std::string end_text =
      Field(lines.back(), layout::kTimeAt, layout::kTimeLength, scratch.get());
  const double end = StrToTime(end_text, settings);
  double duration;
  if (end >= start) {
    duration = end - start;
  } else {
    // The session ran past midnight: the two constants add up to 24 hours. From 23:58:10 to
    // 00:03:20 this gives 00:05:10.
    duration = end + StrToTime("23:59:59", settings) + StrToTime("00:00:01", settings) - start;
  }
  grid.SetCell(3, r, TimeToStr(duration, settings));
  if (!found) grid.SetCell(2, r, kUnknown);
}

void FillSessionGrid(const std::string& path, const Offsets& offsets, Table& grid,
                     const TimeSettings& settings) {
  std::vector<std::string> lines;
  File file(path);
  // n sessions have n + 1 offsets, which is also the header row plus n rows.
  grid.SetRowCount(offsets.size());
  for (std::size_t k = 0; k + 1 < offsets.size(); ++k) {
    const std::int64_t size = offsets[k + 1] - offsets[k];
    file.Seek(offsets[k]);
    std::unique_ptr<char[]> text(new char[static_cast<std::size_t>(size) + 1]);
    const std::int64_t got = file.Read(text.get(), static_cast<std::size_t>(size));
    text[static_cast<std::size_t>(got)] = '\0';

    const char* completed = std::strstr(text.get(), kCompleted.c_str());
    const char* aborted = std::strstr(text.get(), kAborted.c_str());
    std::int64_t end = got;
    if (completed != nullptr && (aborted == nullptr || completed < aborted)) {
      end = completed - text.get();
    } else if (aborted != nullptr) {
      end = aborted - text.get();
    }

    lines.clear();
    std::int64_t start = 0;
    // Starting at 1, and stepping by 2 after a line feed, leaves the first character of each line
    // untested: a line feed there becomes part of that line instead of ending an empty one.
    std::int64_t q = 1;
    while (q < end - 1) {
      if (text[static_cast<std::size_t>(q)] == '\n') {
        const char* from = text.get() + start;
        lines.emplace_back(from, ::strnlen(from, static_cast<std::size_t>(q - start + 1)));
        start = q + 1;
        q += 2;
      } else {
        ++q;
      }
    }
    if (start < end - 1) {
      const char* from = text.get() + start;
      lines.emplace_back(from, ::strnlen(from, static_cast<std::size_t>(end - 1 - start)));
    } else {
      // FillSessionRow takes the first and the last line unchecked, so the list must never be
      // empty.
      lines.emplace_back();
    }
    FillSessionRow(lines, k, grid, settings);
  }
}

}  // namespace tessary::literal
