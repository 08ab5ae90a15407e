#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>
#include <cstddef>
#include <string_view>

#include "core/session_table.h"

namespace tessary::platform {

// A table of byte-text cells for a view: reads a CompactTable, shows its
// cells in the log code page. Row 0 of the table is the header (the
// view's horizontal header); table row r is model row r - 1.
class GridModel : public QAbstractTableModel, public tessary::SessionGrid {
  Q_OBJECT

 public:
  explicit GridModel(std::size_t rows, QObject* parent = nullptr);

  // SessionGrid: what a load writes.
  void SetRowCount(std::size_t rows) override;
  void SetCell(std::size_t column, std::size_t row, std::string_view text) override;

  std::size_t RowCount() const { return table_.RowCount(); }
  std::string_view Cell(std::size_t column, std::size_t row) const {
    return table_.Cell(column, row);
  }
  // Increases with every SetRowCount: tells whether a fill has started.
  std::size_t Fills() const { return fills_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void RowCountAboutToChange();
  void RowCountChanged();

 private:
  void FlushChanges();

  tessary::CompactTable table_;
  std::size_t fills_ = 0;
  // Cells written since the views were last told (model rows).
  int dirty_first_ = -1;
  int dirty_last_ = -1;
  bool flush_posted_ = false;
};

// The string grid: one fixed header row, fixed row height, whole-row single
// selection, no editing, lines between columns only. Once it has rows,
// exactly one of them is selected: a click, Shift+click, Ctrl+click or drag
// selects the one row under the pointer, and a click on empty space keeps
// the selection. A change of the row count keeps the selected row when it
// still exists and otherwise selects the new last row; the view never
// scrolls by itself.
class StringGrid : public QTableView {
  Q_OBJECT

 public:
  // `rows` rows at creation, the header row included.
  explicit StringGrid(std::size_t rows, QWidget* parent = nullptr);

  GridModel& Model() { return *model_; }
  const GridModel& Model() const { return *model_; }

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

 signals:
  // A double-click anywhere on the grid, cells, header or empty space.
  void DoubleClicked();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;
  QItemSelectionModel::SelectionFlags selectionCommand(
      const QModelIndex& index, const QEvent* event = nullptr) const override;

 private:
  void SaveSelection();
  void RestoreSelection();
  void ApplyColors();
  void AlignTopRow();

  GridModel* model_;  // a child: outlives the view's own teardown
  QColor font_color_;
  QColor fixed_color_;
  std::size_t saved_row_ = 0;
  bool saved_auto_scroll_ = true;
};

}  // namespace tessary::platform
