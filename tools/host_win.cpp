#include <windows.h>

#include "core/windows_text.h"
#include "host.h"

namespace tessary::tools {
namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW's headers lack.
constexpr DWORD kDirectoryNotSupported = 336;

}  // namespace

bool DefaultIsUtf8() { return false; }

std::string OpenFailureReason(const std::string& path) {
  const std::optional<std::wstring> wide = windows::WideFromUtf8(path);
  if (path.empty()) return windows::SystemErrorText(ERROR_PATH_NOT_FOUND);
  if (!wide) return windows::SystemErrorText(ERROR_INVALID_NAME);
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows::SystemErrorText(GetLastError());
  // Opening a directory fails as "access denied", which it is not.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return windows::SystemErrorText(kDirectoryNotSupported);
  // As the log is opened: another program may hold it without sharing it.
  const HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::SystemErrorText(GetLastError());
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  return disk ? std::string() : "not a regular file";
}

}  // namespace tessary::tools
