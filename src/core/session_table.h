#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

inline constexpr std::size_t kColumnCount = 4;  // date, start time, address, duration

// Row 0 of the table: "Дата", "Время", "Адрес", "Длительность" in Windows-1251.
inline constexpr std::string_view kColumnHeaders[kColumnCount] = {
    "\xC4\xE0\xF2\xE0",
    "\xC2\xF0\xE5\xEC\xFF",
    "\xC0\xE4\xF0\xE5\xF1",
    "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC",
};

// Which end marker a session's text was cut at.
enum class SessionEnd : std::uint8_t { kNone, kCompleted, kAborted };

// What a load fills: a grid of byte-text cells, four columns, row 0 the
// headers, row k + 1 session k.
class SessionGrid {
 public:
  virtual ~SessionGrid() = default;
  // Starts a fill: `rows` rows (the header row included, at least 1); the
  // header row keeps its text and every other cell is empty, so nothing of
  // an earlier load can show as this one's.
  virtual void SetRowCount(std::size_t rows) = 0;
  virtual void SetCell(std::size_t column, std::size_t row, std::string_view text) = 0;
};

// The grid held compactly. Each row is one record in a byte arena: a byte
// for its SessionEnd, then its four cells, each as its length (LEB128: 7 bits
// a byte, low bits first, the top bit set on all but the last byte) and its
// bytes. A row is referenced by 64 bits, RowRef: the arena chunk's index in
// the high 32, the record's offset in the chunk in the low 32; kEmptyRow for
// a row with no text and no end. The arena grows in fixed chunks, so a
// growing table never holds two copies of its text. A row written again is
// appended anew (the old copy is dead space until the next SetRowCount).
class CompactTable : public SessionGrid {
 public:
  explicit CompactTable(std::size_t rows = 1);

  void SetRowCount(std::size_t rows) override;
  void SetCell(std::size_t column, std::size_t row, std::string_view text) override;

  // Room for `rows` rows in all, so that appending them never copies.
  void ReserveRows(std::size_t rows);
  // Adds a row at the end, written whole.
  void AppendRow(const std::string_view (&cells)[kColumnCount], SessionEnd end = SessionEnd::kNone);
  // Writes row `row` whole in one go, replacing what it held.
  void PutRow(std::size_t row, const std::string_view (&cells)[kColumnCount],
              SessionEnd end = SessionEnd::kNone);
  // Keeps rows 0 ... rows - 1 and drops the rest (their text stays as dead
  // space), so that rows appended next follow them.
  void Truncate(std::size_t rows);
  // `rows` rows (at least the header's), those added empty, with room to
  // grow.
  void ResizeRows(std::size_t rows);
  // Takes over `part`'s rows 1, 2, ... as rows `first`, `first` + 1, ...,
  // moving its text without copying it. Rows beyond this table are dropped.
  void Adopt(CompactTable&& part, std::size_t first);
  // SetRowCount(rows) and Adopt(part, 1) in one, the part's row references
  // becoming the table's own rather than copied.
  void TakeRows(CompactTable&& part, std::size_t rows);

  // Gives the memory of text not yet written back to the system, for a
  // table that is done growing for now.
  void ReleaseUnused();

  std::size_t RowCount() const { return rows_.size(); }
  // Empty for a cell never written or out of range. The view stays valid
  // until the next change of the table.
  std::string_view Cell(std::size_t column, std::size_t row) const;
  // All four cells of a row in one go, as Cell gives them.
  void Row(std::size_t row, std::string_view (&cells)[kColumnCount]) const;
  // The end marker row `row`'s session was cut at.
  SessionEnd End(std::size_t row) const;
  // Bytes reserved for cell text, for memory figures.
  std::size_t ArenaBytes() const;

 private:
  // Fixed blocks of cell text, filled from the front and never moved.
  struct FreeBytes {
    void operator()(char* p) const;
  };
  struct Chunk {
    std::unique_ptr<char[], FreeBytes> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
    const char* data() const { return bytes.get(); }
  };
  using RowRef = std::uint64_t;
  static constexpr RowRef kEmptyRow = UINT64_MAX;
  // The record `ref` names; kEmptyRow has none.
  const char* Record(RowRef ref) const;
  void Flush();
  // Writes `cells` as row `row`'s stored copy.
  void Store(std::size_t row, const std::string_view (&cells)[kColumnCount], SessionEnd end);
  // Room for `bytes` more in the last chunk.
  Chunk& ChunkFor(std::size_t bytes);
  // Makes `row` the one SetCell writes, its cells copied out of the arena.
  void OpenRow(std::size_t row);

  std::string header_[kColumnCount];
  std::vector<RowRef> rows_;
  std::vector<Chunk> chunks_;
  // The row being written, until another row is touched.
  std::size_t open_row_ = SIZE_MAX;
  std::string open_[kColumnCount];
  SessionEnd open_end_ = SessionEnd::kNone;
};

}  // namespace tessary
