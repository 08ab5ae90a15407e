#pragma once

#include <random>
#include <string>
#include <string_view>

// What the live benchmarks append to a log as its writer would.
namespace tessary::bench {

// Session `k` of a live log, ending at a random marker; its address has no
// byte that CSV quotes, so each row is one line.
std::string LiveSession(int k, std::mt19937& random);

// Writes all of `bytes` to `fd`; false when a write fails.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace tessary::bench
