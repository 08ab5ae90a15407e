#pragma once

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QTableView>
#include <cstddef>

#include "core/row_numbers.h"

namespace tessary::platform {

// A grid counts its header as row 0, as the table behind it does; a model's
// rows start at the first body row (core/row_numbers.h).
using tessary::GridRowOf;
using tessary::ModelRowOf;

// The string grid over any table model: the model's horizontal header is
// its one fixed header row; fixed row height, whole-row single selection,
// no editing, lines between columns only. Once it has rows, exactly one of
// them is selected: a click, Shift+click, Ctrl+click or drag selects the
// one row under the pointer, and a click on empty space keeps the
// selection. A change of the model's row count keeps the selected row when
// it still exists and otherwise selects the new last row; the view never
// scrolls by itself.
class StringGrid : public QTableView {
  Q_OBJECT

 public:
  // A header click's order: a first click on a column sorts by it, a second
  // reverses, a third returns to the model's own order.
  enum class SortDirection { kNone, kAscending, kDescending };

  explicit StringGrid(QWidget* parent = nullptr);

  // Row 1 is selected when the model has rows. Set the model before the
  // column widths: a header without a model has no sections to size.
  void setModel(QAbstractItemModel* model) override;

  void SetColumnWidth(int column, int width);
  void SetDefaultRowHeight(int height);
  void SetFontColor(const QColor& color);
  void SetFixedColor(const QColor& color);
  QColor FontColor() const { return font_color_; }
  QColor FixedColor() const { return fixed_color_; }

  // The selected grid row (1 = first body row), 0 when none is selected.
  std::size_t SelectedRow() const;
  // Selects grid row `row` (>= 1) without scrolling; for start-up and tests.
  void SelectRow(std::size_t row);
  // Grid row `row` (>= 1) as one line of text: its cells joined by tabs,
  // a tab or line break inside a cell turned into a blank so that the line
  // keeps one field a column. Empty when there is no such row.
  QString RowText(std::size_t row) const;

  // Header clicks sort (off by default): each click steps its column
  // through the three directions, the header shows the one in force and
  // SortChanged tells of it; the model does the sorting.
  void SetSortable(bool sortable);
  int SortColumn() const { return sort_column_; }
  SortDirection Direction() const { return sort_direction_; }
  // Shows this order in the header, telling no one.
  void SetSort(int column, SortDirection direction);

 signals:
  // A double-click anywhere on the grid, cells, header or empty space.
  void DoubleClicked();
  // Enter or Return (the keypad's too) pressed on the grid.
  void EnterPressed();
  // A header click changed the order: `column` (-1 with kNone) and its
  // direction.
  void SortChanged(int column, tessary::platform::StringGrid::SortDirection direction);

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Ctrl+C (the system's copy key) copies the selected row's RowText, not
  // the current cell; Enter emits EnterPressed.
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;
  QItemSelectionModel::SelectionFlags selectionCommand(
      const QModelIndex& index, const QEvent* event = nullptr) const override;

 private:
  void SaveSelection();
  void RestoreSelection();
  void ApplyColors();
  void AlignTopRow();
  void HeaderClicked(int column);

  QList<QMetaObject::Connection> model_connections_;
  QColor font_color_;
  QColor fixed_color_;
  std::size_t saved_row_ = 0;
  bool saved_auto_scroll_ = true;
  int sort_column_ = -1;
  SortDirection sort_direction_ = SortDirection::kNone;
};

}  // namespace tessary::platform
