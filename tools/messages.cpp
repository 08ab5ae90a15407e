#include "messages.h"

#include "core/cp1251.h"
#include "host.h"
#include "std_streams.h"

namespace tessary::tools {
namespace {

// The length of the UTF-8 character at the front of `text`, or 0 when its
// bytes are not one (RFC 3629: no overlong form, surrogate or value past
// U+10FFFF).
std::size_t Utf8Length(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read without a check, so `text` must not be empty.
  const unsigned char lead = at(0);
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    // E0 80 80 would be an overlong form, and ED A0 80 below a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < size || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < size; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return size;
}

}  // namespace

std::string ErrorText(const Error& error, bool utf8) {
  if (!utf8) return error.what();
  switch (error.kind()) {
    case ErrorKind::kCannotOpen:
    case ErrorKind::kCannotRead:
    case ErrorKind::kGotShorter:
    case ErrorKind::kOutOfMemory:  // of a path, or of none
    case ErrorKind::kCompressedData:
      return error.what();
    case ErrorKind::kInvalidTime:
      return Error::InvalidTime(Cp1251ToUtf8(error.subject())).what();
    case ErrorKind::kInvalidDataType:
      return Error::InvalidDataType(Cp1251ToUtf8(error.subject())).what();
    case ErrorKind::kFailedToSetData:
      return Error::FailedToSetData(Cp1251ToUtf8(error.subject())).what();
    case ErrorKind::kOther:
      return Error::Other(Cp1251ToUtf8(error.subject())).what();
  }
  return Cp1251ToUtf8(error.what());
}

std::string ForTerminal(std::string_view text, bool utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A line feed is escaped too, so a message stays on one line.
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      escape(b);
      ++i;
    } else if (b < 0x80 || !utf8) {
      out += text[i++];
    } else if (const std::size_t n = Utf8Length(text.substr(i)); n == 0) {
      // One byte only: the next may start a good character, as in E2 41, which gives \xE2 and then
      // A.
      escape(b);
      ++i;
    } else if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // Well-formed, yet a control character (U+0080 to U+009F): C2 9B becomes \xC2\x9B.
      escape(b);
      escape(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string CsvForTerminal(std::string_view text, bool utf8, bool& quoted) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;  // a doubled quote turns it back
    } else if (text[i] == '\n' && !quoted) {
      out += ForTerminal(text.substr(from, i - from), utf8);
      out += '\n';
      from = i + 1;
    }
  }
  out += ForTerminal(text.substr(from), utf8);
  return out;
}

CsvSink StandardOutputSink(bool utf8, bool csv) {
  if (!csv || !IsTerminal(StdStream::kOut))
    return [](std::string_view text) { return WriteAll(StdStream::kOut, text); };
  return [utf8, quoted = false](std::string_view text) mutable {
    return WriteAll(StdStream::kOut, CsvForTerminal(text, utf8, quoted));
  };
}

std::string LoadErrorText(const Error& error, const std::string& path, bool utf8) {
  std::string message = ErrorText(error, utf8);
  if (error.kind() == ErrorKind::kCannotOpen) {
    // This looks at the path anew, so the reason is empty if it opens by now.
    const std::string reason = OpenFailureReason(path);
    if (!reason.empty()) message += ": " + reason;
  }
  return message;
}

void Say(std::string_view message, bool utf8) {
  // Nothing is left to tell if standard error fails too.
  (void)WriteAll(StdStream::kErr, "tessary-sessions: " + ForTerminal(message, utf8) + "\n");
}

std::optional<std::string> FinishOutput(std::optional<std::string> error, bool utf8) {
  // An earlier error is kept and reported without closing the output here.
  if (!error) error = CloseStdOut();
  if (error) Say("cannot write output: " + *error, utf8);
  return error;
}

}  // namespace tessary::tools
