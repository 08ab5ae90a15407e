#pragma once

// The options both window benchmarks take, and the log they run on.

#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/log_list.h"
#include "genlog.h"
#include "platform/settings_store.h"

namespace tessary::bench {

struct RunOptions {
  std::uint64_t size;
  std::string log;
  int reps;
};

// Reads --size SIZE, --log FILE and --reps N over the defaults in
// `options`; without --log the log is `stem`-SIZE.log in TMPDIR, made by
// `generate` when missing. Returns the exit status to end with (2 after
// printing `usage`, 1 when no log can be written), or -1 to go on.
inline int ReadRunOptions(
    int argc, char** argv, const char* program, const char* usage, const std::string& stem,
    RunOptions& options,
    const std::function<bool(const std::string&, std::uint64_t)>& generate = GenerateLog) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      options.size = ParseSize(argv[++i]);
    } else if (arg == "--log" && i + 1 < argc) {
      options.log = argv[++i];
    } else if (arg == "--reps" && i + 1 < argc) {
      options.reps = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s %s", program, usage);
      return 2;
    }
  }
  if (options.size == 0) {
    std::fprintf(stderr, "%s: bad size\n", program);
    return 2;
  }
  if (options.log.empty()) {
    options.log =
        CachedLog(stem + "-" + std::to_string(options.size) + ".log", options.size, generate);
    if (options.log.empty()) {
      std::fprintf(stderr, "%s: cannot write a log in TMPDIR: %s\n", program, std::strerror(errno));
      return 1;
    }
  }
  return -1;
}

// The store of this process (XDG_CONFIG_HOME and the program's names set
// already) naming `log` as its only log, as the main window reads it at
// creation.
inline void StoreTheLog(const std::string& log) {
  platform::SettingsStore store;
  store.OpenKey(true);
  app::LogList(store).Replace({QFile::decodeName(log.c_str())});
}

}  // namespace tessary::bench
