#include "csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cp1251.h"
#include "core/error.h"
#include "core/log_layout.h"
#include "ordered_writer.h"

namespace tessary::tools {
namespace {

// Writes the UTF-8 form of `cell` at `dst`; may write 3 bytes past the end.
char* CopyUtf8(char* dst, std::string_view cell) {
  for (unsigned char b : cell) {
    if (b < 0x80) {
      *dst++ = static_cast<char>(b);
    } else {
      const Utf8Char& c = Cp1251ToUtf8Char(b);
      std::memcpy(dst, c.bytes, 4);
      dst += c.size;
    }
  }
  return dst;
}

#if defined(__SSE2__)
// The copy and the scan in one pass over the loaded bytes, in a few loads
// and stores of fixed width where memcpy would be a call per cell.
inline CellScan CopyCellSse2Inline(char* dst, const char* src, std::size_t n) {
  if (n < 4) return CopyCellScalar(dst, src, n);
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n');
  __m128i special = _mm_setzero_si128(), high = _mm_setzero_si128();
  const auto add = [&](__m128i v) {
    special = _mm_or_si128(
        special, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, comma)),
                              _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    high = _mm_or_si128(high, v);
  };
  // Short cells, the most, in two moves that overlap in the middle; a zero
  // byte filling a lane is neither special nor high.
  if (n < 8) {
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
    add(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                           _mm_cvtsi32_si128(static_cast<int>(b))));
  } else if (n < 16) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + n - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n - 8), b);
    add(_mm_unpacklo_epi64(a, b));
  } else {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
      add(v);
    }
    if (i < n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), v);
      add(v);
    }
  }
  return {_mm_movemask_epi8(special) != 0, _mm_movemask_epi8(high) != 0};
}
#endif

// Room for a cell of `n` bytes at most: three bytes a byte under --utf8,
// twice that and two when quoted, and the tail of the last four-byte move.
std::size_t Room(std::size_t n, bool utf8) { return 2 * (utf8 ? 3 : 1) * n + 2 + 3; }

// Writes `cell` at `dst`, quoted where it must be, and returns its end.
char* PutCell(char* dst, std::string_view cell, bool utf8) {
  // The scan reads the table as it copies, not the copy: loading bytes just
  // stored, in other widths, stalls the processor.
  const CellScan scan = CopyCell(dst, cell.data(), cell.size());
  char* const start = dst;
  dst = utf8 && scan.high ? CopyUtf8(dst, cell) : dst + cell.size();
  // Converted text has the same special bytes as the raw: they are ASCII.
  if (!scan.special) return dst;
  const std::size_t n = static_cast<std::size_t>(dst - start);
  if (std::memchr(start, '"', n) == nullptr) {
    // A comma or line break, the usual reason: the text moves up by one.
    std::memmove(start + 1, start, n);
    *start = '"';
    start[n + 1] = '"';
    return start + n + 2;
  }
  // Quote in place, from the back, doubling each quote.
  const auto quotes = static_cast<std::size_t>(std::count(start, dst, '"'));
  char* const end = start + n + 2 + quotes;
  char* w = end;
  *--w = '"';
  for (const char* r = dst; r != start;) {
    const char c = *--r;
    *--w = c;
    if (c == '"') *--w = '"';
  }
  *--w = '"';
  return end;
}

// "05 Mar 2002" as "2002-03-05" at `dst`; false, nothing written, for a
// date not of that form or that no calendar has.
bool PutIsoDate(char*& dst, std::string_view cell) {
  static constexpr std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const auto digit = [&](std::size_t i) { return cell[i] >= '0' && cell[i] <= '9'; };
  if (cell.size() != 11 || cell[2] != ' ' || cell[6] != ' ' || !digit(0) || !digit(1)) return false;
  for (std::size_t i = 7; i < 11; ++i)
    if (!digit(i)) return false;
  char name[3];
  for (std::size_t i = 0; i < 3; ++i)
    name[i] = static_cast<char>(cell[3 + i] | 0x20);  // ASCII letters in either case
  const std::size_t at = kMonths.find(std::string_view(name, 3));
  if (at == std::string_view::npos || at % 3 != 0) return false;
  const int month = static_cast<int>(at / 3) + 1;
  const int day = (cell[0] - '0') * 10 + (cell[1] - '0');
  int year = 0;
  for (std::size_t i = 7; i < 11; ++i) year = year * 10 + (cell[i] - '0');
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return false;
  std::memcpy(dst, cell.data() + 7, 4);
  dst[4] = '-';
  dst[5] = static_cast<char>('0' + month / 10);
  dst[6] = static_cast<char>('0' + month % 10);
  dst[7] = '-';
  std::memcpy(dst + 8, cell.data(), 2);
  dst += 10;
  return true;
}

