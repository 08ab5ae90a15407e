/*
 * Builds a session's text, the same for the same number and generator state, and writes bytes out
 * in full.
 */
#include "live_log.h"

#include <unistd.h>

#include <cstdio>

namespace tessary::bench {
namespace {

// The hour wraps at 24, dropping whole days: 90061 gives 01:01:01.
std::string Clock24(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                seconds % 60);
  return text;
}

}  // namespace

std::string LiveSession(int k, std::mt19937& random) {
  // The end is at least start + 1, the time of the transfer lines below.
  const int start = 3600 + 13 * k, end = start + 1 + static_cast<int>(random() % 3000);
  std::string s = "^ 05 Mar 2002 " + Clock24(start) + " Session started\r\n";
  // The number's bytes make the address: 70000 gives 10.1.17.112.
  s += "> 05 Mar 2002 " + Clock24(start) + "    Address : 10." + std::to_string(k >> 16) + "." +
       std::to_string((k >> 8) & 255) + "." + std::to_string(k & 255) + "\r\n";
  for (int i = static_cast<int>(random() % 12); i > 0; --i)
    s += "> 05 Mar 2002 " + Clock24(start + 1) + " Transfer of " +
         std::to_string(random() % 99999) + " bytes\r\n";
  s += "< 05 Mar 2002 " + Clock24(end) +
       (random() % 2 ? " Session completed successfully\r\n" : " Session aborted\r\n");
  return s;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A short write goes round again with the rest; 0 counts as failure, or the loop could spin.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tessary::bench
