#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/row_numbers.h"

namespace tessary {

// How much of the log a reader holds at a time, unless told otherwise; a
// session longer than this passes through it in pieces.
inline constexpr std::size_t kReadWindowBytes = std::size_t{1} << 20;

// Offsets of every '^' of the log in file order, then the file length.
using SessionOffsets = std::vector<std::int64_t>;

// The session `row` shows in a grid of `offsets`: none for the header row
// or a row past the index.
constexpr std::optional<SessionNumber> SessionOfRow(GridRow row, const SessionOffsets& offsets) {
  if (row.value == 0 || row.value >= offsets.size()) return std::nullopt;
  return SessionNumber{row.value - 1};
}
inline std::size_t SessionCount(const SessionOffsets& offsets) {
  return offsets.empty() ? 0 : offsets.size() - 1;
}

}  // namespace tessary
