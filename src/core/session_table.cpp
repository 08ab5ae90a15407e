/*
 * Packs each table row into one record in large chunks that are filled from the front, and keeps a
 * 64-bit reference to each row's current record. Cells written one at a time gather in an open
 * row, which Flush stores once another row is touched; reads look there first, as the stored copy
 * may be stale. Tables are joined by copying or moving chunks and shifting references, so the part
 * taken over is flushed first.
 */
#include "core/session_table.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"

namespace tessary {
namespace {

// Must agree with PutLength, as Store reserves exactly this many bytes: 127 takes 1, 128 takes 2.
std::size_t LengthBytes(std::size_t n) {
  std::size_t bytes = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}

// The low 7 bits go first: 300 becomes 0xAC 0x02, as 300 & 0x7F is 0x2C and 300 >> 7 is 2. Returns
// the place for the text.
char* PutLength(char* out, std::size_t n) {
  while (n >= 0x80) {
    *out++ = static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  return out;
}

// Leaves `p` on the cell's first text byte. Only a byte below 0x80 stops it, so `p` must stand at
// a length PutLength wrote.
std::size_t GetLength(const char*& p) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    auto b = static_cast<unsigned char>(*p++);
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (b < 0x80) return n;
  }
}

}  // namespace

void CompactTable::FreeBytes::operator()(char* p) const { FreeTextBlock(p); }

void CompactTable::ReleaseUnused() {
  // A huge page is memory as a whole once touched: the last chunk gives
  // back the pages it has not filled. A small first chunk is the heap's.
  if (!chunks_.empty() && chunks_.back().capacity >= kTextBlockBytes)
    ReleaseTextPages(chunks_.back().bytes.get(), chunks_.back().size, chunks_.back().capacity);
}

CompactTable::CompactTable(std::size_t rows) { SetRowCount(rows); }

void CompactTable::SetRowCount(std::size_t rows) {
  // The pending row belongs to the old fill and is dropped, not flushed. Clearing rows_ as well
  // makes the resize set every reference to kEmptyRow.
  open_row_ = SIZE_MAX;
  chunks_.clear();
  rows_.clear();
  ResizeRows(rows);
}

void CompactTable::ResizeRows(std::size_t rows) {
  rows = rows == 0 ? 1 : rows;
  // Room to grow: a log loaded again after an append takes its new rows
  // without a copy of all the others.
  GrowOnHugePages(rows_, rows);
  rows_.resize(rows, kEmptyRow);
}

void CompactTable::ReserveRows(std::size_t rows) { GrowOnHugePages(rows_, rows); }

void CompactTable::SetCell(std::size_t column, std::size_t row, std::string_view text) {
  if (column >= kColumnCount || row >= rows_.size()) return;
  if (row == 0) {
    header_[column] = text;
    return;
  }
  // Flush comes first because OpenRow overwrites open_. Going back and forth between rows can
  // append a new record at each switch.
  if (row != open_row_) {
    Flush();
    OpenRow(row);
  }
  open_[column] = text;
}

const char* CompactTable::Record(RowRef ref) const {
  return chunks_[ref >> 32].data() + (ref & 0xFFFFFFFFu);
}

SessionEnd CompactTable::End(std::size_t row) const {
  if (row == 0 || row >= rows_.size()) return SessionEnd::kNone;
  if (row == open_row_) return open_end_;
  return rows_[row] == kEmptyRow ? SessionEnd::kNone : static_cast<SessionEnd>(*Record(rows_[row]));
}

std::string_view CompactTable::Cell(std::size_t column, std::size_t row) const {
  if (column >= kColumnCount || row >= rows_.size()) return {};
  if (row == 0) return header_[column];
  if (row == open_row_) return open_[column];
  const RowRef ref = rows_[row];
  if (ref == kEmptyRow) return {};
  const char* p = Record(ref) + 1;
  // Cells have no index of their own: reaching one means stepping over the lengths and texts
  // before it.
  for (std::size_t c = 0;; ++c) {
    std::size_t n = GetLength(p);
    if (c == column) return {p, n};
    p += n;
  }
}

void CompactTable::Row(std::size_t row, std::string_view (&cells)[kColumnCount]) const {
  const RowRef ref = row < rows_.size() ? rows_[row] : kEmptyRow;
  if (row == 0 || row == open_row_ || ref == kEmptyRow) {
    for (std::size_t c = 0; c < kColumnCount; ++c) cells[c] = Cell(c, row);
    return;
  }
  const char* p = Record(ref) + 1;
  for (auto& cell : cells) {
    const std::size_t n = GetLength(p);
    cell = {p, n};
    p += n;
  }
}

std::size_t CompactTable::ArenaBytes() const {
  std::size_t bytes = 0;
  for (const auto& chunk : chunks_) bytes += chunk.capacity;
  return bytes;
}

void CompactTable::Flush() {
  if (open_row_ == SIZE_MAX) return;
  const std::size_t row = open_row_;
  open_row_ = SIZE_MAX;
  static_assert(kColumnCount == 4);
  const std::string_view cells[kColumnCount] = {open_[0], open_[1], open_[2], open_[3]};
  Store(row, cells, open_end_);
}