std::string_view EndName(SessionEnd end) {
  switch (end) {
    case SessionEnd::kCompleted:
      return "completed";
    case SessionEnd::kAborted:
      return "aborted";
    case SessionEnd::kNone:
      break;
  }
  return "";  // not a null view: it is copied
}

// The time of day `cell` holds, in milliseconds, or -1 when it does not read.
std::int64_t ReadMs(std::string_view cell, const LogTimeReader& times) {
  try {
    return std::llround(times.Read(cell) * 86'400'000.0);
  } catch (const Error&) {
    return -1;
  }
}

}  // namespace

std::size_t CsvCellRoom(std::size_t n, bool utf8) { return Room(n, utf8); }

char* PutCsvCell(char* dst, std::string_view cell, bool utf8) { return PutCell(dst, cell, utf8); }

CellScan CopyCellScalar(char* dst, const char* src, std::size_t n) {
  CellScan scan;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = dst[i] = src[i];
    scan.special = scan.special || c == '"' || c == ',' || c == '\r' || c == '\n';
    scan.high = scan.high || static_cast<unsigned char>(c) >= 0x80;
  }
  return scan;
}

#if defined(__SSE2__)
CellScan CopyCellSse2(char* dst, const char* src, std::size_t n) {
  return CopyCellSse2Inline(dst, src, n);
}
#endif

CellScan CopyCell(char* dst, const char* src, std::size_t n) {
#if defined(__SSE2__)
  return CopyCellSse2Inline(dst, src, n);
#else
  return CopyCellScalar(dst, src, n);
#endif
}

void FormatRows(const CompactTable& table, std::size_t first, std::size_t last, bool utf8,
                CsvChunk& out) {
  // Locals, not `out`: every byte stored could alias it, so its fields would
  // be read again after each.
  char* dst = out.bytes.data() + out.size;
  char* limit = out.bytes.data() + out.bytes.size();
  RowCells row_cells;
  const std::string_view(&cells)[kColumnCount] = row_cells.cells;
  for (std::size_t row = first; row < last; ++row) {
    table.Row(row, row_cells);
    std::size_t need = 0;
    for (const std::string_view cell : cells)
      need += Room(cell.size(), utf8) + 1;  // and the comma or line feed
    if (static_cast<std::size_t>(limit - dst) < need) {
      const auto used = static_cast<std::size_t>(dst - out.bytes.data());
      out.bytes.resize(std::max({used + need, 2 * out.bytes.size(), std::size_t{1} << 16}));
      dst = out.bytes.data() + used;
      limit = out.bytes.data() + out.bytes.size();
    }
    for (std::size_t col = 0; col < kColumnCount; ++col) {
      if (col > 0) *dst++ = ',';
      dst = PutCell(dst, cells[col], utf8);
    }
    *dst++ = '\n';
  }
  out.size = static_cast<std::size_t>(dst - out.bytes.data());
}

