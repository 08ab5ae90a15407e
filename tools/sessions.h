#pragma once

#include <string>
#include <vector>

namespace tessary::tools {

// tessary-sessions, given its arguments without the program's name (as
// bytes: each system's entry point converts its own); returns the exit
// status.
int Run(const std::vector<std::string>& args);

}  // namespace tessary::tools
