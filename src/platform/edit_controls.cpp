/*
 * Thin widgets over Qt's edit, list and tool button. The list has single selection, keeps entries
 * in the order added and shortens long ones through PathDelegate.
 */
#include "platform/edit_controls.h"

#include "platform/controls.h"

namespace tessary::platform {

Edit::Edit(QWidget* parent) : QLineEdit(parent) {}

ListBox::ListBox(int item_height, QWidget* parent)
    : QListWidget(parent), item_height_(item_height) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setUniformItemSizes(true);
  setItemDelegate(new PathDelegate(this));
}

void ListBox::AddItem(const QString& text) {
  auto* item = new QListWidgetItem(text);
  // The delegate was made without a height, so each row's height comes from this hint.
  item->setSizeHint(QSize(0, item_height_));
  item->setToolTip(text);
  addItem(item);
}

QStringList ListBox::Items() const {
  QStringList items;
  items.reserve(count());
  for (int i = 0; i < count(); ++i) items << item(i)->text();
  return items;
}

int ListBox::SelectedIndex() const {
  // Reads the selection, not the current row, which can remain set after clearSelection.
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

void ListBox::DeleteSelected() {
  const int index = SelectedIndex();
  if (index < 0) return;
  // takeItem hands the entry over to the caller, which must delete it.
  delete takeItem(index);
  // Another press of Delete must not take the next entry too.
  clearSelection();
}

SpeedButton::SpeedButton(const QString& caption, QWidget* parent) : QToolButton(parent) {
  setText(caption);
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(false);
}

}  // namespace tessary::platform
