#pragma once

#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "core/compressed_file.h"
#include "core/session_log.h"

namespace tessary::app {

// The path of a drop-down entry in the form the core's file functions take.
std::string EncodePath(const QString& path);

// A session's bytes as the viewer shows them: up to the first NUL, each
// line end one line break, in the log code page.
QString SessionDisplayText(std::string_view bytes);

// The text of `session` of the log at `path`, read afresh. Throws the
// core's errors, and Error::NoMemoryForText when it does not fit in memory.
// A compressed log is read from its load's access `points`.
QString ReadSessionText(const std::string& path, const tessary::SessionOffsets& offsets,
                        tessary::SessionNumber session,
                        std::shared_ptr<const tessary::AccessPoints> points = nullptr);

}  // namespace tessary::app
