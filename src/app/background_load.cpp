#include "app/background_load.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "app/session_table_model.h"
#include "core/compressed_file.h"
#include "core/error.h"
#include "core/file_stream.h"

namespace tessary::app {

// What a load's thread and the window share. The thread owns the memo, the
// new index and the result until it hands them over; the model's table is
// touched only by the write step, on the window's thread.
struct BackgroundLoad::Job {
  std::string path;
  tessary::TimeSettings settings;
  tessary::LoadOptions options;
  tessary::CompactTable* table = nullptr;
  tessary::LoadMemo memo;
  tessary::SessionOffsets offsets;  // the window takes it at the write step
  tessary::FileOffset indexed = 0;  // where the index ends
  tessary::LoadResult result;
  // What the last load knew of the file, and what this one found.
  tessary::FollowedFile followed;
  tessary::LogChange change = tessary::LogChange::kFirst;

  std::atomic<bool> dropped{false};
  std::atomic<std::int64_t> read{0};
  std::atomic<std::int64_t> size{-1};

  std::mutex mutex;
  std::condition_variable step_done;
  // Under `mutex`: who hears of the load; nullptr once it was dropped.
  BackgroundLoad* owner = nullptr;
  // The write step the thread waits on, while it waits.
  const std::function<const tessary::LoadResult&()>* write = nullptr;
  bool written = false;
  std::exception_ptr write_error;
};

namespace {

// The log as the load reads it: each read counted, for the progress shown,
// and none begun once the load was dropped.
class TrackedFile final : public tessary::LogFile {
 public:
  TrackedFile(std::unique_ptr<tessary::LogFile> file, std::atomic<bool>& dropped,
              std::atomic<std::int64_t>& read, std::atomic<std::int64_t>& size)
      : file_(std::move(file)), dropped_(dropped), read_(read), size_(size) {}

  std::size_t ReadAt(tessary::FileOffset offset, void* buffer, std::size_t count) override {
    if (dropped_.load(std::memory_order_relaxed))
      throw tessary::Error::CannotRead(file_->name(), "the load was cancelled");
    const std::size_t got = file_->ReadAt(offset, buffer, count);
    read_.fetch_add(static_cast<std::int64_t>(got), std::memory_order_relaxed);
    return got;
  }
  tessary::FileOffset Size() const override {
    const tessary::FileOffset size = file_->Size();
    size_.store(size, std::memory_order_relaxed);
    return size;
  }
  tessary::FileIdentity Identity() const override { return file_->Identity(); }
  bool Seekable() const override { return file_->Seekable(); }
  const std::string& name() const override { return file_->name(); }

