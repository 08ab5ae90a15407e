// tessary-sessions: the session table of a log, as CSV on standard output.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "core/cp1251.h"
#include "core/error.h"
#include "core/log_loader.h"
#include "core/session_table.h"
#include "core/time_format.h"
#ifdef _WIN32
#include <vector>

#include "console_win.h"
#endif

namespace {

constexpr char kUsage[] = "usage: tessary-sessions [--utf8] FILE\n";

// Conversion comes first, so the quoting test and the quote doubling work on the bytes that are
// written. A field with a comma, quote, CR or LF is wrapped in quotes, and each quote inside is
// doubled: a"b becomes "a""b". Other fields, empty ones too, go out bare.
void WriteField(std::string& out, std::string_view field, bool utf8) {
  std::string text = utf8 ? tessary::Cp1251ToUtf8(field) : std::string(field);
  if (text.find_first_of("\",\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void WriteTable(const tessary::CompactTable& table, bool utf8) {
  std::string out;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    for (std::size_t col = 0; col < tessary::kColumnCount; ++col) {
      if (col > 0) out += ',';
      WriteField(out, table.Cell(col, row), utf8);
    }
    out += '\n';
    // Tested only after a whole row, so the buffer may pass 65536 bytes by part of a row before it
    // is written and emptied.
    if (out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  // The rows left since the last full buffer.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The arguments in UTF-8 from the UTF-16 command line, not argv's ANSI.
  tessary::tools::BinaryStandardStreams();
  std::vector<std::string> words = tessary::tools::Utf8Arguments();
  std::vector<char*> utf8_argv;
  // These pointers, and later the file name, point into the strings of words, which must stay
  // unchanged until main returns.
  for (std::string& word : words) utf8_argv.push_back(word.data());
  argc = static_cast<int>(utf8_argv.size());
  argv = utf8_argv.data();
#endif
  bool utf8 = false;
  const char* file = nullptr;
  // Arguments are judged in order: --help after a wrong argument is not reached, as the wrong one
  // has already returned 2.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--utf8") {
      // "--" counts only right before the last argument, with no file yet: "-- -x.log" names the
      // file -x.log.
      utf8 = true;
    } else if (arg == "--" && i + 1 == argc - 1 && file == nullptr) {
      file = argv[++i];
    } else if ((arg.starts_with("-") && arg != "-") || file != nullptr) {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  tessary::CompactTable table(2);
  // Row 0 holds the headers, which WriteTable writes as the first CSV line.
  for (std::size_t col = 0; col < tessary::kColumnCount; ++col)
    table.SetCell(col, 0, tessary::kColumnHeaders[col]);
  tessary::SessionOffsets offsets;
  const tessary::LoadResult loaded =
      tessary::LoadLog(file, offsets, table, tessary::TimeSettingsFromEnvironment());
  if (!loaded.ok()) {
    // A fill that stopped part-way still shows what it wrote; a file that
    // could not be opened shows nothing.
    if (loaded.fill_started) WriteTable(table, utf8);
    std::fprintf(stderr, "tessary-sessions: %s\n", loaded.error->what());
    return 1;
  }
  WriteTable(table, utf8);
  return 0;
}
