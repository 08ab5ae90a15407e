#include "stream.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "core/session_table.h"
#include "core/stream_loader.h"
#include "messages.h"
#include "std_streams.h"
#include "stop_request.h"

namespace tessary::tools {
namespace {

// Whether the form needs the final rows all together: an order, or what
// sums them up.
bool NeedsWholeTable(const Selection& selection) {
  return selection.summary || selection.timeline || selection.order.column != ViewColumn::kFile;
}

}  // namespace

int WriteStream(ForwardFile& file, const CsvOptions& csv, const Selection& selection) {
  const bool utf8 = csv.utf8;
  StopRequest stop;
  const CsvSink sink = StandardOutputSink(utf8, !selection.json);
  std::optional<std::string> write_error;
  bool no_memory = false;
  // Writes rows [first, last) of `table`, or what the selection chooses of
  // them; row 0 is the header.
  const auto write = [&](const CompactTable& table, std::size_t first, std::size_t last,
                         unsigned threads) {
    CsvOptions batch = csv;
    batch.first_row = first;
    batch.rows = last;
    batch.threads = threads;
    try {
      write_error = selection.Any() ? WriteSelection(table, selection, batch, sink)
                                    : WriteCsv(table, batch, sink);
    } catch (const std::bad_alloc&) {
      no_memory = true;
      return false;
    }
    return !write_error.has_value();
  };
  const StreamRowsTaker write_rows = [&](const CompactTable& table, std::size_t first,
                                         std::size_t last) {
    // A batch of one chunk is formatted by the writer, as --follow does.
    return write(table, first, last, last - first <= csv.chunk_rows ? 1 : csv.threads);
  };
  // The final rows gathered, for a form that needs them all; the load's
  // out of memory when they do not fit.
  CompactTable gathered(1);
  gathered.SetHeaders(kColumnHeaders);
  gathered.SetTimeSettings(csv.settings);
  const StreamRowsTaker gather = [&](const CompactTable& table, std::size_t first,
                                     std::size_t last) {
    gathered.AppendRows(table, first, last);
    return true;
  };
  const bool whole = NeedsWholeTable(selection);
  StreamResult result;
  if (whole) {
    result = LoadStream(file, csv.settings, {.stop = stop.Waitable()}, gather);
    try {
      gathered.FlushAddresses();
      // What was final, of a stream that ended, failed or was stopped.
      (void)write(gathered, 0, gathered.RowCount(), csv.threads);
    } catch (const std::bad_alloc&) {
      no_memory = true;
    }
  } else {
    // The header at once: a stream may be long in giving its first row.
    CompactTable head(1);
    head.SetHeaders(kColumnHeaders);
    if (write(head, 0, 1, 1))
      result = LoadStream(file, csv.settings, {.stop = stop.Waitable()}, write_rows);
  }
  if (no_memory) {
    // As for a file: the rows written so far stay, whole.
    Say("not enough memory for the CSV text", utf8);
    return 1;
  }
  if (write_error || !result.error) return FinishOutput(std::move(write_error), utf8) ? 1 : 0;
  (void)FinishOutput(std::nullopt, utf8);
  Say(LoadErrorText(*result.error, file.name(), utf8), utf8);
  return 1;
}

}  // namespace tessary::tools
