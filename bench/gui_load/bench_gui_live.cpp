// tessary-bench-gui-live: the main window following a log that grows, as
// tessary-bench-follow times the command. A writer appends sessions at
// random intervals, each in two writes cut inside its end marker, and the
// delay from the write that finishes a session to the first paint of the
// grid that shows it final is taken; then the log stays idle and the
// process's CPU time over that stretch is read; last, a writer appends
// 5,000 sessions a second, and the lateness of a 10 ms timer (how the
// window keeps responding) and the delay to the last of them painted are
// taken. Offscreen. Prints the figures and each target with PASS or FAIL;
// exits 1 when the rows shown are not those of a whole load of the log.
// Usage: see Usage() below.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Tessary_ps.h"
#include "app/background_load.h"
#include "app/program.h"
#include "app/session_table_model.h"
#include "live_log.h"
#include "machine.h"
#include "platform/application.h"
#include "run_options.h"

namespace {

using Clock = std::chrono::steady_clock;

// The targets.
constexpr double kMedianMs = 50, kWorstMs = 250, kIdleCpuMs = 20, kBurstLastMs = 250;

// The command line can change these values except burst_rate, which stays at 5000.
struct Settings {
  int sessions = 300;
  int before = 2000;
  int max_gap_ms = 60;
  int idle_s = 10;
  int burst_s = 10;
  int burst_rate = 5000;
};

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: tessary-bench-gui-live [--sessions N] [--before N] [--max-gap MS] "
               "[--idle S] [--burst S]\n"
               "  --sessions N   sessions appended one by one (default 300)\n"
               "  --before N     sessions in the log at its start (default 2000)\n"
               "  --max-gap MS   the longest pause between two sessions (default 60)\n"
               "  --idle S       seconds of an idle log for the CPU figure (default 10)\n"
               "  --burst S      seconds of 5000 sessions a second (default 10; 0: none)\n");
}

// User and system time of the whole process, all threads together, so work the window hands to a
// background thread counts as well as the event loop's own.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The sessions written whole, each with the length of the log once it was
// and the time just before its last write; the paints that show them.
class Watch : public QObject {
 public:
  // The grid paints on its viewport, so the filter sits there and not on List1 itself.
  explicit Watch(TTessary& window) : window_(window) {
    window_.List1->viewport()->installEventFilter(this);
  }
  void Expect(std::int64_t length, Clock::time_point written) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back({length, written});
  }
  // Also true while nothing has been expected yet, or between two sessions, so a caller must first
  // know that the writer has finished.
  bool AllPainted() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return next_ == pending_.size();
  }
  std::vector<double> Delays() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return delays_;
  }
  // Called between two measures, when no writer runs, so that delays and waiting entries of one do
  // not reach the next.
  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    delays_.clear();
    next_ = 0;
  }

 protected:
  // The filter sees the paint event before the viewport handles it, and passes it on, so the grid
  // paints as usual. The last offset tells how far into the log the rows reach.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !window_.Offsets().empty()) {
      const Clock::time_point now = Clock::now();
      const std::int64_t shown = window_.Offsets().back();
      const std::lock_guard<std::mutex> lock(mutex_);
      // Lengths are added in rising order, so the loop can stop at the first one beyond the rows
      // shown. One paint may settle several sessions: with lengths 1000, 1600 and 2200 waiting and
      // rows reaching 1600, two delays are taken with the same end time and the third waits for a
      // later paint.
      while (next_ < pending_.size() && pending_[next_].length <= shown)
        delays_.push_back(Ms(now - pending_[next_++].written));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  struct Pending {
    std::int64_t length;
    Clock::time_point written;
  };
  TTessary& window_;
  std::mutex mutex_;
  std::vector<Pending> pending_;
  std::size_t next_ = 0;
  std::vector<double> delays_;
};

// Runs the window's events until `done` (looked at every 2 ms) or `ms` have
// passed; without `done`, for `ms` with no timer of its own.
bool RunUntil(const std::function<bool()>& done, int ms) {
  // The result is true when the condition was met, false when the time ran out or no condition was
  // given. The 2 ms timer is started for a condition alone, since its wakeups would otherwise add
  // to the idle CPU figure.
  QEventLoop loop;
  bool met = false;
  QTimer check;
  if (done) {
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (done()) {
        met = true;
        loop.quit();
      }
    });
    check.start(2);
  }
  // The loop is the context of the shot, so when the condition ends the wait early and the loop is
  // destroyed, the shot is dropped with it.
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return met;
}

