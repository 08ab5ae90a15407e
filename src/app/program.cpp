#include "app/program.h"

#include <QCoreApplication>
#include <QString>

#include "app/error_text.h"
#include "platform/error_box.h"

namespace tessary::app {

void SetUpProgram() {
  QCoreApplication::setOrganizationName(QStringLiteral("Vondrel"));
  QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
  platform::SetErrorFormatter(&ErrorText);
}

}  // namespace tessary::app
