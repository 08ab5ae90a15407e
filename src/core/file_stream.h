#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessary {

// A log opened for reading only. Other programs keep every right to the file
// while it is open: the writer goes on appending to it.
class FileStream {
 public:
  // Throws Error("Cannot open file <name>") for a missing file, the empty
  // name, a directory or anything else that is not a regular file.
  explicit FileStream(const std::string& name);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Reads up to `count` bytes at the current position. Returns the count
  // read: 0 at the end of the file and on a read error.
  std::size_t Read(void* buffer, std::size_t count);
  // Reads up to `count` bytes at `offset` without moving the position.
  // Short only at the end of the file or on a read error.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count);
  void Seek(std::int64_t offset);

 private:
  int fd_ = -1;
};

}  // namespace tessary
