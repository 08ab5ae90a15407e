#pragma once
// The command's terms with a Windows console: its arguments come as UTF-16,
// its output goes through a C runtime that rewrites LF as CR LF.

#include <string>
#include <vector>

namespace tessary::tools {

// The command line's words (the program's name first) in UTF-8, as the
// program names files on every system.
std::vector<std::string> Utf8Arguments();

// Standard output and error as bytes: the CSV is the same on every system.
void BinaryStandardStreams();

}  // namespace tessary::tools
