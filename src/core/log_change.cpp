/*
 * Judges a followed log from values the caller has gathered, reading no file itself.
 */
#include "core/log_change.h"

#include <algorithm>

namespace tessary {

LogChange JudgeLog(const FollowedFile& before, const LookAtPath& now) {
  if (!now.exists) return LogChange::kGone;
  if (!before.loaded) return LogChange::kFirst;
  // Tested before the lengths: a new file shorter than the old one would otherwise pass for
  // kShrunk.
  if (now.identity != before.identity) return LogChange::kRotated;
  if (before.cut_seen || now.size < before.length) return LogChange::kShrunk;
  if (!now.notice && now.size == before.length) return LogChange::kNone;
  return LogChange::kRead;
}

bool CutWhileRead(const Error& error) { return error.kind() == ErrorKind::kGotShorter; }

FinalRows FinalRowsOf(const SessionOffsets& offsets, const LoadResult& loaded, bool ended) {
  FinalRows final_rows;
  if (!loaded.fill_started) return final_rows;
  const std::size_t sessions = SessionCount(offsets);
  // Of 3 sessions, 2 rows are final while the last is open, else 3; testing for 0 keeps the
  // unsigned subtraction from wrapping.
  final_rows.rows = sessions == 0 ? 0 : sessions - 1 + (loaded.last_row_final || ended ? 1 : 0);
  if (loaded.error) {
    // A time that failed in a final row fails there; one in the last row
    // may yet be completed.
    if (loaded.rows_filled < final_rows.rows) final_rows.failure = loaded.error;
    // With 2 final rows, 1 filled leaves 1 and a failure; 2 filled leaves both and none.
    final_rows.rows = std::min(final_rows.rows, loaded.rows_filled);
  }
  return final_rows;
}

}  // namespace tessary
