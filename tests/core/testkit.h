#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/session_log.h"
#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary::test {

// A directory of its own under TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `bytes` to a file of that name in the directory; returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

// A path named in UTF-8, as the program names files on every system.
std::filesystem::path PathOf(const std::string& utf8);

// Writes `bytes` at `offset` into the file, creating it; the gap before
// stays a hole where the file system allows.
void WriteSparse(const std::string& path, std::int64_t offset, std::string_view bytes);

// The program that writes a log, as it would hold it: open for appending,
// and on Windows sharing reading and writing but not deletion, or, when
// `shared` is false, sharing nothing.
class LogWriter {
 public:
  explicit LogWriter(const std::string& path, bool shared = true);  // throws when the open fails
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;
  void Append(std::string_view bytes);

 private:
  std::intptr_t handle_;
};

#ifdef _WIN32
// Whether an open that shares nothing succeeds: no handle to the file is
// left open anywhere.
bool OpensAlone(const std::string& path);

// A named pipe waiting for a reader, Windows' nearest thing to a FIFO.
class NamedPipe {
 public:
  NamedPipe();
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::intptr_t handle_;
};
#endif

// A 24-hour clock without a leading zero: durations read "0:05:30".
TimeSettings Clock24();

using Row = std::array<std::string, kColumnCount>;

// What a load of some log bytes gives: the index, the body rows of the table
// (row 1 on) and the message of the error that stopped it, if any.
struct Loaded {
  SessionOffsets offsets;
  std::vector<Row> rows;
  std::string error;
};
Loaded LoadBytes(std::string_view bytes, const TimeSettings& settings = Clock24());
std::vector<Row> BodyRows(const CompactTable& table);

// One session line: a mark, a blank, the date at 2-12, a blank, the time at
// 14-21, a blank and the rest ("^ 05 Mar 2002 12:00:00 rest").
std::string LogLine(char mark, std::string_view time, std::string_view rest,
                    std::string_view eol = "\r\n", std::string_view date = "05 Mar 2002");

}  // namespace tessary::test
