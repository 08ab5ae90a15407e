#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <ostream>
#include <vector>

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '{';
  for (const QString& text : texts) {
    PrintTo(text, out);
    *out << ' ';
  }
  *out << '}';
}

namespace tessary::test {

// examples/sample.log of the source tree, and its number of sessions.
QString SamplePath();
inline constexpr int kSampleSessions = 12;

// Three sessions, CR LF lines, another log than the sample: addresses
// "second-a", "second-b" and none; the last one aborted.
extern const QByteArray kSecondLog;

// The drop-down's entries, in order.
QStringList Entries(const QComboBox& combo);
// The user picks entry `index` of the drop-down (also the current one).
void UserPicks(QComboBox& combo, int index);

// A fresh folder for the running test's files, removed at the end of the
// program.
QString TempPath(const QString& name);
// Writes `bytes` to a file and returns its path.
QString WriteFile(const QString& path, const QByteArray& bytes);

// The store file of this test program (under its own XDG_CONFIG_HOME).
QString StorePath();
// Replaces the store with this text (the file as QSettings keeps it).
// Every write gets a new time stamp so no cached copy is used.
void WriteStore(const QByteArray& text);
// The store holding these paths as Log0, Log1, ... (written by QSettings).
void WriteStoreList(const QStringList& paths);
void RemoveStore();
QByteArray ReadStoreText();
// The store as QSettings reads it back: every key with its text, "Log0=a".
QStringList StoredValues();
// Store files that do not parse and hold no "Log0": random bytes, lines
// that are no "name=value", a section left open.
extern const QList<QByteArray> kDamagedStores;

// What a modal window that appeared looked like.
struct SeenModal {
  bool is_message_box = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat text_format = Qt::AutoText;
  QMessageBox::StandardButtons buttons;
};

// While alive, answers every modal window that opens: a message box is
// recorded and its OK (or first) button pressed; any other modal window is
// recorded and closed. Keeps a loop that waits on it from hanging a test.
class ModalAnswerer {
 public:
  ModalAnswerer();
  ~ModalAnswerer();
  const std::vector<SeenModal>& Seen() const { return seen_; }
  // Messages of the message boxes seen, in order.
  QStringList Texts() const;
  // Runs `on_modal` on each modal window instead of closing it; the
  // callback must close it.
  void SetHandler(std::function<void(QWidget*)> on_modal) { handler_ = std::move(on_modal); }

 private:
  void Poll();
  QTimer timer_;
  std::vector<SeenModal> seen_;
  std::function<void(QWidget*)> handler_;
  // The modal window being answered; cleared if it goes before its answer,
  // so the next one is not taken for it (it may get the same address).
  QPointer<QWidget> last_;
};

}  // namespace tessary::test
