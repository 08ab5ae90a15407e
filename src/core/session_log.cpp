// The load's steps one at a time, on one thread. LoadLog does the same on
// every core.
#include "core/session_log.h"

#include "core/file_stream.h"
#include "core/session_reader.h"
#include "core/session_row.h"

namespace tessary {

void BuildSessionIndex(const std::string& path, SessionOffsets& offsets) {
  FileStream file(path);
  // Gathered apart, so a read that throws leaves the caller's `offsets` as they were.
  SessionOffsets found;
  const std::int64_t length = IndexRange(file, 0, -1, found);
  // The end closes the last session: marks at 0 and 50 in a file of 80 bytes give 0, 50, 80, so
  // session k runs from entry k to entry k + 1.
  found.push_back(length);
  offsets.insert(offsets.end(), found.begin(), found.end());
}

void FillSessionGrid(const std::string& path, const SessionOffsets& offsets, SessionGrid& grid,
                     const TimeSettings& settings) {
  FileStream file(path);
  const std::size_t sessions = offsets.empty() ? 0 : offsets.size() - 1;
  grid.SetRowCount(sessions + 1);
  SessionWindow window(file);
  const LogTimeReader times(settings);
  RowText row;
  for (std::size_t k = 0; k < sessions; ++k) {
    MakeRow(window.Lines(offsets[k], offsets[k + 1]), times, row);
    WriteRow(row, k + 1, grid);
    // Thrown only after the row is written, so the cells made before the time that failed are
    // handed to the grid; the rows after it are not made.
    if (row.error) throw *row.error;
  }
}

void FillSessionRow(const std::vector<std::string_view>& lines, std::size_t row, SessionGrid& grid,
                    const TimeSettings& settings) {
  const LogTimeReader times(settings);
  RowText text;
  MakeRow(PickLines(lines), times, text);
  WriteRow(text, row + 1, grid);
  if (text.error) throw *text.error;
}

}  // namespace tessary
