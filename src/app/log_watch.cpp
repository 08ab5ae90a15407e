#include "app/log_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

namespace tessary::app {

LogWatch::LogWatch(QObject* parent) : QObject(parent), watcher_(new QFileSystemWatcher(this)) {
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &LogWatch::FileNotice);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &LogWatch::FolderNotice);
}

void LogWatch::Watch(const QString& path) {
  if (path == path_) {
    Rewatch();
    return;
  }
  if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  path_ = path;
  if (path_.isEmpty()) return;
  const QString folder = QFileInfo(path_).absolutePath();
  if (QFileInfo(folder).isDir()) watcher_->addPath(folder);
  Rewatch();
  Moved();
}

void LogWatch::Rewatch() {
  if (path_.isEmpty() || watcher_->files().contains(path_)) return;
  if (QFileInfo(path_).isFile()) watcher_->addPath(path_);
}

bool LogWatch::Moved() {
  const QFileInfo info(path_);
  const bool exists = info.exists();
  const qint64 size = exists ? info.size() : -1;
  const QDateTime modified = exists ? info.lastModified() : QDateTime();
  const bool moved = exists != exists_ || size != size_ || modified != modified_;
  exists_ = exists;
  size_ = size;
  modified_ = modified;
  return moved;
}

void LogWatch::FileNotice() {
  Rewatch();
  Moved();
  emit Changed();
}

void LogWatch::FolderNotice() {
  // Other files of the folder change too: only a change at the path counts.
  // A file renamed over it with the same size and time is caught by the
  // notice of the file watched, which the rename ends.
  Rewatch();
  if (Moved()) emit Changed();
}

}  // namespace tessary::app
