#include "follow.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_change.h"
#include "core/log_loader.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "file_watch.h"
#include "messages.h"
#include "std_streams.h"
#include "stop_request.h"

namespace tessary::tools {
namespace {

// Ends the output as the command does without --follow.
int Finish(std::optional<std::string> error, bool utf8) {
  return FinishOutput(std::move(error), utf8) ? 1 : 0;
}

constexpr std::size_t kFollowWindowBytes = 64 << 10;

#if defined(_WIN32)
// On Windows a file held open between looks keeps a writer from
// renaming or removing it and making the log again, so it is opened for
// each look and let go, and a rotated file is not read on.
constexpr bool kHoldTheFile = false;
#else
// Held between looks: a renamed or removed file stays readable.
constexpr bool kHoldTheFile = true;
#endif

using Clock = std::chrono::steady_clock;

class Follower {
 public:
  Follower(const std::string& path, const FollowOptions& options) : path_(path), options_(options) {
    table_.SetHeaders(kColumnHeaders);
  }

  // Looks at the path, loads what changed and writes the rows that became
  // final. `notice`: the system told of a change, or a stop came. Returns
  // the exit status once there is one.
  std::optional<int> Step(bool notice) {
    switch (state_) {
      case State::kStart:
        return Start();
      case State::kFollowing:
        return Look(notice);
      case State::kDraining:
        return Drain();
      case State::kGone:
        return ComeBack();
    }
    return std::nullopt;
  }

  // How long the next wait may be: while an old file is read on, it is
  // looked at often, as no notice tells of its writes.
  std::chrono::milliseconds WaitAtMost() const {
    if (state_ != State::kDraining) return FileWatch::kForever;
    return std::clamp(options_.grace / 10, std::chrono::milliseconds(10),
                      std::chrono::milliseconds(200));
  }

 private:
  enum class State {
    kStart,      // nothing read yet: a file that does not open fails the follow
    kFollowing,  // `file_` is the file at the path
    kDraining,   // another file or none at the path: `file_`, the old one, read on until quiet
    kGone,       // no file at the path and none held: whatever comes is read from its start
  };

  // The first load: what does not open or read fails the follow.
  std::optional<int> Start() {
    std::unique_ptr<LogFile> file;
    try {
      file = OpenLogFile(path_);
    } catch (const Error& e) {
      return Fail(e);
    }
    file_ = std::move(file);
    state_ = State::kFollowing;
    return Load(false);
  }

  // The file at the path against the one read.
  std::optional<int> Look(bool notice) {
    std::unique_ptr<LogFile> now = TryOpen();
    LookAtPath look;
    look.exists = now != nullptr;
    look.notice = notice;
    if (now) {
      look.identity = now->Identity();
      look.size = now->Size();
    }
    switch (JudgeLog(known_, look)) {
      case LogChange::kNone:
        return std::nullopt;
      case LogChange::kFirst:  // a first load that got no further
      case LogChange::kRead:
        if (!file_) file_ = std::move(now);
        return Load(false);
      case LogChange::kShrunk:
        if (!file_) file_ = std::move(now);
        Restart("got shorter");
        return Load(false);
      case LogChange::kRotated:
      case LogChange::kGone:
        if (!kHoldTheFile) return LetGo();
        return StartDraining();
    }
    return std::nullopt;
  }

  // A writer goes on in a renamed or removed file until it reopens the
  // log: the old file is read on through its handle.
  std::optional<int> StartDraining() {
    state_ = State::kDraining;
    drained_size_ = -1;
    return Drain();
  }

  // Reads on in the old file; once it has been quiet for the grace period
  // its last row is final, and the file at the path is read next.
  std::optional<int> Drain() {
    if (std::unique_ptr<LogFile> now = TryOpen(); now && now->Identity() == known_.identity) {
      // The same file back at the path (moved away and back): it is still
      // the one held, so no other file can have its identity.
      state_ = State::kFollowing;
      return Load(false);
    }
    const FileOffset size = file_->Size();
    if (size != drained_size_) {
      drained_size_ = size;
      quiet_since_ = Clock::now();
      if (const auto status = Load(false)) return status;
    }
    if (Clock::now() - quiet_since_ < options_.grace) return std::nullopt;
    if (const auto status = WriteFinal(FinalRowsOf(offsets_, last_, true))) return status;
    return LetGo();
  }

  // Done with the old file: the file at the path, if any, is read next.
  std::optional<int> LetGo() {
    file_.reset();
    known_ = {};
    state_ = State::kGone;
    return ComeBack();
  }

  // A file at the path again: read from its start, even under the old
  // identity, as a new file may take the number of one let go.
  std::optional<int> ComeBack() {
    std::unique_ptr<LogFile> now = TryOpen();
    if (!now) return std::nullopt;
    file_ = std::move(now);
    state_ = State::kFollowing;
    Restart("was replaced");
    return Load(false);
  }

