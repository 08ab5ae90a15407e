#include "app/picture.h"

#include <QApplication>
#include <QStyle>

// Outside any namespace, as the resource compiler's symbol is global.
static void InitResources() { Q_INIT_RESOURCE(tessary); }

namespace tessary::app {

QPixmap ProgramPicture() {
  static const bool initialised = (InitResources(), true);
  Q_UNUSED(initialised);
  QPixmap picture(QStringLiteral(":/tessary-35.png"));
  if (picture.isNull()) {
    picture = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(35, 35);
  }
  return picture;
}

}  // namespace tessary::app
