#include "platform/error_box.h"

#include <QMessageBox>
#include <memory>
#include <string_view>

#include "core/cp1251.h"
#include "platform/application.h"

namespace tessary::platform {

namespace {

constexpr std::string_view kCannotOpen = "Cannot open file ";

QString FromCp1251(std::string_view bytes) {
  const std::u16string text = Cp1251ToUtf16(bytes);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString ErrorBoxText(const std::string& message) {
  const std::string_view bytes = message;
  QString text;
  if (bytes.starts_with(kCannotOpen)) {
    // The path is in UTF-8, as the core names files on every system.
    const std::string_view path = bytes.substr(kCannotOpen.size());
    text = QString::fromLatin1(kCannotOpen.data(), static_cast<qsizetype>(kCannotOpen.size())) +
           QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  } else {
    text = FromCp1251(bytes);
  }
  if (!bytes.empty() && static_cast<unsigned char>(bytes.back()) > '.') text += QLatin1Char('.');
  return text;
}

QMessageBox* NewErrorBox(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Critical, Application::Title(), text, QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  return box;
}

void ShowErrorBox(const QString& text) {
  const std::unique_ptr<QMessageBox> box(NewErrorBox(text));
  box->exec();
}

}  // namespace tessary::platform
