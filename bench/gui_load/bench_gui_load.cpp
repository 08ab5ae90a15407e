// tessary-bench-gui-load: times the main window's load of a large log
// (index, fill into the grid's model, first paint; offscreen) against the
// core's load into a plain table, with the peak memory of each, and the
// paint after a scroll to the last row, and a re-pick of the log after a
// MiB was appended to it, with its paint. Each measure runs in its own child
// process so that the peaks do not mix.
// Usage: tessary-bench-gui-load [--size SIZE | --log FILE] [--reps N]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Tessary_ps.h"
#include "app/program.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "core/session_table.h"
#include "core/time_format.h"
#include "genlog.h"
#include "platform/application.h"
#include "run_options.h"

namespace {

struct Result {
  double seconds = 0;         // the load, best of the repetitions
  double scroll_seconds = 0;  // scroll to the last row and paint, best
  unsigned long long rows = 0;
  char error[200] = {};
  long peak_kib = 0;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Result RunInChild(const std::function<void(Result&)>& work) {
  int fds[2];
  Result result;
  if (::pipe(fds) != 0) {
    std::snprintf(result.error, sizeof result.error, "pipe: %s", std::strerror(errno));
    return result;
  }
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Result r;
    try {
      work(r);
    } catch (const std::exception& e) {
      std::snprintf(r.error, sizeof r.error, "%s", e.what());
    }
    const bool ok = ::write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof result)) {
    const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&result) + got,
                             sizeof result - static_cast<std::size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::snprintf(result.error, sizeof result.error, "the child failed (status %d)", status);
  }
  result.peak_kib = usage.ru_maxrss;
  return result;
}

// The core alone: its loader (index and fill) into a compact table.
Result CoreLoad(const std::string& log, int reps) {
  return RunInChild([&](Result& r) {
    const tessary::TimeSettings settings = tessary::TimeSettingsFromEnvironment();
    r.seconds = 1e300;
    for (int i = 0; i < reps; ++i) {
      auto offsets = std::make_unique<tessary::SessionOffsets>();
      auto table = std::make_unique<tessary::CompactTable>();
      const double t0 = Now();
      const tessary::LoadResult load = tessary::LoadLog(log, *offsets, *table, settings);
      r.seconds = std::min(r.seconds, Now() - t0);
      if (load.error) throw *load.error;
      r.rows = table->RowCount() - 1;
    }
  });
}

// Runs `work` in a child with the program's application object, offscreen,
// its store in a folder of its own naming `log`.
Result InProgram(const std::string& log, int argc, char** argv,
                 const std::function<void(Result&)>& work) {
  return RunInChild([&](Result& r) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tessary::platform::Application application(argc, argv);
    tessary::app::SetUpProgram();
    tessary::bench::StoreTheLog(log);
    work(r);
  });
}

// The real main window, its store naming `log`: creation loads it, then the
// first paint; then a scroll to the last row and its paint.
Result WindowLoad(const std::string& log, int reps, int argc, char** argv) {
  return InProgram(log, argc, argv, [&](Result& r) {
    r.seconds = r.scroll_seconds = 1e300;
    for (int i = 0; i < reps; ++i) {
      const double t0 = Now();
      auto window = std::make_unique<TTessary>();
      window->show();
      window->List1->viewport()->repaint();
      QCoreApplication::processEvents();
      r.seconds = std::min(r.seconds, Now() - t0);
      r.rows = static_cast<unsigned long long>(window->List1->model()->rowCount());
      const double t1 = Now();
      window->List1->scrollToBottom();
      window->List1->viewport()->repaint();
      r.scroll_seconds = std::min(r.scroll_seconds, Now() - t1);
      if (window->List1->verticalScrollBar()->value() !=
          window->List1->verticalScrollBar()->maximum()) {
        std::snprintf(r.error, sizeof r.error, "the view is not at the last row");
      }
    }
  });
}

// The log as it was before its last MiB was written, until `grown`: the
// window's loads go through it, as the file layer's seam lets a test put it.
std::atomic<bool> grown{false};
constexpr tessary::FileOffset kAppendedBytes = tessary::FileOffset{1} << 20;

class PrefixFile final : public tessary::LogFile {
 public:
  explicit PrefixFile(const std::string& path) : file_(path) {}
  std::size_t ReadAt(tessary::FileOffset offset, void* buffer, std::size_t count) override {
    const tessary::FileOffset limit = Size();
    if (offset >= limit) return 0;
    return file_.ReadAt(offset, buffer, std::min(count, static_cast<std::size_t>(limit - offset)));
  }
  tessary::FileOffset Size() const override {
    const tessary::FileOffset size = file_.Size();
    return grown ? size : std::max<tessary::FileOffset>(0, size - kAppendedBytes);
  }
  tessary::FileIdentity Identity() const override { return file_.Identity(); }
  const std::string& name() const override { return file_.name(); }

