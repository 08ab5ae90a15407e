#include "csv.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cp1251.h"

namespace tessary::tools {
namespace {

// Each Windows-1251 byte's UTF-8 form, padded to four bytes so that a copy
// is one fixed-size move.
struct Utf8Table {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<unsigned char, 256> size{};
};

Utf8Table MakeUtf8Table() {
  Utf8Table table;
  for (unsigned b = 0; b < 256; ++b) {
    const char16_t c = Cp1251ToUnicode(static_cast<unsigned char>(b));
    auto& out = table.bytes[b];
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      table.size[b] = 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      table.size[b] = 2;
    } else {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      table.size[b] = 3;
    }
  }
  return table;
}

const Utf8Table kUtf8 = MakeUtf8Table();

// Writes the UTF-8 form of `cell` at `dst`; may write 3 bytes past the end.
char* CopyUtf8(char* dst, std::string_view cell) {
  for (unsigned char b : cell) {
    if (b < 0x80) {
      *dst++ = static_cast<char>(b);
    } else {
      std::memcpy(dst, kUtf8.bytes[b].data(), 4);
      dst += kUtf8.size[b];
    }
  }
  return dst;
}

// Writes `cell` at `dst`, quoted where it must be, and returns its end.
// Room: three bytes a byte under `utf8`, twice that and two when quoted,
// and the slack of the scan and the copy.
char* PutCell(char* dst, std::string_view cell, bool utf8) {
  char* const start = dst;
  if (utf8) {
    dst = CopyUtf8(dst, cell);
  } else {
    std::memcpy(dst, cell.data(), cell.size());
    dst += cell.size();
  }
  // Converted text has the same special bytes as the raw: they are ASCII.
  const std::size_t n = static_cast<std::size_t>(dst - start);
  if (!NeedsQuotes(start, n)) return dst;
  // Rare: quote in place, from the back, doubling each quote.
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

}  // namespace

bool NeedsQuotesScalar(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '"' || c == ',' || c == '\r' || c == '\n') return true;
  }
  return false;
}

#if defined(__SSE2__)
bool NeedsQuotesSse2(const char* p, std::size_t n) {
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n');
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, comma)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // The last block reaches into the slack: its bytes do not count.
    if (n - i < 16) mask &= (1u << (n - i)) - 1;
    if (mask != 0) return true;
  }
  return false;
}
#endif

bool NeedsQuotes(const char* p, std::size_t n) {
#if defined(__SSE2__)
  return NeedsQuotesSse2(p, n);
#else
  return NeedsQuotesScalar(p, n);
#endif
}

void FormatRows(const CompactTable& table, std::size_t first, std::size_t last, bool utf8,
                CsvChunk& out) {
  const std::size_t widen = utf8 ? 3 : 1;
  for (std::size_t row = first; row < last; ++row) {
    std::string_view cells[kColumnCount];
    std::size_t need = kScanSlack;
    for (std::size_t col = 0; col < kColumnCount; ++col) {
      cells[col] = table.Cell(col, row);
      need += 2 * widen * cells[col].size() + 3;
    }
    if (out.bytes.size() - out.size < need)
      out.bytes.resize(std::max({out.size + need, 2 * out.bytes.size(), std::size_t{1} << 16}));
    char* dst = out.bytes.data() + out.size;
    for (std::size_t col = 0; col < kColumnCount; ++col) {
      if (col > 0) *dst++ = ',';
      dst = PutCell(dst, cells[col], utf8);
    }
    *dst++ = '\n';
    out.size = static_cast<std::size_t>(dst - out.bytes.data());
  }
}

std::optional<std::string> WriteCsv(const CompactTable& table, const CsvOptions& options,
                                    const CsvSink& write) {
  const std::size_t rows = table.RowCount();
  const std::size_t chunk_rows = std::max<std::size_t>(options.chunk_rows, 1);
  const std::size_t chunks = (rows + chunk_rows - 1) / chunk_rows;
  const auto format = [&](std::size_t chunk, CsvChunk& out) {
    out.size = 0;
    FormatRows(table, chunk * chunk_rows, std::min(rows, (chunk + 1) * chunk_rows), options.utf8,
               out);
  };

  const std::size_t workers = std::min<std::size_t>(std::max(options.threads, 1u), chunks);
  if (workers <= 1) {
    CsvChunk out;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      format(chunk, out);
      if (auto error = write(out.text())) return error;
    }
    return std::nullopt;
  }

  // Chunk c is formatted into slot c % window and written in order; a slot
  // is taken again only once written, so memory stays a few chunks however
  // large the table, and formatting goes on while the writer waits.
  struct Slot {
    CsvChunk text;
    bool ready = false;
  };
  const std::size_t window = 2 * workers;
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, written = 0;
  bool stop = false;
  const auto work = [&] {
    for (;;) {
      std::size_t chunk = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next == chunks || next < written + window; });
        if (stop || next == chunks) return;
        chunk = next++;
      }
      Slot& slot = slots[chunk % window];
      format(chunk, slot.text);
      {
        std::lock_guard lock(mutex);
        slot.ready = true;
      }
      changed.notify_all();
    }
  };

  std::optional<std::string> error;
  {
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
    for (std::size_t chunk = 0; chunk < chunks && !error; ++chunk) {
      Slot& slot = slots[chunk % window];
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return slot.ready; });
      }
      error = write(slot.text.text());
      {
        std::lock_guard lock(mutex);
        slot.ready = false;
        written = chunk + 1;
        stop = error.has_value();
      }
      changed.notify_all();
    }
  }
  return error;
}

}  // namespace tessary::tools
