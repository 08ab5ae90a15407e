#pragma once

#include <QString>
#include <string_view>

namespace tessary::app {

enum class LineBreaks {
  kAsTheyAre,
  kOnePerEnd,  // CR LF, LF and CR each end one line (a "\n")
};

// Log text (and any other Windows-1251 bytes) as shown: one pass through a
// table, so that a session of many megabytes is decoded at once. The
// unassigned byte 0x98 shows as U+FFFD.
QString FromCp1251(std::string_view bytes, LineBreaks breaks = LineBreaks::kAsTheyAre);

}  // namespace tessary::app
