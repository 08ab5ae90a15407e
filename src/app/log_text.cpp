/*
 * Fetches one session's bytes from a log and makes them display text, with ReadSessionText passing
 * what it reads through SessionDisplayText.
 */
#include "app/log_text.h"

#include <cstring>
#include <new>
#include <utility>

#include "app/cp1251_text.h"
#include "core/error.h"
#include "core/session_text.h"

namespace tessary::app {

// The core names files in UTF-8 on every system; QFile::encodeName would
// give the ANSI code page on Windows.
std::string EncodePath(const QString& path) { return path.toUtf8().toStdString(); }

QString SessionDisplayText(std::string_view bytes) {
  // Cut before decoding: "ab", a NUL and "cd" give "ab", and the rest is never converted.
  if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size())) {
    bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
  }
  return FromCp1251(bytes, LineBreaks::kOnePerEnd);
}

QString ReadSessionText(const std::string& path, const tessary::SessionOffsets& offsets,
                        tessary::SessionNumber session,
                        std::shared_ptr<const tessary::AccessPoints> points) {
  try {
    // Decoding stays inside the try, so running out of memory there is reported the same way as
    // while reading.
    return SessionDisplayText(
        tessary::ReadSessionBytes(path, offsets, session.value, std::move(points)));
  } catch (const std::bad_alloc&) {
    throw tessary::Error::NoMemoryForText();
  }
}

}  // namespace tessary::app
