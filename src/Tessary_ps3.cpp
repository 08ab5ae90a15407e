#include "Tessary_ps3.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* owner) : Form(tessary::platform::Frame::kToolWindow, owner) {
  setWindowTitle(QStringLiteral("About"));
  SetBounds(192, 110, 373, 91);
}
