#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/log_change.h"
#include "core/log_loader.h"
#include "core/session_log.h"
#include "core/time_format.h"

namespace tessary::app {

class SessionTableModel;

// Loads a log into a model's table on a thread of its own, so that the
// window stays live. The file is read there; the one step that writes the
// table and the index runs on the model's thread, where the views read the
// table, so no view ever sees a table being written. One load at a time: a
// new one drops the one in flight.
//
// A dropped load says nothing and changes nothing on screen: its thread,
// perhaps blocked in a read that never returns, is left to end by itself,
// and whatever it made then is thrown away. The model's memo goes with the
// load, so the load after a dropped one reads the file whole.
class BackgroundLoad : public QObject {
  Q_OBJECT

 public:
  // Called on the model's thread once the table holds the load's rows, for
  // the caller to tell the views (SessionTableModel::Show) and take
  // `offsets`, the new index; and then once the
  // load ended; neither for a dropped load. `written` is not called for a
  // load that never wrote the table. `written` must not throw; a `result`
  // that did not start the fill there means the table was emptied.
  using Written = std::function<void(const tessary::LoadResult&, tessary::SessionOffsets& offsets)>;
  using Finished = std::function<void(const tessary::LoadResult&)>;

  BackgroundLoad(SessionTableModel* model, Written written, Finished finished,
                 QObject* parent = nullptr);
  ~BackgroundLoad() override;  // drops the load in flight

  // Loads `path`, building on `shown`, the index of the rows on screen. It
  // is lent, not copied: the caller keeps it for the viewer while the load
  // runs and must not change it, and gets the new index from `written`;
  // `shown` is emptied then.
  void Start(const std::string& path, tessary::SessionOffsets& shown,
             const tessary::TimeSettings& settings);
  // Drops the load in flight; returns at once.
  void Drop();
  bool Busy() const { return job_ != nullptr; }
  // Tells the loads apart: a new number at every Start.
  std::uint64_t Serial() const { return serial_; }
  // What the load in flight has read of its file, and the file's size (-1
  // while unknown).
  std::int64_t BytesRead() const;
  std::int64_t FileSize() const;
  // What the last load that ended found at its path (JudgeLog's verdict:
  // kGone when no file opened there).
  tessary::LogChange LastChange() const { return last_change_; }

  // The core's options for the loads (threads, read window); their
  // write_step is this object's own.
  void SetOptions(const tessary::LoadOptions& options) { options_ = options; }

 signals:
  // The load in flight ended: finished or dropped.
  void Ended();

 private:
  struct Job;
  static void Run(const std::shared_ptr<Job>& job);
  void Write(const std::shared_ptr<Job>& job);
  void Finish(const std::shared_ptr<Job>& job);
  void Detach();

  SessionTableModel* model_;
  Written written_;
  Finished finished_;
  tessary::LoadOptions options_;
  std::shared_ptr<Job> job_;
  std::uint64_t serial_ = 0;
  // What the loads that ended knew of the file at `followed_path_`.
  std::string followed_path_;
  tessary::FollowedFile followed_;
  tessary::LogChange last_change_ = tessary::LogChange::kFirst;
};

}  // namespace tessary::app
