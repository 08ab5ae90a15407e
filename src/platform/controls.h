#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>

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
// open list is shortened in the middle, so that its end (a path's file
// name) stays in view; its whole text is its tooltip, and the text itself
// is kept as given.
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

// `text` shortened in the middle with an ellipsis to fit `width` pixels
// of `metrics` (as it is when it fits).
QString ElideMiddle(const QString& text, const QFontMetrics& metrics, int width);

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
