#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host.h"

namespace tessary::tools {

bool DefaultIsUtf8() {
  // The environment's locale without making it the process's: the durations
  // follow the time settings read elsewhere, not the C library's.
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // A locale that is not installed leaves the C library in "C", not UTF-8.
  if (locale == static_cast<locale_t>(0)) return false;
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  ::freelocale(locale);
  return utf8;
}

std::string OpenFailureReason(const std::string& path) {
  if (path.empty()) return std::strerror(ENOENT);
  // The kind first, so that no device or FIFO is opened only to ask.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace tessary::tools
