// The string grid over a session table and over any other model: the
// row-count rule for the selection, and a view that never scrolls by
// itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QWheelEvent>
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
  // The grid is passed as the model's parent, so nothing here deletes the model. The base grid is
  // constructed before model_, and setModel waits for the body, when both exist. The rows argument
  // counts the header row, so Grid(1) holds no session yet and the tests add theirs with Fill.
  explicit Grid(std::size_t rows) : model_(new SessionTableModel(rows, this)) { setModel(model_); }
  SessionTableModel& Model() { return *model_; }
  const SessionTableModel& Model() const { return *model_; }

 private:
  SessionTableModel* model_;
};

// Row 0 of the table is the header, so n sessions need n + 1 rows and the cells are written from
// row 1. With 0 sessions the loop does not run and just the header row is left. Grid row r is row
// r - 1 of the Qt model, which is why these tests subtract one when they ask for an index.
void Fill(SessionTableModel& grid, std::size_t sessions, const std::string& tag) {
  // The count has to change before the cells are written, since the loop goes up to row number
  // sessions. Going from 12 sessions to 3 takes the table from 13 rows to 4 in this one call; the
  // SetCell calls after it rewrite text in column 0 and leave the number of rows alone.
  grid.SetRowCount(sessions + 1);
  for (std::size_t r = 1; r <= sessions; ++r) {
    grid.SetCell(0, r, tag + std::to_string(r));
  }
}

}  // namespace

// Each case loads 12 sessions, selects a row and loads again with another count. In general the
// row afterwards is the smaller of the old row and the new session count: 5 with 10 sessions stays
// 5, 5 with 3 becomes 3, 12 with 1 becomes 1, and 1 with none becomes 0, the value for nothing
// selected.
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
    // Stops here if the first selection did not take; otherwise a case such as 5 to 5 could fail
    // or pass for a reason unrelated to the reload.
    ASSERT_EQ(grid.SelectedRow(), c.selected);
    Fill(grid.Model(), c.sessions, "b");
    EXPECT_EQ(grid.SelectedRow(), c.after) << c.selected << " -> " << c.sessions;
  }
}

TEST(StringGrid, SelectingARowThatIsNotThereKeepsTheSelection) {
  // The three rows are the header, one past the five sessions, and a number too large for a 32-bit
  // int. The last one needs the range check to be made on the full std::size_t, before the row is
  // narrowed to the int that Qt indexes use.
  for (const std::size_t row : {std::size_t{0}, std::size_t{6}, std::size_t{1} << 40}) {
    Grid grid(1);
    Fill(grid.Model(), 5, "r");
    grid.SelectRow(3);
    grid.SelectRow(row);
    EXPECT_EQ(grid.SelectedRow(), 3u) << row;
  }
}

TEST(StringGrid, RowsAfterAnEmptyGridStartAtTheFirst) {
  // Two rows are the header and one session, so the grid starts with row 1 selected. Cutting the
  // table to the header drops the selection to 0, and the rows that come later must bring it back
  // to 1 without a SelectRow call.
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
  // The bar is moved after row 900 is selected, so the selected row lies far outside the view.
  // Code that scrolled to the current row during a reload would then show up as a changed bar
  // value.
  grid.verticalScrollBar()->setValue(300);
  QCoreApplication::processEvents();
  // The position is read back instead of being taken as 300, because the grid may settle the bar
  // on another value. The later checks compare with what it really settled on.
  const int top = grid.verticalScrollBar()->value();
  ASSERT_GT(top, 0);
  Fill(grid.Model(), 1000, "s");  // reload of the same size
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.verticalScrollBar()->value(), top);
  // Row 900 disappears and row 500 takes over the selection. 500 rows still reach well past the
  // old position, so the bar has no need to be pulled back, and a move could come just from
  // following the new selection.
  Fill(grid.Model(), 500, "t");  // the selected row goes: the last one is selected
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.SelectedRow(), 500u);
  EXPECT_EQ(grid.verticalScrollBar()->value(), top);
}

TEST(StringGrid, WholeRowSingleSelectionNoEditingFixedRows) {
  Grid grid(1);
  grid.resize(420, 265);
  // Set before the rows are added, so the check on rowHeight(7) also shows that rows created later
  // take the default height.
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
  // Model row 5 is grid row 6. With a range selection, a shift-click here would take grid rows 3
  // to 6; instead the single selection moves to row 6, and the four selected indexes are that
  // row's four columns.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    grid.visualRect(grid.Model().index(5, 0)).center());
  EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid.SelectedRow(), 6u);
  EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), 4);
}

