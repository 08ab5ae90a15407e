// What every file layer shares: whole reads in terms of SystemRead.
#include "core/file_stream.h"

#include <atomic>

#include "core/compressed_file.h"
#include "core/error.h"

namespace tessary {
namespace {

std::atomic<LogOpener> opener{nullptr};

}  // namespace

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
  while (done < count) {
    const std::int64_t got =
        SystemRead(offset + static_cast<FileOffset>(done), out + done, count - done, reason);
    if (got < 0) throw Error::CannotRead(name_, reason);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace tessary
