#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

namespace tessary::app {

// Watches the log shown: the file and its folder, so that a file renamed
// away, removed or put in its place at the path is seen as well as one that
// grows. Waits on the system's notices, never by looking now and then.
class LogWatch : public QObject {
  Q_OBJECT

 public:
  explicit LogWatch(QObject* parent = nullptr);

  // Watches `path` from now on; the empty path watches nothing.
  void Watch(const QString& path);
  const QString& Path() const { return path_; }

 signals:
  // The file at the path may have changed: grown, replaced, removed or back.
  void Changed();

 private:
  void FileNotice();
  void FolderNotice();
  // Watches the file again when there is one at the path (a notice of its
  // removal or rename ends the system's watch of it).
  void Rewatch();
  // Whether the file at the path looks other than at the last look.
  bool Moved();

  QFileSystemWatcher* watcher_;
  QString path_;
  bool exists_ = false;
  qint64 size_ = -1;
  QDateTime modified_;
};

}  // namespace tessary::app
