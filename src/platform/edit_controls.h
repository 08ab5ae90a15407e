#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QToolButton>

namespace tessary::platform {

// A one-line edit box; its text is taken exactly as typed.
class Edit : public QLineEdit {
  Q_OBJECT

 public:
  explicit Edit(QWidget* parent = nullptr);
};

// A list of plain-text entries in the order added, one selectable at a
// time, each `item_height` pixels high. An entry too long for the list is
// shortened as ElidePath does (a path keeps its file name in view), with
// its whole text as its tooltip; the text itself is kept as given.
class ListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit ListBox(int item_height, QWidget* parent = nullptr);

  void AddItem(const QString& text);
  QStringList Items() const;
  // The selected entry's number, or -1 when none is selected.
  int SelectedIndex() const;
  // Removes the selected entry; afterwards none is selected. Nothing
  // happens without a selection.
  void DeleteSelected();

 private:
  int item_height_;
};

// A small flat button that never takes the keyboard focus.
class SpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit SpeedButton(const QString& caption, QWidget* parent = nullptr);
};

}  // namespace tessary::platform
