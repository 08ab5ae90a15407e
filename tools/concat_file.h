#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"

namespace tessary::tools {

// Several logs read as one, in the order given (a rotated set: log.2,
// log.1, log): each part as long as it was when it was opened, so that a
// part still written to does not move the ones after it. A read error, or
// a part that got shorter, names that part.
//
// When a part can only be read forward (a stream, a compressed log), the
// whole is read so, in one pass: each part to its end in turn. A part that
// ends before its end there (a read that failed, compressed data cut or
// damaged) ends the whole, and EndError says why.
class ConcatFile final : public LogFile {
 public:
  explicit ConcatFile(std::vector<std::unique_ptr<LogFile>> parts);

  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override;
  FileOffset Size() const override { return forward_ ? -1 : starts_.back(); }
  FileIdentity Identity() const override { return {}; }
  bool Seekable() const override { return !forward_; }
  const std::string& name() const override { return parts_.front()->name(); }

  // The part that holds byte `offset` (the last one read past the end).
  const std::string& NameAt(FileOffset offset) const;
  // Read in one pass: why a part ended early, the parts after it unread.
  const std::optional<Error>& EndError() const { return end_error_; }

 private:
  std::size_t ReadForward(FileOffset offset, char* out, std::size_t count);

  std::vector<std::unique_ptr<LogFile>> parts_;
  // Read at offsets: the start of each part, then the whole length. Read in
  // one pass: the start of each part reached.
  std::vector<FileOffset> starts_;
  bool forward_ = false;
  // Read in one pass: each part's length when it was opened (-1 for one
  // read to its end), the part being read, the offset in it and in all.
  std::vector<FileOffset> lengths_;
  std::size_t part_ = 0;
  FileOffset in_part_ = 0;
  FileOffset position_ = 0;
  std::optional<Error> end_error_;
};

}  // namespace tessary::tools