void FormatIsoRows(const CompactTable& table, std::size_t first, std::size_t last, bool utf8,
                   const LogTimeReader& times, CsvChunk& out) {
  char* dst = out.bytes.data() + out.size;
  char* limit = out.bytes.data() + out.bytes.size();
  const auto room = [&](std::size_t need) {
    if (static_cast<std::size_t>(limit - dst) >= need) return;
    const auto used = static_cast<std::size_t>(dst - out.bytes.data());
    out.bytes.resize(std::max({used + need, 2 * out.bytes.size(), std::size_t{1} << 16}));
    dst = out.bytes.data() + used;
    limit = out.bytes.data() + out.bytes.size();
  };
  if (first == 0 && last > 0) {
    room(kIsoHeader.size());
    std::memcpy(dst, kIsoHeader.data(), kIsoHeader.size());
    dst += kIsoHeader.size();
    first = 1;
  }
  const auto put_clock = [&](int s) {
    const int parts[] = {s / 3600, s / 60 % 60, s % 60};
    for (int k = 0; k < 3; ++k) {
      if (k > 0) *dst++ = ':';
      *dst++ = static_cast<char>('0' + parts[k] / 10);
      *dst++ = static_cast<char>('0' + parts[k] % 10);
    }
  };
  RowCells row_cells;
  const std::string_view(&cells)[kColumnCount] = row_cells.cells;
  for (std::size_t row = first; row < last; ++row) {
    const SessionNumber session{row - 1};
    if (const std::optional<RowValues> values = table.Values(session)) {
      // Printed from the values: what the cells' text would read as.
      const AddressId address = table.Address(session);
      // No address line: an empty address (the placeholder is the window's).
      const std::string_view text =
          address == kNoAddressId ? std::string_view() : table.AddressText(address);
      room(Room(text.size(), utf8) + 64);
      const CivilDate date = CivilOf(values->day);
      for (const int unit : {1000, 100, 10, 1})
        *dst++ = static_cast<char>('0' + date.year / unit % 10);
      *dst++ = '-';
      *dst++ = static_cast<char>('0' + date.month / 10);
      *dst++ = static_cast<char>('0' + date.month % 10);
      *dst++ = '-';
      *dst++ = static_cast<char>('0' + date.day / 10);
      *dst++ = static_cast<char>('0' + date.day % 10);
      *dst++ = ',';
      put_clock(static_cast<int>(values->second));
      *dst++ = ',';
      dst = PutCell(dst, text, utf8);
      *dst++ = ',';
      dst = std::to_chars(dst, limit, values->duration_ms / 1000).ptr;
      *dst++ = ',';
    } else {
      table.Row(row, row_cells);
      // Each cell as it is at most, or its ISO form (20 bytes at most), the
      // end's name and the separators.
      std::size_t need = 32;
      for (const std::string_view cell : cells)
        need += std::max<std::size_t>(Room(cell.size(), utf8), 20) + 1;
      room(need);
      if (!PutIsoDate(dst, cells[0])) dst = PutCell(dst, cells[0], utf8);
      *dst++ = ',';
      if (const std::int64_t ms = ReadMs(cells[1], times); ms >= 0)
        put_clock(static_cast<int>(ms / 1000));
      else
        dst = PutCell(dst, cells[1], utf8);
      *dst++ = ',';
      if (cells[2] != layout::kNoAddress) dst = PutCell(dst, cells[2], utf8);
      *dst++ = ',';
      if (const std::int64_t ms = ReadMs(cells[3], times); ms >= 0)
        dst = std::to_chars(dst, limit, ms / 1000).ptr;
      else
        dst = PutCell(dst, cells[3], utf8);
      *dst++ = ',';
    }
    const std::string_view end = EndName(table.End(row));
    std::memcpy(dst, end.data(), end.size());
    dst += end.size();
    *dst++ = '\n';
  }
  out.size = static_cast<std::size_t>(dst - out.bytes.data());
}

std::optional<std::string> WriteCsv(const CompactTable& table, const CsvOptions& options,
                                    const CsvSink& write) {
  const std::size_t end = std::min(table.RowCount(), options.rows);
  const std::size_t begin = std::min(options.first_row, end);
  const std::size_t rows = end - begin;
  const std::size_t chunk_rows = std::max<std::size_t>(options.chunk_rows, 1);
  const std::size_t chunks = (rows + chunk_rows - 1) / chunk_rows;
  const LogTimeReader times(options.settings);
  const auto format = [&](std::size_t chunk, CsvChunk& out) {
    const std::size_t first = begin + chunk * chunk_rows, last = std::min(end, first + chunk_rows);
    if (options.form == CsvForm::kIso)
      FormatIsoRows(table, first, last, options.utf8, times, out);
    else
      FormatRows(table, first, last, options.utf8, out);
  };

  OrderedWriter writer(options.threads > 1 ? options.threads : 0);
  return writer.Run(chunks, format, write);
}

}  // namespace tessary::tools
