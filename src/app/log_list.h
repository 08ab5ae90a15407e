#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/settings_store.h"

namespace tessary::app {

// The list of logs in an open store: string values "Log0", "Log1", ...,
// each a path as the user typed it.
class LogList {
 public:
  explicit LogList(platform::SettingsStore& store) : store_(store) {}

  // The value name of entry `index`.
  static QString Name(qsizetype index);

  // Hands `add` the entries from "Log0" on, up to the first value that is
  // missing or empty; what follows a gap is never read. A value of another
  // kind throws Error("Invalid data type for 'Log<n>'") once the entries
  // before it are handed over.
  void Read(const std::function<void(const QString&)>& add) const;

  // "Log0", "Log1", ... become `paths`; the values after them stay.
  void Write(const QStringList& paths);
  // The store then holds exactly `paths`: the values after them go, up to
  // the first gap.
  void Replace(const QStringList& paths);

 private:
  void Stage(const QStringList& paths);

  platform::SettingsStore& store_;
};

}  // namespace tessary::app
