#include "Tessary_ps2.h"

#include <QPalette>
#include <QResizeEvent>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>

#include "platform/error_box.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner) : Form(tessary::platform::Frame::kSizeable, owner) {
  setWindowTitle(QStringLiteral("Log"));

  Button1 = new tessary::platform::Button(QStringLiteral("CLOSE"), this);
  Button1->setGeometry(0, 232, 489, 25);
  Button1->setFont(tessary::platform::MakeFont(QStringLiteral("Palatino Linotype"), 13, true));

  // Read-only, selectable with the mouse and the keyboard, never wrapped;
  // quick with a session of many megabytes.
  Memo1 = new tessary::platform::Memo(this);
  Memo1->setGeometry(0, 0, 489, 229);
  Memo1->setFont(tessary::platform::MakeFont(QStringLiteral("Courier"), 11));
  Memo1->setFrameShape(QFrame::NoFrame);
  QPalette palette = Memo1->palette();
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
  }
  Memo1->setPalette(palette);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Tab order: CLOSE, then the text; CLOSE has the focus at the first showing.
  setTabOrder(Button1, Memo1);
  Button1->setFocus(Qt::OtherFocusReason);

  tessary::platform::ConnectHandler(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  // Escape closes the viewer as "CLOSE" does.
  tessary::platform::ConnectHandler(new QShortcut(QKeySequence(Qt::Key_Escape), this),
                                    &QShortcut::activated, this, &TForm1::Button1Click);

  // The client area of the 498 x 287 window the layout was drawn for.
  SetBounds(228, 160, 490, 257);
  FormResize(this);
}

void TForm1::Button1Click(QObject* /*Sender*/) { close(); }

void TForm1::FormResize(QObject* /*Sender*/) {
  // The text fills the client area above a full-width "CLOSE" along the
  // bottom, 2 pixels apart. For the frame the layout was drawn for (8 wide,
  // 30 high) this is "CLOSE" at H - 55 and the text H - 57 high and W - 8
  // wide, H and W the outer size; taken from the client area, it holds
  // whatever frame the desktop draws.
  const int width = this->width();
  const int close_top = std::max(0, height() - Button1->height());
  Button1->setGeometry(0, close_top, width, Button1->height());
  Memo1->setGeometry(0, 0, width, std::max(0, close_top - 2));
}

void TForm1::resizeEvent(QResizeEvent* event) {
  Form::resizeEvent(event);
  tessary::platform::Guard([this] { FormResize(this); });
}

void TForm1::showEvent(QShowEvent* event) {
  Form::showEvent(event);
  tessary::platform::Guard([this] { FormResize(this); });
}
