// The watch on POSIX systems: inotify on the file's directory, which sees a
// file created, moved or removed at the path as well as writes to it, and on
// the file itself, which sees writes to the file a symbolic link names.
// Without inotify (another system, no watches left), a poll.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include "file_watch.h"

namespace tessary::tools {

using std::chrono::milliseconds;

namespace {

// With notifications a look now and then still catches what they cannot
// tell (a file system of another machine, a watch lost to a full queue).
constexpr milliseconds kCheckInterval{2000};

}  // namespace

struct FileWatch::Impl {
  std::string path, dir, name;
  int inotify = -1;
  int dir_watch = -1, file_watch = -1;
  int output = -1;

  void Arm();
  void RewatchFile();
  // Reads the queued events; true when one is about the path.
  bool Drain();
};

void FileWatch::Impl::Arm() {
#if defined(__linux__)
  if (inotify < 0) return;
  if (dir_watch < 0) {
    dir_watch = inotify_add_watch(inotify, dir.c_str(),
                                  IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_MODIFY |
                                      IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR);
  }
  // Missing during a rotation: the directory's watch sees it come back.
  if (file_watch < 0)
    file_watch = inotify_add_watch(inotify, path.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
#endif
}

void FileWatch::Impl::RewatchFile() {
#if defined(__linux__)
  // The old file may live on under another name and be written there.
  if (file_watch >= 0) inotify_rm_watch(inotify, file_watch);
  file_watch = -1;
  Arm();
#endif
}

bool FileWatch::Impl::Drain() {
  bool about_path = false;
#if defined(__linux__)
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(inotify, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: all read
    bool rewatch = false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        about_path = rewatch = true;
      } else if (event->wd == dir_watch) {
        if (event->mask & IN_IGNORED) {
          dir_watch = -1;  // the directory went: watched again once it is back
          about_path = true;
        } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
          // Moved, the watch would follow the directory away from the path.
          inotify_rm_watch(inotify, dir_watch);
          dir_watch = -1;
          about_path = rewatch = true;
        } else if (event->len > 0 && name == event->name) {
          about_path = true;
          if (event->mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) rewatch = true;
        }
      } else if (event->wd == file_watch) {
        if (event->mask & IN_IGNORED)
          file_watch = -1;
        else
          about_path = true;
      }
    }
    if (rewatch) RewatchFile();
    if (static_cast<std::size_t>(got) < sizeof buffer / 2) break;
  }
  Arm();
#endif
  return about_path;
}

FileWatch::FileWatch(const std::string& path, bool poll_only) : impl_(std::make_unique<Impl>()) {
  Impl& w = *impl_;
  w.path = path;
  const std::size_t slash = path.rfind('/');
  w.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  w.name = slash == std::string::npos ? path : path.substr(slash + 1);
#if defined(__linux__)
  if (!poll_only && !w.name.empty()) w.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  w.Arm();
  if (w.inotify >= 0 && w.dir_watch < 0) {
    // No watch on the directory (none left, a file system without them):
    // the poll tells of a rotation, which the file's watch alone cannot.
    ::close(w.inotify);
    w.inotify = w.file_watch = -1;
  }
#else
  (void)poll_only;
#endif
}

FileWatch::~FileWatch() {
  if (impl_->inotify >= 0) ::close(impl_->inotify);
}

bool FileWatch::Notifies() const { return impl_->inotify >= 0; }

void FileWatch::WatchOutput(int fd) { impl_->output = fd; }

FileWatch::Wake FileWatch::Wait(const StopRequest& stop, milliseconds most) {
  Impl& w = *impl_;
  w.Arm();
  // Until the directory is watched again, only a look sees the file return.
  const milliseconds interval = w.dir_watch >= 0 ? kCheckInterval : kPollInterval;
  const milliseconds span = most < milliseconds::zero() ? interval : std::min(most, interval);
  const auto deadline = std::chrono::steady_clock::now() + span;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // Rounded up: a wait of 0 ms while time is left would spin.
    const int timeout = left <= milliseconds::zero() ? 0 : static_cast<int>(left.count()) + 1;
    pollfd fds[3] = {{static_cast<int>(stop.Waitable()), POLLIN, 0},
                     {w.inotify, POLLIN, 0},
                     // No events asked: only an error or a hang-up is told.
                     {w.output, 0, 0}};
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) {
      ::poll(nullptr, 0, static_cast<int>(kPollInterval.count()));  // never a spin
      return Wake::kTimeout;
    }
    if (stop.Requested() || (fds[0].revents & POLLIN)) return Wake::kStopped;
    if (ready <= 0) {
      if (ready == 0 || left <= milliseconds::zero()) return Wake::kTimeout;
      continue;
    }
    // A pipe's writing end reports an error once no reader is left.
    if (fds[2].revents & POLLERR) return Wake::kOutputClosed;
    // A hang-up or a closed descriptor stays so: polled again it would
    // spin. A write tells the rest.
    if (fds[2].revents & (POLLHUP | POLLNVAL)) w.output = -1;
    if ((fds[1].revents & POLLIN) && w.Drain()) return Wake::kChanged;
  }
}

std::string ClosedOutputReason() {
  ::raise(SIGPIPE);
  return std::strerror(EPIPE);
}

}  // namespace tessary::tools
