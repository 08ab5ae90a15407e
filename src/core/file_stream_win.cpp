// The file layer on Windows: the only place that calls the system's file
// functions. Paths are UTF-8 inside the program and UTF-16 here.
#include <windows.h>

#include <algorithm>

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

std::int64_t FileStream::SystemRead(std::int64_t offset, void* buffer, std::size_t count,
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

std::int64_t FileStream::Size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(Handle(handle_), &size) ? size.QuadPart : 0;
}

std::string FileStream::IoErrorReason() { return windows::SystemErrorText(ERROR_IO_DEVICE); }

}  // namespace tessary
