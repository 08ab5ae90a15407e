#pragma once

#include <QString>

#include "core/error.h"

namespace tessary::app {

// An error's message as the user reads it, built from its kind and data in
// the words of Error's own message; each part decoded as it came: paths in
// the file-name encoding (as typed), log text in the log code page, store
// value names and the system's reasons as the system gives them.
QString ErrorText(const tessary::Error& error);

}  // namespace tessary::app
