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

int WriteStream(ForwardFile& file, const CsvOptions& csv) {
  const bool utf8 = csv.utf8;
  StopRequest stop;
  const CsvSink sink = StandardOutputSink(utf8);
  std::optional<std::string> write_error;
  bool no_memory = false;
  const StreamRowsTaker write = [&](const CompactTable& table, std::size_t first,
                                    std::size_t last) {
    CsvOptions batch = csv;
    batch.first_row = first;
    batch.rows = last;
    // A batch of one chunk is formatted by the writer, as --follow does.
    if (last - first <= batch.chunk_rows) batch.threads = 1;
    try {
      write_error = WriteCsv(table, batch, sink);
    } catch (const std::bad_alloc&) {
      no_memory = true;
      return false;
    }
    return !write_error.has_value();
  };
  // The header at once: a stream may be long in giving its first row.
  CompactTable head(1);
  head.SetHeaders(kColumnHeaders);
  StreamResult result;
  if (write(head, 0, 1)) result = LoadStream(file, csv.settings, {.stop = stop.Waitable()}, write);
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