// The grid as the main window has it: four columns narrower than the view,
// five rows with empty space below them, grid row 3 selected.
class GridInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The widths add up to 389, so x = 410 lies to the right of the last column in a grid 420
    // wide. Five rows of 15 pixels take 75, so y = 200 lies below the last row. The fixed points
    // used in the tests depend on these sizes.
    grid_.resize(420, 265);
    const int widths[] = {78, 57, 167, 87};
    for (int c = 0; c < 4; ++c) grid_.SetColumnWidth(c, widths[c]);
    Fill(grid_.Model(), 5, "r");
    grid_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
    grid_.setFocus();
    grid_.SelectRow(3);
  }
  // The centre of grid row `row` in `column`.
  QPoint Cell(int row, int column = 1) const {
    // visualRect answers in viewport coordinates, so mouse events at this point must go to View()
    // and not to the grid itself, whose header and frame would shift them. Cell(3) is the model
    // index (2, 1).
    return grid_.visualRect(grid_.Model().index(row - 1, column)).center();
  }
  QWidget* View() { return grid_.viewport(); }

  Grid grid_{1};
};

TEST_F(GridInput, ClicksAndKeysLeaveExactlyOneRowSelected) {
  const QPoint below(40, 200);
  // Together with the 5 added in the case below, this is the point (410, 5), level with row 1. A
  // lookup by height alone would select row 1 there; the expected row is still 3.
  const QPoint right_of_columns(410, 0);  // beside row 1, past the last column
  const struct {
    const char* what;
    std::function<void()> act;
    std::size_t selected;
  } cases[] = {
      {"a click below the last row", [&] { QTest::mouseClick(View(), Qt::LeftButton, {}, below); },
       3},
      {"a click right of the last column",
       [&] { QTest::mouseClick(View(), Qt::LeftButton, {}, right_of_columns + QPoint(0, 5)); }, 3},
      {"ctrl+click on the selected row",
       [&] { QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, Cell(3)); }, 3},
      {"ctrl+click below the last row",
       [&] { QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, below); }, 3},
      {"ctrl+click on another row",
       [&] { QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, Cell(5)); }, 5},
      {"shift+click on another row",
       [&] { QTest::mouseClick(View(), Qt::LeftButton, Qt::ShiftModifier, Cell(1, 3)); }, 1},
      {"shift+click below the last row",
       [&] { QTest::mouseClick(View(), Qt::LeftButton, Qt::ShiftModifier, below); }, 3},
      {"a right click on another row",
       [&] { QTest::mouseClick(View(), Qt::RightButton, {}, Cell(5)); }, 5},
      {"a right click below the last row",
       [&] { QTest::mouseClick(View(), Qt::RightButton, {}, below); }, 3},
      {"a drag from row 2 to row 4",
       [&] {
         // The second move also changes column, from 1 to 2. The selection is expected to follow
         // the pointer to row 4 and to leave neither row 2 nor row 3 selected behind it.
         QTest::mousePress(View(), Qt::LeftButton, {}, Cell(2));
         QTest::mouseMove(View(), Cell(3));
         QTest::mouseMove(View(), Cell(4, 2));
         QTest::mouseRelease(View(), Qt::LeftButton, {}, Cell(4, 2));
       },
       4},
      {"a drag from row 4 to below the last row",
       [&] {
         // The drag passes row 5 before it leaves the rows, and row 5 stays selected once the
         // pointer is over empty space, where there is no row to move to.
         QTest::mousePress(View(), Qt::LeftButton, {}, Cell(4));
         QTest::mouseMove(View(), Cell(5));
         QTest::mouseMove(View(), below);
         QTest::mouseRelease(View(), Qt::LeftButton, {}, below);
       },
       5},
      {"a ctrl+drag over rows 1 to 2",
       [&] {
         QTest::mousePress(View(), Qt::LeftButton, Qt::ControlModifier, Cell(1));
         QTest::mouseMove(View(), Cell(2));
         QTest::mouseRelease(View(), Qt::LeftButton, Qt::ControlModifier, Cell(2));
       },
       2},
      {"ctrl+space", [&] { QTest::keyClick(&grid_, Qt::Key_Space, Qt::ControlModifier); }, 3},
      {"space", [&] { QTest::keyClick(&grid_, Qt::Key_Space); }, 3},
      {"ctrl+a", [&] { QTest::keyClick(&grid_, Qt::Key_A, Qt::ControlModifier); }, 3},
      {"shift+down", [&] { QTest::keyClick(&grid_, Qt::Key_Down, Qt::ShiftModifier); }, 4},
      {"ctrl+down then ctrl+space",
       [&] {
         // The selection is checked after both keys, so the case does not say which of them moves
         // it. What counts is that ctrl+space on the row reached by ctrl+down ends with row 4
         // alone selected.
         QTest::keyClick(&grid_, Qt::Key_Down, Qt::ControlModifier);
         QTest::keyClick(&grid_, Qt::Key_Space, Qt::ControlModifier);
       },
       4},
      {"shift+ctrl+end",
       [&] { QTest::keyClick(&grid_, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier); }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one grid, so each starts from row 3 again. The current cell has to come
    // along: shift+down ends on row 4, and the ctrl+down case after it reaches row 4 just because
    // it starts from 3.
    grid_.SelectRow(3);
    c.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid_.SelectedRow(), c.selected);
    EXPECT_EQ(grid_.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(grid_.selectionModel()->selectedIndexes().size(), 4);  // the whole row
  }
}

