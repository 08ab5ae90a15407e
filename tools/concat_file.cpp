#include "concat_file.h"

#include <algorithm>

#include "core/error.h"

namespace tessary::tools {

ConcatFile::ConcatFile(std::vector<std::unique_ptr<LogFile>> parts) : parts_(std::move(parts)) {
  starts_.push_back(0);
  for (const auto& part : parts_)
    starts_.push_back(starts_.back() + std::max<FileOffset>(part->Size(), 0));
}

const std::string& ConcatFile::NameAt(FileOffset offset) const {
  const auto at = std::upper_bound(starts_.begin(), starts_.end() - 1, offset);
  const std::size_t part = static_cast<std::size_t>(at - starts_.begin()) - 1;
  return parts_[std::min(part, parts_.size() - 1)]->name();
}

std::size_t ConcatFile::ReadAt(FileOffset offset, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count && offset < starts_.back()) {
    const auto at = std::upper_bound(starts_.begin(), starts_.end() - 1, offset);
    const std::size_t p = static_cast<std::size_t>(at - starts_.begin()) - 1;
    const FileOffset end = starts_[p + 1];
    const auto want = static_cast<std::size_t>(
        std::min<FileOffset>(end - offset, static_cast<FileOffset>(count - done)));
    std::size_t got = 0;
    while (got < want) {
      const std::size_t n = parts_[p]->ReadAt(offset - starts_[p] + static_cast<FileOffset>(got),
                                              out + done + got, want - got);
      if (n == 0) throw Error::GotShorter(parts_[p]->name());
      got += n;
    }
    done += got;
    offset += static_cast<FileOffset>(got);
  }
  return done;
}

}  // namespace tessary::tools
