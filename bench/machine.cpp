/*
 * Scans Linux's per-processor listing and stops at the first model name, so later processors go
 * unread.
 */
#include "machine.h"

#include <fstream>

namespace tessary::bench {

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  // Also reached when the file cannot be opened, as getline then fails at once.
  return "unknown";
}

}  // namespace tessary::bench
