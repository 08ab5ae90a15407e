#include "sessions.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/log_loader.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "csv.h"
#include "follow.h"
#include "messages.h"
#include "std_streams.h"

namespace tessary::tools {
namespace {

constexpr std::string_view kHelp =
    "usage: tessary-sessions [--utf8] [--threads N] [--follow] [--] FILE\n"
    "Writes the session table of the log FILE as CSV on standard output.\n"
    "\n"
    "  --utf8       write the fields and messages in UTF-8 (the log's own bytes\n"
    "               are Windows-1251)\n"
    "  --threads N  threads for the load and the CSV, 1 to 1024\n"
    "               (default: the processors it may run on, at most 8)\n"
    "  --follow     write each session's row once it is finished, and go on\n"
    "               with the sessions appended until SIGINT or SIGTERM\n"
    "  --help       show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 done; 1 the file cannot be read, a time in it does not parse\n"
    "or the output cannot be written; 2 wrong usage.\n";
// Its first line, for wrong usage.
constexpr std::string_view kUsage = kHelp.substr(0, kHelp.find('\n') + 1);
constexpr unsigned kMaxThreads = 1024;

struct Options {
  bool utf8 = false;
  bool follow = false;
  unsigned threads = 0;  // 0: the default
  std::optional<std::string> file;
};

void Say(std::string_view message) {
  // Nothing is left to tell if standard error fails too.
  (void)WriteAll(StdStream::kErr, "tessary-sessions: " + ForTerminal(message) + "\n");
}

int WrongUsage() {
  (void)WriteAll(StdStream::kErr, kUsage);
  return 2;
}

// Ends the output: the close may be the first to see a failed write.
std::optional<std::string> Finish(std::optional<std::string> error) {
  if (!error) error = CloseStdOut();
  if (error) Say("cannot write output: " + *error);
  return error;
}

int Print(std::string_view text) { return Finish(WriteAll(StdStream::kOut, text)) ? 1 : 0; }

std::optional<unsigned> ParseThreads(std::string_view text) {
  unsigned n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, n);
  if (failure != std::errc() || stop != end || n == 0 || n > kMaxThreads) return std::nullopt;
  return n;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  Options options;
  bool end_of_options = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!end_of_options && arg.starts_with('-') && arg != "-") {
      if (arg == "--") {
        end_of_options = true;
      } else if (arg == "--help") {
        return Print(kHelp);
      } else if (arg == "--version") {
        return Print("tessary-sessions " TESSARY_VERSION "\n");
      } else if (arg == "--utf8") {
        options.utf8 = true;
      } else if (arg == "--follow") {
        options.follow = true;
      } else if (arg == "--threads" || arg.starts_with("--threads=")) {
        std::optional<unsigned> threads;
        if (arg != "--threads")
          threads = ParseThreads(arg.substr(arg.find('=') + 1));
        else if (i + 1 < args.size())
          threads = ParseThreads(args[++i]);
        if (!threads) return WrongUsage();
        options.threads = *threads;
      } else {
        return WrongUsage();
      }
      continue;
    }
    if (options.file) return WrongUsage();
    options.file = arg;
  }
  if (!options.file) return WrongUsage();

  const unsigned threads = options.threads != 0 ? options.threads : DefaultLoadThreads();
  if (options.follow)
    return Follow(*options.file,
                  {.csv = {.utf8 = options.utf8, .threads = threads}, .threads = threads});
  CompactTable table(2);
  for (std::size_t col = 0; col < kColumnCount; ++col) table.SetCell(col, 0, kColumnHeaders[col]);
  SessionOffsets offsets;
  const LoadResult loaded = LoadLog(*options.file, offsets, table, TimeSettingsFromEnvironment(),
                                    LoadOptions{.threads = threads});
  bool failed = false;
  // A fill that stopped part-way still shows what it wrote; a file that
  // could not be opened or indexed shows nothing.
  if (loaded.ok() || loaded.fill_started) {
    const auto to_stdout = [](std::string_view text) { return WriteAll(StdStream::kOut, text); };
    failed =
        Finish(WriteCsv(table, {.utf8 = options.utf8, .threads = threads}, to_stdout)).has_value();
  }
  if (!loaded.ok()) {
    Say(ErrorText(*loaded.error, options.utf8));
    failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace tessary::tools