// The expected row tells selection and signal apart. A right double-click on row 2 selects that
// row but gives no signal, while a left one below the rows gives a signal and leaves row 3
// selected. A count of exactly 1 also catches a double-click reported by both the header and the
// cells.
TEST_F(GridInput, DoubleClickAnywhereWithTheLeftButtonOnly) {
  QWidget* header = grid_.horizontalHeader()->viewport();
  const struct {
    const char* what;
    QWidget* widget;  // nullptr: the cells' viewport
    QPoint at;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    int signals_;
    std::size_t selected;  // after it
  } cases[] = {
      {"on a row", nullptr, Cell(2), Qt::LeftButton, {}, 1, 2},
      {"below the last row", nullptr, QPoint(10, 200), Qt::LeftButton, {}, 1, 3},
      {"right of the last column", nullptr, QPoint(410, 5), Qt::LeftButton, {}, 1, 3},
      {"on the header row", header, QPoint(20, 5), Qt::LeftButton, {}, 1, 3},
      {"ctrl on the selected row", nullptr, Cell(3), Qt::LeftButton, Qt::ControlModifier, 1, 3},
      {"right button on a row", nullptr, Cell(2), Qt::RightButton, {}, 0, 2},
      {"middle button below the last row", nullptr, QPoint(10, 200), Qt::MiddleButton, {}, 0, 3},
      {"right button on the header row", header, QPoint(20, 5), Qt::RightButton, {}, 0, 3},
      {"middle button on the header row", header, QPoint(100, 5), Qt::MiddleButton, {}, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    grid_.SelectRow(3);
    // Made after SelectRow and anew for each case, so the count covers this one double-click.
    QSignalSpy spy(&grid_, &StringGrid::DoubleClicked);
    QTest::mouseDClick(c.widget != nullptr ? c.widget : View(), c.button, c.modifiers, c.at);
    EXPECT_EQ(spy.count(), c.signals_);
    EXPECT_EQ(grid_.SelectedRow(), c.selected);
  }
}

TEST_F(GridInput, EnterOnTheGridIsAKeyOfItsOwn) {
  // Enter on the number pad arrives with KeypadModifier set, so a plain test for no modifiers
  // would miss it. Shift and Control do turn the key into something else and give no signal.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int signals_;
  } cases[] = {
      {Qt::Key_Return, {}, 1},
      {Qt::Key_Enter, {}, 1},
      {Qt::Key_Enter, Qt::KeypadModifier, 1},
      {Qt::Key_Return, Qt::ShiftModifier, 0},
      {Qt::Key_Return, Qt::ControlModifier, 0},
      {Qt::Key_Space, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    grid_.SelectRow(3);
    QSignalSpy enter(&grid_, &StringGrid::EnterPressed);
    QSignalSpy double_click(&grid_, &StringGrid::DoubleClicked);
    QTest::keyClick(&grid_, c.key, c.modifiers);
    EXPECT_EQ(enter.count(), c.signals_);
    EXPECT_EQ(double_click.count(), 0);
    EXPECT_EQ(grid_.SelectedRow(), 3u);  // Enter does not move the row
  }
}

// Ctrl+C copies the selected row whole, one line of tab-separated cells,
// whichever cell is current; a tab or line break in a cell cannot add a
// field or a line.
TEST(StringGrid, CtrlCCopiesTheSelectedRowAsOneLine) {
  // A plain Qt model has no header row of its own, so its three rows are grid rows 1 to 3. It is
  // declared before the grid and therefore destroyed after it.
  QStandardItemModel model(3, 4);
  const char* const cells[3][4] = {
      {"05 Mar 2002", "12:00:00", "192.168.1.15", "00:05:30"},
      {"a\tb", "line\nbreak", "cr\r\nlf", ""},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "", "", "x"},
  };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c)
      model.setItem(r, c, new QStandardItem(QString::fromUtf8(cells[r][c])));
  }
  StringGrid grid;
  grid.setModel(&model);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // Each tab, CR or LF inside a cell becomes one space, so CR LF gives two: the third cell of row
  // 2 is copied with two spaces. Empty cells keep their tabs, which is why that row ends in a tab
  // and four fields can still be split out.
  const struct {
    std::size_t row;
    const char* copied;
  } cases[] = {
      {1, "05 Mar 2002\t12:00:00\t192.168.1.15\t00:05:30"},
      {2, "a b\tline break\tcr  lf\t"},
      {3, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\t\t\tx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    grid.SelectRow(c.row);
    // The current cell is another column of the row: the row is copied.
    grid.selectionModel()->setCurrentIndex(model.index(static_cast<int>(c.row) - 1, 2),
                                           QItemSelectionModel::NoUpdate);
    // Put back before each copy, so the text of an earlier case cannot pass for this one if the
    // key does nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied));
    EXPECT_EQ(grid.RowText(c.row), QString::fromUtf8(c.copied));
  }
  // Rows 0 and 4 lie just outside the three rows, and the answer for both is an empty text.
  EXPECT_TRUE(grid.RowText(0).isEmpty());
  EXPECT_TRUE(grid.RowText(4).isEmpty());
  // Nothing selected: the clipboard keeps what it had.
  model.setRowCount(0);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST(StringGrid, AtTheEndTheLastRowIsWholeAndTheTopRowAligned) {
  const struct {
    const char* what;
    int height;  // of the grid
    std::function<void(Grid&)> act;
  } cases[] = {
      {"ctrl+end", 265, [](Grid& g) { QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier); }},
      {"page down to the end", 265,
       [](Grid& g) {
         for (int i = 0; i < 80; ++i) QTest::keyClick(&g, Qt::Key_PageDown);
       }},
      {"down to the end", 200,
       [](Grid& g) {
         // The first row is selected at the start, so 999 presses reach row 1000 and the last
         // press has nowhere to go.
         for (int i = 0; i < 1000; ++i) QTest::keyClick(&g, Qt::Key_Down);
       }},
      {"the scroll bar to its end", 265,
       [](Grid& g) { g.verticalScrollBar()->setValue(g.verticalScrollBar()->maximum()); }},
      {"the wheel to the end", 265,
       [](Grid& g) {
         // A value of -120 is one notch downwards. 400 notches get past 1000 rows as soon as a
         // notch moves two and a half rows or more.
         for (int i = 0; i < 400; ++i) {
           QWheelEvent wheel(QPointF(50, 50), g.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                             QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                             false);
           QApplication::sendEvent(g.viewport(), &wheel);
         }
       }},
      {"ctrl+end, then a taller grid", 265,
       [](Grid& g) {
         QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
         // 36 pixels more are two rows and 6 pixels over. At the end of the list more rows must
         // come in at the top, and the spare pixels must not leave the top row cut.
         g.resize(420, 301);
       }},
      {"ctrl+end, then a grid taller by less than a row", 265,
       [](Grid& g) {
         QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
         g.resize(420, 270);
       }},
      {"ctrl+end, then a reload of as many rows", 265,
       [](Grid& g) {
         QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
         Fill(g.Model(), 1000, "s");
       }},
      {"ctrl+end, then a reload of fewer rows", 265,
       [](Grid& g) {
         QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
         // The old end position lies beyond 990 rows, so here the view does have to move: up to
         // the new end, aligned as before.
         Fill(g.Model(), 990, "s");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Grid grid(1);
    grid.resize(420, c.height);
    Fill(grid.Model(), 1000, "r");
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();
    c.act(grid);
    QCoreApplication::processEvents();
    const QRect view = grid.viewport()->rect();
    const int last_row = grid.Model().rowCount() - 1;
    const QRect last = grid.visualRect(grid.Model().index(last_row, 0));
    EXPECT_TRUE(view.contains(last))
        << last.top() << " " << last.bottom() << " in " << view.height();
    const int top = grid.rowAt(0);
    EXPECT_EQ(grid.visualRect(grid.Model().index(top, 0)).top(), 0) << "top row " << top;
    // The rows below the top one fit whole: as many as the view holds.
    EXPECT_EQ(last_row - top + 1, view.height() / 15) << "top row " << top;
  }
}

// The changes are made on the model alone, so the grid has to learn of them from the model's
// signals. Model rows count from 0: removeRows(3, 9) takes grid rows 4 to 12 and leaves row 3 as
// the last, and removeRows(8, 4) takes rows 9 to 12 and does not touch row 5.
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
         // Row 2 exists again after the insert, yet row 1 is expected: a selection lost when the
         // rows ran out is not remembered.
         m.removeRows(0, 12);
         m.insertRows(0, 4);
       },
       1},
      {"reset, then rows again", 9,
       [](QStandardItemModel& m) {
         // clear() resets the model and drops its columns too, so they are set again before the
         // new rows come.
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
