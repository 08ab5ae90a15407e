/*
 * Keeps session rows as small fixed records and turns them back into cell text on demand. Whole
 * rows are appended at the end, while SetCell gathers one row at a time in open_, which Flush
 * packs into the arena through Store. Appended addresses wait in a batch until FlushAddresses
 * writes their ids into the rows. The open row and the batch both name rows by index, so Truncate
 * and Adopt settle both before they move or drop rows. A text row reaches its record in two steps,
 * through texts_ and then chunks_, and Adopt has to shift both when it joins tables.
 */
#include "core/session_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log_layout.h"
#include "core/memory.h"

namespace tessary {
namespace {

// Must agree with PutLength, since Store reserves by this count: 127 takes one byte, 128 takes
// two.
std::size_t LengthBytes(std::size_t n) {
  std::size_t bytes = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}

// Low seven bits go first, the high bit meaning that more follow: 300 becomes AC 02. Returns the
// place after the length.
char* PutLength(char* out, std::size_t n) {
  while (n >= 0x80) {
    *out++ = static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  return out;
}

// Leaves `p` on the first byte of the text. Only a byte below 0x80 stops the loop, so `p` must
// stand at a length PutLength wrote.
std::size_t GetLength(const char*& p) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    auto b = static_cast<unsigned char>(*p++);
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (b < 0x80) return n;
  }
}

constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Days from 1970-01-01 of a civil date, and back, on the proleptic
// Gregorian calendar (the eras of 400 years that repeat).
std::int32_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 is thus in year 1969:
  // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// `n` must be below 100, or the first character is no digit.
void PutTwo(char* out, unsigned n) {
  out[0] = static_cast<char>('0' + n / 10);
  out[1] = static_cast<char>('0' + n % 10);
}

}  // namespace

std::optional<std::int32_t> ReadLogDate(std::string_view t) {
  const auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  // The size is tested first, as the digit tests index up to byte 10.
  if (t.size() != 11 || t[2] != ' ' || t[6] != ' ' || !digit(0) || !digit(1) || !digit(7) ||
      !digit(8) || !digit(9) || !digit(10))
    return std::nullopt;
  int month = 0;
  while (month < 12 && std::memcmp(kMonths + 3 * month, t.data() + 3, 3) != 0) ++month;
  if (month == 12) return std::nullopt;
  ++month;
  const int day = (t[0] - '0') * 10 + (t[1] - '0');
  const int year = ((t[7] - '0') * 10 + (t[8] - '0')) * 100 + (t[9] - '0') * 10 + (t[10] - '0');
  // February has 29 here; the leap year test below turns the 29th away in other years.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  // Years 0000 to 9999 give days from -719528 to 2932896, which fit the 22 bits Stored keeps once
  // its base is added.
  return DaysFromCivil(year, month, day);
}

// The inverse of DaysFromCivil: day 0 gives doe 135080, yoe 369, doy 306 and mp 10, so January 1,
// and the year goes up by one to 1970 because January ends the March-based year.
CivilDate CivilOf(std::int32_t days) {
  const int z = days + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  date.year = yoe + era * 400 + (date.month <= 2);
  return date;
}

// Writes exactly 11 bytes and no NUL. The year must lie in 0 to 9999 for its two halves to fit
// PutTwo.
void PrintLogDate(std::int32_t day, char* out) {
  const CivilDate date = CivilOf(day);
  PutTwo(out, static_cast<unsigned>(date.day));
  out[2] = ' ';
  std::memcpy(out + 3, kMonths + 3 * (date.month - 1), 3);
  out[6] = ' ';
  PutTwo(out + 7, static_cast<unsigned>(date.year / 100));
  PutTwo(out + 9, static_cast<unsigned>(date.year % 100));
}

void CompactTable::FreeBytes::operator()(char* p) const { FreeTextBlock(p); }

CompactTable::CompactTable(std::size_t rows) { SetRowCount(rows); }

void CompactTable::SetRowCount(std::size_t rows) {
  // The open row and the waiting addresses are forgotten, not flushed: their indexes belong to the
  // old fill. Headers and time settings stay.
  open_row_ = SIZE_MAX;
  pending_count_ = 0;
  pending_bytes_.clear();
  chunks_.clear();
  texts_.clear();
  rows_.clear();
  book_ = AddressBook();
  ResizeRows(rows);
}

