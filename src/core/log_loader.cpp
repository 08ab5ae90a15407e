#include "core/log_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/processors.h"
#include "core/range_loader.h"
#include "core/threads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessary {

// Reads and writes what LoadMemo keeps; the loader's own.
class MemoKeeper {
 public:
  // The bytes of the file's start that tell one file from another at the
  // same place, whatever its identity says.
  static constexpr FileOffset kHeadBytes = 4096;

  // What the memo needs of an index: its last mark and its end.
  struct IndexEnds {
    FileOffset last_mark = -1;  // none without a session
    FileOffset length = 0;
    std::size_t entries = 0;  // the index's size
    std::size_t Sessions() const { return entries == 0 ? 0 : entries - 1; }
  };
  static IndexEnds EndsOf(const SessionOffsets& offsets) {
    if (offsets.empty()) return {};
    return {offsets.size() < 2 ? -1 : offsets[offsets.size() - 2], offsets.back(), offsets.size()};
  }

  // The index a load builds on: the one the memo kept, or the one lent to
  // it, of which only the ends are read until the write step takes it.
  class Base {
   public:
    explicit Base(LoadMemo* memo) {
      if (memo == nullptr) return;
      lent_ = std::exchange(memo->lent_, nullptr);
      if (lent_ != nullptr) {
        ends_ = {memo->lent_last_mark_, memo->lent_length_, memo->lent_entries_};
      } else {
        kept_.swap(memo->index_);
        ends_ = EndsOf(kept_);
      }
    }
    const IndexEnds& Ends() const { return ends_; }
    // Puts the index in `offsets`, once.
    void TakeInto(SessionOffsets& offsets) {
      if (lent_ == nullptr) {
        offsets.swap(kept_);
        return;
      }
      // Lent on the promise that it stays as it was: a load that built on
      // other ends would show a wrong table.
      const IndexEnds now = EndsOf(*lent_);
      if (now.entries != ends_.entries || now.length != ends_.length ||
          now.last_mark != ends_.last_mark)
        throw Error::Other("the index shown changed during the load");
      offsets.swap(*std::exchange(lent_, nullptr));
    }

   private:
    SessionOffsets kept_;
    SessionOffsets* lent_ = nullptr;
    IndexEnds ends_;
  };

  // What a load can build on: the sessions of `index`, the last load's,
  // before its last one, when the file is the one it read and has only
  // grown.
  static LoadKind Check(const LoadMemo& memo, const IndexEnds& index, LogFile& file,
                        const TimeSettings& settings) {
    if (auto* compressed = dynamic_cast<CompressedLog*>(&file))
      return CheckCompressed(memo, index, *compressed, settings);
    if (!memo.valid_ || index.entries == 0 || index.length != memo.length_ ||
        memo.path_ != file.name() || !(memo.settings_ == settings) || !file.Seekable())
      return LoadKind::kFull;
    if (file.Identity() != memo.identity_) return LoadKind::kReplaced;
    if (file.Size() < memo.length_) return LoadKind::kShrunk;
    if (HeadPrint(file, memo.length_) != memo.head_print_ ||
        TailPrint(file, index) != memo.tail_print_)
      return LoadKind::kChanged;
    return LoadKind::kAppended;
  }

  static void Remember(LoadMemo& memo, LogFile& file, const IndexEnds& ends,
                       const TimeSettings& settings, const LoadResult& result,
                       std::size_t error_session) {
    // A file that only grew past its first block has the print Check took.
    const bool same_head =
        memo.valid_ && result.kind == LoadKind::kAppended && memo.length_ >= kHeadBytes;
    const std::uint64_t head = memo.head_print_;
    memo.Clear();
    if (auto* compressed = dynamic_cast<CompressedLog*>(&file)) {
      RememberCompressed(memo, *compressed, ends, settings, result);
      return;
    }
    if (!file.Seekable()) return;
    try {
      memo.path_ = file.name();
      memo.identity_ = file.Identity();
      memo.length_ = ends.length;
      memo.head_print_ = same_head ? head : HeadPrint(file, memo.length_);
      memo.tail_print_ = TailPrint(file, ends);
      memo.settings_ = settings;
      memo.error_ = result.error;
      memo.error_session_ = error_session;
      memo.valid_ = true;
    } catch (const Error&) {
      memo.Clear();  // the next load reads the file whole
    }
  }

