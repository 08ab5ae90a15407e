#include "concat_file.h"

#include <algorithm>

#include "core/compressed_file.h"

namespace tessary::tools {

ConcatFile::ConcatFile(std::vector<std::unique_ptr<LogFile>> parts) : parts_(std::move(parts)) {
  starts_.push_back(0);
  forward_ = std::any_of(parts_.begin(), parts_.end(),
                         [](const std::unique_ptr<LogFile>& part) { return !part->Seekable(); });
  for (const auto& part : parts_) {
    if (forward_)
      lengths_.push_back(part->Seekable() ? std::max<FileOffset>(part->Size(), 0) : -1);
    else
      starts_.push_back(starts_.back() + std::max<FileOffset>(part->Size(), 0));
  }
}

const std::string& ConcatFile::NameAt(FileOffset offset) const {
  // Past the last start read, or past the whole length: the last part.
  const auto at = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const std::size_t part = static_cast<std::size_t>(at - starts_.begin()) - 1;
  return parts_[std::min(part, parts_.size() - 1)]->name();
}

std::size_t ConcatFile::ReadAt(FileOffset offset, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  if (forward_) return ReadForward(offset, out, count);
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

std::size_t ConcatFile::ReadForward(FileOffset offset, char* out, std::size_t count) {
  if (offset != position_) throw Error::CannotRead(name(), "the stream cannot be read at offsets");
  std::size_t done = 0;
  while (done < count && part_ < parts_.size() && !end_error_) {
    LogFile& part = *parts_[part_];
    const FileOffset length = lengths_[part_];
    std::size_t want = count - done;
    if (length >= 0)
      want = static_cast<std::size_t>(
          std::min<FileOffset>(static_cast<FileOffset>(want), length - in_part_));
    std::size_t got = 0;
    try {
      if (want > 0) got = part.ReadAt(in_part_, out + done, want);
    } catch (const Error& e) {
      end_error_ = e;  // the rows before it stand
      break;
    }
    done += got;
    in_part_ += static_cast<FileOffset>(got);
    if (got > 0) continue;
    // The part's end: where it was to end, or early.
    if (length >= 0 && in_part_ < length) {
      end_error_ = Error::GotShorter(part.name());
    } else if (const auto* compressed = dynamic_cast<const CompressedLog*>(&part);
               compressed != nullptr && compressed->EndError()) {
      end_error_ = compressed->EndError();
    } else if (++part_ < parts_.size()) {
      in_part_ = 0;
      starts_.push_back(position_ + static_cast<FileOffset>(done));
    }
  }
  position_ += static_cast<FileOffset>(done);
  return done;
}

}  // namespace tessary::tools
