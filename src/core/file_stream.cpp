// The only place that talks to the operating system's file calls.
#include "core/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/error.h"

namespace tessary {

FileStream::FileStream(const std::string& name) {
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
  fd_ = fd;
}

FileStream::~FileStream() { ::close(fd_); }

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(fd_, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

std::size_t FileStream::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void FileStream::Seek(std::int64_t offset) { ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET); }

}  // namespace tessary
