#pragma once

#include "core/file_stream.h"
#include "csv.h"

namespace tessary::tools {

// tessary-sessions on a stream (standard input, a pipe, a FIFO, a device):
// the header row at once, then each session's row once it is final, until
// the stream ends, a time in a final row does not parse, or SIGINT or
// SIGTERM, after which what was final is written and the status is 0.
// Returns the exit status.
int WriteStream(ForwardFile& file, const CsvOptions& csv);

}  // namespace tessary::tools
