/*
 * Turns an error into text and text into a modal box. The formatter is one process-wide value
 * shared by the functions here.
 */
#include "platform/error_box.h"

#include <QMessageBox>
#include <memory>

#include "platform/application.h"

namespace tessary::platform {

namespace {

// Built on first use, so it can also be set while other statics are still being initialised.
ErrorFormatter& Formatter() {
  static ErrorFormatter formatter;
  return formatter;
}

}  // namespace

void SetErrorFormatter(ErrorFormatter formatter) { Formatter() = std::move(formatter); }

QString ErrorBoxText(const QString& message) {
  // "Disk full" becomes "Disk full.", but "Stop!" stays, as "!" sorts below ".".
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

QString ErrorBoxText(const tessary::Error& error) {
  const ErrorFormatter& formatter = Formatter();
  return ErrorBoxText(formatter ? formatter(error) : QString::fromUtf8(error.what()));
}

QMessageBox* NewErrorBox(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Critical, Application::Title(), text, QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  // ShowErrorBox owns the box through a unique_ptr; deletion on close would free it twice.
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  return box;
}

void ShowErrorBox(const QString& text) {
  const std::unique_ptr<QMessageBox> box(NewErrorBox(text));
  box->exec();
}

}  // namespace tessary::platform
