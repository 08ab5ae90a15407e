/*
 * Reads one share of a log through a sliding window and turns it into marks and rows. Load drives
 * the loop: NextMark looks for the next session, FeedScanner gives the scanner the bytes up to it,
 * and FinishRow makes the row once the scanner is done. When the window has no further mark,
 * NextRead slides it on, after Keep has copied what an unfinished row still needs. The steps share
 * state_, reset by each Load, which mixes file offsets (base, session, search) with offsets from
 * the session's mark (scanned, spans, kept bytes).
 */
#include "core/range_loader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log_layout.h"
#include "core/memory.h"

namespace tessary {
namespace {

// A row reads no more of its first and last lines than this.
constexpr std::size_t kLineHead = layout::kTimeAt + layout::kTimeLength;
constexpr std::uint64_t npos = SessionScanner::npos;

}  // namespace

RangeLoader::RangeLoader(LogFile& file, const LogTimeReader& times, const Options& options)
    : file_(file),
      times_(times),
      options_(options),
      capacity_(std::max(options.window_bytes, 4 * SessionScanner::kLookahead)),
      // Zeroed, as the scan loads whole blocks around what was read.
      window_(new char[capacity_]()),
      scanner_(options.scan_path) {}

// A share owns the sessions whose marks lie from `from` up to but not including `to`; a negative
// `to` sets no limit. With `to` at 1000 and a mark at 990, that session is still read past 1000
// until its row is done. Bytes before the first mark make no row here.
void RangeLoader::Load(FileOffset from, FileOffset to, FileOffset expected, RangeLoad& out) {
  out_ = &out;
  out.rows.SetTimeSettings(times_.Settings());
  state_ = State{};
  state_.filling = options_.fill;
  ReadAt(from);
  state_.search = from;
  bool sized = false;
  while (true) {
    const FileOffset mark = NextMark();
    const bool found = mark < WindowEnd();
    // Must come before StartSession: these bytes belong to the session before the mark, and
    // StartSession restarts the scanner.
    if (Scanning()) FeedScanner(mark, found || state_.eof);
    if (found) {
      if (to >= 0 && mark >= to) {  // the next share's first session
        Finish(mark, false);
        return;
      }
      StartSession(mark);
      continue;
    }
    // Runs once, when the first window's marks are all counted and give a rate to estimate from.
    if (!sized) {
      ReserveFor(from, expected);
      sized = true;
    }
    // Past `to`, only an unfinished row is worth another read, so the end reported may be the
    // window's end and not a mark.
    if (state_.eof || (to >= 0 && WindowEnd() >= to && !Scanning())) {
      Finish(WindowEnd(), state_.eof);
      return;
    }
    // A scan that goes on looks back a few bytes into this window.
    FileOffset keep = WindowEnd();
    if (Scanning()) {
      const std::uint64_t back =
          std::min<std::uint64_t>(state_.scanned, SessionScanner::kLookbehind);
      keep = state_.session + static_cast<FileOffset>(state_.scanned - back);
    }
    NextRead(keep);
  }
}

void RangeLoader::Finish(FileOffset end, bool eof) {
  out_->rows.FlushAddresses();
  out_->end = end;
  out_->eof = eof;
  out_->filled = state_.filled;
  out_->last_final = state_.last_final;
}

bool RangeLoader::Scanning() const {
  return state_.in_session && state_.filling && !scanner_.Done();
}

// Gives the window's end when no mark is left. `search` moves past each mark found and, on a
// slide, to the old window's end, so bytes carried over are not searched again.
FileOffset RangeLoader::NextMark() const {
  const char* data = window_.get();
  const auto at = static_cast<std::size_t>(state_.search - state_.base);
  const auto* hit =
      static_cast<const char*>(std::memchr(data + at, layout::kSessionMark, state_.held - at));
  return hit != nullptr ? state_.base + (hit - data) : WindowEnd();
}

// The mark is recorded even when rows are no longer filled, so the index goes on after a row that
// failed.
void RangeLoader::StartSession(FileOffset mark) {
  out_->marks.push_back(mark);
  state_.in_session = true;
  state_.session = mark;
  state_.scanned = 0;
  state_.search = mark + 1;
  if (state_.kept_any) {
    for (Kept* kept : {&state_.first, &state_.address, &state_.line}) {
      kept->begin = npos;
      kept->bytes.clear();
    }
    state_.kept_any = false;
  }
  scanner_.Restart();
}

// Once the window has moved past the mark, the data starts in mid-session: with the mark at 5000
// and the base at 8000, the scanner is told that its first byte is at 3000.
void RangeLoader::FeedScanner(FileOffset until, bool ends) {
  const FileOffset begin = std::max(state_.session, state_.base);
  const char* data = window_.get() + (begin - state_.base);
  state_.scanned = scanner_.Scan({data, static_cast<std::size_t>(until - begin)},
                                 static_cast<std::uint64_t>(begin - state_.session), state_.scanned,
                                 ends, {window_.get(), capacity_});
  if (scanner_.Done()) FinishRow();
}

void RangeLoader::FinishRow() {
  const RowSpans& spans = scanner_.Spans();
  RowLines lines;
  lines.first = Text(spans.first, 0, kLineHead, state_.first);
  lines.last = Text(spans.last, 0, kLineHead, state_.line);
  if (spans.label != RowSpans::npos) {
    // Both numbers are relative to the line: a line from 200 to 260 with its label at 210 gives 60
    // and 10.
    const AddressPlace place =
        PlaceAddress(static_cast<std::size_t>(spans.address_line.end - spans.address_line.begin),
                     static_cast<std::size_t>(spans.label - spans.address_line.begin));
    lines.has_address = true;
    lines.address = Text(spans.address_line, place.from, place.count, state_.address);
  }
  state_.last_final = spans.end != SessionEnd::kNone;
  RowValues values;
  // The row goes in as values where they can be read; otherwise FillSessionRow makes its texts and
  // reports any error.
  if (ReadRowValues(lines, times_, values, state_.dates)) {
    out_->rows.AppendValues(values, lines.has_address ? std::optional(lines.address) : std::nullopt,
                            spans.end);
    ++state_.filled;
    return;
  }
  FillSessionRow(lines, times_, row_);
  out_->rows.AppendTexts(row_.cells, spans.end);
  // The row with the error is in the table but not counted in `filled`, and it is the last one
  // this share makes.
  if (row_.error) {
    out_->error = row_.error;
    state_.filling = false;
  } else {
    ++state_.filled;
  }
}

// The view points into the window or into `kept`, so it must be used before either changes. With
// the mark at 5000, the base at 8000 and 25 bytes wanted from 2990, 10 come from `kept` and 15 are
// added from the window's start.
std::string_view RangeLoader::Text(const RowSpans::Span& span, std::size_t skip, std::size_t want,
                                   Kept& kept) {
  const std::uint64_t length = span.end > span.begin ? span.end - span.begin : 0;
  if (skip >= length) return {};
  const std::uint64_t begin = span.begin + skip;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(want, length - skip));
  const FileOffset at = state_.session + static_cast<FileOffset>(begin);
  if (at >= state_.base) return {window_.get() + (at - state_.base), count};
  // The window has let the first of these bytes go: they were kept, and
  // the rest follow in the window.
  if (kept.begin != begin) return {};
  if (kept.bytes.size() < count) {
    const FileOffset more = at + static_cast<FileOffset>(kept.bytes.size());
    kept.bytes.append(window_.get() + (more - state_.base), count - kept.bytes.size());
  }
  return {kept.bytes.data(), count};
}

