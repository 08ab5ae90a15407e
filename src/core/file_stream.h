#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// What reading a stream (standard input, a pipe, a FIFO, a device) takes of
// the system: one read call, and a wait that a stop can end. One
// implementation per operating system; ForwardFile is the reader over it.
class StreamCalls {
 public:
  virtual ~StreamCalls() = default;
  // One read of at most `count` bytes (count > 0): the bytes got, 0 at the
  // end of the stream, or -1 with the system's reason in `reason`. Waits
  // when nothing has come yet.
  virtual std::int64_t Read(void* buffer, std::size_t count, std::string& reason) = 0;
  // Whether a Read now returns at once (bytes, the end or a failure).
  virtual bool Ready() = 0;
  // Waits until Ready() or until `stop` (a descriptor on POSIX systems, an
  // event handle on Windows; -1 for none) is signalled; false for the stop.
  virtual bool Wait(std::intptr_t stop) = 0;
  // Whether `stop` is signalled now, without waiting.
  virtual bool Signalled(std::intptr_t stop) = 0;
};

// A log read in one forward pass as its bytes come: a pipe, a FIFO, a
// device or standard input. Its reads at offsets must follow on one another.
class ForwardFile final : public LogFile {
 public:
  ForwardFile(std::unique_ptr<StreamCalls> calls, std::string name);
  // Reads `count` bytes at `offset`, where the last read ended, waiting for
  // them: short only at the end of the stream.
  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override;
  // What has come, up to `count` bytes, waiting only when nothing has: 0 at
  // the end of the stream. Throws Error::CannotRead.
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Whether ReadSome returns at once.
  bool Ready() { return ended_ || calls_->Ready(); }
  // Waits until Ready() or `stop` is signalled; false for the stop.
  bool Wait(std::intptr_t stop) { return ended_ || calls_->Wait(stop); }
  bool Signalled(std::intptr_t stop) { return calls_->Signalled(stop); }
  // Where the next read starts: the bytes read so far.
  FileOffset Position() const { return position_; }
  FileOffset Size() const override { return -1; }
  FileIdentity Identity() const override { return {}; }
  bool Seekable() const override { return false; }
  const std::string& name() const override { return name_; }

 private:
  // One read: the bytes got, 0 at the end, -1 after a failure (kept in
  // `failure_`, so that every read after it fails too).
  std::int64_t ReadOnce(char* buffer, std::size_t count);
  // What ReadOnce got, a failure thrown.
  std::size_t Take(std::int64_t got) const;

  std::unique_ptr<StreamCalls> calls_;
  std::string name_;
  FileOffset position_ = 0;
  bool ended_ = false;
  std::string failure_;
};

// Bytes in memory as a file that ends with them; the bytes stay the
// caller's and must outlive it.
class MemoryFile final : public LogFile {
 public:
  explicit MemoryFile(std::string_view bytes, std::string name = "memory",
                      FileIdentity identity = {})
      : bytes_(bytes), name_(std::move(name)), identity_(identity) {}
  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override;
  FileOffset Size() const override { return static_cast<FileOffset>(bytes_.size()); }
  FileIdentity Identity() const override { return identity_; }
  const std::string& name() const override { return name_; }

 private:
  std::string_view bytes_;
  std::string name_;
  FileIdentity identity_;
};

// Standard input as a log read in one forward pass (a pipe, a FIFO or a
// file), named `name` in messages.
std::unique_ptr<ForwardFile> OpenStandardInput(const std::string& name);
// The log at `name`, read in one forward pass where it is a FIFO or a
// device (/dev/stdin), as OpenLogFile opens it otherwise. Throws
// Error::CannotOpen.
std::unique_ptr<LogFile> OpenFileOrStream(const std::string& name);

#if defined(_WIN32)
// For tests: the system's ReadFile on a handle, as standard input calls it:
// true with the bytes got, or false with the system's error code.
using SystemReadCall = bool (*)(std::intptr_t handle, void* buffer, std::uint32_t count,
                                std::uint32_t& got, std::uint32_t& error);
// Standard input read through `read` in place of the system's call.
std::unique_ptr<ForwardFile> OpenStandardInput(const std::string& name, SystemReadCall read);
#endif

}  // namespace tessary
