#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_book.h"
#include "core/session_end.h"
#include "core/session_log.h"
#include "core/time_format.h"

namespace tessary {

inline constexpr std::size_t kColumnCount = 4;  // date, start time, address, duration

// Row 0 of the table: "Дата", "Время", "Адрес", "Длительность" in Windows-1251.
inline constexpr std::string_view kColumnHeaders[kColumnCount] = {
    "\xC4\xE0\xF2\xE0",
    "\xC2\xF0\xE5\xEC\xFF",
    "\xC0\xE4\xF0\xE5\xF1",
    "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC",
};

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

// A session's row as values, when its lines have the writer's usual form:
// the date "dd Mon yyyy" (English month names) and the start "hh:mm:ss" of
// its first line, and both times read directly (LogTimeReader).
struct RowValues {
  std::int32_t day = 0;           // of the start, from 1970-01-01
  std::uint32_t second = 0;       // of the start's day
  std::uint32_t duration_ms = 0;  // end - start, a day added past midnight
};

// The value of a usual date "dd Mon yyyy", or none.
std::optional<std::int32_t> ReadLogDate(std::string_view text);
// The date `day` as the writer prints it, 11 bytes at `out`.
void PrintLogDate(std::int32_t day, char* out);
// The civil date of `day`: year, month 1-12, day 1-31.
struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
};
CivilDate CivilOf(std::int32_t day);

// A row's cells as text, with room for those printed from values. The views
// stay valid while the RowCells and the table are unchanged.
struct RowCells {
  std::string_view cells[kColumnCount];
  char date[11];
  char start[8];
  std::string duration;
  // The day `date` holds: rows in file order mostly share it.
  std::int32_t date_day = INT32_MIN;
};

// The session table. Every session is a row of 12 bytes in one array:
//  - a value row (the usual case): its start as a day and a second, its
//    duration (whole seconds, as log times give it), its end marker and its
//    address as an id in the table's AddressBook; cells are printed from
//    these when they are asked for, with the time settings of the load that
//    made the table, and read byte for byte as the text FillSessionRow makes;
//  - a text row (a row not of the usual form, the partial row of a time that
//    did not parse, a row written cell by cell): its four texts in a side
//    store, a record in a byte arena (a byte for its SessionEnd, then each
//    cell as its length in LEB128, 7 bits a byte low bits first, and its
//    bytes), found through a 64-bit reference: the arena chunk in the high 32
//    bits, the record's offset in the low 32;
//  - an empty row: never written.
// Write paths: a load appends whole rows (AppendValues, AppendTexts) into a
// part and the merge moves parts into the table (TakeRows, Adopt); SetCell
// serves the header row (SetHeaders) and fills made cell by cell (the
// reference load of the tests), each such row becoming a text row.
class CompactTable : public SessionGrid {
 public:
  explicit CompactTable(std::size_t rows = 1);

  // Starts a fill of `rows` rows (header included), every body row empty.
  void SetRowCount(std::size_t rows) override;
  void SetCell(std::size_t column, std::size_t row, std::string_view text) override;
  // Row 0's texts.
  void SetHeaders(const std::string_view (&headers)[kColumnCount]);

  // The settings that durations and start times are printed with: those the
  // load that made the rows read them with.
  void SetTimeSettings(const TimeSettings& settings) { settings_ = settings; }
  const TimeSettings& Settings() const { return settings_; }

  // Room for `rows` rows in all, so that appending them never copies.
  void ReserveRows(std::size_t rows);
  // Adds a value row at the end; `address` is none when no line held the
  // label. The addresses are looked up in the book a few rows at a time:
  // the row has its id once FlushAddresses ran, which the writer calls when
  // done (Adopt and TakeRows do it for the part they take).
  void AppendValues(const RowValues& values, std::optional<std::string_view> address,
                    SessionEnd end);
  void FlushAddresses();
  // Adds a text row at the end, written whole.
  void AppendTexts(const std::string_view (&cells)[kColumnCount],
                   SessionEnd end = SessionEnd::kNone);
  // Adds copies of `from`'s rows [first, last) (body rows) at the end: a
  // value row with its address text taken into this book, a text row as its
  // texts, each with its end marker. A value row is printed with this
  // table's settings. On std::bad_alloc none of them is added.
  void AppendRows(const CompactTable& from, std::size_t first, std::size_t last);
  // Keeps rows 0 ... rows - 1 and drops the rest; the book keeps its
  // addresses, so that rows appended next keep their ids.
  void Truncate(std::size_t rows);
  // `rows` rows (at least the header's), those added empty, with room to
  // grow.
  void ResizeRows(std::size_t rows);

  // Merging the parts of a load. First every part's addresses go into this
  // table's book, shard by shard (MergeAddresses, one call a shard and part,
  // any thread), then each part's rows take their new ids (MapAddresses,
  // one thread a part), then Adopt or TakeRows.
  void MergeAddresses(CompactTable& part, unsigned shard, AddressBook::Map& map);
  void MapAddresses(const AddressBook::Map& map);
  // Takes over `part`'s rows 1, 2, ... as rows `first`, `first` + 1, ...,
  // their text moved, not copied; the table grows to hold them, the rows
  // after them dropped.
  void Adopt(CompactTable&& part, std::size_t first);
  // SetRowCount(rows) and Adopt(part, 1) in one, the part's arrays, book
  // and settings becoming the table's own rather than copied.
  void TakeRows(CompactTable&& part, std::size_t rows);

