// The processors a process may use, on Windows.
#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

#include "core/processors.h"

namespace tessary {

unsigned UsableProcessors() {
  const unsigned machine = std::max(std::thread::hardware_concurrency(), 1u);
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0 || process == 0)
    return machine;
  // The mask holds the process's own processor group only: on a machine of
  // several groups it is never more than the machine's count.
  const auto count = static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  return std::min(count, machine);
}

}  // namespace tessary
