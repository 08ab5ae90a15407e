#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary {

// How much of the log a reader holds at a time, unless told otherwise; a
// session longer than this passes through it in pieces.
inline constexpr std::size_t kReadWindowBytes = std::size_t{1} << 20;

// Offsets of every '^' of the log in file order, then the file length.
using SessionOffsets = std::vector<std::int64_t>;

// Appends the index of the log at `path` to `offsets`. Throws
// Error::CannotOpen or Error::CannotRead; nothing is appended then.
void BuildSessionIndex(const std::string& path, SessionOffsets& offsets);

// Writes one row per indexed session into `grid` (row count = entries of
// `offsets`), on one thread. Throws on a file that cannot be opened (the
// grid untouched), and on the first time that does not parse or read that
// fails (the rows after it stay empty).
void FillSessionGrid(const std::string& path, const SessionOffsets& offsets, SessionGrid& grid,
                     const TimeSettings& settings);

// The four cells of session `row` (0-based; grid row row + 1) from its lines.
// `lines` holds at least one line.
void FillSessionRow(const std::vector<std::string_view>& lines, std::size_t row, SessionGrid& grid,
                    const TimeSettings& settings);

}  // namespace tessary
