#include "follow.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/file_stream.h"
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

class Follower {
 public:
  Follower(const std::string& path, const FollowOptions& options) : path_(path), options_(options) {
    for (std::size_t col = 0; col < kColumnCount; ++col)
      table_.SetCell(col, 0, kColumnHeaders[col]);
  }

  // Loads the file and writes the rows that became final. `look_only`: no
  // notice came, so a file of the same identity and length is taken as it
  // was without reading it. Returns the exit status once there is one.
  std::optional<int> Step(bool look_only) {
    std::unique_ptr<LogFile> file;
    try {
      file = OpenLogFile(path_);
    } catch (const Error& e) {
      // Gone in the middle of a rotation: the watch tells when it is back.
      // Whatever comes back is read from its start, even under the old
      // identity: a new file may take the number of a removed one.
      if (!loaded_) return Fail(e);
      gone_ = true;
      return std::nullopt;
    }
    const FileIdentity identity = file->Identity();
    if (look_only && loaded_ && identity == identity_ && file->Size() == length_)
      return std::nullopt;
    if (gone_) memo_.Clear();
    memo_.KeepIndex(offsets_);
    LoadOptions load{.threads = options_.threads};
    // After the first load, most read only what was appended: a small
    // window, not a megabyte made and cleared for a line or two.
    if (loaded_) load.window_bytes = kFollowWindowBytes;
    const LoadResult loaded = LoadLog(*file, offsets_, table_, options_.csv.settings, load, &memo_);
    file.reset();
    if (!loaded.fill_started) {
      // Cut short while it was read: the next load sees the shorter file.
      if (loaded.error->kind() == ErrorKind::kCannotRead &&
          loaded.error->reason() == Error::GotShorter(path_).reason()) {
        shrank_ = loaded_;
        return std::nullopt;
      }
      if (loaded.error->kind() == ErrorKind::kCannotOpen && loaded_) {
        gone_ = true;
        return std::nullopt;
      }
      return Fail(*loaded.error);
    }

    const char* why = nullptr;
    switch (loaded.kind) {
      case LoadKind::kAppended:
        break;
      case LoadKind::kReplaced:
        why = "was replaced";
        break;
      case LoadKind::kShrunk:
        why = "got shorter";
        break;
      case LoadKind::kChanged:
        why = "changed";
        break;
      case LoadKind::kFull:
        // The memo was lost with a failed load: what the file is now tells.
        if (!loaded_) break;
        if (gone_ || identity != identity_)
          why = "was replaced";
        else if (shrank_ || offsets_.back() < length_)
          why = "got shorter";
        break;
    }
    if (why != nullptr) {
      Say(path_ + " " + why + "; reading it from its start", utf8());
      written_ = 0;
    }
    loaded_ = true;
    shrank_ = gone_ = false;
    identity_ = identity;
    length_ = offsets_.back();

    // Every row but the last is final; the last once its end marker is in.
    const std::size_t sessions = SessionCount(offsets_);
    std::size_t final_rows = sessions == 0 ? 0 : sessions - 1 + (loaded.last_row_final ? 1 : 0);
    std::optional<Error> failure;
    if (loaded.error) {
      // A time that failed in a final row fails the command there, as
      // without --follow; one in the last row may yet be completed.
      if (loaded.rows_filled < final_rows) failure = loaded.error;
      final_rows = std::min(final_rows, loaded.rows_filled);
    }
    if (!header_written_ || final_rows > written_) {
      CsvOptions csv = options_.csv;
      csv.first_row = header_written_ ? written_ + 1 : 0;
      csv.rows = final_rows + 1;
      // A batch of one chunk is formatted by the writer: a thread started
      // for it would cost more than the rows.
      if (csv.rows - csv.first_row <= csv.chunk_rows) csv.threads = 1;
      try {
        if (auto error = WriteCsv(
                table_, csv, [](std::string_view text) { return WriteAll(StdStream::kOut, text); }))
          return Finish(std::move(error), utf8());
      } catch (const std::bad_alloc&) {
        // As without --follow: the rows written so far stay, whole.
        Say("not enough memory for the CSV text", utf8());
        return 1;
      }
      header_written_ = true;
      written_ = final_rows;
    }
    if (failure) return Fail(*failure);
    return std::nullopt;
  }

 private:
  // The rows before it are written: the output is ended, then the error told.
  int Fail(const Error& error) {
    (void)Finish(std::nullopt, utf8());
    Say(LoadErrorText(error, path_, utf8()), utf8());
    return 1;
  }
  bool utf8() const { return options_.csv.utf8; }

  const std::string path_;
  const FollowOptions options_;
  CompactTable table_{2};
  SessionOffsets offsets_;
  LoadMemo memo_;
  bool loaded_ = false;  // a load of the path has succeeded
  bool shrank_ = false;  // a load saw the file get shorter under it
  bool gone_ = false;    // the path named no file at the last look
  bool header_written_ = false;
  std::size_t written_ = 0;  // session rows of the file now at the path
  FileIdentity identity_;
  FileOffset length_ = 0;
};

}  // namespace

int Follow(const std::string& path, const FollowOptions& options) {
  StopRequest stop;
  // Watching before the first load: nothing appended meanwhile goes unseen.
  FileWatch watch(path);
  watch.WatchOutput(1);
  Follower follower(path, options);
  if (const auto status = follower.Step(false)) return *status;
  for (;;) {
    const FileWatch::Wake wake = watch.Wait(stop);
    if (wake == FileWatch::Wake::kOutputClosed)
      return Finish(ClosedOutputReason(), options.csv.utf8);
    // What was finished by the time of the stop is written.
    if (const auto status = follower.Step(wake == FileWatch::Wake::kTimeout)) return *status;
    if (wake == FileWatch::Wake::kStopped) return Finish(std::nullopt, options.csv.utf8);
  }
}

}  // namespace tessary::tools
