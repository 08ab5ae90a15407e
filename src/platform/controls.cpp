/*
 * Widgets and an item delegate that keep long paths readable and handle keys and clicks
 * themselves. ElidePath does the shortening for both the closed combo box and the rows that
 * PathDelegate paints. Only copies of the style options receive shortened text, so the stored
 * entries and their tooltips stay whole.
 */
#include "platform/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace tessary::platform {

Button::Button(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setAutoDefault(false);
  setDefault(false);
}

void Button::keyPressEvent(QKeyEvent* event) {
  // Enter with Ctrl, Shift or Alt held is left to the base class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {  // the keypad Enter too
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  // For "C:\logs\a.txt" slash is 7, the folder "C:\logs\" and the name "a.txt". Without a
  // separator both searches give -1, so the name is the whole path and the folder is empty.
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  const QString name = path.mid(slash + 1);
  const QString folder = path.left(slash + 1);
  // The folder's start and an ellipsis in what the name leaves.
  if (!folder.isEmpty() && !name.isEmpty()) {
    const QString start =
        metrics.elidedText(folder, Qt::ElideRight, width - metrics.horizontalAdvance(name));
    // An empty start means the name left no room for any of the folder, so the whole path is
    // elided in its middle instead.
    if (!start.isEmpty()) return start + name;
  }
  return metrics.elidedText(path, Qt::ElideMiddle, width);
}

PathDelegate::PathDelegate(QObject* parent, int height)
    : QStyledItemDelegate(parent), height_(height) {}

QString PathDelegate::DisplayedText(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QWidget* widget = item.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // The room the style gives the text, less the margins it draws it within.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  // With a frame margin of 2, margin is 3 and the room is 6 pixels less than the style's text
  // rectangle.
  const int room =
      style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).width() - 2 * margin;
  return ElidePath(item.text, item.fontMetrics, room);
}

void PathDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  // The control is drawn here rather than by the base paint, which would run initStyleOption again
  // and put the full text back.
  item.text = DisplayedText(option, index);
  const QWidget* widget = item.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

QSize PathDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Only the height is replaced; a height of 0 or less keeps the base class's hint.
  return height_ > 0 ? QSize(size.width(), height_) : size;
}

ComboBox::ComboBox(int item_height, QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::InsertAtBottom);
  // Rows of the given height (the style's own drop-down makes them as high
  // as menu items), long paths shortened.
  setItemDelegate(new PathDelegate(this, item_height));
  // An index of -1 means no selection, which clears the tooltip.
  connect(this, &QComboBox::currentIndexChanged, this,
          [this](int index) { setToolTip(index < 0 ? QString() : itemText(index)); });
}

void ComboBox::AddItem(const QString& text) {
  // QComboBox selects the first entry added to an empty list by itself. The index then goes from
  // -1 to 0 and is set back to -1 below.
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
  return ElidePath(currentText(), fontMetrics(), TextWidth());
}

void ComboBox::paintEvent(QPaintEvent* /*event*/) {
  // As QComboBox paints itself, with the label's text shortened.
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Only the option's text is changed, so currentText() still returns the full entry.
  option.currentText = ElidePath(option.currentText, fontMetrics(), TextWidth());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

Image::Image(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setScaledContents(false);
  setTextFormat(Qt::PlainText);
}

void Image::SetPicture(const QPixmap& picture) { setPixmap(picture); }

void Image::mousePressEvent(QMouseEvent* event) {
  // Pressing another button clears the flag, so a click needs the left button to be the last one
  // pressed.
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void Image::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the control cancels the click.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  // Emitted last, when the flag is already reset and the base class has finished with the event.
  if (click) emit Clicked();
}

}  // namespace tessary::platform