void CompactTable::ResizeRows(std::size_t rows) {
  // Row 0 must exist even when no rows are asked for: Adopt counts body rows as the size less one.
  rows = rows == 0 ? 1 : rows;
  // Room to grow: a log loaded again after an append takes its new rows
  // without a copy of all the others.
  GrowOnHugePages(rows_, rows);
  rows_.resize(rows);
}

void CompactTable::ReserveRows(std::size_t rows) { GrowOnHugePages(rows_, rows); }

void CompactTable::ReleaseUnused() {
  // A huge page is memory as a whole once touched: the last chunk gives
  // back the pages it has not filled. A small first chunk is the heap's.
  if (!chunks_.empty() && chunks_.back().capacity >= kTextBlockBytes)
    ReleaseTextPages(chunks_.back().bytes.get(), chunks_.back().size, chunks_.back().capacity);
}

void CompactTable::SetHeaders(const std::string_view (&headers)[kColumnCount]) {
  for (std::size_t c = 0; c < kColumnCount; ++c) header_[c] = headers[c];
}

void CompactTable::SetCell(std::size_t column, std::size_t row, std::string_view text) {
  if (column >= kColumnCount || row >= rows_.size()) return;
  if (row == 0) {
    header_[column] = text;
    return;
  }
  // The former open row has to be stored before OpenRow overwrites open_ with the new row's cells.
  if (row != open_row_) {
    Flush();
    OpenRow(row);
  }
  open_[column] = text;
}

void CompactTable::AppendValues(const RowValues& values, std::optional<std::string_view> address,
                                SessionEnd end) {
  // Until its batch is looked up, the row reads as one without an address, in Address and in Row
  // alike.
  rows_.push_back(Stored::Values(values, end, kNoAddressId));
  if (!address) return;
  // The text is noted by offset, not by view, because pending_bytes_ may move as it grows.
  pending_[pending_count_++] = {rows_.size() - 1, pending_bytes_.size(), address->size()};
  pending_bytes_.append(*address);
  if (pending_count_ == AddressBook::kBatch) FlushAddresses();
}

void CompactTable::FlushAddresses() {
  std::string_view texts[AddressBook::kBatch];
  AddressId ids[AddressBook::kBatch];
  for (std::size_t k = 0; k < pending_count_; ++k)
    texts[k] = std::string_view(pending_bytes_).substr(pending_[k].at, pending_[k].size);
  // The views in `texts` point into pending_bytes_, so it is cleared only after the lookup.
  book_.InternAll(texts, pending_count_, ids);
  for (std::size_t k = 0; k < pending_count_; ++k) rows_[pending_[k].row].ref = ids[k];
  pending_count_ = 0;
  pending_bytes_.clear();
}

void CompactTable::AppendTexts(const std::string_view (&cells)[kColumnCount], SessionEnd end) {
  rows_.emplace_back();
  Store(rows_.size() - 1, cells, end);
}

void CompactTable::AppendRows(const CompactTable& from, std::size_t first, std::size_t last) {
  last = std::min(last, from.RowCount());
  first = std::max<std::size_t>(first, 1);
  if (first >= last) return;
  // Storing the open row adds to texts_, so it comes before the sizes are noted; otherwise a
  // rollback would cut off that row's reference too.
  Flush();
  const std::size_t rows = rows_.size(), texts = texts_.size();
  try {
    GrowOnHugePages(rows_, rows + (last - first));
    RowCells cells;
    for (std::size_t row = first; row < last; ++row) {
      const SessionEnd end = from.End(row);
      const SessionNumber session{row - 1};
      if (const std::optional<RowValues> values = from.Values(session)) {
        const AddressId id = from.Address(session);
        AppendValues(*values,
                     id == kNoAddressId ? std::nullopt
                                        : std::optional<std::string_view>(from.AddressText(id)),
                     end);
        continue;
      }
      // Reached for text and empty rows, and for the open row of `from`, whose cells Row takes
      // from open_.
      from.Row(row, cells);
      AppendTexts(cells.cells, end);
    }
  } catch (const std::bad_alloc&) {
    // The rows added so far go, and their addresses not yet looked up;
    // those looked up stay in the book, as Truncate leaves them.
    std::size_t kept = 0;
    while (kept < pending_count_ && pending_[kept].row < rows) ++kept;
    if (kept < pending_count_) pending_bytes_.resize(pending_[kept].at);
    pending_count_ = kept;
    rows_.resize(rows);
    texts_.resize(texts);
    throw;
  }
}