 private:
  std::unique_ptr<tessary::LogFile> file_;
  std::atomic<bool>& dropped_;
  std::atomic<std::int64_t>& read_;
  std::atomic<std::int64_t>& size_;
};

}  // namespace

BackgroundLoad::BackgroundLoad(SessionTableModel* model, Written written, Finished finished,
                               QObject* parent)
    : QObject(parent),
      model_(model),
      written_(std::move(written)),
      finished_(std::move(finished)) {}

BackgroundLoad::~BackgroundLoad() { Detach(); }

std::int64_t BackgroundLoad::BytesRead() const {
  return job_ ? job_->read.load(std::memory_order_relaxed) : 0;
}

std::int64_t BackgroundLoad::FileSize() const {
  return job_ ? job_->size.load(std::memory_order_relaxed) : -1;
}

void BackgroundLoad::Start(const std::string& path, tessary::SessionOffsets& shown,
                           const tessary::TimeSettings& settings) {
  Detach();
  ++serial_;
  auto job = std::make_shared<Job>();
  job->path = path;
  job->settings = settings;
  job->options = options_;
  job->table = &model_->TableForLoad();
  job->memo = model_->TakeMemo();
  if (path == followed_path_) job->followed = followed_;
  job->memo.LendIndex(shown);
  job->owner = this;
  job_ = job;
  try {
    std::thread([job] { Run(job); }).detach();
  } catch (const std::exception& e) {
    job_.reset();
    model_->PutMemo(std::move(job->memo));
    throw tessary::Error::Other(e.what());
  }
}

void BackgroundLoad::Drop() {
  if (!job_) return;
  Detach();
  emit Ended();
}

void BackgroundLoad::Detach() {
  if (!job_) return;
  {
    const std::lock_guard<std::mutex> lock(job_->mutex);
    job_->owner = nullptr;
    job_->dropped = true;
  }
  job_->step_done.notify_all();
  job_.reset();
}

void BackgroundLoad::Run(const std::shared_ptr<Job>& job) {
  job->options.write_step = [job](const std::function<const tessary::LoadResult&()>& write) {
    std::unique_lock<std::mutex> lock(job->mutex);
    if (job->owner == nullptr) return;  // dropped: the table stays as it was
    job->write = &write;
    QMetaObject::invokeMethod(
        job->owner, [owner = job->owner, job] { owner->Write(job); }, Qt::QueuedConnection);
    job->step_done.wait(lock, [&] { return job->written || job->owner == nullptr; });
    job->write = nullptr;
    if (job->write_error) std::rethrow_exception(job->write_error);
  };
  try {
    std::unique_ptr<tessary::LogFile> file;
    // A look at the path, judged as --follow judges it: gone, rotated, cut
    // or grown. A file that opens not is gone; its rows stay.
    tessary::LookAtPath look;
    look.notice = true;  // a load is asked for: by a pick or a notice
    try {
      file = tessary::OpenLogFile(job->path);
      look.exists = true;
      look.identity = file->Identity();
      look.size = file->Size();
    } catch (const tessary::Error&) {
      job->change = tessary::LogChange::kGone;
      throw;
    }
    // The loader's memo reads a rotated or cut file from its start.
    job->change = tessary::JudgeLog(job->followed, look);
    const auto track = [&job](std::unique_ptr<tessary::LogFile> inner) {
      return std::make_unique<TrackedFile>(std::move(inner), job->dropped, job->read, job->size);
    };
    // A compressed log is tracked under its decoder: its compressed bytes
    // read of its size, and the loader still sees the decoder.
    if (auto* compressed = dynamic_cast<tessary::CompressedLog*>(file.get())) {
      compressed->WrapSource(track);
      (void)compressed->Source().Size();  // tells the progress the size
    } else {
      file = track(std::move(file));
    }
    job->result =
        tessary::LoadLog(*file, job->offsets, *job->table, job->settings, job->options, &job->memo);
    job->followed.loaded = job->result.fill_started;
    job->followed.identity = look.identity;
    job->followed.length = job->result.fill_started ? job->indexed : 0;
    job->followed.cut_seen = job->result.error && tessary::CutWhileRead(*job->result.error);
  } catch (const tessary::Error& e) {
    job->memo.Clear();
    job->result = tessary::LoadResult();
    job->result.error = e;
  } catch (const std::bad_alloc&) {
    job->memo.Clear();
    job->result = tessary::LoadResult();
    job->result.error = tessary::Error::NoMemoryForTable(job->path);
  }
  job->options.write_step = nullptr;  // it holds the job
  const std::lock_guard<std::mutex> lock(job->mutex);
  if (job->owner != nullptr) {
    QMetaObject::invokeMethod(
        job->owner, [owner = job->owner, job] { owner->Finish(job); }, Qt::QueuedConnection);
  }
}

void BackgroundLoad::Write(const std::shared_ptr<Job>& job) {
  // A load dropped since it asked was told so, and waits no more.
  if (job != job_) return;
  try {
    const tessary::LoadResult& result = (*job->write)();
    job->indexed = job->offsets.empty() ? 0 : job->offsets.back();
    written_(result, job->offsets);
  } catch (...) {
    job->write_error = std::current_exception();
    // The table was emptied: the views hear of it, the index goes with it.
    const tessary::LoadResult none;
    tessary::SessionOffsets empty;
    written_(none, empty);
  }
  {
    const std::lock_guard<std::mutex> lock(job->mutex);
    job->written = true;
  }
  job->step_done.notify_all();
}

void BackgroundLoad::Finish(const std::shared_ptr<Job>& job) {
  if (job != job_) return;
  job_.reset();
  model_->PutMemo(std::move(job->memo));
  followed_path_ = job->path;
  followed_ = job->followed;
  last_change_ = job->change;
  const tessary::LoadResult result = std::move(job->result);
  finished_(result);
  emit Ended();
}

}  // namespace tessary::app