  // The rows written are no longer the path's: the next load reads the
  // file whole.
  void Restart(const char* why) {
    memo_.Clear();
    known_.cut_seen = false;
    Said(why);
  }
  // The load just made read the file whole: its rows are written anew.
  void Said(const char* why) {
    Say(path_ + " " + why + "; reading it from its start", utf8());
    written_ = 0;
  }

  std::unique_ptr<LogFile> TryOpen() const {
    try {
      return OpenLogFile(path_);
    } catch (const Error&) {
      return nullptr;  // gone in the middle of a rotation: the watch tells when it is back
    }
  }

  // Loads `file_` and writes the rows that became final; `ended`: the
  // file is done with, its last row final too.
  std::optional<int> Load(bool ended) {
    memo_.KeepIndex(offsets_);
    LoadOptions load{.threads = options_.threads};
    // After the first load, most read only what was appended: a small
    // window, not a megabyte made and cleared for a line or two.
    if (known_.loaded) load.window_bytes = kFollowWindowBytes;
    const LoadResult loaded =
        LoadLog(*file_, offsets_, table_, options_.csv.settings, load, &memo_);
    const FileIdentity identity = file_->Identity();
    if (!kHoldTheFile) file_.reset();
    if (!loaded.fill_started) {
      // Cut short while it was read: the next look reads it from its start.
      if (CutWhileRead(*loaded.error)) {
        known_.cut_seen = known_.loaded;
        return std::nullopt;
      }
      return Fail(*loaded.error);
    }
    // What the memo saw; a file replaced or cut between two looks was
    // told by JudgeLog already.
    if (loaded.kind == LoadKind::kShrunk)
      Said("got shorter");
    else if (loaded.kind == LoadKind::kChanged)
      Said("changed");
    known_ = {.loaded = true, .identity = identity, .length = offsets_.back()};
    last_ = loaded;
    return WriteFinal(FinalRowsOf(offsets_, loaded, ended));
  }

  std::optional<int> WriteFinal(const FinalRows& final_rows) {
    if (!header_written_ || final_rows.rows > written_) {
      CsvOptions csv = options_.csv;
      csv.first_row = header_written_ ? written_ + 1 : 0;
      csv.rows = final_rows.rows + 1;
      // A batch of one chunk is formatted by the writer: a thread started
      // for it would cost more than the rows.
      if (csv.rows - csv.first_row <= csv.chunk_rows) csv.threads = 1;
      try {
        if (auto error = WriteCsv(table_, csv, StandardOutputSink(utf8())))
          return Finish(std::move(error), utf8());
      } catch (const std::bad_alloc&) {
        // As without --follow: the rows written so far stay, whole.
        Say("not enough memory for the CSV text", utf8());
        return 1;
      }
      header_written_ = true;
      written_ = final_rows.rows;
    }
    if (final_rows.failure) return Fail(*final_rows.failure);
    return std::nullopt;
  }

  // The rows before it are written: the output is ended, then the error told.
  int Fail(const Error& error) {
    (void)Finish(std::nullopt, utf8());
    Say(LoadErrorText(error, path_, utf8()), utf8());
    return 1;
  }
  bool utf8() const { return options_.csv.utf8; }

  const std::string path_;
  const FollowOptions options_;
  State state_ = State::kStart;
  // The file read, held open: a writer may go on in it after a rename.
  std::unique_ptr<LogFile> file_;
  FollowedFile known_;
  CompactTable table_{2};
  SessionOffsets offsets_;
  LoadMemo memo_;
  LoadResult last_;  // the last load of `file_`
  FileOffset drained_size_ = -1;
  Clock::time_point quiet_since_;
  bool header_written_ = false;
  std::size_t written_ = 0;  // session rows of the file read written
};

}  // namespace

int Follow(const std::string& path, const FollowOptions& given) {
  FollowOptions options = given;
  // The grace period in milliseconds, for a test that cannot wait it out.
  if (const char* ms = std::getenv("TESSARY_FOLLOW_GRACE_MS")) {
    unsigned value = 0;
    const std::string_view text(ms);
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
      options.grace = std::chrono::milliseconds(value);
  }
  StopRequest stop;
  // Watching before the first load: nothing appended meanwhile goes unseen.
  FileWatch watch(path);
  watch.WatchOutput(1);
  Follower follower(path, options);
  if (const auto status = follower.Step(true)) return *status;
  for (;;) {
    const FileWatch::Wake wake = watch.Wait(stop, follower.WaitAtMost());
    if (wake == FileWatch::Wake::kOutputClosed)
      return Finish(ClosedOutputReason(), options.csv.utf8);
    // What was finished by the time of the stop is written.
    if (const auto status = follower.Step(wake != FileWatch::Wake::kTimeout)) return *status;
    if (wake == FileWatch::Wake::kStopped) return Finish(std::nullopt, options.csv.utf8);
  }
}

}  // namespace tessary::tools
