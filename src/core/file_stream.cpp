// What every file layer shares: the reads in terms of SystemRead, and the
// test seam that fails a read at a chosen offset.
#include "core/file_stream.h"

#include <atomic>

#include "core/error.h"

namespace tessary {
namespace {

std::atomic<std::int64_t> fault_offset{-1};
std::atomic<int> fault_spared{0};

bool Faulty(std::int64_t at, std::size_t count) {
  const std::int64_t fault = fault_offset.load(std::memory_order_relaxed);
  if (fault < at || fault >= at + static_cast<std::int64_t>(count)) return false;
  return fault_spared.fetch_sub(1) <= 0;
}

}  // namespace

void InjectReadFault(std::int64_t offset, int spared) {
  fault_spared = spared;
  fault_offset = offset;
}
void ClearReadFault() { fault_offset = -1; }

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  const std::size_t got = ReadAt(position_, buffer, count);
  position_ += static_cast<std::int64_t>(got);
  return got;
}

std::size_t FileStream::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  std::string reason;
  while (done < count) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    if (Faulty(at, count - done)) throw Error::CannotRead(name_, IoErrorReason());
    const std::int64_t got = SystemRead(at, out + done, count - done, reason);
    if (got < 0) throw Error::CannotRead(name_, reason);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void FileStream::Seek(std::int64_t offset) { position_ = offset; }

}  // namespace tessary
