// The command's standard streams on Windows: written through their handles,
// so no C runtime in text mode turns LF into CR LF.
#include <windows.h>

#include <algorithm>

#include "core/windows_text.h"
#include "std_streams.h"

namespace tessary::tools {
namespace {

HANDLE Handle(StdStream stream) {
  return GetStdHandle(stream == StdStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

std::optional<std::string> WriteAll(StdStream stream, std::string_view bytes) {
  const HANDLE out = Handle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE)
    return windows::SystemErrorText(ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), DWORD{1} << 30));
    DWORD wrote = 0;
    if (!WriteFile(out, bytes.data(), ask, &wrote, nullptr))
      return windows::SystemErrorText(GetLastError());
    // Nothing written and no error: retrying could spin for ever.
    if (wrote == 0) return windows::SystemErrorText(ERROR_WRITE_FAULT);
    bytes.remove_prefix(wrote);
  }
  return std::nullopt;
}

bool IsTerminal(StdStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(stream), &mode) != 0;
}

std::optional<std::string> CloseStdOut() {
  const HANDLE out = Handle(StdStream::kOut);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return std::nullopt;
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  if (!CloseHandle(out)) return windows::SystemErrorText(GetLastError());
  return std::nullopt;
}

}  // namespace tessary::tools
