// What every file layer shares: whole reads in terms of SystemRead, and the
// forward reader in terms of the system's StreamCalls.
#include "core/file_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "core/compressed_file.h"
#include "core/error.h"

namespace tessary {
namespace {

std::atomic<LogOpener> opener{nullptr};

}  // namespace

std::size_t MemoryFile::ReadAt(FileOffset offset, void* buffer, std::size_t count) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
  const std::size_t n = std::min(count, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

std::unique_ptr<LogFile> OpenLogFile(const std::string& path) {
  const LogOpener open = opener.load(std::memory_order_relaxed);
  // A compressed log is known by its first bytes, whatever its name.
  return OpenDecompressed(open != nullptr ? open(path) : std::make_unique<FileStream>(path));
}

void SetLogOpener(LogOpener open) { opener = open; }

std::size_t FileStream::ReadAt(FileOffset offset, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  std::string reason;
  // One system read may give less than asked, so the rest is asked for at the offset moved on by
  // `done`. Only a read of 0 bytes counts as the end.
  while (done < count) {
    const std::int64_t got =
        SystemRead(offset + static_cast<FileOffset>(done), out + done, count - done, reason);
    if (got < 0) throw Error::CannotRead(name_, reason);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

ForwardFile::ForwardFile(std::unique_ptr<StreamCalls> calls, std::string name)
    : calls_(std::move(calls)), name_(std::move(name)) {}

std::int64_t ForwardFile::ReadOnce(char* buffer, std::size_t count) {
  if (ended_) return 0;
  if (!failure_.empty()) return -1;
  const std::int64_t got = calls_->Read(buffer, count, failure_);
  if (got < 0) {
    if (failure_.empty()) failure_ = "unknown error";
    return -1;
  }
  if (got == 0) ended_ = true;  // a read after the end may wait again
  position_ += got;
  return got;
}

std::size_t ForwardFile::Take(std::int64_t got) const {
  if (got < 0) throw Error::CannotRead(name_, failure_);
  return static_cast<std::size_t>(got);
}

std::size_t ForwardFile::ReadAt(FileOffset offset, void* buffer, std::size_t count) {
  if (offset != position_) throw Error::CannotRead(name_, "the stream cannot be read at offsets");
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = Take(ReadOnce(out + done, count - done));
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t ForwardFile::ReadSome(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = Take(ReadOnce(out, count));
  // A fast writer fills the buffer in one call; a slow one gets what came.
  // A read that fails after some bytes fails the next call, so that the
  // bytes before it count.
  while (done > 0 && done < count && calls_->Ready()) {
    const std::int64_t got = ReadOnce(out + done, count - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace tessary