  // A compressed log does not grow: one whose compressed bytes are those
  // the last load read whole needs no read at all (kAppended, then Replay).
  static LoadKind CheckCompressed(const LoadMemo& memo, const IndexEnds& index, CompressedLog& file,
                                  const TimeSettings& settings) {
    LogFile& source = file.Source();
    if (!memo.valid_ || memo.source_length_ < 0 || index.entries == 0 ||
        index.length != memo.length_ || memo.path_ != file.name() ||
        !(memo.settings_ == settings) || !source.Seekable())
      return LoadKind::kFull;
    if (source.Identity() != memo.identity_) return LoadKind::kReplaced;
    const FileOffset size = source.Size();
    if (size < memo.source_length_) return LoadKind::kShrunk;
    if (size != memo.source_length_ || HeadPrint(source, size) != memo.head_print_ ||
        EndPrint(source, size) != memo.tail_print_)
      return LoadKind::kChanged;
    return LoadKind::kAppended;
  }
  static bool Settled(const LoadMemo& memo) { return memo.source_length_ >= 0; }
  // The last load's result again, its index back in `offsets`.
  static void Replay(LoadMemo& memo, Base& before, SessionOffsets& offsets, LoadResult& result) {
    before.TakeInto(offsets);
    result.fill_started = true;
    result.rows_kept = SessionCount(offsets);
    result.rows_filled = memo.rows_filled_;
    result.last_row_final = memo.last_row_final_;
    result.error = memo.error_;
    result.access_points = memo.access_points_;
  }

  static const std::optional<Error>& FirstError(const LoadMemo& memo) { return memo.error_; }
  static std::size_t ErrorSession(const LoadMemo& memo) { return memo.error_session_; }

 private:
  // A fingerprint of the file's bytes [from, to): equal bytes, equal
  // prints; a change of any byte all but surely another print.
  static std::uint64_t Print(LogFile& file, FileOffset from, FileOffset to) {
    constexpr std::size_t kBlock = 64 << 10;
    std::unique_ptr<char[]> block(new char[kBlock]);
    std::uint64_t print = 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(to - from);
    for (FileOffset at = from; at < to;) {
      const auto want = static_cast<std::size_t>(std::min<FileOffset>(to - at, kBlock));
      const std::size_t got = file.ReadAt(at, block.get(), want);
      for (std::size_t i = 0; i < got; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, block.get() + i, std::min<std::size_t>(8, got - i));
        // Multiply and rotate: every bit of a word reaches the whole print.
        print = (print ^ word) * 0xFF51AFD7ED558CCDu;
        print = print << 29 | print >> 35;
      }
      if (got < want) return ~print;  // shorter than it was: another print
      at += static_cast<FileOffset>(got);
    }
    return print;
  }
  static void RememberCompressed(LoadMemo& memo, CompressedLog& file, const IndexEnds& ends,
                                 const TimeSettings& settings, const LoadResult& result) {
    LogFile& source = file.Source();
    if (!source.Seekable() || !file.Points() || file.Points()->source_size < 0) return;
    try {
      memo.path_ = file.name();
      memo.identity_ = source.Identity();
      memo.length_ = ends.length;
      memo.source_length_ = file.Points()->source_size;
      memo.head_print_ = HeadPrint(source, memo.source_length_);
      memo.tail_print_ = EndPrint(source, memo.source_length_);
      memo.settings_ = settings;
      memo.error_ = result.error;
      memo.rows_filled_ = result.rows_filled;
      memo.last_row_final_ = result.last_row_final;
      memo.access_points_ = result.access_points;
      memo.valid_ = true;
    } catch (const Error&) {
      memo.Clear();
    }
  }
  // The last bytes of a file of `length` bytes.
  static std::uint64_t EndPrint(LogFile& file, FileOffset length) {
    return Print(file, std::max<FileOffset>(0, length - kHeadBytes), length);
  }
  static std::uint64_t HeadPrint(LogFile& file, FileOffset length) {
    return Print(file, 0, std::min(length, kHeadBytes));
  }
  static std::uint64_t TailPrint(LogFile& file, const IndexEnds& ends) {
    return ends.last_mark < 0 ? 0 : Print(file, ends.last_mark, ends.length);
  }
};

