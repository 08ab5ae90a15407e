#pragma once

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QTableView>
#include <cstddef>

namespace tessary::platform {

// The string grid over any table model: the model's horizontal header is
// its one fixed header row; fixed row height, whole-row single selection,
// no editing, lines between columns only. A change of the model's row
// count keeps the selected row when it still exists and otherwise selects
// the new last row; the view never scrolls by itself.
class StringGrid : public QTableView {
  Q_OBJECT

 public:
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

 signals:
  // A double-click anywhere on the grid, cells, header or empty space.
  void DoubleClicked();

 protected:
  void changeEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void SaveSelection();
  void RestoreSelection();
  void ApplyColors();

  QList<QMetaObject::Connection> model_connections_;
  QColor font_color_;
  QColor fixed_color_;
  std::size_t saved_row_ = 0;
  bool saved_auto_scroll_ = true;
};

}  // namespace tessary::platform
