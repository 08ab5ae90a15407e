#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary::tools {

// What a cell's bytes hold, as far as writing it goes.
struct CellScan {
  bool special = false;  // '"', ',', CR or LF: the cell is quoted
  bool high = false;     // a byte of 0x80 or more: --utf8 converts it
  bool operator==(const CellScan&) const = default;
};

// Copies the `n` bytes at `src` to `dst` and says what they hold; reads
// and writes nothing outside those bytes. The vector form is used where
// the machine has it; both are here so that the tests can hold one against
// the other.
CellScan CopyCellScalar(char* dst, const char* src, std::size_t n);
#if defined(__SSE2__)
CellScan CopyCellSse2(char* dst, const char* src, std::size_t n);
#endif
CellScan CopyCell(char* dst, const char* src, std::size_t n);

// Room for a cell of `n` bytes written by PutCsvCell.
std::size_t CsvCellRoom(std::size_t n, bool utf8);
// Writes `cell` at `dst` (CsvCellRoom bytes free), quoted where it must be,
// converted from Windows-1251 under `utf8`; returns its end.
char* PutCsvCell(char* dst, std::string_view cell, bool utf8);

// A chunk of CSV text: `size` bytes at the front of `bytes`. The string
// only grows, so a chunk used again costs no new memory.
struct CsvChunk {
  std::string bytes;
  std::size_t size = 0;
  std::string_view text() const { return {bytes.data(), size}; }
};

// Appends rows [first, last) of `table` to `out`, each cell quoted only where
// it must be; under `utf8` the cells are converted from Windows-1251.
void FormatRows(const CompactTable& table, std::size_t first, std::size_t last, bool utf8,
                CsvChunk& out);

// The table's form.
enum class CsvForm {
  kWindow,  // the window's cells, as they are
  kIso,     // for programs: ISO date, 24-hour start, the duration in seconds, the end
};

// The header row of the ISO form, in English whatever the output's encoding.
inline constexpr std::string_view kIsoHeader = "date,start,address,duration_s,end\n";

// Appends rows [first, last) of `table` to `out` in the ISO form, row 0 as
// kIsoHeader: the date "05 Mar 2002" as "2002-03-05", the start as hh:mm:ss
// on a 24-hour clock, the address as FormatRows writes it (empty for a session with
// no address line, not the window's placeholder) and the duration
// in whole seconds, and the end marker the row was cut at ("completed",
// "aborted", or empty for none). `times` reads the start and the duration as the load
// wrote them (the duration is printed without its milliseconds, so the
// seconds are exact); a cell that does not read stays as it is.
void FormatIsoRows(const CompactTable& table, std::size_t first, std::size_t last, bool utf8,
                   const LogTimeReader& times, CsvChunk& out);

// Takes the text in order; returns the system's reason if it could not.
using CsvSink = std::function<std::optional<std::string>(std::string_view)>;

struct CsvOptions {
  bool utf8 = false;
  CsvForm form = CsvForm::kWindow;
  // The settings the load read and printed the times with, for kIso.
  TimeSettings settings = {};
  // Threads that format; the calling thread writes.
  unsigned threads = 1;
  // Rows per chunk: each chunk is formatted by one thread and handed to the
  // sink in one call. 8192 rows of about 60 bytes stay in a core's cache.
  std::size_t chunk_rows = 8192;
  // Rows written, the header row's included; the table's own count when it
  // has fewer.
  std::size_t rows = SIZE_MAX;
  // The first of them written: 0 is the header row; --follow writes on from
  // the rows it wrote before.
  std::size_t first_row = 0;
};

// Writes the rows of `table` as CSV through `write`, the header row first.
// Stops at the first failed write and returns its reason. Throws
// std::bad_alloc when a chunk's text does not fit in memory, on whichever
// thread formats it.
std::optional<std::string> WriteCsv(const CompactTable& table, const CsvOptions& options,
                                    const CsvSink& write);

}  // namespace tessary::tools
