#include "platform/controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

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

namespace {

// Entries as a list draws them, in rows of a fixed height (the style's own
// drop-down makes them as high as menu items).
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }

 private:
  int height_;
};

}  // namespace

ComboBox::ComboBox(int item_height, QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::InsertAtBottom);
  setItemDelegate(new FixedHeightDelegate(item_height, this));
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
