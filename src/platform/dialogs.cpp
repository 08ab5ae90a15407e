#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace tessary::platform {

void ShowMessage(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, QString(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.exec();
}

OpenDialog::OpenDialog(QStringList filters, QWidget* owner)
    : filters_(std::move(filters)), owner_(owner) {}

OpenDialog::~OpenDialog() = default;

bool OpenDialog::Execute() {
  // A dialog per run, as the system's own: it starts from the last name.
  QPointer<QFileDialog> dialog = new QFileDialog(owner_);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters(filters_);
  dialog->selectNameFilter(filters_.value(0));
  if (!file_name_.isEmpty()) dialog->selectFile(file_name_);
  const bool confirmed = dialog->exec() == QDialog::Accepted && dialog != nullptr &&
                         !dialog->selectedFiles().isEmpty();
  if (confirmed) file_name_ = dialog->selectedFiles().front();
  delete dialog;
  return confirmed;
}

}  // namespace tessary::platform
