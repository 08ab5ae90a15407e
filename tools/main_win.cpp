// tessary-sessions on Windows: the arguments from the UTF-16 command line,
// in UTF-8 as the program names files on every system.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "core/windows_text.h"
#include "sessions.h"

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; words != nullptr && i < count; ++i)
    args.push_back(tessary::windows::Utf8FromWide(words[i]));
  LocalFree(words);
  return tessary::tools::Run(args);
}
