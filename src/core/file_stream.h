#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessary {

// A byte position in a log.
using FileOffset = std::int64_t;

// Which file a handle reads, whatever name it was opened by: device and
// inode on POSIX systems, volume serial number and file index on Windows.
// A file put at the same path (a rotation) has another identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool known = false;
  bool operator==(const FileIdentity&) const = default;
};

// The file layer as the loader sees it: all the core reads goes through
// this, so that tests can put a file that shrinks or fails in its place.
class LogFile {
 public:
  virtual ~LogFile() = default;
  // Reads up to `count` bytes at `offset`; short only at the end of the
  // file. Throws Error::CannotRead on a read error: a failing disk is never
  // taken for the end of the log. Safe to call from several threads on a
  // file that Seekable().
  virtual std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) = 0;
  // The length now (it may grow while it is read); -1 when not known.
  virtual FileOffset Size() const = 0;
  virtual FileIdentity Identity() const = 0;
  // False for a pipe: each read must then start where the last one ended.
  virtual bool Seekable() const { return true; }
  virtual const std::string& name() const = 0;
};

// A log opened for reading only. Other programs keep every right to the file
// while it is open: the writer goes on appending to it. One implementation
// per operating system.
class FileStream final : public LogFile {
 public:
  // Throws Error::CannotOpen for a missing file, the empty name, a
  // directory or anything else that is not a regular file.
  explicit FileStream(const std::string& name);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override;
  FileOffset Size() const override;
  FileIdentity Identity() const override;
  const std::string& name() const override { return name_; }

 private:
  // The system's read at `offset`: bytes read, 0 at the end, or -1 with
  // the system's reason in `reason`.
  std::int64_t SystemRead(FileOffset offset, void* buffer, std::size_t count, std::string& reason);

  std::string name_;
  std::intptr_t handle_ = -1;
};

// Opens the log at `path` for a load: the system's file, or whatever a test
// put in its place, as its decompressed bytes when it is compressed
// (compressed_file.h). Throws Error::CannotOpen and
// Error::CannotDecompress.
std::unique_ptr<LogFile> OpenLogFile(const std::string& path);
// For tests: how OpenLogFile opens from now on; nullptr for the system's.
using LogOpener = std::unique_ptr<LogFile> (*)(const std::string& path);
void SetLogOpener(LogOpener opener);

// Standard input as a log read in one forward pass (a pipe, a FIFO or a
// file), named `name` in messages.
std::unique_ptr<LogFile> OpenStandardInput(const std::string& name);
// The log at `name`, read in one forward pass where it is a FIFO or a
// device (/dev/stdin), as OpenLogFile opens it otherwise. Throws
// Error::CannotOpen.
std::unique_ptr<LogFile> OpenFileOrStream(const std::string& name);

}  // namespace tessary
