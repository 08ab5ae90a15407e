#include "platform/controls.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tessary::platform {

Button::Button(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setAutoDefault(false);
  setDefault(false);
}

void Button::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {  // the keypad Enter too
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::InsertAtBottom);
}

void ComboBox::AddItem(const QString& text) {
  const int selected = currentIndex();
  addItem(text);
  if (currentIndex() != selected) setCurrentIndex(selected);
}

Image::Image(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setScaledContents(false);
  setTextFormat(Qt::PlainText);
}

void Image::SetPicture(const QPixmap& picture) { setPixmap(picture); }

void Image::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void Image::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click) emit Clicked();
}

}  // namespace tessary::platform
