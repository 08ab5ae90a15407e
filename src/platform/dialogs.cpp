#include "platform/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

namespace tessary::platform {

void ShowMessage(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, QString(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.exec();
}

namespace {

// Qt's file dialog reads its state (history, folders visited, layout) from
// a settings file of Qt's own as it is made and writes it back as it goes,
// with no option to keep it from doing so. The program keeps no file but
// its list: while one lives, Qt's user settings are looked for in a folder
// that goes with it. Settings opened before keep their files.
class DialogSettingsFolder {
 public:
  DialogSettingsFolder() {
    if (!folder_.isValid()) return;  // then Qt's own folder, as it would be
    // Qt's user folder, as it names it: the folder of any user settings file.
    user_folder_ =
        QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("probe"))
                      .fileName())
            .path();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
  }
  ~DialogSettingsFolder() {
    if (!user_folder_.isEmpty()) {
      QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, user_folder_);
    }
  }
  DialogSettingsFolder(const DialogSettingsFolder&) = delete;
  DialogSettingsFolder& operator=(const DialogSettingsFolder&) = delete;

 private:
  QTemporaryDir folder_;
  QString user_folder_;
};

}  // namespace

OpenDialog::OpenDialog(QStringList filters, QWidget* owner)
    : filters_(std::move(filters)), owner_(owner) {}

OpenDialog::~OpenDialog() = default;

bool OpenDialog::Execute() {
  const DialogSettingsFolder settings;  // outlives the dialog
  // A dialog per run, as the system's own: it starts from the last name,
  // with what the last one remembered.
  QPointer<QFileDialog> dialog = new QFileDialog(owner_);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  if (!state_.isEmpty()) dialog->restoreState(state_);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters(filters_);
  dialog->selectNameFilter(filters_.value(0));
  if (!file_name_.isEmpty()) dialog->selectFile(file_name_);
  const bool confirmed = dialog->exec() == QDialog::Accepted && dialog != nullptr &&
                         !dialog->selectedFiles().isEmpty();
  if (confirmed) file_name_ = dialog->selectedFiles().front();
  if (dialog != nullptr) state_ = dialog->saveState();
  delete dialog;
  return confirmed;
}

}  // namespace tessary::platform
