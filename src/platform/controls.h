#pragma once

#include <QComboBox>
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
// code emits nothing of the kind.
class ComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ComboBox(int item_height, QWidget* parent = nullptr);
  // Appends an entry; the selection stays as it was (none stays none).
  void AddItem(const QString& text);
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
