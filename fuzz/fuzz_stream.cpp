// A stream's load on any bytes, come in any pieces: it never crashes, and it
// hands on the rows a load of the whole bytes makes, each once and in
// order, up to the first time that does not parse, which ends it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/stream_loader.h"
#include "fuzz_check.h"

namespace {

using namespace tessary;

// The bytes in pieces of the lengths the input's first bytes say, each
// there at once, the next only after a wait.
class Pieces final : public StreamCalls {
 public:
  Pieces(std::string_view bytes, std::vector<std::size_t> cuts) : bytes_(bytes), cuts_(cuts) {}
  std::int64_t Read(void* buffer, std::size_t count, std::string&) override {
    while (at_ == Limit() && piece_ < cuts_.size()) ++piece_;
    const std::size_t n = std::min(count, Limit() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }
  bool Ready() override { return at_ < Limit() || piece_ == cuts_.size(); }
  bool Wait(std::intptr_t) override {
    while (!Ready()) ++piece_;
    return true;
  }
  bool Signalled(std::intptr_t) override { return false; }

 private:
  std::size_t Limit() const { return piece_ < cuts_.size() ? cuts_[piece_] : bytes_.size(); }
  std::string_view bytes_;
  std::vector<std::size_t> cuts_;
  std::size_t piece_ = 0, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte: how many cuts; then the log.
  const std::size_t cut_count = data[0] % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < cut_count; ++i)
    cuts.push_back((bytes.size() * (data[(i + 1) % size] + 1)) / 257);
  std::sort(cuts.begin(), cuts.end());

  const TimeSettings settings{};
  MemoryFile whole(bytes, "bytes");
  SessionOffsets offsets;
  CompactTable table(2);
  const LoadResult loaded =
      LoadLog(whole, offsets, table, settings, LoadOptions{.threads = 1, .window_bytes = 256});

  StreamOptions options;
  options.window_bytes = 256;
  options.held_session_bytes = 300;
  options.batch_rows = 3;
  ForwardFile stream(std::make_unique<Pieces>(bytes, cuts), "stream");
  std::vector<std::string> rows;
  const StreamResult result = LoadStream(
      stream, settings, options, [&](const CompactTable& t, std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r) {
          std::string row;
          for (std::size_t c = 0; c < kColumnCount; ++c) row += std::string(t.Cell(c, r)) + '\x1F';
          rows.push_back(row);
        }
        return true;
      });
  FUZZ_CHECK(!result.stopped, "a stop without one asked");
  FUZZ_CHECK(result.rows == rows.size(), "%zu rows told, %zu handed on", result.rows, rows.size());
  FUZZ_CHECK(loaded.fill_started, "the whole load failed: %s", loaded.error->what());
  FUZZ_CHECK(rows.size() == loaded.rows_filled, "%zu rows, the whole load %zu", rows.size(),
             loaded.rows_filled);
  FUZZ_CHECK(result.error.has_value() == loaded.error.has_value(), "errors differ");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string row;
    for (std::size_t c = 0; c < kColumnCount; ++c)
      row += std::string(table.Cell(c, r + 1)) + '\x1F';
    FUZZ_CHECK(rows[r] == row, "row %zu differs", r + 1);
  }
  return 0;
}
