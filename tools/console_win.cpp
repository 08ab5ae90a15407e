/*
 * Splits the process's own wide command line into UTF-8 words, and switches stdout and stderr to
 * untranslated output.
 */
#include "console_win.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "core/windows_text.h"

namespace tessary::tools {

std::vector<std::string> Utf8Arguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; words != nullptr && i < count; ++i)
    args.push_back(windows::Utf8FromWide(words[i]));
  // One block holds both pointers and words, so one call frees it; null, after a failed split, is
  // a no-op.
  LocalFree(words);
  return args;
}

void BinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace tessary::tools
