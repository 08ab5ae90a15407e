#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary {

// What a row is made of: its first and last lines (at least their first
// kTimeAt + kTimeLength bytes) and the address, if a line holds the label.
struct RowLines {
  std::string_view first;
  std::string_view last;
  bool has_address = false;
  std::string_view address;
};

// A row's four cells as far as they could be made. When a time does not
// parse, `error` says so and only the cells written before it are set:
// the date and the start time, and the address when the end time fails.
struct RowText {
  std::string_view cells[kColumnCount];
  std::string duration;  // what cells[3] shows
  std::optional<Error> error;
};

// The bytes of a field: up to `count` of `line`'s bytes from `from`, none
// when `from` lies beyond its end.
std::string_view Field(std::string_view line, std::size_t from, std::size_t count);
// How many bytes the address that follows the label at `label` in a line
// of `length` bytes takes, and from where in the line (both 0 for none).
struct AddressPlace {
  std::size_t from = 0;
  std::size_t count = 0;
};
AddressPlace PlaceAddress(std::size_t length, std::size_t label);

// The values of a session's row from its lines, when they have the
// writer's usual form (RowValues); false when its cells must be made as
// text, by FillSessionRow.
// `dates` keeps the last date read: the sessions of a day share it.
struct DateMemo {
  char text[11] = {};
  std::int32_t day = 0;
  bool valid = false;
};
bool ReadRowValues(const RowLines& lines, const LogTimeReader& times, RowValues& values,
                   DateMemo& dates);

// The cells of a session's row from its lines: the date and start time
// from the first line, the address, the end time from the last line and
// the duration between the two.
void FillSessionRow(const RowLines& lines, const LogTimeReader& times, RowText& row);

}  // namespace tessary
