/*
 * Turns the lines of one session into its grid row, as numbers or as text cells. ReadRowValues
 * makes the numbers and returns false when the date or a time does not fit, which leaves the row
 * to FillSessionRow. Both cut fields at fixed layout offsets through Field, so a short line gives
 * a short or empty view. The text cells are views, so the bytes behind the lines must outlive
 * their use.
 */
#include "core/session_row.h"

#include <cstdint>
#include <cstring>

#include "core/log_layout.h"

namespace tessary {

std::string_view Field(std::string_view line, std::size_t from, std::size_t count) {
  return from < line.size() ? line.substr(from, count) : std::string_view();
}

AddressPlace PlaceAddress(std::size_t length, std::size_t label) {
  const std::size_t from = label + layout::kAddressAfterLabel;
  if (from >= length) return {};
  // The address runs to the line's end less the layout's fixed bytes; a
  // short line gives all that follows the label.
  const std::size_t rest = length - from;
  const std::size_t count =
      length < layout::kAddressFixedBytes ? rest : length - layout::kAddressFixedBytes;
  // A label far along the line leaves fewer bytes than the count taken from the whole length, so
  // the smaller one keeps the span inside the line.
  return {from, count < rest ? count : rest};
}

bool ReadRowValues(const RowLines& lines, const LogTimeReader& times, RowValues& values,
                   DateMemo& dates) {
  const std::string_view date = Field(lines.first, layout::kDateAt, layout::kDateLength);
  // The memcmp and memcpy below take the memo's full size, so a cut-off date must stop here.
  if (date.size() != sizeof dates.text) return false;
  if (!dates.valid || std::memcmp(dates.text, date.data(), sizeof dates.text) != 0) {
    const std::optional<std::int32_t> day = ReadLogDate(date);
    if (!day) return false;
    // Stored only once the date has parsed, so a bad date leaves the earlier memo usable.
    std::memcpy(dates.text, date.data(), sizeof dates.text);
    dates.day = *day;
    dates.valid = true;
  }
  std::int64_t start = 0, length = 0;
  if (!times.TryDuration(Field(lines.first, layout::kTimeAt, layout::kTimeLength),
                         Field(lines.last, layout::kTimeAt, layout::kTimeLength), start, length))
    return false;
  values.day = dates.day;
  // Whole seconds, the rest dropped: a start of 3723456 gives 3723.
  values.second = static_cast<std::uint32_t>(start / 1000);
  values.duration_ms = static_cast<std::uint32_t>(length);
  return true;
}

void FillSessionRow(const RowLines& lines, const LogTimeReader& times, RowText& row) {
  for (auto& cell : row.cells) cell = {};
  row.error.reset();
  row.cells[0] = Field(lines.first, layout::kDateAt, layout::kDateLength);
  row.cells[1] = Field(lines.first, layout::kTimeAt, layout::kTimeLength);
  row.duration.clear();
  // Log times read directly need no fractions of a day.
  if (times.TryPrintDuration(row.cells[1], Field(lines.last, layout::kTimeAt, layout::kTimeLength),
                             row.duration)) {
    row.cells[2] = lines.has_address ? lines.address : layout::kNoAddress;
    // A view of the row's own string, so set only after that string is final.
    row.cells[3] = row.duration;
    return;
  }
  try {
    const double start = times.Read(row.cells[1]);
    if (lines.has_address) row.cells[2] = lines.address;
    const double end = times.Read(Field(lines.last, layout::kTimeAt, layout::kTimeLength));
    // Past midnight: one day later.
    const double duration = end >= start ? end - start : times.PastMidnight(start, end);
    row.duration = TimeToStr(duration, times.Settings());
    row.cells[3] = row.duration;
    // Waits until both times have parsed, so a failed end time leaves this cell empty.
    if (!lines.has_address) row.cells[2] = layout::kNoAddress;
  } catch (const Error& e) {
    row.error = e;
  }
}

}  // namespace tessary