  // Gives the memory of text not yet written back to the system, for a
  // table that is done growing for now.
  void ReleaseUnused();

  std::size_t RowCount() const { return rows_.size(); }

  // Typed access to session k's row (grid row k + 1), none of it printed.
  // Its start in seconds from 1970-01-01 on the log's clock; none for a row
  // that is not a value row.
  std::optional<std::int64_t> Start(SessionNumber session) const;
  // Its values; none for a row that is not a value row.
  std::optional<RowValues> Values(SessionNumber session) const;
  // Its duration in milliseconds; none for a row that is not a value row.
  std::optional<std::uint32_t> DurationMs(SessionNumber session) const;
  // The end marker its text was cut at.
  SessionEnd End(SessionNumber session) const { return End(RowOfSession(session).value); }
  // Its address's id: kNoAddressId when no line held the label, and for a
  // row that is not a value row (its address is its text's: Cell).
  AddressId Address(SessionNumber session) const;
  // The book of the table's addresses.
  const AddressBook& Addresses() const { return book_; }
  // The text of an id of the book.
  std::string_view AddressText(AddressId id) const { return book_.Text(id); }
  // Whether session k's row holds values.
  bool HasValues(SessionNumber session) const;

  // The text of cell (column, row), as the load wrote it; empty for a cell
  // never written or out of range.
  std::string Cell(std::size_t column, std::size_t row) const;
  // All four cells of a row in one go, as Cell gives them.
  void Row(std::size_t row, RowCells& out) const;
  // The end marker row `row`'s session was cut at.
  SessionEnd End(std::size_t row) const;
  // Bytes held for rows, addresses and text, for memory figures.
  std::size_t MemoryBytes() const;
  // Bytes reserved for the text rows' arena.
  std::size_t ArenaBytes() const;

 private:
  enum class Kind : std::uint32_t { kEmpty = 0, kValues = 1, kTexts = 2 };
  // A row of the array, 12 bytes: for a value row its day, second, length
  // in seconds (log times are whole seconds), end and address id; for a
  // text row its end and the index of its reference in texts_. The first
  // word holds the day from year 0 (22 bits), the end (2), the kind (2)
  // and the length's high 6 bits; the second the second of the day (17)
  // and the length's low 15 bits.
  class Stored {
   public:
    Stored() = default;
    static Stored Values(const RowValues& v, SessionEnd end, std::uint32_t ref) {
      const std::uint32_t length = v.duration_ms / 1000;
      Stored row;
      row.a_ = static_cast<std::uint32_t>(v.day + kDayBase) | Bits(end, Kind::kValues) |
               (length >> 15) << 26;
      row.b_ = v.second | (length & 0x7FFF) << 17;
      row.ref = ref;
      return row;
    }
    static Stored Texts(SessionEnd end, std::uint32_t ref) {
      Stored row;
      row.a_ = Bits(end, Kind::kTexts);
      row.ref = ref;
      return row;
    }
    Kind kind() const { return static_cast<Kind>(a_ >> 24 & 3); }
    SessionEnd end() const { return static_cast<SessionEnd>(a_ >> 22 & 3); }
    std::int32_t day() const { return static_cast<std::int32_t>(a_ & 0x3FFFFF) - kDayBase; }
    std::uint32_t second() const { return b_ & 0x1FFFF; }
    std::uint32_t duration_ms() const { return ((a_ >> 26) << 15 | b_ >> 17) * 1000; }
    std::uint32_t ref = 0;  // the address id, or the text row's index

   private:
    static constexpr std::int32_t kDayBase = 719528;  // 0000-01-01 is day 0
    static std::uint32_t Bits(SessionEnd end, Kind kind) {
      return static_cast<std::uint32_t>(end) << 22 | static_cast<std::uint32_t>(kind) << 24;
    }
    std::uint32_t a_ = 0, b_ = 0;
  };
  static_assert(sizeof(Stored) == 12);
  static Kind KindOf(const Stored& row) { return row.kind(); }
  const Stored* ValueRow(SessionNumber session) const;

  // Fixed blocks of text rows' records, filled from the front and never
  // moved.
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
  // The record `ref` names.
  const char* Record(RowRef ref) const;
  // The text of one cell of a text row.
  std::string_view TextCell(const Stored& row, std::size_t column) const;
  void Flush();
  // Writes `cells` as row `row`'s text row.
  void Store(std::size_t row, const std::string_view (&cells)[kColumnCount], SessionEnd end);
  // Room for `bytes` more in the last chunk.
  Chunk& ChunkFor(std::size_t bytes);
  // Makes `row` the one SetCell writes, its cells as they are.
  void OpenRow(std::size_t row);

  // Addresses of rows appended, not yet looked up: the rows, and the texts
  // back to back in `pending_bytes_`.
  struct Pending {
    std::size_t row;
    std::size_t at, size;
  };
  Pending pending_[AddressBook::kBatch];
  std::size_t pending_count_ = 0;
  std::string pending_bytes_;

  std::string header_[kColumnCount];
  std::vector<Stored> rows_;
  AddressBook book_;
  TimeSettings settings_;
  std::vector<RowRef> texts_;
  std::vector<Chunk> chunks_;
  // The row SetCell writes, until another row is touched.
  std::size_t open_row_ = SIZE_MAX;
  std::string open_[kColumnCount];
  SessionEnd open_end_ = SessionEnd::kNone;
};

}  // namespace tessary
