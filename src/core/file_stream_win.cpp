// The file layer on Windows: the only place that calls the system's file
// functions. Paths are UTF-8 inside the program and UTF-16 here.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/windows_text.h"

namespace tessary {
namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsRegularFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

FileStream::FileStream(const std::string& name) : name_(name) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const std::optional<std::wstring> wide = windows::WideFromUtf8(name);
  if (!name.empty() && wide) {
    // Windows locks an open file unless told otherwise; the writer of the
    // log must be able to go on appending, rename or delete it meanwhile.
    file = CreateFileW(wide->c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file != INVALID_HANDLE_VALUE && !IsRegularFile(file)) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) throw Error::CannotOpen(name);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileStream::~FileStream() { CloseHandle(Handle(handle_)); }

std::int64_t FileStream::SystemRead(FileOffset offset, void* buffer, std::size_t count,
                                    std::string& reason) {
  // Each call carries its own offset, so threads never share a file
  // position; the handle's own position is never used.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFF'FFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  const auto ask = static_cast<DWORD>(std::min<std::size_t>(count, DWORD{1} << 30));
  DWORD got = 0;
  if (ReadFile(Handle(handle_), buffer, ask, &got, &at)) return got;
  const DWORD code = GetLastError();
  if (code == ERROR_HANDLE_EOF) return 0;
  reason = windows::SystemErrorText(code);
  return -1;
}

FileOffset FileStream::Size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(Handle(handle_), &size) ? size.QuadPart : 0;
}

FileIdentity FileStream::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(Handle(handle_), &info)) return {};
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

namespace {

// Standard input read front to back: a pipe cannot be read at offsets.
class StandardInput final : public LogFile {
 public:
  explicit StandardInput(std::string name) : name_(std::move(name)) {}
  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override {
    if (offset != position_)
      throw Error::CannotRead(name_, windows::SystemErrorText(ERROR_SEEK_ON_DEVICE));
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const auto ask = static_cast<DWORD>(std::min<std::size_t>(count - done, DWORD{1} << 30));
      DWORD got = 0;
      if (!ReadFile(in, out + done, ask, &got, nullptr)) {
        const DWORD code = GetLastError();
        // The writer of a pipe closed it: its end.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
        throw Error::CannotRead(name_, windows::SystemErrorText(code));
      }
      if (got == 0) break;
      done += got;
    }
    position_ += static_cast<FileOffset>(done);
    return done;
  }
  FileOffset Size() const override { return -1; }
  FileIdentity Identity() const override { return {}; }
  bool Seekable() const override { return false; }
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
  FileOffset position_ = 0;
};

}  // namespace

std::unique_ptr<LogFile> OpenStandardInput(const std::string& name) {
  return std::make_unique<StandardInput>(name);
}

std::unique_ptr<LogFile> OpenFileOrStream(const std::string& name) { return OpenLogFile(name); }

}  // namespace tessary
