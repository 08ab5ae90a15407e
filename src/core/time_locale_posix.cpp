// The time settings of the environment's locale on POSIX systems.
#include <langinfo.h>
#include <locale.h>

#include "core/time_format.h"

namespace tessary {

TimeSettings TimeSettingsFromEnvironment() {
  // Empty name means the environment's locale; newlocale fails when that is not installed, and "C"
  // is tried next.
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return {};
  // The strings belong to loc, so the settings are built from them before freelocale.
  TimeSettings s = TimeSettingsFromFormat(nl_langinfo_l(T_FMT, loc), nl_langinfo_l(T_FMT_AMPM, loc),
                                          nl_langinfo_l(AM_STR, loc), nl_langinfo_l(PM_STR, loc),
                                          nl_langinfo_l(RADIXCHAR, loc));
  freelocale(loc);
  return s;
}

}  // namespace tessary
