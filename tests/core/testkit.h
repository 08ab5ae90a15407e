#pragma once

// Defined under the address and thread sanitizers, whose shadow memory fits
// under no small address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARY_SANITIZED 1
#endif
#endif

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_stream.h"
#include "core/log_loader.h"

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
// The command line that runs `program` with `args` (UTF-8), each quoted as
// the C runtime's command-line parser reads it back.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args);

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

// The file layer's test double: a log in memory that grows, shrinks, is
// replaced or fails while it is read, as a test says.
class ScriptedFile : public LogFile {
 public:
  explicit ScriptedFile(std::string bytes, std::string name = "scripted.log");

  // After `reads` more reads the file is `length` bytes long.
  void ShrinkAfter(int reads, std::size_t length);
  // Reads that take in the byte at `offset` fail with an I/O error, all but
  // the first `spared` of them.
  void FailAt(FileOffset offset, int spared = 0);
  void Append(std::string_view more);
  // Another file at the same path: new bytes, a new identity.
  void Replace(std::string bytes);
  // Bytes changed in place: the identity stays.
  void Rewrite(std::string bytes);
  void SetSeekable(bool seekable) { seekable_ = seekable; }
  int Reads() const;

  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override;
  FileOffset Size() const override;
  FileIdentity Identity() const override;
  bool Seekable() const override { return seekable_; }
  const std::string& name() const override { return name_; }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
  std::string name_;
  FileIdentity identity_{1, 1, true};
  int reads_ = 0;
  int shrink_after_ = -1;
  std::size_t shrink_to_ = 0;
  FileOffset fail_at_ = -1;
  int spared_ = 0;
  bool seekable_ = true;
  FileOffset position_ = 0;  // where a file that is not seekable reads next
};

// What LoadLog gives for `file`, as a Loaded.
Loaded LoadFile(LogFile& file, const LoadOptions& options = {},
                const TimeSettings& settings = Clock24(), LoadMemo* memo = nullptr,
                CompactTable* table = nullptr, SessionOffsets* offsets = nullptr);

// One session line: a mark, a blank, the date at 2-12, a blank, the time at
// 14-21, a blank and the rest ("^ 05 Mar 2002 12:00:00 rest").
std::string LogLine(char mark, std::string_view time, std::string_view rest,
                    std::string_view eol = "\r\n", std::string_view date = "05 Mar 2002");

// A log made of the pieces that matter to the rules, in random order: up
// to 120 of them (markers, lines, end markers, line feeds, NUL, fragments).
std::string RandomLog(std::mt19937& random);

}  // namespace tessary::test
