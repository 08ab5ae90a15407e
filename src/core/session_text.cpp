/*
 * Opens the log anew for each call and copies out one session's byte range.
 */
#include "core/session_text.h"

#include <cstdint>
#include <utility>

#include "core/file_stream.h"

namespace tessary {

std::string ReadSessionBytes(const std::string& path, const SessionOffsets& offsets,
                             std::size_t session, std::shared_ptr<const AccessPoints> points) {
  const std::unique_ptr<LogFile> file = OpenLogFile(path);
  if (auto* compressed = dynamic_cast<CompressedLog*>(file.get()))
    compressed->UsePoints(std::move(points));
  const std::int64_t begin = offsets.at(session);
  const std::int64_t end = offsets.at(session + 1);
  std::string bytes;
  // A negative difference cast to size_t would ask resize for a huge buffer.
  if (begin < 0 || end <= begin) return bytes;
  bytes.resize(static_cast<std::size_t>(end - begin));
  // Cuts the zero-filled tail when ReadAt returns fewer bytes than asked.
  bytes.resize(file->ReadAt(begin, bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace tessary
