#include "Tessary_psSetup.h"

TFSetup* FSetup = nullptr;

TFSetup::TFSetup(QWidget* owner) : Form(tessary::platform::Frame::kDialog, owner) {
  setWindowTitle(QStringLiteral("Setup"));
  SetBounds(153, 131, 322, 169);
}
