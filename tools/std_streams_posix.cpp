#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "std_streams.h"

namespace tessary::tools {

std::optional<std::string> WriteAll(StdStream stream, std::string_view bytes) {
  const int fd = stream == StdStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  // Linux writes at most a little under 2 GiB at a time.
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxWrite));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    // Nothing written and no error: retrying could spin for ever.
    if (n == 0) return std::strerror(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

bool IsTerminal(StdStream stream) {
  return ::isatty(stream == StdStream::kOut ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::optional<std::string> CloseStdOut() {
  // On EINTR Linux has closed the descriptor already; a retry could close
  // another one.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace tessary::tools
