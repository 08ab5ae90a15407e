#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace tessary::platform {

// The per-user store of string values, in the registry's place: QSettings
// under the organisation and application names of QCoreApplication (on
// Linux $XDG_CONFIG_HOME/<organisation>/<application>.conf, on Windows the
// current user's "Software\<organisation>\<application>" key). Values are
// read and written exactly as given. Reading never creates a file or
// folder.
class SettingsStore {
 public:
  SettingsStore();
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Opens the store. With `create` false it fails (returns false) when no
  // store exists yet; a failed open leaves nothing open and raises nothing.
  bool OpenKey(bool create);
  void CloseKey();
  bool IsOpen() const { return settings_ != nullptr; }

  // A missing value, a value without data, or no store open: the empty
  // text. A string: its text up to its first NUL. Any other kind of value
  // holding data throws Error("Invalid data type for '<name>'").
  QString ReadString(const QString& name) const;
  // Writes and deletions are held until Commit, which puts them all in the
  // file in one replacement. Throws Error("Failed to set data for '<name>'")
  // when no store is open.
  void WriteString(const QString& name, const QString& value);
  // Whether a value of that name is there (counting the changes held); it
  // goes at Commit. Raises nothing.
  bool DeleteValue(const QString& name);
  // Stores the changes since the last Commit all together or not at all.
  // Throws Error("Failed to set data for '<name>'"), naming the first value
  // changed, when the store cannot be written; the file then stays as it
  // was.
  void Commit();

  // Where the store lives (for messages and tests).
  static QString Location();

 private:
  struct Change {
    QString name;
    std::optional<QString> value;  // none: delete
  };
  void Stage(const QString& name, std::optional<QString> value);

  std::unique_ptr<QSettings> settings_;
  std::vector<Change> changes_;  // since the last Commit, in order
};

}  // namespace tessary::platform
