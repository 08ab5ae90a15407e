#pragma once

#include <QString>
#include <QStringList>

namespace tessary::app {

// Why the windows cannot be shown, before Qt tries and aborts: on a Unix
// system with no display named (DISPLAY, WAYLAND_DISPLAY) or a local X
// display whose socket is missing, the sentence to tell; empty when there
// is a display, another platform is asked for (QT_QPA_PLATFORM, -platform)
// or the system is not such a one. `arguments` as the program got them.
QString MissingDisplay(const QStringList& arguments);

// What the program sets once its application object exists: its name and
// its organisation's (the store lives under them, the windows and boxes
// are captioned with the name), its desktop entry's name, and the error
// texts of the error box. The
// entry, the widget tests and the window benchmarks call it.
void SetUpProgram();

}  // namespace tessary::app