void CompactTable::Store(std::size_t row, const std::string_view (&cells)[kColumnCount],
                         SessionEnd end) {
  // The 1 is the end byte. Cells of 10, 8, 0 and 200 bytes need 1 + 11 + 9 + 1 + 202 = 224.
  std::size_t text = 0, need = 1;
  for (const auto& cell : cells) {
    text += cell.size();
    need += LengthBytes(cell.size()) + cell.size();
  }
  if (text == 0 && end == SessionEnd::kNone) {
    rows_[row] = kEmptyRow;
    return;
  }
  Chunk& chunk = ChunkFor(need);
  const std::size_t at = chunk.size;
  rows_[row] = (RowRef{chunks_.size() - 1} << 32) | at;
  chunk.size += need;
  char* out = chunk.bytes.get() + at;
  *out++ = static_cast<char>(end);
  for (const auto& cell : cells) {
    out = PutLength(out, cell.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!cell.empty()) std::memcpy(out, cell.data(), cell.size());
    out += cell.size();
  }
}

CompactTable::Chunk& CompactTable::ChunkFor(std::size_t bytes) {
  // A record never spans chunks, so what is left of a chunk too full for it stays unused. The size
  // test keeps offsets within RowRef's low 32 bits.
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < bytes ||
      chunks_.back().size > 0xFFFFFFFFu) {
    // Not zeroed: only what is written is ever read.
    const std::size_t block = chunks_.empty() ? kFirstTextBlockBytes : kTextBlockBytes;
    const std::size_t capacity = bytes > block ? bytes : block;
    chunks_.push_back(
        Chunk{std::unique_ptr<char[], FreeBytes>(AllocateTextBlock(capacity)), 0, capacity});
  }
  return chunks_.back();
}

void CompactTable::PutRow(std::size_t row, const std::string_view (&cells)[kColumnCount],
                          SessionEnd end) {
  if (row == 0 || row >= rows_.size()) return;
  if (row == open_row_) open_row_ = SIZE_MAX;
  Flush();
  Store(row, cells, end);
}

void CompactTable::AppendRow(const std::string_view (&cells)[kColumnCount], SessionEnd end) {
  rows_.push_back(kEmptyRow);
  PutRow(rows_.size() - 1, cells, end);
}

void CompactTable::Truncate(std::size_t rows) {
  // Done while the open row still has its entry in rows_; after the shrink, Store could write past
  // the end.
  Flush();
  rows_.resize(std::min(rows_.size(), std::max<std::size_t>(rows, 1)));
}

void CompactTable::Adopt(CompactTable&& part, std::size_t first) {
  part.Flush();
  Flush();
  // A few rows, as a load of what was appended to a log gives, are copied
  // after the table's own text: taken over, each such load would leave a
  // block behind, and a table that a follow keeps growing would run out of
  // them. Otherwise the part's blocks come after the table's.
  RowRef shift = RowRef{chunks_.size()} << 32;
  bool copied = false;
  if (part.chunks_.size() == 1 && !chunks_.empty()) {
    Chunk& last = chunks_.back();
    const Chunk& text = part.chunks_.front();
    if (text.size <= last.capacity - last.size && last.size + text.size <= 0xFFFFFFFFu) {
      std::memcpy(last.bytes.get() + last.size, text.data(), text.size);
      // With 3 chunks and 1000 bytes in the last, a part's offset 50 becomes chunk 2, offset 1050;
      // moved instead, it becomes chunk 3, offset 50.
      shift = (RowRef{chunks_.size() - 1} << 32) | last.size;
      last.size += text.size;
      copied = true;
    }
  }
  for (std::size_t r = 1; r < part.rows_.size() && first + r - 1 < rows_.size(); ++r) {
    const RowRef ref = part.rows_[r];
    // kEmptyRow must stay as it is: shifted, it would wrap into what looks like a real reference.
    rows_[first + r - 1] = ref == kEmptyRow ? kEmptyRow : ref + shift;
  }
  if (!copied)
    for (auto& chunk : part.chunks_) chunks_.push_back(std::move(chunk));
  // The part's references go now, not when it does.
  std::vector<RowRef>().swap(part.rows_);
  part.SetRowCount(1);
}

void CompactTable::TakeRows(CompactTable&& part, std::size_t rows) {
  part.Flush();
  open_row_ = SIZE_MAX;
  chunks_ = std::move(part.chunks_);
  rows_ = std::move(part.rows_);
  ResizeRows(rows);
  part.SetRowCount(1);
}

void CompactTable::OpenRow(std::size_t row) {
  // open_row_ is set last: until then Cell and End read the stored record, afterwards they would
  // return the old open_ values.
  for (std::size_t c = 0; c < kColumnCount; ++c) open_[c] = Cell(c, row);
  open_end_ = End(row);
  open_row_ = row;
}

}  // namespace tessary
