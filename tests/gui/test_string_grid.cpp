// The string grid over a session table and over any other model: the
// row-count rule for the selection, and a view that never scrolls by
// itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <functional>
#include <string>

#include "app/session_table_model.h"
#include "gui_test_support.h"
#include "platform/string_grid.h"

using tessary::app::SessionTableModel;
using tessary::platform::StringGrid;

namespace {

// A grid over a session table, as the main window sets it up.
class Grid : public StringGrid {
 public:
  explicit Grid(std::size_t rows) : model_(new SessionTableModel(rows, this)) { setModel(model_); }
  SessionTableModel& Model() { return *model_; }

 private:
  SessionTableModel* model_;
};

void Fill(SessionTableModel& grid, std::size_t sessions, const std::string& tag) {
  grid.SetRowCount(sessions + 1);
  for (std::size_t r = 1; r <= sessions; ++r) {
    grid.SetCell(0, r, tag + std::to_string(r));
  }
}

}  // namespace

TEST(StringGrid, SelectionAcrossRowCountChanges) {
  // selected grid row before, new number of sessions, selected row after
  const struct {
    std::size_t selected;
    std::size_t sessions;
    std::size_t after;
  } cases[] = {
      {5, 10, 5},             // the row still exists: it keeps its number
      {5, 5, 5},  {5, 3, 3},  // otherwise the new last row
      {1, 0, 0},              // no session row: nothing selected
      {12, 1, 1},
  };
  for (const auto& c : cases) {
    Grid grid(1);
    Fill(grid.Model(), 12, "a");
    grid.SelectRow(c.selected);
    ASSERT_EQ(grid.SelectedRow(), c.selected);
    Fill(grid.Model(), c.sessions, "b");
    EXPECT_EQ(grid.SelectedRow(), c.after) << c.selected << " -> " << c.sessions;
  }
}

TEST(StringGrid, RowsAfterAnEmptyGridStartAtTheFirst) {
  Grid grid(2);
  EXPECT_EQ(grid.SelectedRow(), 1u);  // as created
  grid.Model().SetRowCount(1);
  EXPECT_EQ(grid.SelectedRow(), 0u);
  Fill(grid.Model(), 4, "x");
  EXPECT_EQ(grid.SelectedRow(), 1u);
}

TEST(StringGrid, TheViewNeverScrollsByItself) {
  Grid grid(1);
  grid.resize(420, 265);
  grid.show();
  Fill(grid.Model(), 1000, "r");
  grid.SelectRow(900);
  grid.verticalScrollBar()->setValue(300);
  QCoreApplication::processEvents();
  const int top = grid.verticalScrollBar()->value();
  ASSERT_GT(top, 0);
  Fill(grid.Model(), 1000, "s");  // reload of the same size
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.verticalScrollBar()->value(), top);
  Fill(grid.Model(), 500, "t");  // the selected row goes: the last one is selected
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.SelectedRow(), 500u);
  EXPECT_EQ(grid.verticalScrollBar()->value(), top);
}

TEST(StringGrid, WholeRowSingleSelectionNoEditingFixedRows) {
  Grid grid(1);
  grid.resize(420, 265);
  grid.SetDefaultRowHeight(15);
  Fill(grid.Model(), 30, "r");
  grid.show();
  EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_EQ(grid.rowHeight(7), 15);
  // A click selects the whole row; a shift-click never makes a range.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                    grid.visualRect(grid.Model().index(2, 1)).center());
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    grid.visualRect(grid.Model().index(5, 0)).center());
  EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid.SelectedRow(), 6u);
  EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), 4);
}

TEST(StringGrid, DoubleClickAnywhere) {
  Grid grid(1);
  grid.resize(420, 265);
  Fill(grid.Model(), 2, "r");
  grid.show();
  QSignalSpy spy(&grid, &StringGrid::DoubleClicked);
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                     grid.visualRect(grid.Model().index(1, 0)).center());
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 200));  // below
  QTest::mouseDClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(20, 5));  // on the header row
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(grid.SelectedRow(), 2u);  // the header and the empty space select nothing
}

TEST(StringGrid, AnyModelsRowsKeepTheRule) {
  // selected row, what the model does, selected row after
  const struct {
    const char* what;
    std::size_t selected;
    std::function<void(QStandardItemModel&)> change;
    std::size_t after;
  } cases[] = {
      {"rows after it removed", 5, [](QStandardItemModel& m) { m.removeRows(8, 4); }, 5},
      {"it and the rows after it removed", 5, [](QStandardItemModel& m) { m.removeRows(3, 9); }, 3},
      {"rows added", 12, [](QStandardItemModel& m) { m.insertRows(12, 3); }, 12},
      {"every row removed", 2, [](QStandardItemModel& m) { m.removeRows(0, 12); }, 0},
      {"emptied, then rows again", 2,
       [](QStandardItemModel& m) {
         m.removeRows(0, 12);
         m.insertRows(0, 4);
       },
       1},
      {"reset, then rows again", 9,
       [](QStandardItemModel& m) {
         m.clear();
         m.setColumnCount(4);
         m.setRowCount(4);
       },
       1},
  };
  for (const auto& c : cases) {
    QStandardItemModel model(12, 4);
    StringGrid grid;
    grid.setModel(&model);
    EXPECT_EQ(grid.SelectedRow(), 1u) << c.what;  // as set
    grid.SelectRow(c.selected);
    c.change(model);
    EXPECT_EQ(grid.SelectedRow(), c.after) << c.what;
  }
  StringGrid bare;  // no model yet: nothing selected, nothing to select
  bare.SelectRow(1);
  EXPECT_EQ(bare.SelectedRow(), 0u);
}
