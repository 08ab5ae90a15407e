// Compressed logs on any bytes: opening, the load and reads at other
// offsets never crash or throw anything but tessary::Error; a load that
// ends early says why; and in whole data a session read through the load's
// access points is the bytes the forward pass gave at its offsets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/compressed_file.h"
#include "core/error.h"
#include "core/log_loader.h"
#include "core/session_log.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "fuzz_check.h"

namespace {

using tessary::FileOffset;

// At most this much of the decompressed bytes is kept to compare with.
constexpr std::size_t kKeep = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The input as a file in memory, one of a known identity.
  const auto input_file = [&] {
    return std::make_unique<tessary::MemoryFile>(input, "fuzz.log",
                                                 tessary::FileIdentity{1, 1, true});
  };
  std::unique_ptr<tessary::LogFile> file;
  try {
    file = tessary::OpenDecompressed(input_file());
  } catch (const tessary::Error&) {
    return 0;
  }
  auto* compressed = dynamic_cast<tessary::CompressedLog*>(file.get());
  if (compressed == nullptr) return 0;
  // Points close together, so that small inputs have several.
  compressed->SetPointSpacing(1 + static_cast<FileOffset>(size % 4096));
  tessary::CompactTable table(2);
  tessary::SessionOffsets offsets;
  tessary::LoadOptions options;
  options.window_bytes = 512;
  const tessary::LoadResult result =
      tessary::LoadLog(*file, offsets, table, tessary::TimeSettings{}, options);
  if (!result.fill_started) return 0;
  FUZZ_CHECK(!offsets.empty() && std::is_sorted(offsets.begin(), offsets.end()),
             "the index is in order");
  if (compressed->EndError()) {
    FUZZ_CHECK(result.error && result.error->kind() == tessary::ErrorKind::kCompressedData,
               "a load that ended early says why");
    // What a decoder gives before damage depends on how much it was asked
    // for at a time: nothing to compare.
    return 0;
  }
  // The decompressed bytes as one forward pass gives them.
  std::string forward;
  {
    tessary::CompressedLog again(input_file(), compressed->format());
    char block[4096];
    while (forward.size() < kKeep) {
      const std::size_t got = again.ReadAt(static_cast<FileOffset>(forward.size()), block,
                                           std::min(sizeof block, kKeep - forward.size()));
      if (got == 0) break;
      forward.append(block, got);
    }
  }
  // Sessions read at their offsets through the points, last first.
  tessary::CompressedLog viewer(input_file(), compressed->format());
  viewer.UsePoints(result.access_points);
  const std::size_t sessions = tessary::SessionCount(offsets);
  for (std::size_t k = sessions; k-- > 0 && sessions - k <= 8;) {
    const FileOffset begin = offsets[k];
    const auto length =
        static_cast<std::size_t>(std::min<FileOffset>(offsets[k + 1] - begin, 4096));
    if (static_cast<std::size_t>(begin) + length > forward.size()) continue;
    std::string got(length, '\0');
    got.resize(viewer.ReadAt(begin, got.data(), got.size()));
    FUZZ_CHECK(got == forward.substr(static_cast<std::size_t>(begin), length),
               "session %zu read through the points differs", k);
  }
  return 0;
}
