#pragma once

#include <cstddef>
#include <string>

#include "core/session_log.h"

namespace tessary {

// The bytes of session `session` (0-based) read afresh from the log at
// `path`, from its indexed start up to the next entry of `offsets`: the
// bytes now at those offsets, fewer when the file has shrunk since.
// `session` + 1 must be less than offsets.size(). Throws
// Error("Cannot open file <path>").
std::string ReadSessionBytes(const std::string& path, const SessionOffsets& offsets,
                             std::size_t session);

}  // namespace tessary
