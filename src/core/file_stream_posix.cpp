// The file layer on POSIX systems: the only place that calls the system's
// file functions.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/file_stream.h"

namespace tessary {
namespace {

std::string ErrnoText(int code) {
  char text[256] = {};
  // The GNU form returns the text, which need not be in `text`.
  return ::strerror_r(code, text, sizeof text);
}

}  // namespace

FileStream::FileStream(const std::string& name) : name_(name) {
  // O_NOCTTY keeps a terminal opened by name from becoming the process's controlling terminal.
  int fd = name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  // The open descriptor is examined, not the path, so the file checked is the one that will be
  // read even if the path is replaced meanwhile.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  // A constructor that throws gets no destructor call, which is why a rejected descriptor is
  // closed above.
  if (fd < 0) throw Error::CannotOpen(name);
  // O_NONBLOCK only keeps the open of a FIFO from hanging; regular files
  // ignore it, but clear it anyway.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
}

FileStream::~FileStream() { ::close(static_cast<int>(handle_)); }

std::int64_t FileStream::SystemRead(FileOffset offset, void* buffer, std::size_t count,
                                    std::string& reason) {
  while (true) {
    // pread leaves the descriptor's own position alone, so threads can read through one handle at
    // different offsets.
    const ssize_t got =
        ::pread(static_cast<int>(handle_), buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return got;
    // A signal came before any byte was read; the same read is simply repeated.
    if (errno == EINTR) continue;
    reason = ErrnoText(errno);
    return -1;
  }
}

FileOffset FileStream::Size() const {
  struct stat st {};
  return ::fstat(static_cast<int>(handle_), &st) == 0 ? static_cast<FileOffset>(st.st_size) : 0;
}

FileIdentity FileStream::Identity() const {
  struct stat st {};
  // The default has `known` false. Two such identities compare equal, so equality means the same
  // file only where `known` is true.
  if (::fstat(static_cast<int>(handle_), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

namespace {

// A pipe, a FIFO or a terminal: read front to back, waited on with poll.
class PosixStream final : public StreamCalls {
 public:
  PosixStream(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~PosixStream() override {
    if (owned_) ::close(fd_);
  }
  PosixStream(const PosixStream&) = delete;
  PosixStream& operator=(const PosixStream&) = delete;

  std::int64_t Read(void* buffer, std::size_t count, std::string& reason) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, count);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      reason = ErrnoText(errno);
      return -1;
    }
  }
  bool Ready() override { return Poll(-1, 0) & kInput; }
  bool Wait(std::intptr_t stop) override {
    for (;;) {
      const int ready = Poll(static_cast<int>(stop), -1);
      if (ready & kStop) return false;
      if (ready & kInput) return true;
    }
  }
  bool Signalled(std::intptr_t stop) override {
    return stop >= 0 && (Poll(static_cast<int>(stop), 0) & kStop);
  }

 private:
  static constexpr int kInput = 1, kStop = 2;
  // Which of the stream and `stop` are ready within `timeout` ms.
  int Poll(int stop, int timeout) const {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop, POLLIN, 0}};
    const int n = ::poll(fds, stop >= 0 ? 2 : 1, timeout);
    if (n < 0) return errno == EINTR ? 0 : kInput;  // a failure is for the read to tell
    // A hang-up or an error is for the read to tell too.
    return (fds[0].revents != 0 ? kInput : 0) | (stop >= 0 && fds[1].revents != 0 ? kStop : 0);
  }

  int fd_;
  bool owned_;
};

}  // namespace

std::unique_ptr<ForwardFile> OpenStandardInput(const std::string& name) {
  return std::make_unique<ForwardFile>(std::make_unique<PosixStream>(STDIN_FILENO, false), name);
}

std::unique_ptr<LogFile> OpenFileOrStream(const std::string& name) {
  struct stat st {};
  if (!name.empty() && ::stat(name.c_str(), &st) == 0 &&
      (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Error::CannotOpen(name);
    return std::make_unique<ForwardFile>(std::make_unique<PosixStream>(fd, true), name);
  }
  return OpenLogFile(name);
}

}  // namespace tessary
