#pragma once

// How a program that follows a log (the command's --follow, the window's
// live refresh) tells what happened to it between two looks, and which of
// its rows are final. Both decide by these two functions, so that they
// never differ on what a rotation, a cut or a final row is.

#include <cstddef>
#include <optional>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/session_log.h"

namespace tessary {

// What the follower knew of the file it read last.
struct FollowedFile {
  bool loaded = false;  // a load of it succeeded
  FileIdentity identity;
  FileOffset length = 0;  // the bytes that load read
  // A load since then failed as the file got shorter under it: the file
  // is read from its start, whatever its length is now.
  bool cut_seen = false;
};

// What a look at the path found now.
struct LookAtPath {
  bool exists = false;  // a regular file opens at the path
  FileIdentity identity;
  FileOffset size = 0;
  // The system told of a change (a write, a rename, a removal). Without a
  // notice a file of the same identity and length is taken as it was; one
  // of another length is not, whatever the notices said.
  bool notice = false;
};

enum class LogChange {
  kNone,     // nothing to read
  kFirst,    // no load of it yet: read it whole
  kRead,     // the same file, grown or touched: load it with its memo (only what was appended)
  kRotated,  // another file at the path: the old one's rows are done, the new one is read whole
  kShrunk,   // the same file, shorter than was read: read it whole, from its first row
  kGone,     // no file at the path: the rows stay, and whatever comes is read whole
};

// What happened between the look before and `now`.
LogChange JudgeLog(const FollowedFile& before, const LookAtPath& now);

// Whether a load's error says the file got shorter while it was read: the
// next load reads it whole, as after kShrunk.
bool CutWhileRead(const Error& error);

// The session rows of a load that no byte appended to the log can change,
// counted from row 1: every row but the last, and the last once its end
// marker is in or the file is done with (`ended`: a rotated file let go, a
// stream that ended). None from a row whose time did not parse on.
struct FinalRows {
  std::size_t rows = 0;
  // A time did not parse in a final row: the follow fails after `rows`.
  std::optional<Error> failure;
};
FinalRows FinalRowsOf(const SessionOffsets& offsets, const LoadResult& loaded, bool ended = false);

}  // namespace tessary