// Saves what lies before `drop`, the next window's base. Each slide adds only what follows the
// bytes already kept, so a line head or an address may be gathered over several windows.
void RangeLoader::Keep(FileOffset drop) {
  state_.kept_any = true;
  const auto until = static_cast<std::uint64_t>(drop - state_.session);
  auto take = [&](Kept& kept, std::uint64_t begin, std::uint64_t want) {
    if (begin == npos) return;
    // Another start means that the scan has moved to another line, so the earlier bytes are
    // dropped.
    if (kept.begin != begin) {
      kept.begin = begin;
      kept.bytes.clear();
    }
    const std::uint64_t from = begin + kept.bytes.size();
    // An open-ended `want` is tested first, as adding npos to `begin` would wrap round.
    const std::uint64_t to = std::min(until, want == npos ? npos : begin + want);
    const FileOffset at = state_.session + static_cast<FileOffset>(from);
    if (from >= to || at < state_.base) return;
    kept.bytes.append(window_.get() + (at - state_.base), static_cast<std::size_t>(to - from));
  };
  take(state_.first, 0, kLineHead);
  take(state_.line, scanner_.LineStart(), kLineHead);
  // The address line, found or still being scanned: all of it after the
  // label may be the address.
  const RowSpans& spans = scanner_.Spans();
  if (spans.label != RowSpans::npos) {
    const std::uint64_t begin = spans.label + layout::kAddressAfterLabel;
    // This start has to equal the one FinishRow asks Text for, which returns nothing for a
    // different one.
    take(state_.address, begin,
         spans.address_line.end > begin ? spans.address_line.end - begin : 0);
  } else if (scanner_.PendingLabel() != npos) {
    take(state_.address, scanner_.PendingLabel() + layout::kAddressAfterLabel, npos);
  }
}

