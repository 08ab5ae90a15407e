// tessary-genlog SIZE FILE: writes the benchmark's log.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "genlog.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tessary-genlog SIZE FILE   (SIZE in bytes or with K, M, G)\n");
    return 2;
  }
  const std::uint64_t size = tessary::bench::ParseSize(argv[1]);
  if (size == 0) {
    std::fprintf(stderr, "tessary-genlog: not a size: %s\n", argv[1]);
    return 2;
  }
  if (!tessary::bench::GenerateLog(argv[2], size)) {
    std::fprintf(stderr, "tessary-genlog: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