// The bytes stay put when chunks_ itself grows, as a chunk only owns a pointer to them.
const char* CompactTable::Record(RowRef ref) const {
  return chunks_[ref >> 32].data() + (ref & 0xFFFFFFFFu);
}

const CompactTable::Stored* CompactTable::ValueRow(SessionNumber session) const {
  // The open row is refused even if its stored form holds values, because open_ may already differ
  // from it.
  const std::size_t row = RowOfSession(session).value;
  if (row >= rows_.size() || row == open_row_ || KindOf(rows_[row]) != Kind::kValues)
    return nullptr;
  return &rows_[row];
}

std::optional<RowValues> CompactTable::Values(SessionNumber session) const {
  const Stored* row = ValueRow(session);
  if (row == nullptr) return std::nullopt;
  return RowValues{row->day(), row->second(), row->duration_ms()};
}

std::optional<std::int64_t> CompactTable::Start(SessionNumber session) const {
  const Stored* row = ValueRow(session);
  if (row == nullptr) return std::nullopt;
  // Widened before multiplying: from day 24856 on, the product no longer fits 32 bits.
  return std::int64_t{row->day()} * 86400 + row->second();
}

std::optional<std::uint32_t> CompactTable::DurationMs(SessionNumber session) const {
  const Stored* row = ValueRow(session);
  if (row == nullptr) return std::nullopt;
  return row->duration_ms();
}

AddressId CompactTable::Address(SessionNumber session) const {
  const Stored* row = ValueRow(session);
  return row == nullptr ? kNoAddressId : row->ref;
}

bool CompactTable::HasValues(SessionNumber session) const { return ValueRow(session) != nullptr; }

SessionEnd CompactTable::End(std::size_t row) const {
  if (row == 0 || row >= rows_.size()) return SessionEnd::kNone;
  if (row == open_row_) return open_end_;
  return rows_[row].end();
}

std::string_view CompactTable::TextCell(const Stored& row, std::size_t column) const {
  // The added 1 steps over the record's end marker byte. `column` must be below kColumnCount, as
  // nothing else ends the walk.
  const char* p = Record(texts_[row.ref]) + 1;
  for (std::size_t c = 0;; ++c) {
    std::size_t n = GetLength(p);
    if (c == column) return {p, n};
    p += n;
  }
}

std::string CompactTable::Cell(std::size_t column, std::size_t row) const {
  if (column >= kColumnCount || row >= rows_.size()) return {};
  if (row == 0) return header_[column];
  if (row == open_row_) return open_[column];
  RowCells cells;
  Row(row, cells);
  // Copied out, since a value row's views point into the local `cells`.
  return std::string(cells.cells[column]);
}

void CompactTable::Row(std::size_t row, RowCells& out) const {
  // This branch leaves out.date and out.date_day alone, so the date cached there still holds for
  // the next value row.
  if (row == 0 || row >= rows_.size() || row == open_row_) {
    for (std::size_t c = 0; c < kColumnCount; ++c)
      out.cells[c] = row == 0             ? std::string_view(header_[c])
                     : row < rows_.size() ? std::string_view(open_[c])
                                          : std::string_view();
    return;
  }
  const Stored& stored = rows_[row];
  switch (KindOf(stored)) {
    case Kind::kValues: {
      // date_day starts at INT32_MIN, which no stored day can equal, so a new RowCells gets its
      // date printed.
      if (stored.day() != out.date_day) {
        PrintLogDate(stored.day(), out.date);
        out.date_day = stored.day();
      }
      // Second 45296 prints as 12, 34 and 56: 45296 / 3600, 754 % 60 and 45296 % 60.
      const std::uint32_t second = stored.second();
      PutTwo(out.start, second / 3600);
      out.start[2] = settings_.time_separator;
      PutTwo(out.start + 3, second / 60 % 60);
      out.start[5] = settings_.time_separator;
      PutTwo(out.start + 6, second % 60);
      out.duration.clear();
      AppendTimeOfDay(stored.duration_ms(), settings_, out.duration);
      // These views point into `out` itself, and date and start have no NUL, so their array sizes
      // give the lengths.
      out.cells[0] = {out.date, sizeof out.date};
      out.cells[1] = {out.start, sizeof out.start};
      out.cells[2] = stored.ref == kNoAddressId ? layout::kNoAddress : book_.Text(stored.ref);
      out.cells[3] = out.duration;
      return;
    }
    case Kind::kTexts: {
      const char* p = Record(texts_[stored.ref]) + 1;
      for (auto& cell : out.cells) {
        const std::size_t n = GetLength(p);
        cell = {p, n};
        p += n;
      }
      return;
    }
    case Kind::kEmpty:
      break;
  }
  // `out` may still hold the views of the row read before.
  for (auto& cell : out.cells) cell = {};
}