 private:
  tessary::FileStream file_;
};

// The window shows the log less its last MiB; a row far down is selected;
// then, timed, the user picks the log again once the MiB is there: the
// re-pick reads what was appended and paints.
Result WindowRepick(const std::string& log, int reps, int argc, char** argv) {
  return InProgram(log, argc, argv, [&](Result& r) {
    tessary::SetLogOpener([](const std::string& path) -> std::unique_ptr<tessary::LogFile> {
      return std::make_unique<PrefixFile>(path);
    });
    r.seconds = 1e300;
    for (int i = 0; i < reps; ++i) {
      grown = false;
      auto window = std::make_unique<TTessary>();
      window->show();
      const int before = window->List1->model()->rowCount();
      window->List1->SelectRow(static_cast<std::size_t>(before / 2));
      window->List1->viewport()->repaint();
      QCoreApplication::processEvents();
      grown = true;
      const double t0 = Now();
      window->ComboBox1Change(window->ComboBox1);
      window->List1->viewport()->repaint();
      QCoreApplication::processEvents();
      r.seconds = std::min(r.seconds, Now() - t0);
      r.rows = static_cast<unsigned long long>(window->List1->model()->rowCount());
      if (window->List1->SelectedRow() != static_cast<std::size_t>(before / 2))
        std::snprintf(r.error, sizeof r.error, "the re-pick moved the selection");
    }
    tessary::SetLogOpener(nullptr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  tessary::bench::RunOptions options{std::uint64_t{1} << 30, {}, 3};
  if (const int status = tessary::bench::ReadRunOptions(
          argc, argv, "tessary-bench-gui-load",
          "[--size SIZE | --log FILE] [--reps N]\n"
          "  --size SIZE  generated log, default 1G (kept in TMPDIR and reused)\n"
          "  --log FILE   an existing log instead\n"
          "  --reps N     repetitions, the best counts (default 3)\n",
          "tessary-bench-v2", options);
      status >= 0) {
    return status;
  }
  const std::string& log = options.log;
  const int reps = options.reps;
  // The window's own cost without a log: an empty file.
  const std::string empty = log + ".empty";
  if (std::FILE* f = std::fopen(empty.c_str(), "wb")) std::fclose(f);

  const Result core = CoreLoad(log, reps);
  const Result idle = WindowLoad(empty, 1, argc, argv);
  const Result window = WindowLoad(log, reps, argc, argv);
  const Result repick = WindowRepick(log, reps, argc, argv);
  std::remove(empty.c_str());
  for (const Result* r : {&core, &idle, &window, &repick}) {
    if (r->error[0] != '\0') {
      std::fprintf(stderr, "tessary-bench-gui-load: %s\n", r->error);
      return 1;
    }
  }
  if (core.rows != window.rows || core.rows != repick.rows) {
    std::fprintf(stderr, "tessary-bench-gui-load: %llu rows in the window, %llu in the core\n",
                 window.rows, core.rows);
    return 1;
  }
  const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  std::printf("Log: %s, %llu sessions\n", log.c_str(), core.rows);
  std::printf("core load (index + fill)           %8.3f s   peak %8.1f MiB\n", core.seconds,
              mib(core.peak_kib));
  std::printf("window, empty log (Qt's own cost)             peak %8.1f MiB\n", mib(idle.peak_kib));
  std::printf("window load (+ first paint)        %8.3f s   peak %8.1f MiB\n", window.seconds,
              mib(window.peak_kib));
  std::printf("time ratio window / core            %8.2f   (target <= 1.30)\n",
              window.seconds / core.seconds);
  std::printf("memory ratio (window - Qt) / core   %8.2f   (target <= 1.20); raw %.2f\n",
              mib(window.peak_kib - idle.peak_kib) / mib(core.peak_kib),
              mib(window.peak_kib) / mib(core.peak_kib));
  std::printf("scroll to row %llu and paint      %8.1f ms  (target < 50)\n", window.rows,
              window.scroll_seconds * 1000.0);
  std::printf("re-pick after 1 MiB appended, paint %8.1f ms  (target <= 15) %s\n",
              repick.seconds * 1000.0, repick.seconds <= 0.015 ? "PASS" : "FAIL");
  return 0;
}
