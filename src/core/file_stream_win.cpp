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

bool SystemReadFile(std::intptr_t handle, void* buffer, std::uint32_t count, std::uint32_t& got,
                    std::uint32_t& error) {
  DWORD read = 0;
  const bool ok = ReadFile(Handle(handle), buffer, count, &read, nullptr);
  got = read;
  error = ok ? 0 : GetLastError();
  return ok;
}

// Standard input read front to back: a pipe cannot be read at offsets, nor
// waited on with the stop's event, so a wait looks a hundred times a second.
class WindowsStream final : public StreamCalls {
 public:
  explicit WindowsStream(SystemReadCall read)
      : handle_(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))), read_(read) {}

  std::int64_t Read(void* buffer, std::size_t count, std::string& reason) override {
    const auto ask = static_cast<std::uint32_t>(std::min<std::size_t>(count, DWORD{1} << 30));
    std::uint32_t got = 0, error = 0;
    if (read_(handle_, buffer, ask, got, error)) return got;
    // The writer of a pipe closed it: its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    reason = windows::SystemErrorText(error);
    return -1;
  }
  bool Ready() override {
    if (GetFileType(Handle(handle_)) != FILE_TYPE_PIPE) return true;
    DWORD available = 0;
    // A failure (the writer gone) is for the read to tell.
    return !PeekNamedPipe(Handle(handle_), nullptr, 0, nullptr, &available, nullptr) ||
           available > 0;
  }
  bool Wait(std::intptr_t stop) override {
    while (!Ready())
      if (Pause(stop, 10)) return false;
    return true;
  }
  bool Signalled(std::intptr_t stop) override { return Pause(stop, 0); }

 private:
  // Waits `ms` for the stop; true when it came.
  static bool Pause(std::intptr_t stop, DWORD ms) {
    if (stop == -1 || stop == 0) {
      if (ms > 0) Sleep(ms);
      return false;
    }
    return WaitForSingleObject(Handle(stop), ms) == WAIT_OBJECT_0;
  }

  std::intptr_t handle_;
  SystemReadCall read_;
};

}  // namespace

std::unique_ptr<ForwardFile> OpenStandardInput(const std::string& name, SystemReadCall read) {
  return std::make_unique<ForwardFile>(std::make_unique<WindowsStream>(read), name);
}

std::unique_ptr<ForwardFile> OpenStandardInput(const std::string& name) {
  return OpenStandardInput(name, SystemReadFile);
}

std::unique_ptr<LogFile> OpenFileOrStream(const std::string& name) { return OpenLogFile(name); }

}  // namespace tessary
