#pragma once

#include <cstdint>

namespace tessary {

// Which end marker a session's text was cut at.
enum class SessionEnd : std::uint8_t { kNone, kCompleted, kAborted };

}  // namespace tessary
