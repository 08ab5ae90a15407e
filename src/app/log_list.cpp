#include "app/log_list.h"

namespace tessary::app {

QString LogList::Name(qsizetype index) { return QStringLiteral("Log%1").arg(index); }

void LogList::Read(const std::function<void(const QString&)>& add) const {
  for (qsizetype i = 0;; ++i) {
    const QString value = store_.ReadString(Name(i));
    if (value.isEmpty()) return;
    add(value);
  }
}

void LogList::Stage(const QStringList& paths) {
  for (qsizetype j = 0; j < paths.size(); ++j) store_.WriteString(Name(j), paths[j]);
}

void LogList::Write(const QStringList& paths) {
  Stage(paths);
  // All of it or nothing: a list is never left half old, half new.
  store_.Commit();
}

void LogList::Replace(const QStringList& paths) {
  Stage(paths);
  for (qsizetype m = paths.size(); store_.DeleteValue(Name(m)); ++m) {
  }
  store_.Commit();
}

}  // namespace tessary::app
