#pragma once

#include <optional>
#include <string>
#include <string_view>

// The command's standard output and error, one implementation per operating
// system; with host.h, the only system calls the command makes itself.
namespace tessary::tools {

enum class StdStream { kOut, kErr };

// Writes all of `bytes`, however many calls it takes. On failure, the
// system's reason.
std::optional<std::string> WriteAll(StdStream stream, std::string_view bytes);

// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(StdStream stream);

// Closes standard output: some file systems report a failed write only here.
std::optional<std::string> CloseStdOut();

}  // namespace tessary::tools
