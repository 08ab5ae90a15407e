// What a follower makes of a look at its log, and which rows are final: the
// one decision the command's --follow and the window's refresh share.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/log_change.h"

namespace tessary {
namespace {

// These differ only in the middle value, so a kRotated verdict below rests on that difference
// alone: with length 100 and no notice, kOld gives kNone and kNew gives kRotated.
constexpr FileIdentity kOld{1, 10, true}, kNew{1, 11, true};

TEST(LogChange, JudgesALookAgainstTheFileRead) {
  const FollowedFile read{.loaded = true, .identity = kOld, .length = 100};
  // Same length and identity as read, so the flag alone must decide: a look at 300 bytes would be
  // kRead for a plain longer file, but stays kShrunk here.
  FollowedFile cut = read;
  cut.cut_seen = true;
  const struct {
    // Several of these texts name the mistake the row catches, not the expected result.
    const char* fault;
    FollowedFile before;
    // Filled by position: whether a file is there, its identity, its length, and whether a notice
    // came.
    LookAtPath now;
    LogChange change;
  } cases[] = {
      {"the same file untouched is not read", read, {true, kOld, 100, false}, LogChange::kNone},
      {"a notice of the same length reads it", read, {true, kOld, 100, true}, LogChange::kRead},
      {"a longer file without a notice taken as unchanged (no inotify: rows only at the stop)",
       read,
       {true, kOld, 180, false},
       LogChange::kRead},
      {"a shorter file without a notice", read, {true, kOld, 40, false}, LogChange::kShrunk},
      {"a shorter file with a notice", read, {true, kOld, 40, true}, LogChange::kShrunk},
      {"a cut seen by a failed load forgotten when the file grew back to its length",
       cut,
       {true, kOld, 100, true},
       LogChange::kShrunk},
      {"a cut seen by a failed load forgotten when the file grew past it",
       cut,
       {true, kOld, 300, false},
       LogChange::kShrunk},
      {"another file of the same length taken for the old",
       read,
       {true, kNew, 100, false},
       LogChange::kRotated},
      {"another file, longer", read, {true, kNew, 500, true}, LogChange::kRotated},
      {"no file at the path", read, {false, {}, 0, true}, LogChange::kGone},
      {"nothing read yet", {}, {true, kOld, 100, false}, LogChange::kFirst},
      {"nothing read yet and no file", {}, {false, {}, 0, false}, LogChange::kGone},
  };
  for (const auto& c : cases) EXPECT_EQ(JudgeLog(c.before, c.now), c.change) << c.fault;
}

TEST(LogChange, AShorterFileIsToldByItsKind) {
  EXPECT_TRUE(CutWhileRead(Error::GotShorter("log")));
  // Carries the same reason text as GotShorter yet must be false, so the check cannot go by the
  // message.
  EXPECT_FALSE(CutWhileRead(Error::CannotRead("log", "the file got shorter while it was read")));
  EXPECT_FALSE(CutWhileRead(Error::CannotOpen("log")));
  // Its message is that of a failed read.
  EXPECT_STREQ(Error::GotShorter("log").what(),
               "Cannot read file log: the file got shorter while it was read");
}

TEST(LogChange, FinalRowsAreAllButAnUnfinishedLast) {
  // Four offsets bound three rows. {0} bounds none, and the empty list must also give 0 rows, not
  // a wrapped size minus one.
  const SessionOffsets three{0, 10, 20, 30};
  // With an error, filled is also the index of the row that failed: 1 means the second row is bad.
  const auto result = [](bool last_final, std::size_t filled, bool error) {
    LoadResult r;
    r.fill_started = true;
    r.last_row_final = last_final;
    r.rows_filled = filled;
    if (error) r.error = Error::InvalidTime("1O:00");
    return r;
  };
  // fill_started keeps its default here, and the open error is expected not to come back as a row
  // failure.
  LoadResult not_started;
  not_started.error = Error::CannotOpen("log");
  const struct {
    const char* name;
    SessionOffsets offsets;
    LoadResult loaded;
    // Once the file is let go, the last row counts as final without its marker: three filled rows
    // give 3 instead of 2.
    bool ended;
    std::size_t rows;
    // An error shows only if its row is final. With 2 of three rows filled, the bad row is the
    // last: held back while following, reported once ended, with rows at 2 both times.
    bool failure;
  } cases[] = {
      {"the last row unfinished", three, result(false, 3, false), false, 2, false},
      {"the last row's marker in", three, result(true, 3, false), false, 3, false},
      {"the file let go: its last row final", three, result(false, 3, false), true, 3, false},
      {"no session", {0}, result(false, 0, false), false, 0, false},
      {"a bad time in a final row", three, result(false, 1, true), false, 1, true},
      {"a bad time in the unfinished last row waits", three, result(false, 2, true), false, 2,
       false},
      {"a bad time in the last row once let go", three, result(false, 2, true), true, 2, true},
      {"a load that did not start", {}, not_started, false, 0, false},
  };
  for (const auto& c : cases) {
    const FinalRows f = FinalRowsOf(c.offsets, c.loaded, c.ended);
    EXPECT_EQ(f.rows, c.rows) << c.name;
    // Only the presence of a failure is compared, not which error it holds.
    EXPECT_EQ(f.failure.has_value(), c.failure) << c.name;
  }
}

}  // namespace
}  // namespace tessary
