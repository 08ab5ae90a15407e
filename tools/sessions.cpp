#include "sessions.h"

#include <getopt.h>

#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <variant>

#include "core/compressed_file.h"
#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "csv.h"
#include "follow.h"
#include "host.h"
#include "messages.h"
#include "std_streams.h"
#include "stream.h"

namespace tessary::tools {
namespace {

constexpr std::string_view kHelp =
    "usage: tessary-sessions [--utf8 | --raw] [--iso] [--threads N] [--follow] [--] FILE\n"
    "Writes the session table of the log FILE as CSV on standard output.\n"
    "\n"
    "  --utf8       write the fields and messages in UTF-8 (the default where\n"
    "               the locale's character set is UTF-8)\n"
    "  --raw        write the log's own bytes (Windows-1251) whatever the locale\n"
    "               (the default elsewhere)\n"
    "  --iso        the form for programs: the date as YYYY-MM-DD, the start\n"
    "               as 24-hour hh:mm:ss, the duration in seconds and the end\n"
    "               (completed, aborted or empty), under an English header\n"
    "  --threads N  threads for the load and the CSV, 1 to 1024\n"
    "               (default: the processors it may run on, at most 8)\n"
    "  --follow     write each session's row once it is finished, then each\n"
    "               session appended, until SIGINT or SIGTERM\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 done; 1 the file cannot be read, a time in it does not parse\n"
    "or the output cannot be written; 2 wrong usage.\n";
// Its first line, for wrong usage.
constexpr std::string_view kUsage = kHelp.substr(0, kHelp.find('\n') + 1);
constexpr unsigned kMaxThreads = 1024;

struct Options {
  bool utf8 = false;
  bool iso = false;
  bool follow = false;
  unsigned threads = 0;  // 0: the default
  std::optional<std::string> file;
};

// Messages are in the output's character set; before the options say
// which, in the default one.
int WrongUsage(std::string_view why, bool utf8) {
  Say(why, utf8);
  (void)WriteAll(StdStream::kErr, kUsage);
  return 2;
}

int Print(std::string_view text, bool utf8) {
  return FinishOutput(WriteAll(StdStream::kOut, text), utf8) ? 1 : 0;
}

std::optional<unsigned> ParseThreads(std::string_view text) {
  unsigned n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, n);
  if (failure != std::errc() || stop != end || n == 0 || n > kMaxThreads) return std::nullopt;
  return n;
}

// What getopt_long returns for each option: the long ones past any
// character, so that its error reports can tell a long option from a short.
enum : int {
  kFileArgument = 1,  // a FILE, in order (the "-" of the option string)
  kShortHelp = 'h',
  kLongHelp = 256,
  kFollow,
  kIso,
  kRaw,
  kThreads,
  kUtf8,
  kVersion,
};
// A new option is a row here and a case in ParseOptions.
// clang-format off
constexpr option kLongOptions[] = {
    {"follow", no_argument, nullptr, kFollow},
    {"help", no_argument, nullptr, kLongHelp},
    {"iso", no_argument, nullptr, kIso},
    {"raw", no_argument, nullptr, kRaw},
    {"threads", required_argument, nullptr, kThreads},
    {"utf8", no_argument, nullptr, kUtf8},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// clang-format on
// "-": arguments in order, a FILE as kFileArgument, so that neither the
// system's permutation nor POSIXLY_CORRECT changes what a command means;
// ":": a missing argument is told from an unknown option.
constexpr char kShortOptions[] = "-:h";

bool TakesNoValue(int id) {
  for (const option& o : kLongOptions)
    if (o.name != nullptr && o.val == id) return o.has_arg == no_argument;
  return false;
}

std::string LongName(int id) {
  for (const option& o : kLongOptions)
    if (o.name != nullptr && o.val == id) return std::string("--") + o.name;
  return "?";
}

// What an option with a value says when the value is missing or wrong.
std::string Wants(int id) {
  if (id == kThreads) return "--threads wants a number from 1 to " + std::to_string(kMaxThreads);
  return LongName(id) + " wants a value";
}

// The options, or the exit status when there is nothing more to do.
std::variant<Options, int> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  options.utf8 = DefaultIsUtf8();
  // getopt_long takes a C argument vector and may write to it.
  std::vector<std::string> words{"tessary-sessions"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  opterr = 0;  // the reasons are said here, in the command's words
  optind = 0;  // a full start, as for a first call
  const auto add_file = [&](const char* name) -> std::optional<int> {
    if (options.file)
      return WrongUsage("one FILE only, not also '" + std::string(name) + "'", options.utf8);
    options.file = name;
    return std::nullopt;
  };
  for (;;) {
    const int id = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kFileArgument:
        if (auto status = add_file(optarg)) return *status;
        break;
      case kShortHelp:
      case kLongHelp:
        return Print(kHelp, options.utf8);
      case kVersion:
        return Print("tessary-sessions " TESSARY_VERSION "\n", options.utf8);
      case kUtf8:
        options.utf8 = true;
        break;
      case kRaw:
        options.utf8 = false;
        break;
      case kIso:
        options.iso = true;
        break;
      case kFollow:
        options.follow = true;
        break;
      case kThreads:
        if (const auto threads = ParseThreads(optarg)) {
          options.threads = *threads;
          break;
        }
        return WrongUsage(Wants(kThreads) + ", not '" + optarg + "'", options.utf8);
      default:
        // ':' a value missing, '?' an unknown option; a value given to an
        // option that takes none is '?' in glibc and ':' in MinGW-w64.
        if (TakesNoValue(optopt))
          return WrongUsage(LongName(optopt) + " takes no value", options.utf8);
        if (id == ':') return WrongUsage(Wants(optopt), options.utf8);
        if (optopt != 0)
          return WrongUsage("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'",
                            options.utf8);
        return WrongUsage("unknown option '" + std::string(argv[optind - 1]) + "'", options.utf8);
    }
  }
  // Past "--", every argument is a FILE.
  for (int i = optind; i < argc; ++i)
    if (auto status = add_file(argv[i])) return *status;
  if (!options.file) return WrongUsage("no FILE given", options.utf8);
  return options;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  const std::variant<Options, int> parsed = ParseOptions(args);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& options = std::get<Options>(parsed);

  const unsigned threads = options.threads != 0 ? options.threads : DefaultLoadThreads();
  CompactTable table(2);
  for (std::size_t col = 0; col < kColumnCount; ++col) table.SetCell(col, 0, kColumnHeaders[col]);
  SessionOffsets offsets;
  const TimeSettings settings = TimeSettingsFromEnvironment();
  const CsvOptions csv_form{.utf8 = options.utf8,
                            .form = options.iso ? CsvForm::kIso : CsvForm::kWindow,
                            .settings = settings,
                            .threads = threads};
  if (options.follow) {
    if (*options.file == "-") return WrongUsage("--follow wants a FILE, not '-'", options.utf8);
    return Follow(*options.file, {.csv = csv_form, .threads = threads});
  }
  LoadResult loaded;
  try {
    // "-" and pipes are read in one pass, on one thread, as their bytes come;
    // a compressed one (its first bytes tell) is loaded whole.
    std::unique_ptr<LogFile> file =
        *options.file == "-" ? OpenStandardInput("-") : OpenFileOrStream(*options.file);
    if (!file->Seekable()) file = OpenDecompressed(std::move(file));
    if (auto* stream = dynamic_cast<ForwardFile*>(file.get()))
      return WriteStream(*stream, csv_form);
    loaded = LoadLog(*file, offsets, table, settings, LoadOptions{.threads = threads});
  } catch (const Error& e) {
    loaded.error = e;
  }
  bool failed = false;
  // A fill that stopped part-way shows the rows before the one that stopped
  // it, whole: a half row or the empty rows after it would read as sessions.
  // A file that could not be opened or indexed shows nothing.
  if (loaded.ok() || loaded.fill_started) {
    const auto to_stdout = [](std::string_view text) { return WriteAll(StdStream::kOut, text); };
    CsvOptions csv = csv_form;
    if (!loaded.ok()) csv.rows = loaded.rows_filled + 1;
    try {
      failed = FinishOutput(WriteCsv(table, csv, to_stdout), options.utf8).has_value();
    } catch (const std::bad_alloc&) {
      Say("not enough memory for the CSV text", options.utf8);
      failed = true;
    }
  }
  if (!loaded.ok()) {
    Say(LoadErrorText(*loaded.error, *options.file, options.utf8), options.utf8);
    failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace tessary::tools
