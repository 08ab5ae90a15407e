// The file layer on POSIX systems: the only place that calls the system's
// file functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  int fd = name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) throw Error::CannotOpen(name);
  // O_NONBLOCK only keeps the open of a FIFO from hanging; regular files
  // ignore it, but clear it anyway.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
}

FileStream::~FileStream() { ::close(static_cast<int>(handle_)); }

std::int64_t FileStream::SystemRead(std::int64_t offset, void* buffer, std::size_t count,
                                    std::string& reason) {
  while (true) {
    const ssize_t got =
        ::pread(static_cast<int>(handle_), buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    reason = ErrnoText(errno);
    return -1;
  }
}

std::int64_t FileStream::Size() const {
  struct stat st {};
  return ::fstat(static_cast<int>(handle_), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::string FileStream::IoErrorReason() { return ErrnoText(EIO); }

}  // namespace tessary
