#include "platform/controls.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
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

QString ElideMiddle(const QString& text, const QFontMetrics& metrics, int width) {
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}

ComboBox::ComboBox(int item_height, QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::InsertAtBottom);
  setItemDelegate(new FixedHeightDelegate(item_height, this));
  view()->setTextElideMode(Qt::ElideMiddle);
  connect(this, &QComboBox::currentIndexChanged, this,
          [this](int index) { setToolTip(index < 0 ? QString() : itemText(index)); });
}

void ComboBox::AddItem(const QString& text) {
  const int selected = currentIndex();
  addItem(text);
  setItemData(count() - 1, text, Qt::ToolTipRole);
  if (currentIndex() != selected) setCurrentIndex(selected);
}

int ComboBox::TextWidth() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style draws the label a pixel in from either side of its field.
  return style()
             ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
             .width() -
         2;
}

QString ComboBox::DisplayedText() const {
  return ElideMiddle(currentText(), fontMetrics(), TextWidth());
}

void ComboBox::paintEvent(QPaintEvent* /*event*/) {
  // As QComboBox paints itself, with the label's text shortened.
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = ElideMiddle(option.currentText, fontMetrics(), TextWidth());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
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
