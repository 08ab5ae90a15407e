// Time settings from the systems' own descriptions of a locale's clock.
#include <string>

#include "core/time_format.h"

namespace tessary {
namespace {

// A Windows time picture ("h:mm:ss tt", "HH:mm:ss") as the strftime
// format that means the same, so that one set of rules reads both.
std::string StrftimeFromPicture(std::string_view picture) {
  std::string out;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    switch (c) {
      case 'h':
        out += run == 1 ? "%l" : "%I";
        break;
      case 'H':
        out += run == 1 ? "%k" : "%H";
        break;
      case 'm':
        out += "%M";
        break;
      case 's':
        out += "%S";
        break;
      case 't':
        out += "%p";
        break;
      case '\'': {
        // Quoted text is literal; two quotes in a row are one quote.
        run = 1;
        while (i + run < picture.size()) {
          const char q = picture[i + run++];
          if (q != '\'') {
            out += q == '%' ? "%%" : std::string(1, q);
          } else if (i + run < picture.size() && picture[i + run] == '\'') {
            out += '\'';
            ++run;
          } else {
            break;
          }
        }
        break;
      }
      default:
        run = 1;
        out += c == '%' ? "%%" : std::string(1, c);
    }
    i += run;
  }
  return out;
}

}  // namespace

TimeSettings TimeSettingsFromWindowsFormat(std::string_view picture, std::string_view am,
                                           std::string_view pm, std::string_view decimal) {
  return TimeSettingsFromFormat(StrftimeFromPicture(picture), "", am, pm, decimal);
}

TimeSettings CLocaleTimeSettings() {
  return TimeSettingsFromFormat("%H:%M:%S", "%I:%M:%S %p", "AM", "PM", ".");
}

}  // namespace tessary