namespace {

// Fewer threads for a small log: below some size a thread costs more than
// it saves. A file that cannot be read at offsets is read by one.
unsigned ThreadsFor(LogFile& file, FileOffset bytes, const LoadOptions& options) {
  if (!file.Seekable() || bytes < 0) return 1;
  const unsigned wanted = options.threads > 0 ? options.threads : DefaultLoadThreads();
  const FileOffset useful =
      std::max<FileOffset>(1, bytes / std::max<FileOffset>(1, options.min_bytes_per_thread));
  return static_cast<unsigned>(std::min<FileOffset>(wanted, useful));
}

// What the parts of a load make together.
struct Whole {
  unsigned used = 0;      // the parts up to the first that reached the end
  std::size_t marks = 0;  // their sessions
  FileOffset length = 0;  // where the last of them stopped: the index's end
};

// The file from `begin` on in byte ranges, one per thread, each read once
// for both the index and the rows.
std::vector<RangeLoad> LoadParts(LogFile& file, FileOffset begin, const LogTimeReader& times,
                                 const LoadOptions& options, bool fill, FileOffset& size) {
  size = file.Seekable() ? file.Size() : -1;
  const FileOffset span = size < 0 ? -1 : std::max<FileOffset>(0, size - begin);
  const unsigned n = ThreadsFor(file, span, options);
  // A compressed log's arrays are sized by what its format tells of its
  // length: grown as they fill, their copies would hold up the decoding.
  FileOffset expected = span;
  if (auto* compressed = dynamic_cast<CompressedLog*>(&file); compressed && begin == 0)
    expected = compressed->SizeHint();
  std::vector<RangeLoad> parts(n);
  RunInThreads(n, [&](unsigned t) {
    const FileOffset from = begin + span / n * t;
    // The last range reads on to wherever the file ends now.
    const FileOffset to = t + 1 == n ? -1 : begin + span / n * (t + 1);
    RangeLoader loader(file, times, {options.window_bytes, options.scan_path, fill});
    loader.Load(from, to, t + 1 == n ? expected - (from - begin) : to - from, parts[t]);
    parts[t].rows.ReleaseUnused();  // the part grows no more
  });
  return parts;
}

// The parts that make the index. A part that ended at the end of the file
// ends the index there, as one reader would have stopped; one that did so
// before the length the file had at the start means the file got shorter
// while it was read, and the bytes of the parts disagree.
Whole Measure(const std::vector<RangeLoad>& parts, FileOffset size, const std::string& name) {
  Whole whole;
  while (whole.used < parts.size()) {
    const RangeLoad& part = parts[whole.used++];
    whole.marks += part.marks.size();
    whole.length = part.end;
    if (part.eof) break;
  }
  if (size >= 0 && whole.length < size) throw Error::GotShorter(name);
  return whole;
}

// Puts the parts after the first `kept` sessions of `offsets` and `table`:
// the rows and the index side by side, each part freed as it is taken over,
// so the load never holds both whole copies of either. On a load of the
// whole file, the first part's arrays become the whole's, so that a load on
// one thread copies neither. Returns the session whose time failed first.
std::size_t Merge(std::vector<RangeLoad>& parts, const Whole& whole, std::size_t kept,
                  SessionOffsets& offsets, CompactTable& table, LoadResult& result) {
  // Each part's first session, and the table row that shows it.
  std::vector<std::size_t> sessions(whole.used, kept);
  for (unsigned t = 1; t < whole.used; ++t)
    sessions[t] = sessions[t - 1] + parts[t - 1].marks.size();
  auto first_row = [&](unsigned t) { return RowOfSession(SessionNumber{sessions[t]}).value; };
  const std::size_t rows = kept + whole.marks + 1;
  std::size_t error_session = 0;
  // The last session is the last part's that has one; asked before the
  // index takes the parts' marks.
  for (unsigned t = whole.used; t-- > 0;) {
    if (!parts[t].marks.empty()) {
      result.last_row_final = parts[t].last_final;
      break;
    }
  }
  // The parts' addresses into one book, a shard a job, then each part's
  // rows take the book's ids. On a load of the whole file the first part's
  // book is the whole's.
  const unsigned merged_from = kept == 0 ? 1 : 0;
  if (whole.used > 1) {
    CompactTable& book = kept == 0 ? parts[0].rows : table;
    std::vector<AddressBook::Map> maps(whole.used);
    const unsigned jobs = std::min(whole.used, AddressBook::kShards);
    RunInThreads(jobs, [&](unsigned job) {
      for (unsigned s = job; s < AddressBook::kShards; s += jobs)
        for (unsigned t = merged_from; t < whole.used; ++t)
          book.MergeAddresses(parts[t].rows, s, maps[t]);
    });
    RunInThreads(whole.used - merged_from, [&](unsigned job) {
      parts[merged_from + job].rows.MapAddresses(maps[merged_from + job]);
    });
  }
  auto take_rows = [&] {
    // The parts' rows are appended in order, each let go once taken, so
    // that the memory of both is never held whole.
    if (kept == 0) {
      const std::size_t first_rows = parts[0].rows.RowCount();
      table.TakeRows(std::move(parts[0].rows), first_rows);
      table.ReserveRows(rows);
    } else {
      table.Truncate(first_row(0));  // the header and the rows kept
      table.ReserveRows(rows);
      table.Adopt(std::move(parts[0].rows), first_row(0));
    }
    for (unsigned t = 0; t < whole.used; ++t) {
      if (t > 0) table.Adopt(std::move(parts[t].rows), first_row(t));
      result.rows_filled += parts[t].filled;
      if (parts[t].error) {
        result.error = parts[t].error;
        error_session = sessions[t] + parts[t].filled;
        break;
      }
    }
    table.ResizeRows(rows);  // empty rows after a failure
  };
  auto take_index = [&] {
    if (kept == 0) {
      offsets.swap(parts[0].marks);
    } else {
      offsets.resize(kept);
      offsets.insert(offsets.end(), parts[0].marks.begin(), parts[0].marks.end());
    }
    // Room to grow: the next load of a growing log appends without a copy.
    GrowOnHugePages(offsets, rows);
    for (unsigned t = 1; t < whole.used; ++t) {
      offsets.insert(offsets.end(), parts[t].marks.begin(), parts[t].marks.end());
      std::vector<FileOffset>().swap(parts[t].marks);
    }
    offsets.push_back(whole.length);
  };
  if (whole.used == 1) {
    take_rows();
    take_index();
  } else {
    RunInThreads(2, [&](unsigned job) { job == 0 ? take_rows() : take_index(); });
  }
  return error_session;
}

// Blocks of a megabyte and more come straight from the system and go back
// to it when freed. Otherwise the C library raises that bound as such
// blocks are freed, a load's threads keep what they freed in heaps of their
// own, and the next load's peak adds to it.
void ReturnLargeBlocks() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

// A compressed log's access points, and where its data ended early: its
// last session is cut, and a time that did not parse may be of damaged
// bytes, so the rows before either stand, then why the data ended.
void NoteCompressed(const CompressedLog& file, const SessionOffsets& offsets, LoadResult& result,
                    std::size_t& error_session) {
  result.access_points = file.Points();
  if (!file.EndError()) return;
  const std::size_t whole = std::max<std::size_t>(SessionCount(offsets), 1) - 1;
  result.error = file.EndError();
  result.rows_filled = std::min(result.rows_filled, whole);
  error_session = result.rows_filled;
}

}  // namespace