// The order matters: Keep reads bytes the move overwrites, and `search` takes the old window's end
// before `base` changes. With a capacity of 400, base 1000 and `keep` 1390, 10 bytes move to the
// front and 390 are read at 1400.
void RangeLoader::NextRead(FileOffset keep) {
  if (Scanning()) Keep(keep);
  const auto kept = static_cast<std::size_t>(WindowEnd() - keep);
  std::memmove(window_.get(), window_.get() + (keep - state_.base), kept);
  state_.search = WindowEnd();
  state_.base = keep;
  const std::size_t want = capacity_ - kept;
  const std::size_t got =
      file_.ReadAt(keep + static_cast<FileOffset>(kept), window_.get() + kept, want);
  state_.held = kept + got;
  // Where partial reads are allowed, a short read does not mean the end of the file; only an empty
  // one does.
  state_.eof = got < want && (got == 0 || !options_.partial_reads);
}

void RangeLoader::ReadAt(FileOffset at) {
  state_.base = at;
  state_.held = file_.ReadAt(at, window_.get(), capacity_);
  state_.eof = state_.held < capacity_ && (state_.held == 0 || !options_.partial_reads);
}

void RangeLoader::ReserveFor(FileOffset from, FileOffset span) {
  if (out_->marks.empty() || span <= 0) return;
  // Room for as many sessions as the first window promises, so that the
  // index and the rows grow without copies (whose leftovers a thread's heap
  // would keep); a guess, so never more than a sixteenth of the bytes.
  const double per_byte = static_cast<double>(out_->marks.size()) /
                          static_cast<double>(std::max<FileOffset>(1, WindowEnd() - from));
  // For example, 1000 marks in a first window of 1 MiB and a span of 100 MiB give room for about
  // 125,064 sessions.
  const auto expected =
      static_cast<std::size_t>(std::min(per_byte * 1.25, 1.0 / 16) * static_cast<double>(span)) +
      64;
  try {
    ReserveOnHugePages(out_->marks, expected);
    out_->rows.ReserveRows(expected + 1);
  } catch (const std::bad_alloc&) {
    // Room that is not there: the arrays grow as they fill, as far as the
    // memory goes.
  }
}

}  // namespace tessary
