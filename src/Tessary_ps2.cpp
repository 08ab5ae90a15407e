#include "Tessary_ps2.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner) : Form(tessary::platform::Frame::kSizeable, owner) {
  setWindowTitle(QStringLiteral("Log"));
  SetOuterBounds(228, 160, 498, 287);
}
