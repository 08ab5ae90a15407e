#pragma once

#include <cstddef>
#include <string_view>

// Where the writer of the logs puts things: a session begins with its mark,
// its lines begin with a one-character mark and a blank, an 11-character date
// at 2-12, a blank and an 8-character hh:mm:ss time at 14-21.
namespace tessary::layout {

inline constexpr char kSessionMark = '^';

inline constexpr std::size_t kDateAt = 2;
inline constexpr std::size_t kDateLength = 11;
inline constexpr std::size_t kTimeAt = 14;
inline constexpr std::size_t kTimeLength = 8;

inline constexpr std::string_view kCompleted = "Session completed successfully";
inline constexpr std::string_view kAborted = "Session aborted";

inline constexpr std::string_view kAddressLabel = "   Address :";
// The address starts this far after the label's first byte (past ": ").
inline constexpr std::size_t kAddressAfterLabel = 13;
// The address runs to the line's length less this: the 23 bytes before the
// label at its usual place, the label's 13 and the line end's 2.
inline constexpr std::size_t kAddressFixedBytes = 38;
inline constexpr std::string_view kNoAddress = "Unknown. Possibly aborted";

}  // namespace tessary::layout
