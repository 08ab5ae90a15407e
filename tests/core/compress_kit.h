#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compressed_file.h"

namespace tessary::test {

// The formats this build reads.
std::vector<Compression> ReadableFormats();
// `bytes` compressed as one member of `format` the way its own tool writes
// it (with its check of the data), or nothing when the tests have no
// library that writes it.
std::optional<std::string> Compress(Compression format, std::string_view bytes);

}  // namespace tessary::test
