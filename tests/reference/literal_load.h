#pragma once

// The load done the slow, plain way, line for line as the program first did
// it: the index from 1024-byte reads, then per session a seek and one read
// into a fresh buffer, lines as std::string in a list, cells as std::string
// in a vector of rows. It is the benchmark's baseline and the second opinion of
// the fuzzers and the differential tests on the core. It carries the core's three mends (64-bit
// offsets, cells cleared at the start of a fill, long addresses whole) so that both give the same
// table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary::literal {

using Offsets = std::vector<std::int64_t>;

class Table {
 public:
  void SetRowCount(std::size_t rows);
  void SetCell(std::size_t column, std::size_t row, const std::string& text);
  std::size_t RowCount() const { return rows_.size(); }
  const std::string& Cell(std::size_t column, std::size_t row) const { return rows_[row][column]; }

 private:
  std::vector<std::array<std::string, kColumnCount>> rows_;
};

// Throws tessary::Error("Cannot open file <path>").
void BuildSessionIndex(const std::string& path, Offsets& offsets);
// Throws tessary::Error on a file that cannot be opened and on a bad time.
void FillSessionGrid(const std::string& path, const Offsets& offsets, Table& grid,
                     const TimeSettings& settings);
void FillSessionRow(const std::vector<std::string>& lines, std::size_t row, Table& grid,
                    const TimeSettings& settings);

}  // namespace tessary::literal
