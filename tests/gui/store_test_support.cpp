/*
 * Runs a test's code against a settings store that cannot be written and makes it writable again
 * afterwards. Apply spoils the store, the body runs and Undo repairs it. A folder in the file's
 * place stops root too, but file modes do not, so under root the two read-only cases go through
 * RunAsNobody, which hands the store to that user, forks, and brings the body's text back through
 * a pipe.
 */
#include "store_test_support.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include "gui_test_support.h"

namespace tessary::test {

const QString kSkipped =
    QStringLiteral("running as root and cannot switch to the user nobody: permissions not tested");

const char* Name(Unwritable how) {
  switch (how) {
    case Unwritable::kReadOnlyFolder:
      return "read-only folder";
    case Unwritable::kReadOnlyFile:
      return "read-only file";
    case Unwritable::kFolderInItsPlace:
      return "folder in its place";
  }
  return "?";
}

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// A folder that cannot change hands shows up as the child's failed write.
void GiveTo(const QString& path, uid_t uid, gid_t gid) {
  if (::chown(Native(path).constData(), uid, gid) != 0) {
    qWarning("cannot give %s to user %u", qPrintable(path), static_cast<unsigned>(uid));
  }
}

void Apply(Unwritable how) {
  const QString file = StorePath();
  const QString folder = QFileInfo(file).path();
  switch (how) {
    case Unwritable::kReadOnlyFolder:
      ::chmod(Native(folder).constData(), 0555);
      break;
    case Unwritable::kReadOnlyFile:
      ::chmod(Native(file).constData(), 0444);
      break;
    case Unwritable::kFolderInItsPlace:
      QFile::remove(file);
      QDir().mkpath(file);
      break;
  }
}

void Undo(Unwritable how) {
  const QString file = StorePath();
  ::chmod(Native(QFileInfo(file).path()).constData(), 0755);
  if (how == Unwritable::kFolderInItsPlace) {
    QDir().rmdir(file);
  } else {
    ::chmod(Native(file).constData(), 0644);
  }
}

// The folders from the config home down to the store file.
QStringList StoreChain() {
  // The config home is in the chain because QTemporaryDir makes it for its owner only, and nobody
  // could not pass through it.
  const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString file = StorePath();
  return {home, QFileInfo(file).path(), file};
}

// Only the returned text and the exit code come back: a test expectation that fails inside `body`
// is counted in the child and lost to the parent.
QString RunAsNobody(Unwritable how, const std::function<QString()>& body) {
  const passwd* nobody = ::getpwnam("nobody");
  int fds[2];
  if (nobody == nullptr || ::pipe(fds) != 0) return kSkipped;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  for (const QString& path : StoreChain()) GiveTo(path, uid, gid);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    QByteArray result;
    // The groups go first, since after setuid the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      result = kSkipped.toUtf8();
    } else {
      Apply(how);
      result = body().toUtf8();
    }
    // A write that falls short gives exit code 1, which the parent reports as a failed child.
    // _exit skips static destructors, so the child does not delete temporary folders the parent
    // still uses.
    const ssize_t written = ::write(fds[1], result.constData(), static_cast<size_t>(result.size()));
    ::_exit(written == result.size() ? 0 : 1);
  }
  ::close(fds[1]);
  QByteArray result;
  char buffer[256];
  // Reading ends when the child's end of the pipe closes. It comes before waitpid because a child
  // with more text than the pipe holds would block while the parent waited for it.
  ssize_t n = 0;
  while (pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  // Reached after a failed fork too, so the owners are put back in that case as well.
  for (const QString& path : StoreChain()) GiveTo(path, 0, 0);
  Undo(how);
  if (pid <= 0) return kSkipped;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return QStringLiteral("the child failed");
  return QString::fromUtf8(result);
}

}  // namespace

QString ReadableByAnyone(const QString& file) {
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessary-readable-XXXXXX"));
  const auto all_read = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther;
  QFile::setPermissions(folder.path(), all_read | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                           QFileDevice::ExeOther);
  const QString copy = folder.filePath(QFileInfo(file).fileName());
  // QFile::copy does not overwrite, so a copy left by an earlier call with the same file name has
  // to go first.
  QFile::remove(copy);
  QFile::copy(file, copy);
  QFile::setPermissions(copy, all_read);
  return copy;
}

QString WithUnwritableStore(Unwritable how, const std::function<QString()>& body) {
  if (::geteuid() == 0 && how != Unwritable::kFolderInItsPlace) return RunAsNobody(how, body);
  Apply(how);
  const QString result = body();
  Undo(how);
  return result;
}

}  // namespace tessary::test
