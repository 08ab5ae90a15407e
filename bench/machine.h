#pragma once

#include <string>

namespace tessary::bench {

// The processor's model name, as the system reports it ("unknown" when it
// does not), for the first line of a benchmark's report.
std::string CpuModel();

}  // namespace tessary::bench
