// The file layer on POSIX systems: the only place that calls the system's
// file functions.
#include <fcntl.h>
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

// A pipe, a FIFO or a terminal read front to back: they cannot be read at
// offsets.
class ForwardFile final : public LogFile {
 public:
  // `owned` says whether the destructor closes `fd`.
  ForwardFile(int fd, bool owned, std::string name)
      : fd_(fd), owned_(owned), name_(std::move(name)) {}
  ~ForwardFile() override {
    if (owned_) ::close(fd_);
  }
  ForwardFile(const ForwardFile&) = delete;
  ForwardFile& operator=(const ForwardFile&) = delete;
  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override {
    // After reads of 100 and 50 bytes only offset 150 is accepted; any other fails as a seek on a
    // pipe would.
    if (offset != position_) throw Error::CannotRead(name_, ErrnoText(ESPIPE));
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    // A pipe hands over what it holds at the moment, often less than asked. The loop waits for
    // more until `count` bytes are there or the writers have closed it, so a short result means
    // the end here too.
    while (done < count) {
      const ssize_t got = ::read(fd_, out + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw Error::CannotRead(name_, ErrnoText(errno));
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    position_ += static_cast<FileOffset>(done);
    return done;
  }
  FileOffset Size() const override { return -1; }
  FileIdentity Identity() const override { return {}; }
  bool Seekable() const override { return false; }
  const std::string& name() const override { return name_; }

 private:
  int fd_;
  bool owned_;
  std::string name_;
  FileOffset position_ = 0;
};

}  // namespace

// Not owned: descriptor 0 belongs to the process and stays open after the object is gone.
std::unique_ptr<LogFile> OpenStandardInput(const std::string& name) {
  return std::make_unique<ForwardFile>(STDIN_FILENO, false, name);
}

std::unique_ptr<LogFile> OpenFileOrStream(const std::string& name) {
  struct stat st {};
  // stat follows symbolic links, so a link to a FIFO or a character device is read forward as
  // well. When stat fails, OpenLogFile below gets the name and reports the error.
  if (!name.empty() && ::stat(name.c_str(), &st) == 0 &&
      (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    // Without O_NONBLOCK, unlike in FileStream: opening a FIFO waits for a writer, and reads wait
    // for data instead of failing with EAGAIN.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Error::CannotOpen(name);
    return std::make_unique<ForwardFile>(fd, true, name);
  }
  return OpenLogFile(name);
}

}  // namespace tessary
