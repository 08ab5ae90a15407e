#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

namespace tessary::platform {

// A message box owned by no window: the text as plain text, a single OK
// button, no icon. Returns when the user closes it.
void ShowMessage(const QString& text, const QString& caption);

// A file-open dialog kept by its owner: FileName is the name chosen when
// the dialog was last confirmed (empty until then), and a cancelled run
// leaves it as it was. A typed name of a file that does not exist is
// accepted. No title or starting folder of its own. What the dialog
// remembers (folders visited, its history) lasts as long as this object
// and is written nowhere.
class OpenDialog {
 public:
  // `filters` in Qt's form, e.g. "Text (*.txt)"; the first is the
  // default.
  OpenDialog(QStringList filters, QWidget* owner);
  ~OpenDialog();
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  // Runs the dialog modally; true when the user confirmed a name.
  bool Execute();
  const QString& FileName() const { return file_name_; }

 private:
  QStringList filters_;
  QWidget* owner_;
  QString file_name_;
  QByteArray state_;  // the last dialog's, for the next
};

}  // namespace tessary::platform
