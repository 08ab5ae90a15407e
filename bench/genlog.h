#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tessary::bench {

// Writes a log of exactly `size` bytes to `path` (created or replaced): a
// header line, then CR LF sessions of 8 to 20 lines, about 600 bytes each, in
// the writer's layout (date at 2-12, time at 14-21, the address label at 23,
// a closing line with either marker; some sessions run past midnight). The
// same size always gives the same bytes. Returns false with errno set when
// the file cannot be written.
bool GenerateLog(const std::string& path, std::uint64_t size);

// The same bytes, appended to `out`, for tests and small runs.
void AppendLog(std::string& out, std::uint64_t size);

// The same layout in longer sessions: 30 to 60 lines, many of them
// transfer lines of a few hundred bytes, and about one session in 20000 of
// 2 to 8 MB. Again the same size always gives the same bytes.
bool GenerateLongLog(const std::string& path, std::uint64_t size);
void AppendLongLog(std::string& out, std::uint64_t size);

// A log kept in TMPDIR as `name` and reused by later runs: written by
// `generate` when it is missing or shorter than `size`. Returns its path,
// or an empty string with errno set when it cannot be written.
std::string CachedLog(
    const std::string& name, std::uint64_t size,
    const std::function<bool(const std::string&, std::uint64_t)>& generate = GenerateLog);

// "1G", "64M", "300K" or a plain byte count; 0 when not a size.
std::uint64_t ParseSize(const std::string& text);

}  // namespace tessary::bench
