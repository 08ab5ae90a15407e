/*
 * Builds a dialog of fixed layout and connects its buttons to handlers that edit a list of paths
 * in place. A path reaches the list in two steps: it is typed or browsed into the edit box, then
 * Add moves it across. Closing only sets the modal result, so the caller must decide by that
 * result whether to use the list's entries.
 */
#include "Tessary_psSetup.h"

#include <QShortcut>

#include "platform/error_box.h"

TFSetup* FSetup = nullptr;

namespace {

using tessary::platform::Button;
using tessary::platform::ConnectHandler;

// The column shares its left edge and size; callers step `top` by 32, which leaves 7 pixels
// between buttons 25 high (8 + 25 = 33, the next at 40).
Button* NewButton(const QString& caption, int top, QWidget* owner) {
  auto* button = new Button(caption, owner);
  button->setGeometry(224, top, 89, 25);
  button->setFont(tessary::platform::MakeFont(QStringLiteral("Palatino Linotype"), 13));
  return button;
}

}  // namespace

TFSetup::TFSetup(QWidget* owner)
    : Form(tessary::platform::Frame::kDialog, owner),
      OpenDialog1({QStringLiteral("LogFile (*.log)"), QStringLiteral("All (*)")}, this) {
  setWindowTitle(QStringLiteral("Setup"));
  SetBounds(153, 131, 322, 169);

  Edit1 = new tessary::platform::Edit(this);
  Edit1->setGeometry(8, 8, 169, 21);
  SpeedButton1 = new tessary::platform::SpeedButton(QStringLiteral("..."), this);
  SpeedButton1->setGeometry(184, 8, 25, 25);
  ListBox1 = new tessary::platform::ListBox(13, this);
  ListBox1->setGeometry(8, 40, 201, 121);
  Button1 = NewButton(QStringLiteral("Add"), 8, this);
  Button2 = NewButton(QStringLiteral("Delete"), 40, this);
  Button3 = NewButton(QStringLiteral("Ok"), 72, this);
  Button4 = NewButton(QStringLiteral("Cancel"), 104, this);

  // Tab order: edit box, list, Add, Delete, Ok, Cancel.
  setTabOrder(Edit1, ListBox1);
  // Each call starts from the widget the call before placed; run in another order, they could give
  // a different chain.
  setTabOrder(ListBox1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);

  ConnectHandler(Button1, &QPushButton::clicked, this, &TFSetup::Button1Click);
  ConnectHandler(Button2, &QPushButton::clicked, this, &TFSetup::Button2Click);
  ConnectHandler(Button3, &QPushButton::clicked, this, &TFSetup::Button3Click);
  ConnectHandler(Button4, &QPushButton::clicked, this, &TFSetup::Button4Click);
  ConnectHandler(SpeedButton1, &QToolButton::clicked, this, &TFSetup::SpeedButton1Click);
  // Escape is "Cancel".
  ConnectHandler(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
                 &TFSetup::Button4Click);
}

void TFSetup::Button1Click(QObject* /*Sender*/) {
  // As typed: no trimming, duplicates allowed, the file need not exist.
  if (!Edit1->text().isEmpty()) {
    // Added before the clear below, which would otherwise leave nothing to add.
    ListBox1->AddItem(Edit1->text());
    Edit1->clear();
  }
  Edit1->setFocus(Qt::OtherFocusReason);
}

// Entries already added or deleted are not put back here.
void TFSetup::Button4Click(QObject* /*Sender*/) { SetModalResult(tessary::platform::kMrCancel); }

// Text still in Edit1 is not added to the list.
void TFSetup::Button3Click(QObject* /*Sender*/) { SetModalResult(tessary::platform::kMrOk); }

void TFSetup::SpeedButton1Click(QObject* /*Sender*/) {
  // A cancelled browse shows the name last confirmed here, or nothing.
  OpenDialog1.Execute();
  // Replaces what was typed; Add must still be pressed to list it.
  Edit1->setText(OpenDialog1.FileName());
}

void TFSetup::Button2Click(QObject* /*Sender*/) { ListBox1->DeleteSelected(); }
