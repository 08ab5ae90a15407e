#include "sessions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <variant>

#include "concat_file.h"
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
#include "select.h"
#include "std_streams.h"
#include "stream.h"

namespace tessary::tools {
namespace {

constexpr std::string_view kHelp =
    "usage: tessary-sessions [--utf8 | --raw] [--iso | --json] [--threads N] [--follow] "
    "[CHOICE]... [--] FILE...\n"
    "Writes the session table of the log FILE as CSV on standard output; of\n"
    "several FILEs (a rotated set: log.2 log.1 log) as if they were one log.\n"
    "\n"
    "  --utf8       write the fields and messages in UTF-8 (the default where\n"
    "               the locale's character set is UTF-8)\n"
    "  --raw        write the log's own bytes (Windows-1251) whatever the locale\n"
    "               (the default elsewhere)\n"
    "  --iso        the form for programs: the date as YYYY-MM-DD, the start\n"
    "               as 24-hour hh:mm:ss, the duration in seconds and the end\n"
    "               (completed, aborted or empty), under an English header;\n"
    "               UTF-8 unless --raw is given, no address line an empty address\n"
    "  --json       the --iso fields as one JSON object a line, in UTF-8\n"
    "  --threads N  threads for the load and the CSV, 1 to 1024\n"
    "               (default: the processors it may run on, at most 8)\n"
    "  --follow     write each session's row once it is finished, then each\n"
    "               session appended, until SIGINT or SIGTERM\n"
    "\n"
    "CHOICE, to choose, order and sum sessions (any together):\n"
    "  --address TEXT        the address holds TEXT, in any case\n"
    "  --since WHEN          started at WHEN or later; WHEN is YYYY-MM-DD or\n"
    "                        YYYY-MM-DDThh:mm[:ss] on the log's clock\n"
    "  --until WHEN          started at WHEN or earlier (a day or a minute named\n"
    "                        whole included)\n"
    "  --end KIND            ended completed, aborted or none (no end marker)\n"
    "  --min-duration SECONDS  lasted SECONDS or longer\n"
    "  --sort COLUMN[,desc]  by date, address or duration (ties in file order,\n"
    "                        rows not of the usual form last)\n"
    "  --summary             per address: address,sessions,aborted,no_end,\n"
    "                        total_s,longest_s,first,last\n"
    "  --timeline            start,sessions,most_open per bucket\n"
    "  --bucket SPAN         the timeline's bucket: minute, hour, day, week or\n"
    "                        month (default: the one giving 20 to 200 buckets)\n"
    "\n"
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
  // The FILEs after the first, read on as one log.
  std::vector<std::string> more_files;
  bool raw = false;  // --raw given
  Selection selection;
  bool bucket_given = false;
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
  kAddress,
  kBucket,
  kEnd,
  kJson,
  kMinDuration,
  kSince,
  kSort,
  kSummary,
  kTimeline,
  kUntil,
};
// A new option is a row here and a case in ParseOptions.
// clang-format off
constexpr option kLongOptions[] = {
    {"address", required_argument, nullptr, kAddress},
    {"bucket", required_argument, nullptr, kBucket},
    {"end", required_argument, nullptr, kEnd},
    {"follow", no_argument, nullptr, kFollow},
    {"json", no_argument, nullptr, kJson},
    {"min-duration", required_argument, nullptr, kMinDuration},
    {"since", required_argument, nullptr, kSince},
    {"sort", required_argument, nullptr, kSort},
    {"summary", no_argument, nullptr, kSummary},
    {"timeline", no_argument, nullptr, kTimeline},
    {"until", required_argument, nullptr, kUntil},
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
  if (id == kSince || id == kUntil)
    return LongName(id) + " wants a date YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss]";
  if (id == kEnd) return "--end wants completed, aborted or none";
  if (id == kMinDuration) return "--min-duration wants whole seconds, at most 4294967";
  if (id == kSort) return "--sort wants date, address or duration, with ,desc for largest first";
  if (id == kBucket) return "--bucket wants minute, hour, day, week or month";
  return LongName(id) + " wants a value";
}

// The choosing options: true when `id` is one and its value reads.
std::optional<bool> TakeSelection(int id, const char* value, Options& options) {
  Selection& s = options.selection;
  const std::string_view text = value != nullptr ? value : "";
  switch (id) {
    case kAddress:
      if (const auto address = AddressInLogText(text)) {
        s.filter.address = *address;
        s.matches_nothing = false;
      } else {
        s.filter.address = text;  // still a filter, which nothing passes
        s.matches_nothing = true;
      }
      return true;
    case kSince:
    case kUntil: {
      const std::optional<std::int64_t> when = ParseWhen(text, id == kUntil);
      (id == kSince ? s.filter.from : s.filter.to) = when;
      return when.has_value();
    }
    case kEnd:
      s.filter.end = ParseEndKind(text);
      return s.filter.end.has_value();
    case kMinDuration:
      s.filter.min_duration_ms = ParseSeconds(text);
      return s.filter.min_duration_ms.has_value();
    case kSort:
      if (const auto order = ParseSort(text)) {
        s.order = *order;
        return true;
      }
      return false;
    case kBucket:
      options.bucket_given = true;
      if (const auto bucket = ParseBucket(text)) {
        s.bucket = *bucket;
        return true;
      }
      return false;
    case kSummary:
      s.summary = true;
      return true;
    case kTimeline:
      s.timeline = true;
      return true;
    case kJson:
      s.json = true;
      return true;
    default:
      return std::nullopt;
  }
}

// Options that do not go together; the reason, or none.
std::optional<std::string> Conflict(const Options& o) {
  const Selection& s = o.selection;
  if (s.summary && s.timeline) return "--summary and --timeline go one at a time";
  if (s.json && (s.summary || s.timeline))
    return std::string("--json writes rows, not ") + (s.summary ? "--summary" : "--timeline");
  if (s.json && o.iso) return "--json and --iso go one at a time";
  if (o.bucket_given && !s.timeline) return "--bucket goes with --timeline";
  if (s.filter.from && s.filter.to && *s.filter.from > *s.filter.to)
    return "--since is after --until";
  if (o.follow) {
    if (s.summary || s.timeline)
      return std::string(s.summary ? "--summary" : "--timeline") +
             " sums up a log as it is, not with --follow";
    if (s.Any()) return "--follow writes every session as it comes, without choosing options";
    if (!o.more_files.empty()) return "--follow wants one FILE";
  }
  if (!o.more_files.empty() && *o.file == "-") return "'-' is a FILE alone";
  for (const std::string& f : o.more_files)
    if (f == "-") return "'-' is a FILE alone";
  return std::nullopt;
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
      options.more_files.push_back(name);
    else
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
        options.raw = true;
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
      case kAddress:
      case kBucket:
      case kEnd:
      case kJson:
      case kMinDuration:
      case kSince:
      case kSort:
      case kSummary:
      case kTimeline:
      case kUntil:
        if (*TakeSelection(id, optarg, options)) break;
        return WrongUsage(Wants(id) + ", not '" + optarg + "'", options.utf8);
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
  if (const auto conflict = Conflict(options)) return WrongUsage(*conflict, options.utf8);
  // The forms for programs are UTF-8 whatever the locale, unless --raw.
  if ((options.iso && !options.raw) || options.selection.json) options.utf8 = true;
  return options;
}

// The first FILE and the others, as one log; each opened in turn, so that
// one that does not open is named, a stream decompressed as the first is.
std::unique_ptr<LogFile> OpenAll(std::unique_ptr<LogFile> first,
                                 const std::vector<std::string>& more) {
  std::vector<std::unique_ptr<LogFile>> parts;
  parts.push_back(std::move(first));
  for (const std::string& name : more) {
    std::unique_ptr<LogFile> part = OpenFileOrStream(name);
    if (!part->Seekable()) part = OpenDecompressed(std::move(part));
    parts.push_back(std::move(part));
  }
  return std::make_unique<ConcatFile>(std::move(parts));
}

// A part read in one pass that ended early ends the log there: its last
// session is cut, so the rows before it stand, then why, unless a time
// failed before it.
void NoteEarlyEnd(const ConcatFile& file, const SessionOffsets& offsets, LoadResult& loaded) {
  if (!file.EndError()) return;
  const std::size_t whole = std::max<std::size_t>(SessionCount(offsets), 1) - 1;
  if (!loaded.ok() && loaded.rows_filled < whole) return;
  loaded.error = file.EndError();
  loaded.rows_filled = std::min(loaded.rows_filled, whole);
}

// The FILE of the session a load stopped at, or of the error's subject.
std::string FileOfFailure(const LogFile& file, const LoadResult& loaded,
                          const SessionOffsets& offsets) {
  const auto& all = dynamic_cast<const ConcatFile&>(file);
  if (loaded.error->kind() != ErrorKind::kInvalidTime) return loaded.error->subject();
  const std::size_t session = loaded.rows_filled;
  return all.NameAt(session < offsets.size() ? offsets[session]
                                             : std::numeric_limits<FileOffset>::max());
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  const std::variant<Options, int> parsed = ParseOptions(args);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& options = std::get<Options>(parsed);

  const unsigned threads = options.threads != 0 ? options.threads : DefaultLoadThreads();
  CompactTable table(2);
  table.SetHeaders(kColumnHeaders);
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
  std::string failed_in = *options.file;  // the FILE an error is of
  try {
    // "-" and pipes are read in one pass, on one thread, as their bytes come,
    // decompressed when their first bytes say so, and written as they come.
    std::unique_ptr<LogFile> file =
        *options.file == "-" ? OpenStandardInput("-") : OpenFileOrStream(*options.file);
    if (!file->Seekable()) file = OpenDecompressed(std::move(file));
    if (auto* stream = dynamic_cast<ForwardFile*>(file.get());
        stream != nullptr && options.more_files.empty())
      return WriteStream(*stream, csv_form, options.selection);
    if (!options.more_files.empty()) file = OpenAll(std::move(file), options.more_files);
    loaded = LoadLog(*file, offsets, table, settings, LoadOptions{.threads = threads});
    if (const auto* all = dynamic_cast<const ConcatFile*>(file.get()))
      NoteEarlyEnd(*all, offsets, loaded);
    if (!loaded.ok() && options.more_files.size() > 0)
      failed_in = FileOfFailure(*file, loaded, offsets);
  } catch (const Error& e) {
    loaded.error = e;
    // Of several FILEs, the one that did not open or read.
    if (!options.more_files.empty() &&
        (e.kind() == ErrorKind::kCannotOpen || e.kind() == ErrorKind::kCannotRead ||
         e.kind() == ErrorKind::kGotShorter))
      failed_in = e.subject();
  }
  bool failed = false;
  // A fill that stopped part-way shows the rows before the one that stopped
  // it, whole: a half row or the empty rows after it would read as sessions.
  // A file that could not be opened or indexed shows nothing.
  if (loaded.ok() || loaded.fill_started) {
    const CsvSink to_stdout = StandardOutputSink(options.utf8, !options.selection.json);
    CsvOptions csv = csv_form;
    if (!loaded.ok()) csv.rows = loaded.rows_filled + 1;
    try {
      failed = FinishOutput(options.selection.Any()
                                ? WriteSelection(table, options.selection, csv, to_stdout)
                                : WriteCsv(table, csv, to_stdout),
                            options.utf8)
                   .has_value();
    } catch (const std::bad_alloc&) {
      Say("not enough memory for the CSV text", options.utf8);
      failed = true;
    }
  }
  if (!loaded.ok()) {
    std::string message = LoadErrorText(*loaded.error, failed_in, options.utf8);
    // A time that does not parse says nothing of its file: of several, name it.
    if (!options.more_files.empty() && loaded.error->kind() == ErrorKind::kInvalidTime)
      message += " in " + failed_in;
    Say(message, options.utf8);
    failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace tessary::tools
