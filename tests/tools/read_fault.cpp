// Loaded before the C library into the command under test: every pread that
// takes in the byte at TESSARY_FAIL_READ_AT fails with EIO, as a failing
// disk would fail it.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

using Pread = ssize_t (*)(int, void*, size_t, off_t);

bool Faulty(off_t offset, size_t count) {
  static const char* at_text = std::getenv("TESSARY_FAIL_READ_AT");
  if (at_text == nullptr) return false;
  const long long at = std::atoll(at_text);
  return at >= offset && at < offset + static_cast<long long>(count);
}

ssize_t Read(const char* name, int fd, void* buffer, size_t count, off_t offset) {
  if (Faulty(offset, count)) {
    errno = EIO;
    return -1;
  }
  static const auto next = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, name));
  return next(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return Read("pread", fd, buffer, count, offset);
}
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return Read("pread64", fd, buffer, count, offset);
}
