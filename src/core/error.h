#pragma once

#include <stdexcept>
#include <string>

namespace tessary {

// What went wrong; each kind says what its subject is.
enum class ErrorKind {
  kCannotOpen,       // subject: the path, as passed
  kCannotRead,       // subject: the path; reason: the system's text
  kGotShorter,       // subject: the path; reason: that it got shorter (a read that failed)
  kInvalidTime,      // subject: the text that did not parse (log bytes)
  kInvalidDataType,  // subject: the store value's name
  kFailedToSetData,  // subject: the store value's name
  kOutOfMemory,      // subject: the path whose table did not fit, or empty
  kCompressedData,   // subject: the path; reason: what is wrong with its compressed data
  kOther,            // subject: the whole message
};

// Every failure the program reports to its user. The message is built from
// the kind and its data, 8-bit text as it stands (file names and log bytes
// are never converted); code that needs to tell errors apart looks at the
// kind and the subject, never at the message.
class Error : public std::runtime_error {
 public:
  static Error CannotOpen(const std::string& path) {
    return Error(ErrorKind::kCannotOpen, path, {}, "Cannot open file " + path);
  }
  static Error CannotRead(const std::string& path, const std::string& reason) {
    return Error(ErrorKind::kCannotRead, path, reason, "Cannot read file " + path + ": " + reason);
  }
  static Error InvalidTime(const std::string& text) {
    return Error(ErrorKind::kInvalidTime, text, {}, "'" + text + "' is not a valid time");
  }
  static Error InvalidDataType(const std::string& name) {
    return Error(ErrorKind::kInvalidDataType, name, {}, "Invalid data type for '" + name + "'");
  }
  static Error FailedToSetData(const std::string& name) {
    return Error(ErrorKind::kFailedToSetData, name, {}, "Failed to set data for '" + name + "'");
  }
  // The file ended before the length it had when the load began.
  // Read as a failed read, but of a kind of its own: a follower reads the
  // file again from its start.
  static Error GotShorter(const std::string& path) {
    const std::string reason = "the file got shorter while it was read";
    return Error(ErrorKind::kGotShorter, path, reason, "Cannot read file " + path + ": " + reason);
  }
  static Error NoMemoryForTable(const std::string& path) {
    return Error(ErrorKind::kOutOfMemory, path, {},
                 "Not enough memory for the session table of " + path);
  }
  static Error NoMemoryForText() {
    return Error(ErrorKind::kOutOfMemory, {}, {}, "Not enough memory for the session's text");
  }
  // A compressed log this build has no library for: `format` is its name.
  static Error CannotDecompress(const std::string& path, const std::string& format) {
    return Compressed(path, " is compressed as " + format + ", which this build cannot read");
  }
  static Error CompressedEndsEarly(const std::string& path) {
    return Compressed(path, " ends in the middle of its compressed data");
  }
  // `at`: the offset in the compressed file where decoding stopped.
  static Error CompressedDamaged(const std::string& path, long long at) {
    return Compressed(path, ": the compressed data is damaged at byte " + std::to_string(at));
  }
  static Error Other(const std::string& message) {
    return Error(ErrorKind::kOther, message, {}, message);
  }

  // The message is the path and the reason, as they stand.
  static Error Compressed(const std::string& path, const std::string& reason) {
    return Error(ErrorKind::kCompressedData, path, reason, path + reason);
  }

  ErrorKind kind() const { return kind_; }
  const std::string& subject() const { return subject_; }
  const std::string& reason() const { return reason_; }

 private:
  Error(ErrorKind kind, std::string subject, std::string reason, const std::string& message)
      : std::runtime_error(message),
        kind_(kind),
        subject_(std::move(subject)),
        reason_(std::move(reason)) {}

  ErrorKind kind_;
  std::string subject_;
  std::string reason_;
};

}  // namespace tessary
