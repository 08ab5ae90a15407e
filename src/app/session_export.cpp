/*
 * Writes chosen sessions out as text, either as UTF-8 CSV (IsoCsv, saved by SaveIsoCsv) or as
 * tabbed lines for the clipboard (RowsAsText). IsoCsv formats a session from its numeric values
 * when the table has them; otherwise it parses the row's cell texts and falls back to the text
 * itself. The Put helpers append to one growing string, so a helper that may fail has to do so
 * before it appends.
 */
#include "app/session_export.h"

#include <QSaveFile>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "app/cp1251_text.h"
#include "app/log_text.h"
#include "core/cp1251.h"
#include "core/error.h"
#include "core/time_format.h"

namespace tessary::app {

namespace {

// A cell as CSV: quoted when it holds a quote, a comma or a line break,
// its quotes doubled; the code page's bytes as UTF-8.
void PutCell(std::string& out, std::string_view cell) {
  const std::string text = tessary::Cp1251ToUtf8(cell);
  if (text.find_first_of("\",\r\n") == std::string::npos) {
    out += text;
    return;
  }
  // Doubling the inner quotes lets a reader tell them from the closing one: 5" x becomes "5"" x".
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Writes exactly two digits, so `v` has to lie in 0 to 99.
void PutTwo(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

// Hours are not wrapped at 24: 90061 seconds give 25:01:01.
void PutClock(std::string& out, std::int64_t s) {
  PutTwo(out, static_cast<int>(s / 3600));
  out += ':';
  PutTwo(out, static_cast<int>(s / 60 % 60));
  out += ':';
  PutTwo(out, static_cast<int>(s % 60));
}

// The largest 64-bit value has 20 digits, so the buffer always suffices and the error code needs
// no check.
void PutNumber(std::string& out, std::uint64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// "05 Mar 2002" as 2002-03-05; false for a date that is not of that form.
bool PutIsoDate(std::string& out, std::string_view cell) {
  // Returns before anything is appended, so the caller can still put the cell as it stands.
  const std::optional<std::int32_t> day = tessary::ReadLogDate(cell);
  if (!day) return false;
  const tessary::CivilDate date = tessary::CivilOf(*day);
  for (const int unit : {1000, 100, 10, 1}) out += static_cast<char>('0' + date.year / unit % 10);
  out += '-';
  PutTwo(out, date.month);
  out += '-';
  PutTwo(out, date.day);
  return true;
}

// Scales a fraction of a day to milliseconds, 0.5 giving 43,200,000. Rounding matters because a
// product just below a whole second would otherwise lose that second in the later division by
// 1000. A cell that does not read gives nullopt instead of ending the export.
std::optional<std::int64_t> ReadMs(std::string_view cell, const tessary::LogTimeReader& times) {
  try {
    return std::llround(times.Read(cell) * 86'400'000.0);
  } catch (const tessary::Error&) {
    return std::nullopt;
  }
}

const char* EndName(tessary::SessionEnd end) {
  switch (end) {
    case tessary::SessionEnd::kCompleted:
      return "completed";
    case tessary::SessionEnd::kAborted:
      return "aborted";
    case tessary::SessionEnd::kNone:
      break;
  }
  return "";
}

}  // namespace

std::string IsoCsv(const tessary::CompactTable& table, const tessary::ViewRows& rows) {
  std::string out = "date,start,address,duration_s,end\n";
  // A guess of 48 bytes a line, to spare regrowth; longer lines still fit, as the string grows.
  out.reserve(out.size() + rows.size() * 48);
  const tessary::LogTimeReader times(table.Settings());
  tessary::RowCells cells;
  for (const std::uint32_t number : rows) {
    const tessary::SessionNumber session{number};
    if (const std::optional<tessary::RowValues> values = table.Values(session)) {
      const tessary::CivilDate date = tessary::CivilOf(values->day);
      for (const int unit : {1000, 100, 10, 1})
        out += static_cast<char>('0' + date.year / unit % 10);
      out += '-';
      PutTwo(out, date.month);
      out += '-';
      PutTwo(out, date.day);
      out += ',';
      PutClock(out, values->second);
      out += ',';
      const tessary::AddressId address = table.Address(session);
      if (address != tessary::kNoAddressId) PutCell(out, table.AddressText(address));
      out += ',';
      // Whole seconds, cut and not rounded: 1999 ms gives 1.
      PutNumber(out, values->duration_ms / 1000);
    } else {
      table.Row(tessary::RowOfSession(session).value, cells);
      if (!PutIsoDate(out, cells.cells[0])) PutCell(out, cells.cells[0]);
      out += ',';
      // Negative times keep their text, since PutClock's digits and PutNumber's unsigned argument
      // cannot express them.
      if (const auto ms = ReadMs(cells.cells[1], times); ms && *ms >= 0)
        PutClock(out, *ms / 1000);
      else
        PutCell(out, cells.cells[1]);
      out += ',';
      PutCell(out, cells.cells[2]);
      out += ',';
      if (const auto ms = ReadMs(cells.cells[3], times); ms && *ms >= 0)
        PutNumber(out, static_cast<std::uint64_t>(*ms / 1000));
      else
        PutCell(out, cells.cells[3]);
    }
    out += ',';
    out += EndName(table.End(session));
    out += '\n';
  }
  return out;
}

void SaveIsoCsv(const tessary::CompactTable& table, const tessary::ViewRows& rows,
                const QString& path) {
  // Built before the file is opened, so running out of memory here touches nothing on disk.
  const std::string text = IsoCsv(table, rows);
  // QSaveFile writes to a temporary file that replaces `path` only on commit, so a failed write
  // leaves an earlier file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw tessary::Error::Other("Cannot write file " + EncodePath(path) + ": " +
                                file.errorString().toStdString());
  }
}

QString RowsAsText(const tessary::CompactTable& table, const tessary::ViewRows& rows) {
  QString text;
  tessary::RowCells cells;
  const auto put_row = [&](std::size_t row) {
    table.Row(row, cells);
    for (std::size_t c = 0; c < tessary::kColumnCount; ++c) {
      if (c > 0) text += u'\t';
      QString cell = FromCp1251(cells.cells[c]);
      for (QChar& ch : cell) {
        // A tab or line break left in a cell would shift the columns or split the row when pasted.
        if (ch == u'\t' || ch == u'\n' || ch == u'\r') ch = u' ';
      }
      text += cell;
    }
    text += u'\n';
  };
  put_row(0);
  // `rows` holds session numbers, not table rows; the conversion allows for the header in row 0.
  for (const std::uint32_t number : rows) put_row(tessary::RowOfSession({number}).value);
  return text;
}

}  // namespace tessary::app
