// The whole load on any bytes: the index and the fill never crash, read out
// of range or throw anything but tessary::Error; the index holds every '^'
// in order and ends with the length; and the core gives the same index,
// table and error as the plain literal load, on one thread or several. The
// table starts with stale rows, so a cell the load did not write must come
// out empty.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/compressed_file.h"
#include "core/error.h"
#include "core/log_loader.h"
#include "core/session_log.h"
#include "core/session_scan.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "fuzz_check.h"
#include "literal_load.h"

namespace {

// One scratch log per process, rewritten for every input.
class ScratchLog {
 public:
  ScratchLog() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-fuzz-XXXXXX").string();
    fd_ = ::mkstemp(pattern.data());
    FUZZ_CHECK(fd_ >= 0, "cannot make a scratch log in the temp directory");
    path_ = pattern;
  }
  ~ScratchLog() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  void Write(std::string_view bytes) {
    FUZZ_CHECK(::ftruncate(fd_, 0) == 0, "ftruncate");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0, "pwrite");
      done += static_cast<std::size_t>(n);
    }
  }
  // Writes the rest of `bytes` after what the file holds, as a writer
  // appends; the file stays the same file.
  void Append(std::string_view bytes) {
    const off_t held = ::lseek(fd_, 0, SEEK_END);
    FUZZ_CHECK(held >= 0 && static_cast<std::size_t>(held) <= bytes.size(), "lseek");
    for (auto done = static_cast<std::size_t>(held); done < bytes.size();) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0, "pwrite");
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScratchLog log;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Compressed logs are fuzz_compressed's: the load decompresses them.
  if (tessary::DetectCompression(bytes) != tessary::Compression::kNone) return 0;
  log.Write(bytes);
  // The fallback settings: a 12-hour clock, so markers in times count too.
  const tessary::TimeSettings settings;

  tessary::literal::Offsets plain_offsets;
  tessary::literal::BuildSessionIndex(log.Path(), plain_offsets);
  const tessary::SessionOffsets offsets(plain_offsets.begin(), plain_offsets.end());
  FUZZ_CHECK(!offsets.empty() && offsets.back() == static_cast<std::int64_t>(size),
             "the last entry is not the length %zu", size);
  std::size_t carets = 0;
  for (char c : bytes) carets += c == '^';
  FUZZ_CHECK(offsets.size() == carets + 1, "%zu entries for %zu sessions", offsets.size(), carets);
  for (std::size_t k = 0; k + 1 < offsets.size(); ++k) {
    FUZZ_CHECK(offsets[k] < offsets[k + 1], "entry %zu not below the next", k);
    FUZZ_CHECK(offsets[k] >= 0 && bytes[static_cast<std::size_t>(offsets[k])] == '^',
               "entry %zu (%lld) is not a '^'", k, static_cast<long long>(offsets[k]));
  }

  std::string plain_error;
  tessary::literal::Table plain;
  try {
    tessary::literal::FillSessionGrid(log.Path(), plain_offsets, plain, settings);
  } catch (const tessary::Error& e) {
    plain_error = e.what();
  }

  // The one-thread load and loads split over threads, with read windows
  // small enough that sessions pass through them in pieces, each on a scan
  // path of its own; the last two read the log as it grew, its first part
  // loaded before the rest was written.
  const struct {
    tessary::LoadOptions options;
    bool grown;
  } loads[] = {
      {{.threads = 1}, false},
      {{.threads = 2,
        .min_bytes_per_thread = 1,
        .window_bytes = 128,
        .scan_path = tessary::ScanPath::kSse2},
       false},
      {{.threads = 3,
        .min_bytes_per_thread = 1,
        .window_bytes = 200,
        .scan_path = tessary::ScanPath::kScalar},
       false},
      {{.threads = 8, .min_bytes_per_thread = 1, .window_bytes = 1000}, false},
      {{.threads = 1, .window_bytes = 128, .scan_path = tessary::ScanPath::kScalar}, true},
      {{.threads = 3, .min_bytes_per_thread = 1, .window_bytes = 200}, true},
  };
  // The first load reads from nothing: the others, however they read, say
  // of the last row what it says.
  std::optional<bool> last_final;
  for (const auto& load : loads) {
    const tessary::LoadOptions& options = load.options;
    tessary::CompactTable table;
    const std::size_t stale_rows = offsets.size() + 2;
    table.SetRowCount(stale_rows);
    for (std::size_t r = 1; r < stale_rows; ++r)
      for (std::size_t c = 0; c < tessary::kColumnCount; ++c) table.SetCell(c, r, "stale");

    tessary::SessionOffsets loaded_offsets;
    tessary::LoadMemo memo;
    if (load.grown) {
      // Cut where the input's first byte says.
      log.Write(bytes.substr(0, size == 0 ? 0 : data[0] % size));
      tessary::LoadLog(log.Path(), loaded_offsets, table, settings, options, &memo);
      log.Append(bytes);
      memo.KeepIndex(loaded_offsets);
    }
    const tessary::LoadResult result =
        tessary::LoadLog(log.Path(), loaded_offsets, table, settings, options, &memo);
    const std::string error = result.ok() ? std::string() : result.error->what();
    if (!last_final) last_final = result.last_row_final;
    FUZZ_CHECK(result.last_row_final == *last_final, "%u threads%s: the last row final: %d",
               options.threads, load.grown ? ", grown" : "", result.last_row_final ? 1 : 0);
    // A file that only grew is read from its last session on.
    FUZZ_CHECK(
        result.kind == (load.grown ? tessary::LoadKind::kAppended : tessary::LoadKind::kFull),
        "%u threads%s: load kind %d", options.threads, load.grown ? ", grown" : "",
        static_cast<int>(result.kind));
    FUZZ_CHECK(loaded_offsets == offsets, "%u threads: the index differs", options.threads);
    FUZZ_CHECK(error == plain_error, "%u threads: error \"%s\", literal \"%s\"", options.threads,
               error.c_str(), plain_error.c_str());
    FUZZ_CHECK(table.RowCount() == offsets.size(), "%zu rows for %zu entries", table.RowCount(),
               offsets.size());
    FUZZ_CHECK(plain.RowCount() == table.RowCount(), "literal %zu rows", plain.RowCount());
    for (std::size_t r = 1; r < table.RowCount(); ++r) {
      for (std::size_t c = 0; c < tessary::kColumnCount; ++c) {
        FUZZ_CHECK(table.Cell(c, r) == plain.Cell(c, r),
                   "%u threads: row %zu column %zu: \"%.*s\", literal \"%s\"", options.threads, r,
                   c, static_cast<int>(table.Cell(c, r).size()), table.Cell(c, r).data(),
                   plain.Cell(c, r).c_str());
      }
    }
  }
  return 0;
}
