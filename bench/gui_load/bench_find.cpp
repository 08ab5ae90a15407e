// tessary-bench-find: typing in the main window's find bar on a large log
// (offscreen): from each key press, posted as the window system posts it,
// to the grid repainted with the rows it chose, for an address of 10
// characters typed key by key; in file order and with the grid sorted by
// address. Then the summary window of every row: its time and the memory
// it holds (resident memory before and after, and its own figures).
// Usage: tessary-bench-find [--size SIZE | --log FILE] [--reps N]

#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Tessary_ps.h"
#include "app/find_bar.h"
#include "app/program.h"
#include "app/session_view_model.h"
#include "app/summary_window.h"
#include "core/processors.h"
#include "machine.h"
#include "platform/application.h"
#include "run_options.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Resident memory now, in MiB.
double ResidentMib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Types `text` into the find bar key by key; each key's time from its press
// to the grid painted with the rows it chose.
std::vector<double> TypeAddress(TTessary& window, const QString& text) {
  std::vector<double> times;
  QWidget* field = window.FindBar1->Address;
  QString typed;
  for (const QChar c : text) {
    typed += c;
    const double t0 = Now();
    QCoreApplication::postEvent(
        field, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c)));
    QCoreApplication::postEvent(
        field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c)));
    // The event loop runs as it would; the rows are chosen once the keys
    // waiting are read, then the grid paints.
    const std::string want = tessary::app::ToCp1251(typed);
    while (window.Rows()->Filter().address != want) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    window.List1->viewport()->repaint();
    times.push_back(Now() - t0);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  tessary::bench::RunOptions options{std::uint64_t{1} << 30, {}, 5};
  if (const int status = tessary::bench::ReadRunOptions(
          argc, argv, "tessary-bench-find",
          "[--size SIZE | --log FILE] [--reps N]\n"
          "  --size SIZE  generated log, default 1G (kept in TMPDIR and reused)\n"
          "  --log FILE   an existing log instead\n"
          "  --reps N     times the address is typed in each order (default 5)\n",
          "tessary-bench-v2", options);
      status >= 0) {
    return status;
  }
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  tessary::platform::Application application(argc, argv);
  tessary::app::SetUpProgram();
  tessary::bench::StoreTheLog(options.log);

  auto window = std::make_unique<TTessary>();
  window->show();
  QCoreApplication::processEvents();
  tessary::app::SessionViewModel& rows = *window->Rows();
  const std::size_t sessions = rows.Total();
  if (sessions == 0) {
    std::fprintf(stderr, "tessary-bench-find: no sessions in %s\n", options.log.c_str());
    return 1;
  }
  // The address of a session in the middle, its first 10 characters.
  const tessary::CompactTable& table = rows.Table();
  tessary::RowCells scratch;
  const std::string address(
      tessary::SessionAddress(table, tessary::SessionNumber{sessions / 2}, scratch));
  const QString typed = QString::fromLatin1(address.substr(0, 10).c_str());

  std::printf("Log: %s, %zu sessions; CPU %s, %u usable processors\n", options.log.c_str(),
              sessions, tessary::bench::CpuModel().c_str(), tessary::UsableProcessors());
  std::printf("typing \"%s\" (%lld keys) %d times, view threads %u\n", qPrintable(typed),
              static_cast<long long>(typed.size()), options.reps, tessary::app::ViewThreads());
  // The core's filter alone, for each text typed.
  {
    std::vector<double> core;
    for (int rep = 0; rep < options.reps; ++rep) {
      for (qsizetype n = 1; n <= typed.size(); ++n) {
        tessary::ViewFilter filter;
        filter.address = tessary::app::ToCp1251(typed.left(n));
        const double t0 = Now();
        const tessary::SessionView view =
            tessary::MakeView(table, filter, {}, tessary::app::ViewThreads());
        core.push_back(Now() - t0);
      }
    }
    std::printf("%-18s the core's filter alone:  p50 %6.1f ms  p95 %6.1f ms\n", "file order",
                Percentile(core, 0.5) * 1e3, Percentile(core, 0.95) * 1e3);
  }
  window->ShowFindBar();
  const struct {
    const char* name;
    int header_clicks;  // on the address column
  } orders[] = {{"file order", 0}, {"sorted by address", 1}};
  for (const auto& order : orders) {
    for (int i = 0; i < order.header_clicks; ++i) {
      window->FindBar1->Address->clear();
      QCoreApplication::processEvents();
      emit window->List1->horizontalHeader()->sectionClicked(2);
      QCoreApplication::processEvents();
    }
    std::vector<double> all, first_keys;
    for (int rep = 0; rep < options.reps; ++rep) {
      window->FindBar1->Address->clear();
      QCoreApplication::processEvents();
      window->List1->viewport()->repaint();
      const std::vector<double> times = TypeAddress(*window, typed);
      all.insert(all.end(), times.begin(), times.end());
      first_keys.push_back(times.front());
    }
    std::printf(
        "%-18s key to repainted grid: p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms"
        "  (first key p95 %6.1f ms; target p95 <= 50) %s; %zu rows at the end\n",
        order.name, Percentile(all, 0.5) * 1e3, Percentile(all, 0.95) * 1e3,
        Percentile(all, 1.0) * 1e3, Percentile(first_keys, 0.95) * 1e3,
        Percentile(all, 0.95) <= 0.050 ? "PASS" : "FAIL", rows.Shown());
  }

  // The summary of every row.
  window->HideFindBar();
  QCoreApplication::processEvents();
  {
    tessary::ViewRows all_rows;
    const tessary::ViewRows& every = rows.ShownRows(all_rows);
    const double t0 = Now();
    const tessary::ViewSummary summary =
        tessary::SummarizeView(table, every, tessary::app::ViewThreads());
    const double t1 = Now();
    const std::vector<tessary::AddressSummary> per_address = summary.Rows(table, every);
    const double t2 = Now();
    const tessary::Timeline timeline = tessary::MakeTimeline(
        table, every, tessary::TimelineBucket::kAuto, tessary::app::ViewThreads());
    const double t3 = Now();
    std::printf("the core alone: summary %.1f ms, its rows %.1f ms (%zu), timeline %.1f ms\n",
                (t1 - t0) * 1e3, (t2 - t1) * 1e3, per_address.size(), (t3 - t2) * 1e3);
  }
  const double before = ResidentMib();
  const double t0 = Now();
  window->ShowSummary();
  window->Summary()->repaint();
  const double seconds = Now() - t0;
  QCoreApplication::processEvents();
  const double after = ResidentMib();
  const auto& summary_rows = window->Summary()->Addresses()->Rows();
  std::printf(
      "summary of %zu sessions: %zu addresses, %zu bars; opened and painted in %.1f ms;\n"
      "  resident memory %.1f MiB before, %.1f MiB after (+%.1f MiB); its table %.1f MiB"
      " (%zu B a row and the addresses' bytes)\n",
      sessions, summary_rows.size(), window->Summary()->Bars().bars.size(), seconds * 1e3, before,
      after, after - before,
      static_cast<double>(window->Summary()->Addresses()->MemoryBytes()) / (1024.0 * 1024.0),
      sizeof(summary_rows.front()));
  window.reset();
  return 0;
}
