/*
 * Decodes Windows-1251 bytes through a table built on first use, and on request makes each line
 * end a single line feed.
 */
#include "app/cp1251_text.h"

#include <array>
#include <cstddef>

#include "core/cp1251.h"

namespace tessary::app {

QString FromCp1251(std::string_view bytes, LineBreaks breaks) {
  if (bytes.empty()) return QString();
  static const std::array<char16_t, 256> kTable = [] {
    std::array<char16_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
      table[b] = tessary::Cp1251ToUnicode(static_cast<unsigned char>(b));
    }
    return table;
  }();
  // A byte gives at most one UTF-16 unit, so the input's size is room enough; the characters are
  // undefined until written.
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  if (breaks == LineBreaks::kAsTheyAre) {
    for (std::size_t i = 0; i < size; ++i) out[i] = kTable[in[i]];
    return text;
  }
  qsizetype n = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = in[i];
    if (byte == '\r') {
      out[n++] = u'\n';
      // Skips the LF of a CR LF: "a\r\nb" is 4 bytes, gives n = 3, and the text is cut to that.
      if (i + 1 < size && in[i + 1] == '\n') ++i;
    } else {
      out[n++] = kTable[byte];
    }
  }
  text.truncate(n);
  return text;
}

}  // namespace tessary::app
