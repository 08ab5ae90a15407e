#pragma once

namespace tessary {

// The processors this process may run on: fewer than the machine's where
// it is bound to some of them (a container's CPU set, a taskset), at least 1.
unsigned UsableProcessors();

}  // namespace tessary
