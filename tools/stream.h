#pragma once

#include "core/file_stream.h"
#include "csv.h"
#include "select.h"

namespace tessary::tools {

// tessary-sessions on a stream (standard input, a pipe, a FIFO, a device):
// the header row at once, then each session's row once it is final, until
// the stream ends, a time in a final row does not parse, or SIGINT or
// SIGTERM, after which what was final is written and the status is 0.
// Of a `selection`, the rows it chooses are written so as they come; a
// form that needs every row (an order, --summary, --timeline) is written
// of the final rows once the stream ends or is stopped, and after a read
// that failed, of those before it. Returns the exit status.
int WriteStream(ForwardFile& file, const CsvOptions& csv, const Selection& selection = {});

}  // namespace tessary::tools
