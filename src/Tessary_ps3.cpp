#include "Tessary_ps3.h"

#include <QShortcut>

#include "app/picture.h"

TForm2* Form2 = nullptr;

namespace {

// A label that sizes itself to its text, never read as rich text.
QLabel* NewLabel(const QString& text, int left, int top, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace

TForm2::TForm2(QWidget* owner) : Form(tessary::platform::Frame::kToolWindow, owner) {
  setWindowTitle(QStringLiteral("About"));
  SetBounds(192, 110, 373, 91);

  // The main window's picture.
  Image1 = new tessary::platform::Image(this);
  Image1->setGeometry(24, 27, 33, 33);
  Image1->SetPicture(tessary::app::ProgramPicture());
  Image1->setFocusPolicy(Qt::NoFocus);

  // "1.0": the major and minor parts of the build's version. The line has
  // the 261 pixels right of x = 112; in bold Nimbus Sans at 11 pixels it
  // takes 253 (with "session log reader" it would take 297).
  const QString version = QStringLiteral(TESSARY_VERSION).section(u'.', 0, 1);
  Label1 =
      NewLabel(QStringLiteral("Tessary %1 \u2014 log reader by the Tessary authors").arg(version),
               112, 16, this);
  QFont bold = font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->adjustSize();
  Label2 = NewLabel(QStringLiteral("E-Mail: tessary@example.org"), 112, 41, this);
  Label3 = NewLabel(QStringLiteral("Matrix: @tessary:example.org"), 112, 62, this);
  // Escape closes it as its close box does.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
}
