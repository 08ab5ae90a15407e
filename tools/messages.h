#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "csv.h"

namespace tessary::tools {

// The text of `error` as the command reports it. Under `utf8` log text in
// it (Windows-1251) is converted, like the fields; a path is in the
// system's character set, not the log's, and stays as it is, as does the
// system's wording of a reason.
std::string ErrorText(const Error& error, bool utf8);

// ErrorText of what stopped the load of `path`; for a file that does not
// open, with the system's reason why.
std::string LoadErrorText(const Error& error, const std::string& path, bool utf8);

// `text` made safe for a terminal: bytes below 0x20 other than tab, and
// 0x7F, become "\xNN", so that a path or log text cannot move the cursor or
// recolour the screen. For UTF-8 output (`utf8`) so do the bytes of a C1
// control (U+0080 to U+009F: U+009B starts a control sequence too) and
// bytes that are not UTF-8, so that all of it is UTF-8. Every other byte
// stays.
std::string ForTerminal(std::string_view text, bool utf8);

// CSV text made safe for a terminal as ForTerminal makes a message, cell
// by cell: the line feeds that end rows stay, those inside a quoted cell do
// not. `quoted` says whether a quoted cell is open, across calls.
std::string CsvForTerminal(std::string_view text, bool utf8, bool& quoted);

// Writes the command's output to standard output: the exact bytes to a
// pipe or a file; to a terminal, CSV (`csv`) through CsvForTerminal, as a
// log's text may hold escape sequences that move the cursor or recolour
// the screen.
CsvSink StandardOutputSink(bool utf8, bool csv = true);

// Tells `message` on standard error after the command's name, made safe
// for a terminal.
void Say(std::string_view message, bool utf8);

// Ends standard output, whose close may be the first to see a failed write;
// tells the reason when that, or `error`, failed, and returns it.
std::optional<std::string> FinishOutput(std::optional<std::string> error, bool utf8);

}  // namespace tessary::tools