std::size_t CompactTable::ArenaBytes() const {
  std::size_t bytes = 0;
  for (const auto& chunk : chunks_) bytes += chunk.capacity;
  return bytes;
}

// Counts capacity rather than use. The header, open row and waiting address strings are left out.
std::size_t CompactTable::MemoryBytes() const {
  return rows_.capacity() * sizeof(Stored) + texts_.capacity() * sizeof(RowRef) + ArenaBytes() +
         book_.MemoryBytes();
}

void CompactTable::Flush() {
  if (open_row_ == SIZE_MAX) return;
  const std::size_t row = open_row_;
  open_row_ = SIZE_MAX;
  // The list below names four cells; a further column would silently be stored empty.
  static_assert(kColumnCount == 4);
  const std::string_view cells[kColumnCount] = {open_[0], open_[1], open_[2], open_[3]};
  Store(row, cells, open_end_);
}

void CompactTable::Store(std::size_t row, const std::string_view (&cells)[kColumnCount],
                         SessionEnd end) {
  // `need` starts at 1 for the end marker byte. One cell of 11 bytes and three empty ones need 1 +
  // 12 + 3 = 16.
  std::size_t text = 0, need = 1;
  for (const auto& cell : cells) {
    text += cell.size();
    need += LengthBytes(cell.size()) + cell.size();
  }
  // A default Stored already says no text and no marker, so no record is spent on it.
  if (text == 0 && end == SessionEnd::kNone) {
    rows_[row] = Stored();
    return;
  }
  Chunk& chunk = ChunkFor(need);
  const std::size_t at = chunk.size;
  // The chunk index is read after ChunkFor, which may have added a chunk. A row stored again gets
  // a new record and reference, and its old ones stay behind unused.
  texts_.push_back((RowRef{chunks_.size() - 1} << 32) | at);
  rows_[row] = Stored::Texts(end, static_cast<std::uint32_t>(texts_.size() - 1));
  chunk.size += need;
  char* out = chunk.bytes.get() + at;
  *out++ = static_cast<char>(end);
  for (const auto& cell : cells) {
    out = PutLength(out, cell.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!cell.empty()) std::memcpy(out, cell.data(), cell.size());
    out += cell.size();
  }
}

CompactTable::Chunk& CompactTable::ChunkFor(std::size_t bytes) {
  // Only the last chunk is tried, so space left in earlier ones is not filled. The size test keeps
  // each record's offset within the reference's low 32 bits.
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < bytes ||
      chunks_.back().size > 0xFFFFFFFFu) {
    // Not zeroed: only what is written is ever read.
    const std::size_t block = chunks_.empty() ? kFirstTextBlockBytes : kTextBlockBytes;
    // A record larger than a block gets a chunk of its exact size.
    const std::size_t capacity = bytes > block ? bytes : block;
    chunks_.push_back(
        Chunk{std::unique_ptr<char[], FreeBytes>(AllocateTextBlock(capacity)), 0, capacity});
  }
  return chunks_.back();
}

void CompactTable::Truncate(std::size_t rows) {
  // Both flushes write to rows by index, so they must run while those rows still exist. Text of
  // dropped rows stays in the arena.
  Flush();
  FlushAddresses();
  rows_.resize(std::min(rows_.size(), std::max<std::size_t>(rows, 1)));
}

