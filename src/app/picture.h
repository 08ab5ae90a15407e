#pragma once

#include <QPixmap>

namespace tessary::app {

// The program's picture (35 x 35), in the main and About windows and as
// the window icon; Qt's own computer icon when the resource is missing.
QPixmap ProgramPicture();

}  // namespace tessary::app
