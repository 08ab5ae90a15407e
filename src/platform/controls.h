#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>

namespace tessary::platform {

// A push button that Enter and Return press while it has the focus (as
// Space does); it is never a window's default button.
class Button : public QPushButton {
  Q_OBJECT

 public:
  explicit Button(const QString& caption, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A drop-down list that cannot be typed into, its entries `item_height`
// pixels high in the open list. `activated` is the change by the user
// (also when the current entry is picked again); setting the index from
// code emits nothing of the kind. An entry too long for the box or the
// open list is shortened as ElidePath does, so that a path's file name
// stays in view; its whole text is its tooltip, and the text itself is
// kept as given.
class ComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ComboBox(int item_height, QWidget* parent = nullptr);
  // Appends an entry; the selection stays as it was (none stays none).
  void AddItem(const QString& text);
  // What the closed box shows of the selected entry.
  QString DisplayedText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The width the closed box has for the entry's text.
  int TextWidth() const;
};

// `path` shortened to fit `width` pixels of `metrics`: as much of the start
// as fits, an ellipsis and the file name whole (the part after the last
// "/" or "\\"); a file name too long for that is shortened in its middle.
// As it is when it fits.
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

// Draws list entries shortened by ElidePath to the room their text has;
// with `height` > 0, in rows of that height.
class PathDelegate : public QStyledItemDelegate {
 public:
  explicit PathDelegate(QObject* parent, int height = 0);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The text an entry of `option` shows.
  QString DisplayedText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  int height_;
};

// A picture drawn at its own size from the top-left corner, clipped to the
// control; a click on it emits Clicked.
class Image : public QLabel {
  Q_OBJECT

 public:
  explicit Image(QWidget* parent = nullptr);
  void SetPicture(const QPixmap& picture);

 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace tessary::platform
