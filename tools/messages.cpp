#include "messages.h"

#include "core/cp1251.h"

namespace tessary::tools {

std::string ErrorText(const Error& error, bool utf8) {
  if (!utf8) return error.what();
  const std::string subject = Cp1251ToUtf8(error.subject());
#ifdef _WIN32
  // Windows names files in UTF-16, which the program holds as UTF-8.
  const std::string& path = error.subject();
#else
  const std::string& path = subject;
#endif
  switch (error.kind()) {
    case ErrorKind::kCannotOpen:
      return Error::CannotOpen(path).what();
    case ErrorKind::kCannotRead:
      return Error::CannotRead(path, error.reason()).what();
    case ErrorKind::kInvalidTime:
      return Error::InvalidTime(subject).what();
    case ErrorKind::kInvalidDataType:
      return Error::InvalidDataType(subject).what();
    case ErrorKind::kFailedToSetData:
      return Error::FailedToSetData(subject).what();
    case ErrorKind::kOutOfMemory:
      return subject.empty() ? Error::NoMemoryForText().what()
                             : Error::NoMemoryForTable(path).what();
    case ErrorKind::kOther:
      return Error::Other(subject).what();
  }
  return Cp1251ToUtf8(error.what());
}

std::string ForTerminal(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tessary::tools
