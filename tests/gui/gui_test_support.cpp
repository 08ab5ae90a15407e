/*
 * Gives the widget tests sample logs, scratch files, control of the settings store and automatic
 * answers to modal windows. The store helpers all work on the one file that StorePath names, so a
 * test finds what an earlier one left there unless it writes or removes the store first.
 * WriteStore and WriteStoreList both end in Touch, which makes QSettings parse the file again.
 * ModalAnswerer polls from a timer, so it acts only while an event loop runs, the modal window's
 * own included.
 */
#include "gui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include "app/log_list.h"
#include "platform/settings_store.h"

namespace tessary::test {

QString SamplePath() { return QStringLiteral(TESSARY_SOURCE_DIR "/examples/sample.log"); }

const QByteArray kSecondLog =
    "^ 01 Apr 2003 10:00:00 Session started\r\n"
    "> 01 Apr 2003 10:00:00    Address : second-a\r\n"
    "< 01 Apr 2003 10:01:00 Session completed successfully\r\n"
    "^ 01 Apr 2003 11:00:00 Session started\r\n"
    "> 01 Apr 2003 11:00:00    Address : second-b\r\n"
    "< 01 Apr 2003 11:02:00 Session completed successfully\r\n"
    "^ 01 Apr 2003 12:00:00 Session started\r\n"
    "< 01 Apr 2003 12:03:00 Session aborted\r\n";

namespace {

QByteArray RandomBytes(quint32 seed, int size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  QRandomGenerator random(seed);
  QByteArray bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random.bounded(256));
  // No line of them may read as a value named Log0.
  bytes.replace("Log0", "Lxg0");
  return bytes;
}

}  // namespace

const QList<QByteArray> kDamagedStores = {
    RandomBytes(1, 4096),
    RandomBytes(2, 64),
    "[General]\nthis line has no equals sign\n\x01\x02\x03\n",
    "[never closed\nLog1=x\n",
};

QStringList Entries(const QComboBox& combo) {
  QStringList entries;
  for (int i = 0; i < combo.count(); ++i) entries << combo.itemText(i);
  return entries;
}

void UserPicks(QComboBox& combo, int index) {
  // setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so the
  // signal is sent by hand.
  combo.setCurrentIndex(index);
  Q_EMIT combo.activated(index);
}

QString TempPath(const QString& name) {
  static QTemporaryDir dir;
  return dir.filePath(name);
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write %s", qPrintable(path));
  }
  return path;
}

QString StorePath() { return platform::SettingsStore::Location(); }

namespace {

// QSettings keeps a parsed copy of the file until its size or time stamp
// changes: every write moves the time stamp on.
void Touch(const QString& path) {
  // Starts a day back and gains one second per call, so no two writes of a program share a stamp,
  // even where the file system keeps whole seconds.
  static QDateTime stamp = QDateTime::currentDateTimeUtc().addDays(-1);
  stamp = stamp.addSecs(1);
  QFile file(path);
  if (file.open(QIODevice::ReadWrite)) file.setFileTime(stamp, QFileDevice::FileModificationTime);
}

}  // namespace

void WriteStore(const QByteArray& text) {
  WriteFile(StorePath(), text);
  Touch(StorePath());
}

void WriteStoreList(const QStringList& paths) {
  RemoveStore();
  {
    // The block ends before Touch because the QSettings destructor writes the file, which would
    // otherwise undo the stamp.
    QSettings settings;  // the program's own, by the application's names
    for (qsizetype i = 0; i < paths.size(); ++i) {
      settings.setValue(app::LogList::Name(i), paths[i]);
    }
  }
  Touch(StorePath());
}

QByteArray ReadStoreText() {
  QFile file(StorePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList StoredValues() {
  QSettings settings(StorePath(), QSettings::IniFormat);
  QStringList values;
  for (const QString& key : settings.allKeys()) {
    values << key + QLatin1Char('=') + settings.value(key).toString();
  }
  return values;
}

void RemoveStore() {
  QFile::remove(StorePath());
  // rmpath removes empty folders upwards and stops at the first that holds something; the runtime
  // folder the test entry makes in the config home ends the climb there.
  QDir().rmpath(QFileInfo(StorePath()).path());
}

ModalAnswerer::ModalAnswerer() {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

QStringList ModalAnswerer::Texts() const {
  QStringList texts;
  for (const SeenModal& seen : seen_) {
    if (seen.is_message_box) texts << seen.text;
  }
  return texts;
}

void ModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // last_ holds the window from here until its queued answer runs, so the timer ticks in between
  // do not record it twice.
  if (modal == nullptr || !modal->isVisible() || modal == last_) return;
  last_ = modal;
  SeenModal seen;
  seen.caption = modal->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    seen.is_message_box = true;
    seen.text = box->text();
    seen.icon = box->icon();
    seen.text_format = box->textFormat();
    seen.buttons = box->standardButtons();
  }
  seen_.push_back(seen);
  // Handled from the queue: the modal loop is running by then.
  QTimer::singleShot(0, modal, [this, modal] {
    // Cleared before the answer, so that a further modal window the answer opens, or this one if
    // it stays open, is taken up by a later poll.
    last_ = nullptr;
    if (handler_) {
      handler_(modal);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      if (ok == nullptr && !box->buttons().isEmpty()) ok = box->buttons().front();
      if (ok != nullptr) ok->click();
    } else {
      modal->close();
    }
  });
}

}  // namespace tessary::test
