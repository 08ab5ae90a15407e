// The main window's loads: off the window's thread, with their progress and
// Cancel, and the live refresh of the log shown.
#include <QEventLoop>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <cstdint>
#include <new>
#include <utility>

#include "Tessary_ps.h"
#include "app/background_load.h"
#include "app/log_text.h"
#include "app/log_watch.h"
#include "core/error.h"
#include "core/log_change.h"
#include "platform/error_box.h"
#include "platform/progress_strip.h"

namespace {

// A load that has run this long shows its progress.
constexpr int kProgressDelayMs = 300;
constexpr int kProgressTickMs = 100;

}  // namespace

void TTessary::CreateLoads() {
  load_ = new tessary::app::BackgroundLoad(
      sessions_,
      [this](const tessary::LoadResult& result, tessary::SessionOffsets& offsets) {
        LogWritten(result, offsets);
      },
      [this](const tessary::LoadResult& result) { LogLoaded(result); }, this);
  connect(load_, &tessary::app::BackgroundLoad::Ended, this, &TTessary::LoadEnded);

  watch_ = new tessary::app::LogWatch(this);
  connect(watch_, &tessary::app::LogWatch::Changed, this, &TTessary::LogChanged);

  // Over the grid's foot, only while a long load runs.
  progress_ = new tessary::platform::ProgressStrip(this);
  progress_->setGeometry(1, 233, 420, 32);
  progress_->hide();
  connect(progress_, &tessary::platform::ProgressStrip::Cancelled, this, &TTessary::CancelLoad);
  progress_timer_ = new QTimer(this);
  connect(progress_timer_, &QTimer::timeout, this, &TTessary::TickLoadProgress);

  cancel_key_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  cancel_key_->setContext(Qt::WindowShortcut);
  cancel_key_->setEnabled(false);
  connect(cancel_key_, &QShortcut::activated, this, &TTessary::CancelLoad);
}

void TTessary::StartLoad(bool refresh) {
  if (load_->Busy()) {
    if (refresh) {
      // One load at a time: the notices that come meanwhile make one more.
      reload_pending_ = true;
      return;
    }
    load_->Drop();
  }
  refreshing_ = refresh;
  reload_pending_ = false;
  if (refresh) {
    loading_path_ = tessary::app::EncodePath(watch_->Path());
  } else {
    const int index = ComboBox1->currentIndex();
    watch_->Watch(index < 0 ? QString() : ComboBox1->itemText(index));
    loading_path_ = SelectedPath();
  }
  load_->Start(loading_path_, SessionOffsets, time_settings_);
  cancel_key_->setEnabled(true);
  progress_timer_->start(kProgressDelayMs);
}

void TTessary::WaitForLoad() {
  if (!load_->Busy()) return;
  const std::uint64_t serial = load_->Serial();
  QEventLoop loop;
  connect(load_, &tessary::app::BackgroundLoad::Ended, &loop, [&] {
    if (!load_->Busy() || load_->Serial() != serial) loop.quit();
  });
  loop.exec();
}

bool TTessary::LastRowInView() const {
  const QAbstractItemModel& shown = *List1->model();
  const int last = shown.rowCount() - 1;
  if (last < 0) return true;
  const QRect rect = List1->visualRect(shown.index(last, 0));
  return rect.isValid() && rect.top() < List1->viewport()->height() && rect.bottom() >= 0;
}

void TTessary::LogWritten(const tessary::LoadResult& result, tessary::SessionOffsets& offsets) {
  // The tail follows a refresh when the last row was in view.
  const bool tail = refreshing_ && result.fill_started && LastRowInView();
  loaded_ = result;
  shown_path_ = loading_path_;
  // Taken, not copied: the load remembers the file by the index's ends.
  SessionOffsets.swap(offsets);
  FillSessionGrid();
  if (tail) List1->scrollToBottom();
}

void TTessary::LogLoaded(const tessary::LoadResult& result) {
  const bool refresh = refreshing_;
  if (!result.fill_started) {
    if (!refresh) {
      // A pick that failed shows no rows of another log beside an empty index.
      loaded_ = result;
      SessionOffsets.clear();
      shown_path_ = loading_path_;
      FillSessionGrid();
      SayLoadError(result, refresh);
    } else if (load_->LastChange() != tessary::LogChange::kGone &&
               !tessary::CutWhileRead(*result.error)) {
      // A refresh keeps the rows on screen. A log removed, or cut while it
      // was read, says nothing: the file that comes at the path is read when
      // it does.
      SayLoadError(result, refresh);
    }
  } else if (result.error) {
    SayLoadError(result, refresh);
  }
  if (reload_pending_ && !load_->Busy()) StartLoad(true);
}

void TTessary::SayLoadError(const tessary::LoadResult& result, bool refresh) {
  const tessary::Error& error = *result.error;
  // A half-written last session may yet get its time whole: its error is
  // said once the session is final, as --follow decides.
  if (error.kind() == tessary::ErrorKind::kInvalidTime &&
      !tessary::FinalRowsOf(SessionOffsets, result).failure)
    return;
  // Said once: a refresh does not say again what was said of this log.
  SaidError said{shown_path_, result.fill_started ? result.rows_filled : SIZE_MAX, error.what()};
  if (refresh && said_error_ == said) return;
  said_error_ = std::move(said);
  tessary::platform::Guard([&] { throw error; });
}

void TTessary::LogChanged() {
  if (watch_->Path().isEmpty()) return;
  StartLoad(true);
}

void TTessary::CancelLoad() {
  if (!load_->Busy()) return;
  // The window stays as it was: the rows shown, their index, and no word.
  reload_pending_ = false;
  load_->Drop();
}

void TTessary::LoadEnded() {
  if (load_->Busy()) return;  // another load took over
  progress_timer_->stop();
  progress_->hide();
  cancel_key_->setEnabled(false);
}

void TTessary::TickLoadProgress() {
  if (!load_->Busy()) return;
  progress_->SetBytes(load_->BytesRead(), load_->FileSize());
  if (progress_->isHidden()) {
    progress_->show();
    progress_->raise();
    progress_timer_->start(kProgressTickMs);
  }
}
