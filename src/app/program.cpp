#include "app/program.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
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

QString MissingDisplay(const QStringList& arguments) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  for (const QString& argument : arguments)
    if (argument == QStringLiteral("-platform") || argument == QStringLiteral("--platform") ||
        argument.startsWith(QStringLiteral("-platform=")) ||
        argument.startsWith(QStringLiteral("--platform=")))
      return {};
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  // offscreen, vnc, eglfs...: a platform of its own, which needs no display.
  if (!platform.isEmpty() && !platform.startsWith(QStringLiteral("xcb")) &&
      !platform.startsWith(QStringLiteral("wayland")))
    return {};
  const QString x = qEnvironmentVariable("DISPLAY");
  const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  bool have = !wayland.isEmpty() && !platform.startsWith(QStringLiteral("xcb"));
  if (!x.isEmpty() && !platform.startsWith(QStringLiteral("wayland"))) {
    // A local display (":0") is a socket of the X server's; a remote one
    // is for Qt to try.
    const QRegularExpressionMatch local =
        QRegularExpression(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$")).match(x);
    have = have || !local.hasMatch() ||
           QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + local.captured(1));
  }
  if (have) return {};
  const QString named = x.isEmpty()
                            ? QStringLiteral("no display is set")
                            : QStringLiteral("the display ") + x + QStringLiteral(" is not there");
  return QStringLiteral("tessary: cannot show its windows, as ") + named +
         QStringLiteral(
             ": set DISPLAY (or WAYLAND_DISPLAY) to the display to use, or on a "
             "machine without one run it as xvfb-run tessary [FILE...]");
#else
  (void)arguments;
  return {};
#endif
}

}  // namespace tessary::app
