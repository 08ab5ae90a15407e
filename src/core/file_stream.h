#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessary {

// A log opened for reading only. Other programs keep every right to the file
// while it is open: the writer goes on appending to it. One implementation
// per operating system; this interface is all the rest of the core sees.
class FileStream {
 public:
  // Throws Error::CannotOpen for a missing file, the empty name, a
  // directory or anything else that is not a regular file.
  explicit FileStream(const std::string& name);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Reads up to `count` bytes at the current position and returns the count
  // read, 0 at the end of the file. Throws Error::CannotRead on a read
  // error: a failing disk is never taken for the end of the log.
  std::size_t Read(void* buffer, std::size_t count);
  // Reads up to `count` bytes at `offset` without moving the position;
  // short only at the end of the file. Safe to call from several threads.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count);
  void Seek(std::int64_t offset);
  // The file's length now; it may grow while it is read.
  std::int64_t Size() const;

  const std::string& name() const { return name_; }

 private:
  // The system's read at `offset`: bytes read, 0 at the end, or -1 with
  // the system's reason in `reason`.
  std::int64_t SystemRead(std::int64_t offset, void* buffer, std::size_t count,
                          std::string& reason);
  // The system's wording for an I/O error, for the test seam.
  static std::string IoErrorReason();

  std::string name_;
  std::int64_t position_ = 0;
  std::intptr_t handle_ = -1;
};

// For tests: from now on reads that take in the byte at `offset` of any
// file fail with the system's I/O error, all but the first `spared` of
// them, until ClearReadFault().
void InjectReadFault(std::int64_t offset, int spared = 0);
void ClearReadFault();

}  // namespace tessary
