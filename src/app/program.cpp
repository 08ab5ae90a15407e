#include "app/program.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include "app/error_text.h"
#include "platform/error_box.h"

namespace tessary::app {

void SetUpProgram() {
  QCoreApplication::setOrganizationName(QStringLiteral("Vondrel"));
  QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
  // The desktop entry's name: a desktop matches the windows to their
  // launcher by it (on X11 by the window class, the application name).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Tessary"));
  platform::SetErrorFormatter(&ErrorText);
}

}  // namespace tessary::app
