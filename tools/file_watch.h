#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "stop_request.h"

namespace tessary::tools {

// Waits for a file to change, by its path: a write to it, and a file
// created, renamed or removed at the path (a rotation), so that a new file
// there is seen as the old one's writes are. Notified by the system where
// it can (inotify on Linux, a change notification of the file's folder on
// Windows), polled a few times a second where it cannot. A wake says only
// that the file may have changed: the caller looks for itself.
class FileWatch {
 public:
  enum class Wake {
    kChanged,       // the system told of a change at the path
    kTimeout,       // no notice came: a look now and then is due anyway
    kStopped,       // a stop was requested
    kOutputClosed,  // the reader of the watched output has gone
  };
  static constexpr std::chrono::milliseconds kForever{-1};
  // How often a poll looks, where no notification works.
  static constexpr std::chrono::milliseconds kPollInterval{200};

  // `poll_only` skips the system's notification, for tests of the poll.
  explicit FileWatch(const std::string& path, bool poll_only = false);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Whether the system notifies of changes; false when the poll stands in.
  bool Notifies() const;
  // Also ends a wait when nobody reads the output descriptor `fd` any more
  // (a pipe whose reader is gone), so that a command writing nothing while
  // the file stays the same learns of it. Not on Windows, whose pipes tell
  // only a write.
  void WatchOutput(int fd);
  // Blocks until a change, a stop or at most `most`; never longer than a
  // look now and then needs (a few seconds with notifications, less where
  // they may come late, kPollInterval without).
  Wake Wait(const StopRequest& stop, std::chrono::milliseconds most = kForever);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What a write to an output without a reader meets, for an end just like
// one: on POSIX systems SIGPIPE is raised (the process ends there unless it
// ignores the signal); returns the system's reason.
std::string ClosedOutputReason();

}  // namespace tessary::tools
