#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/session_log.h"

namespace tessary::app {

// The path of a drop-down entry in the form the core's file functions take.
std::string EncodePath(const QString& path);

// A session's bytes as the viewer shows them: up to the first NUL, each
// line end one line break, in the log code page.
QString SessionDisplayText(std::string_view bytes);

// The text of `session` of the log at `path`, read afresh. Throws the
// core's errors, and Error::NoMemoryForText when it does not fit in memory.
QString ReadSessionText(const std::string& path, const tessary::SessionOffsets& offsets,
                        tessary::SessionNumber session);

}  // namespace tessary::app
