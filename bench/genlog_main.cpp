// tessary-genlog [--shape short|long] SIZE FILE: writes the benchmark's log.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "genlog.h"

int main(int argc, char** argv) {
  bool long_sessions = false;
  int first = 1;
  if (argc == 5 && std::string(argv[1]) == "--shape") {
    const std::string shape = argv[2];
    // Zeroing argc makes the count test below fail, so an unknown shape ends in the usage message.
    if (shape != "short" && shape != "long") argc = 0;
    long_sessions = shape == "long";
    first = 3;
  }
  // SIZE and FILE must remain: 3 - 1 without the option, 5 - 3 with it.
  if (argc - first != 2) {
    std::fprintf(stderr,
                 "usage: tessary-genlog [--shape short|long] SIZE FILE   (SIZE in bytes or with "
                 "K, M, G)\n");
    return 2;
  }
  const std::uint64_t size = tessary::bench::ParseSize(argv[first]);
  // ParseSize returns 0 for malformed text and for a literal 0, so an empty log is refused too.
  if (size == 0) {
    std::fprintf(stderr, "tessary-genlog: not a size: %s\n", argv[first]);
    return 2;
  }
  const char* path = argv[first + 1];
  const bool written = long_sessions ? tessary::bench::GenerateLongLog(path, size)
                                     : tessary::bench::GenerateLog(path, size);
  // Status 1 means the write failed; 2 means a bad command line.
  if (!written) {
    std::fprintf(stderr, "tessary-genlog: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  return 0;
}