// Each row becomes one string of its cells' display text, so two models compare equal when they
// have the same number of rows, in the same order, with the same text.
QStringList Cells(const QAbstractItemModel& model) {
  QStringList cells;
  for (int r = 0; r < model.rowCount(); ++r) {
    QString row;
    for (int c = 0; c < model.columnCount(); ++c)
      row += model.data(model.index(r, c)).toString() + '|';
    cells << row;
  }
  return cells;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](int& out) {
      if (i + 1 >= argc) return false;
      out = std::atoi(argv[++i]);
      return true;
    };
    bool ok = true;
    if (arg == "--sessions")
      ok = value(s.sessions);
    else if (arg == "--before")
      ok = value(s.before);
    else if (arg == "--max-gap")
      ok = value(s.max_gap_ms);
    else if (arg == "--idle")
      ok = value(s.idle_s);
    else if (arg == "--burst")
      ok = value(s.burst_s);
    else if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else {
      ok = false;
    }
    if (!ok) {
      Usage(stderr);
      return 2;
    }
  }

  // The log and the settings both live in this folder, which is removed at the end. The
  // environment is set before the application object is made, because Qt picks its platform then;
  // a platform already set by the user is kept.
  QTemporaryDir folder;
  const std::string log = folder.filePath(QStringLiteral("live.log")).toStdString();
  qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A fixed seed repeats the same draws from run to run. The generator, k, length and fd are used
  // by one thread at a time: by this one until a writer starts, then by that writer until it is
  // joined.
  std::mt19937 random(24);
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0) {
    std::perror(log.c_str());
    return 1;
  }
  std::string text;
  for (int k = 0; k < s.before; ++k) text += tessary::bench::LiveSession(k, random);
  // Must stay equal to the size of the file, as the watch compares it with the offsets of the rows
  // shown.
  std::int64_t length = static_cast<std::int64_t>(text.size());
  if (!tessary::bench::WriteAll(fd, text)) return 1;

  tessary::platform::Application application(argc, argv);
  tessary::app::SetUpProgram();
  tessary::bench::StoreTheLog(log);
  TTessary window;
  Tessary = &window;
  window.show();
  window.List1->scrollToBottom();
  QCoreApplication::processEvents();
  Watch watch(window);

  std::printf(
      "tessary-bench-gui-live: %d sessions in the log, %d appended 0-%d ms apart in "
      "two writes cut inside the end marker; %d s idle; %d s of %d sessions/s\n"
      "machine: %s, %u threads\n",
      s.before, s.sessions, s.max_gap_ms, s.idle_s, s.burst_s, s.burst_rate,
      tessary::bench::CpuModel().c_str(), std::thread::hardware_concurrency());

  // One by one.
  std::atomic<bool> written{false};
  // Session numbers run on through both writers: by default 0 to 1999 are in the log at its start,
  // 2000 to 2299 come one by one, and the burst goes on from 2300.
  int k = s.before;
  std::thread writer([&] {
    std::uniform_int_distribution<int> gap(0, s.max_gap_ms);
    for (int i = 0; i < s.sessions; ++i, ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
      const std::string bytes = tessary::bench::LiveSession(k, random);
      // The first write ends 1 to 5 letters into the last "Session", from "S" to "Sessi", so the
      // marker is never whole in it. The pause of up to 3 ms that follows gives the window a
      // chance to read the unfinished session.
      const std::size_t cut = bytes.rfind("Session") + 1 + random() % 5;
      tessary::bench::WriteAll(fd, std::string_view(bytes).substr(0, cut));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      length += static_cast<std::int64_t>(bytes.size());
      // Registered before the write, so that a very quick paint cannot come before its entry; the
      // delay therefore includes the write itself.
      watch.Expect(length, Clock::now());
      tessary::bench::WriteAll(fd, std::string_view(bytes).substr(cut));
    }
    // Set after the last Expect and read before AllPainted, so the wait cannot end in a gap
    // between two sessions.
    written = true;
  });
  const bool all = RunUntil([&] { return written && watch.AllPainted(); }, 60000);
  writer.join();
  const std::vector<double> delays = watch.Delays();
  const double median = Percentile(delays, 0.5), p90 = Percentile(delays, 0.9),
               worst = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
  std::printf(
      "delay from the last write to the row painted, ms: median %.2f, 90%% %.2f, worst "
      "%.2f (%zu of %d painted)\n",
      median, p90, worst, delays.size(), s.sessions);

  // Idle.
  RunUntil(nullptr, 500);
  // The half second just before lets work left from the appends settle, so that it is not charged
  // to the idle stretch. The writer has been joined and adds nothing either.
  const double cpu0 = CpuSeconds();
  RunUntil(nullptr, s.idle_s * 1000);
  const double idle_ms = (CpuSeconds() - cpu0) * 1000;
  std::printf("CPU time over %d idle seconds: %.2f ms\n", s.idle_s, idle_ms);

  // A burst: 5 sessions each millisecond.
  double late_ms = 0, last_ms = 0;
  int burst_sessions = 0;
  bool burst_all = true;
  if (s.burst_s > 0) {
    watch.Clear();
    // Without this reset the wait below would end at once, as the cleared watch has nothing
    // waiting.
    written = false;
    Clock::time_point last{};
    std::thread burst([&] {
      const Clock::time_point start = Clock::now();
      const int per_ms = s.burst_rate / 1000;
      for (int ms = 0; ms < s.burst_s * 1000; ++ms) {
        std::string bytes;
        for (int j = 0; j < per_ms; ++j, ++k, ++burst_sessions)
          bytes += tessary::bench::LiveSession(k, random);
        // The text is made before the sleep, and each deadline counts from the start, so a late
        // batch does not push back those after it: batch 250 is due 250 ms after the start however
        // long the earlier ones took.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
        length += static_cast<std::int64_t>(bytes.size());
        // The last batch alone is expected, with the length at its end, so the burst gives a
        // single delay.
        if (ms + 1 == s.burst_s * 1000) {
          last = Clock::now();
          watch.Expect(length, last);
        }
        tessary::bench::WriteAll(fd, bytes);
      }
      written = true;
    });
    QElapsedTimer since;
    since.start();
    QTimer ticker;
    // restart() gives the milliseconds since the previous tick: a tick 37 ms after the last one is
    // 27 ms late. Ticks come from the event loop, so anything that holds up the window's thread
    // shows here; early ticks give a negative figure and leave the maximum alone.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      late_ms = std::max(late_ms, static_cast<double>(since.restart() - 10));
    });
    ticker.start(10);
    burst_all = RunUntil([&] { return written && watch.AllPainted(); }, s.burst_s * 1000 + 30000);
    ticker.stop();
    burst.join();
    const std::vector<double> d = watch.Delays();
    // When the last session was not painted in time, the huge value stands for its delay and
    // misses the target.
    last_ms = d.empty() ? 1e9 : d.back();
    std::printf(
        "%d sessions in %d s: a 10 ms timer at most %.1f ms late; the last session "
        "painted %.2f ms after its write\n",
        burst_sessions, s.burst_s, late_ms, last_ms);
  }
  ::close(fd);

  // The rows shown are those of a whole load of the log.
  RunUntil([&] { return !window.Loads()->Busy(); }, 10000);
  // The log no longer grows, so a second model reads it from the start in one go, with the
  // window's own time settings so that the texts can match. This checks that following the log in
  // pieces, through cut markers and the burst, led to the same rows.
  tessary::app::SessionTableModel whole(2);
  tessary::SessionOffsets offsets;
  whole.Show(whole.Load(log, offsets, window.TimeSettings()));
  const bool same = Cells(*window.List1->model()) == Cells(whole);

  // Sessions not painted within the minute have no delay in the list, so the figures could look
  // good without them; all makes both delay targets fail then. A missed target does not change the
  // exit status.
  std::printf("target: median delay <= %.0f ms: %.2f %s\n", kMedianMs, median,
              Verdict(all && median <= kMedianMs));
  std::printf("target: worst delay <= %.0f ms: %.2f %s\n", kWorstMs, worst,
              Verdict(all && worst <= kWorstMs));
  std::printf("target: idle CPU <= %.0f ms in %d s: %.2f %s\n", kIdleCpuMs, s.idle_s, idle_ms,
              Verdict(idle_ms <= kIdleCpuMs));
  if (s.burst_s > 0)
    std::printf("target: the burst's last session painted <= %.0f ms after its write: %.2f %s\n",
                kBurstLastMs, last_ms, Verdict(burst_all && last_ms <= kBurstLastMs));
  if (!same) {
    std::printf("MISMATCH: the rows shown are not those of a whole load of the log\n");
    return 1;
  }
  Tessary = nullptr;
  return 0;
}
