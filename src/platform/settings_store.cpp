#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <utility>

#include "core/error.h"

namespace tessary::platform {

namespace {

// The one choice of where the store lives: the native format is the
// registry on Windows (HKEY_CURRENT_USER\Software\Vondrel\Tessary, string
// values Log0, Log1, ...), as the design keeps it, and an INI file elsewhere.
constexpr QSettings::Format kStoreFormat = QSettings::NativeFormat;

std::unique_ptr<QSettings> NewSettings() {
  return std::make_unique<QSettings>(kStoreFormat, QSettings::UserScope,
                                     QCoreApplication::organizationName(),
                                     QCoreApplication::applicationName());
}

[[noreturn]] void RaiseFailedToSet(const QString& name) {
  throw tessary::Error::FailedToSetData(name.toStdString());
}

bool HoldsData(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QByteArray:
      return !value.toByteArray().isEmpty();
    case QMetaType::QStringList:
      return !value.toStringList().isEmpty();
    case QMetaType::QVariantList:
      return !value.toList().isEmpty();
    default:
      return true;
  }
}

}  // namespace

SettingsStore::SettingsStore() = default;
SettingsStore::~SettingsStore() = default;

QString SettingsStore::Location() { return NewSettings()->fileName(); }

bool SettingsStore::OpenKey(bool create) {
  CloseKey();
  auto settings = NewSettings();
#ifndef Q_OS_WIN
  // A file store exists once a value was written; opening creates nothing.
  if (!create && !QFileInfo::exists(settings->fileName())) return false;
#else
  if (!create && settings->childKeys().isEmpty() && settings->childGroups().isEmpty()) {
    return false;
  }
#endif
  settings_ = std::move(settings);
  return true;
}

void SettingsStore::CloseKey() {
  // Changes not committed are dropped.
  changes_.clear();
  settings_.reset();
}

QString SettingsStore::ReadString(const QString& name) const {
  if (!settings_) return QString();
  const QVariant value = settings_->value(name);
  if (!value.isValid() || value.isNull()) return QString();
  if (value.typeId() == QMetaType::QString) {
    QString text = value.toString();
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0) text.truncate(nul);
    return text;
  }
  if (HoldsData(value)) throw tessary::Error::InvalidDataType(name.toStdString());
  return QString();
}

void SettingsStore::WriteString(const QString& name, const QString& value) {
  if (!settings_) RaiseFailedToSet(name);
  Stage(name, value);
}

bool SettingsStore::DeleteValue(const QString& name) {
  if (!settings_) return false;
  const auto staged = std::find_if(changes_.crbegin(), changes_.crend(),
                                   [&name](const Change& change) { return change.name == name; });
  const bool there =
      staged != changes_.crend() ? staged->value.has_value() : settings_->contains(name);
  if (there) Stage(name, std::nullopt);
  return there;
}

void SettingsStore::Stage(const QString& name, std::optional<QString> value) {
  changes_.push_back(Change{name, std::move(value)});
}

void SettingsStore::Commit() {
  if (!settings_ || changes_.empty()) return;
  const QString first = changes_.front().name;
  // Held back until here so that QSettings, which writes whatever it holds
  // when it goes, never sees half a list.
  const std::vector<Change> changes = std::exchange(changes_, {});
  if (!settings_->isWritable()) RaiseFailedToSet(first);
  // A damaged file leaves a format error in the status of the object that
  // read it, and a status keeps its first error. The write goes through an
  // object of its own, made once the whole file is parsed (the one parsed
  // copy is shared by the objects of a file), so that its status is the
  // write's alone.
  settings_->allKeys();
  std::unique_ptr<QSettings> writer = NewSettings();
  // Changed on disk since: read afresh, maybe with its own format error.
  writer->allKeys();
  if (writer->status() != QSettings::NoError) writer = NewSettings();
  for (const Change& change : changes) {
    if (change.value) {
      writer->setValue(change.name, *change.value);
    } else {
      writer->remove(change.name);
    }
  }
  // QSettings writes a new file and renames it over the old one. Whether
  // that worked shows only in status(): isWritable() looks at the file
  // alone, not at the folder the new file goes in.
  writer->sync();
  const bool written = writer->status() == QSettings::NoError;
  settings_ = std::move(writer);
  if (!written) RaiseFailedToSet(first);
}

}  // namespace tessary::platform
