#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/file_stream.h"

namespace tessary::tools {

// Several logs read as one, in the order given (a rotated set: log.2,
// log.1, log): each part as long as it was when it was opened, so that a
// part still written to does not move the ones after it. A read error, or
// a part that got shorter, names that part.
class ConcatFile final : public LogFile {
 public:
  explicit ConcatFile(std::vector<std::unique_ptr<LogFile>> parts);

  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override;
  FileOffset Size() const override { return starts_.back(); }
  FileIdentity Identity() const override { return {}; }
  const std::string& name() const override { return parts_.front()->name(); }

  // The part that holds byte `offset` (the last one past the end).
  const std::string& NameAt(FileOffset offset) const;

 private:
  std::vector<std::unique_ptr<LogFile>> parts_;
  std::vector<FileOffset> starts_;  // of each part, then the whole length
};

}  // namespace tessary::tools
