#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/compressed_file.h"
#include "core/session_log.h"

namespace tessary {

// The bytes of session `session` (0-based) read afresh from the log at
// `path`, from its indexed start up to the next entry of `offsets`: the
// bytes now at those offsets, fewer when the file has shrunk since.
// `session` + 1 must be less than offsets.size(). A compressed log is read
// from the nearest of `points` (its load's) before the session. Throws
// Error("Cannot open file <path>"), and the file's read errors.
std::string ReadSessionBytes(const std::string& path, const SessionOffsets& offsets,
                             std::size_t session,
                             std::shared_ptr<const AccessPoints> points = nullptr);

}  // namespace tessary