void CompactTable::MergeAddresses(CompactTable& part, unsigned shard, AddressBook::Map& map) {
  // Both flushed by their writers: shards merge on threads of their own.
  book_.MergeShard(part.book_, shard, map);
}

// To be run once per map: a second run would take new ids for old ones. Other kinds are skipped
// because a text row's ref is an index into texts_.
void CompactTable::MapAddresses(const AddressBook::Map& map) {
  for (Stored& row : rows_)
    if (KindOf(row) == Kind::kValues) row.ref = AddressBook::Mapped(map, row.ref);
}

void CompactTable::Adopt(CompactTable&& part, std::size_t first) {
  part.Flush();
  part.FlushAddresses();
  Flush();
  FlushAddresses();
  if (part.book_.Size() > 0) {  // not merged yet: the part's ids become this book's
    AddressBook::Map map;
    for (unsigned s = 0; s < AddressBook::kShards; ++s) book_.MergeShard(part.book_, s, map);
    part.MapAddresses(map);
  }
  // A part's few text rows, as a load of what was appended to a log gives,
  // are copied after the table's own text: taken over, each such load would
  // leave a block behind, and a table that a follow keeps growing would run
  // out of them. Otherwise the part's blocks come after the table's.
  RowRef shift = RowRef{chunks_.size()} << 32;
  bool copied = false;
  if (part.chunks_.size() == 1 && !chunks_.empty()) {
    Chunk& last = chunks_.back();
    const Chunk& text = part.chunks_.front();
    // The second limit keeps shifted offsets from carrying into the chunk number.
    if (text.size <= last.capacity - last.size && last.size + text.size <= 0xFFFFFFFFu) {
      std::memcpy(last.bytes.get() + last.size, text.data(), text.size);
      // With 1000 bytes used in the last chunk, the part's record at offset 40 is found at 1040.
      // Without the copy, a table of 3 chunks turns the part's chunk 1 into chunk 4.
      shift = (RowRef{chunks_.size() - 1} << 32) | last.size;
      last.size += text.size;
      copied = true;
    }
  }
  const auto text_base = static_cast<std::uint32_t>(texts_.size());
  for (const RowRef ref : part.texts_) texts_.push_back(ref + shift);
  // Appended where the table ends there, so that a table being merged
  // touches the memory of its rows only as the parts' are let go.
  const std::size_t count = part.rows_.size() - 1;
  first = std::max<std::size_t>(first, 1);
  rows_.resize(first);
  GrowOnHugePages(rows_, first + count);
  // Starts at the part's row 1, as its header row is not taken.
  rows_.insert(rows_.end(), part.rows_.begin() + 1, part.rows_.end());
  // Only text rows move their index; a value row's ref is an address id, already mapped.
  if (text_base > 0)
    for (std::size_t r = first; r < first + count; ++r)
      if (KindOf(rows_[r]) == Kind::kTexts) rows_[r].ref += text_base;
  if (!copied)
    for (auto& chunk : part.chunks_) chunks_.push_back(std::move(chunk));
  // The part's arrays go now, not when it does.
  std::vector<Stored>().swap(part.rows_);
  part.SetRowCount(1);
}

void CompactTable::TakeRows(CompactTable&& part, std::size_t rows) {
  part.Flush();
  part.FlushAddresses();
  // The table's own open row is dropped unsaved, since its rows are replaced. Rows, references,
  // chunks and book move together because they index one another.
  open_row_ = SIZE_MAX;
  chunks_ = std::move(part.chunks_);
  texts_ = std::move(part.texts_);
  rows_ = std::move(part.rows_);
  book_ = std::move(part.book_);
  settings_ = part.settings_;
  ResizeRows(rows);
  part.SetRowCount(1);
}

void CompactTable::OpenRow(std::size_t row) {
  RowCells cells;
  Row(row, cells);
  for (std::size_t c = 0; c < kColumnCount; ++c) open_[c] = cells.cells[c];
  open_end_ = End(row);
  // Set last: Row and End would otherwise answer from open_ before it is filled. A value row
  // opened here is held as printed text, and Flush stores it as a text row.
  open_row_ = row;
}

}  // namespace tessary
