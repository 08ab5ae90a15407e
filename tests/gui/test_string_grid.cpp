// The string grid over the compact table: cells, header, the row-count
// rule for the selection, and a view that never scrolls by itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <string>

#include "gui_test_support.h"
#include "platform/string_grid.h"

using tessary::platform::GridModel;
using tessary::platform::StringGrid;

namespace {

void Fill(GridModel& grid, std::size_t sessions, const std::string& tag) {
  grid.SetRowCount(sessions + 1);
  for (std::size_t r = 1; r <= sessions; ++r) {
    grid.SetCell(0, r, tag + std::to_string(r));
  }
}

}  // namespace

TEST(GridModel, HeaderIsRowZeroAndBodyRowsFollow) {
  GridModel grid(2);
  EXPECT_EQ(grid.rowCount(), 1);  // created with one body row
  EXPECT_EQ(grid.columnCount(), 4);
  QSignalSpy header(&grid, &QAbstractItemModel::headerDataChanged);
  grid.SetCell(0, 0, "\xC4\xE0\xF2\xE0");  // "Дата" in the log code page
  EXPECT_EQ(header.count(), 1);
  EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата"));
  grid.SetRowCount(4);
  grid.SetCell(2, 3, "x\x98y");  // the unassigned byte shows as a replacement
  EXPECT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(grid.data(grid.index(2, 2)).toString(), QStringLiteral("x\uFFFDy"));
  EXPECT_FALSE(grid.flags(grid.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(GridModel, ANewFillEmptiesTheBodyAndKeepsTheHeader) {
  GridModel grid(1);
  grid.SetCell(1, 0, "Head");
  Fill(grid, 5, "old");
  grid.SetRowCount(3);
  EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Head"));
  for (int r = 0; r < grid.rowCount(); ++r) {
    EXPECT_TRUE(grid.data(grid.index(r, 0)).toString().isEmpty()) << r;
  }
  grid.SetRowCount(6);  // grows back: nothing of the old fill returns
  for (int r = 0; r < grid.rowCount(); ++r) {
    EXPECT_TRUE(grid.data(grid.index(r, 0)).toString().isEmpty()) << r;
  }
}

TEST(GridModel, CellChangesReachTheViewsInOneBatch) {
  GridModel grid(1);
  Fill(grid, 1000, "r");
  QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
  for (std::size_t r = 1; r <= 1000; ++r) grid.SetCell(3, r, "d");
  EXPECT_EQ(grid.data(grid.index(999, 3)).toString(), QStringLiteral("d"));  // at once
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.front().at(0).value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed.front().at(1).value<QModelIndex>().row(), 999);
}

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
    StringGrid grid(1);
    Fill(grid.Model(), 12, "a");
    grid.SelectRow(c.selected);
    ASSERT_EQ(grid.SelectedRow(), c.selected);
    Fill(grid.Model(), c.sessions, "b");
    EXPECT_EQ(grid.SelectedRow(), c.after) << c.selected << " -> " << c.sessions;
  }
}

TEST(StringGrid, RowsAfterAnEmptyGridStartAtTheFirst) {
  StringGrid grid(2);
  EXPECT_EQ(grid.SelectedRow(), 1u);  // as created
  grid.Model().SetRowCount(1);
  EXPECT_EQ(grid.SelectedRow(), 0u);
  Fill(grid.Model(), 4, "x");
  EXPECT_EQ(grid.SelectedRow(), 1u);
}

TEST(StringGrid, TheViewNeverScrollsByItself) {
  StringGrid grid(1);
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
  StringGrid grid(1);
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
  StringGrid grid(1);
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
