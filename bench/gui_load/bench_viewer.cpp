// tessary-bench-viewer: times "LOG" on one long session (offscreen): from
// the main window's Button1Click to the text set in the viewer's memo (the
// viewer's Show event), and to its first paint; then the steps alone (read
// at the offsets, decode, set the memo's text). Best of the repetitions.
// Usage: tessary-bench-viewer [--size SIZE | --log FILE] [--reps N]

#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Tessary_ps.h"
#include "Tessary_ps2.h"
#include "app/log_text.h"
#include "app/program.h"
#include "core/session_text.h"
#include "genlog.h"
#include "platform/application.h"
#include "run_options.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A log of one session of about `size` bytes (CR LF lines of ~75 bytes,
// some in the log code page), then one short session.
bool WriteLongSessionLog(const std::string& path, std::uint64_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string out =
      "^ 01 Apr 2003 10:00:00 Session started\r\n"
      "> 01 Apr 2003 10:00:00    Address : 10.0.0.1\r\n";
  const char* const kSent = "\xCF\xE5\xF0\xE5\xE4\xE0\xED\xEE";  // "Передано"
  for (unsigned long long n = 0; out.size() < size; ++n) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "> 01 Apr 2003 10:%02llu:%02llu    %s %llu \xE1\xE0\xE9\xF2, block %llu\r\n",
                  n / 60 % 60, n % 60, kSent, n * 512 % 99991, n);
    out += line;
    if (out.size() > (1u << 20)) {
      if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) break;
      size -= std::min<std::uint64_t>(size, out.size());
      out.clear();
    }
  }
  out +=
      "< 01 Apr 2003 10:59:59 Session completed successfully\r\n"
      "^ 01 Apr 2003 11:00:00 Session started\r\n"
      "< 01 Apr 2003 11:00:05 Session aborted\r\n";
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  tessary::bench::RunOptions options{50u << 20, {}, 5};
  if (const int status = tessary::bench::ReadRunOptions(
          argc, argv, "tessary-bench-viewer",
          "[--size SIZE | --log FILE] [--reps N]\n"
          "  --size SIZE  the long session's size, default 50M (log kept in TMPDIR)\n"
          "  --log FILE   an existing log instead: its first session is shown\n"
          "  --reps N     repetitions, the best counts (default 5)\n",
          "tessary-bench-viewer-v1", options, WriteLongSessionLog);
      status >= 0) {
    return status;
  }
  const std::string& log = options.log;
  const int reps = options.reps;

  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  tessary::platform::Application application(argc, argv);
  tessary::app::SetUpProgram();
  tessary::bench::StoreTheLog(log);
  const auto window = std::make_unique<TTessary>();
  Tessary = window.get();
  const auto viewer = std::make_unique<TForm1>();
  Form1 = viewer.get();
  window->show();
  QCoreApplication::processEvents();
  if (window->Offsets().size() < 2) {
    std::fprintf(stderr, "tessary-bench-viewer: %s has no session\n", log.c_str());
    return 1;
  }
  window->List1->SelectRow(1);
  const std::int64_t session_bytes = window->Offsets()[1] - window->Offsets()[0];

  // The memo's text is set before the viewer is shown: its Show event ends
  // the first measure; the first turn of its modal loop paints and closes.
  struct ShowClock : QObject {
    double shown = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && shown == 0) shown = Now();
      return QObject::eventFilter(watched, event);
    }
  } clock;
  viewer->installEventFilter(&clock);

  double to_text = 1e300, to_paint = 1e300;
  qsizetype blocks = 0;
  for (int i = 0; i < reps; ++i) {
    clock.shown = 0;
    double painted = 0;
    QTimer::singleShot(0, viewer.get(), [&] {
      viewer->Memo1->viewport()->repaint();
      painted = Now();
      blocks = viewer->Memo1->LineCount();
      viewer->close();
    });
    const double t0 = Now();
    window->Button1Click(window->Button1);
    if (clock.shown == 0 || painted == 0) {
      std::fprintf(stderr, "tessary-bench-viewer: the viewer did not open\n");
      return 1;
    }
    to_text = std::min(to_text, clock.shown - t0);
    to_paint = std::min(to_paint, painted - t0);
  }

  // The steps alone.
  double read = 1e300, decode = 1e300, set = 1e300;
  for (int i = 0; i < reps; ++i) {
    double t0 = Now();
    const std::string bytes =
        tessary::ReadSessionBytes(window->SelectedPath(), window->Offsets(), 0);
    read = std::min(read, Now() - t0);
    t0 = Now();
    const QString text = tessary::app::SessionDisplayText(bytes);
    decode = std::min(decode, Now() - t0);
    t0 = Now();
    viewer->Memo1->setPlainText(text);
    set = std::min(set, Now() - t0);
    viewer->Memo1->clear();
  }

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("Log: %s, first session %.1f MiB, %lld lines in the memo\n", log.c_str(),
              static_cast<double>(session_bytes) / (1 << 20), static_cast<long long>(blocks));
  std::printf("LOG to the text set in the memo      %8.3f s   (best of %d)\n", to_text, reps);
  std::printf("LOG to the viewer's first paint      %8.3f s\n", to_paint);
  std::printf("  read at the offsets                %8.3f s\n", read);
  std::printf("  decode (code page, line ends)      %8.3f s\n", decode);
  std::printf("  set the memo's text                %8.3f s\n", set);
  std::printf("peak memory of the process           %8.1f MiB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  Form1 = nullptr;
  Tessary = nullptr;
  return 0;
}