void LoadMemo::LendIndex(SessionOffsets& offsets) {
  index_.clear();
  const MemoKeeper::IndexEnds ends = MemoKeeper::EndsOf(offsets);
  lent_ = &offsets;
  lent_entries_ = ends.entries;
  lent_last_mark_ = ends.last_mark;
  lent_length_ = ends.length;
}

unsigned DefaultLoadThreads() { return std::clamp(UsableProcessors(), 1u, 8u); }

LoadResult LoadLog(LogFile& file, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& options, LoadMemo* memo) {
  ReturnLargeBlocks();
  LoadResult result;
  MemoKeeper::Base before(memo);
  const MemoKeeper::IndexEnds& base = before.Ends();
  offsets.clear();
  try {
    if (memo != nullptr) result.kind = MemoKeeper::Check(*memo, base, file, settings);
    if (result.kind == LoadKind::kAppended && MemoKeeper::Settled(*memo)) {
      // A compressed log as the last load read it: nothing to read.
      const auto replay = [&]() -> const LoadResult& {
        MemoKeeper::Replay(*memo, before, offsets, result);
        return result;
      };
      if (options.write_step) {
        options.write_step(replay);
        if (!result.fill_started) throw Error::CannotRead(file.name(), "the load was dropped");
      } else {
        replay();
      }
      return result;
    }
    // On a log that only grew, its last session is read again, as bytes
    // appended to it may change its row, and all after it.
    const bool appended = result.kind == LoadKind::kAppended;
    const std::size_t sessions = appended ? base.Sessions() : 0;
    const std::size_t kept = sessions > 0 ? sessions - 1 : 0;
    const FileOffset begin = !appended ? 0 : sessions > 0 ? base.last_mark : base.length;
    // After a time that failed before the last session, no row is made.
    const bool failed_before =
        appended && MemoKeeper::FirstError(*memo) && MemoKeeper::ErrorSession(*memo) < kept;
    const LogTimeReader times(settings);
    FileOffset size = 0;
    std::vector<RangeLoad> parts = LoadParts(file, begin, times, options, !failed_before, size);
    const Whole whole = Measure(parts, size, file.name());
    std::size_t error_session = 0;
    MemoKeeper::IndexEnds ends;
    const auto write = [&]() -> const LoadResult& {
      if (appended) before.TakeInto(offsets);
      try {
        error_session = Merge(parts, whole, appended ? kept : 0, offsets, table, result);
        ends = MemoKeeper::EndsOf(offsets);  // the step may take the index on
      } catch (...) {
        // A merge cut short leaves no table of this log nor of the last.
        table.SetRowCount(1);
        throw;
      }
      result.fill_started = true;
      if (auto* compressed = dynamic_cast<CompressedLog*>(&file))
        NoteCompressed(*compressed, offsets, result, error_session);
      if (appended) {
        result.rows_kept = kept;
        if (failed_before) {
          result.error = MemoKeeper::FirstError(*memo);
          error_session = MemoKeeper::ErrorSession(*memo);
          result.rows_filled = error_session;
        } else {
          result.rows_filled += kept;
        }
      }
      // Past the first failure no row is made, whatever is appended: the
      // last row is final however far its session was read.
      if (result.error && error_session + 1 < SessionCount(offsets)) result.last_row_final = true;
      return result;
    };
    if (options.write_step) {
      options.write_step(write);
      // A step that returned without writing dropped the load.
      if (!result.fill_started) throw Error::CannotRead(file.name(), "the load was dropped");
    } else {
      write();
    }
    if (memo != nullptr) MemoKeeper::Remember(*memo, file, ends, settings, result, error_session);
  } catch (const Error& e) {
    result.error = e;
  } catch (const std::bad_alloc&) {
    result.error = Error::NoMemoryForTable(file.name());
  }
  if (!result.fill_started) {
    offsets.clear();
    if (memo != nullptr) memo->Clear();
    result.rows_filled = 0;
    result.rows_kept = 0;
  }
  return result;
}

LoadResult LoadLog(const std::string& path, SessionOffsets& offsets, CompactTable& table,
                   const TimeSettings& settings, const LoadOptions& options, LoadMemo* memo) {
  try {
    const std::unique_ptr<LogFile> file = OpenLogFile(path);
    return LoadLog(*file, offsets, table, settings, options, memo);
  } catch (const Error& e) {
    offsets.clear();
    if (memo != nullptr) memo->Clear();
    LoadResult result;
    result.error = e;
    return result;
  }
}

}  // namespace tessary
