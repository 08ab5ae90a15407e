#pragma once

#include <string>

// What the command asks of the system besides its standard streams: one
// implementation per operating system.
namespace tessary::tools {

// Whether text for the user is UTF-8 by default: on POSIX systems when the
// locale's character set is (LC_ALL, LC_CTYPE, LANG); never on Windows,
// whose 8-bit text is the system's code page, as the log's is.
bool DefaultIsUtf8();

// Why `path` does not open as a log, in the system's words (for a file
// that is there but is no regular file, our own); empty when it opens now.
// Asked after a failed open, since the load's error names only the path.
std::string OpenFailureReason(const std::string& path);

}  // namespace tessary::tools
