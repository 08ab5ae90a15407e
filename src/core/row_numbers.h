#pragma once

#include <cstddef>

// How rows are counted, the one place where the counts meet: session k (from
// 0, in file order) is grid row k + 1, the grid's row 0 being its header, and
// model row k, as a view's model counts its body rows.
namespace tessary {

// A session's place in its log, from 0 in file order.
struct SessionNumber {
  std::size_t value = 0;
  bool operator==(const SessionNumber&) const = default;
};
// A row of the session grid: row 0 holds the headers, row k + 1 session k.
struct GridRow {
  std::size_t value = 0;
  bool operator==(const GridRow&) const = default;
};

constexpr GridRow RowOfSession(SessionNumber session) { return {session.value + 1}; }

// A grid's row and its model's: the model's rows start at the first body
// row. In plain numbers, as views count them.
constexpr int ModelRowOf(std::size_t grid_row) { return static_cast<int>(grid_row) - 1; }
constexpr std::size_t GridRowOf(int model_row) { return static_cast<std::size_t>(model_row) + 1; }

}  // namespace tessary
