// The read-only text memo: the text and its lines as given, selection with
// the mouse and the keyboard, copying, scroll ranges, and painting only the
// visible part of a very long line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <utility>
#include <vector>

#include "gui_test_support.h"
#include "platform/form.h"
#include "platform/memo.h"

using tessary::platform::Memo;

namespace {

// The scroll bars are kept on whatever the text, so the viewport has the same size in each memo
// set up with the same size. Pictures of two memos can then be compared pixel by pixel.
void Configure(Memo& memo, QSize size = QSize(300, 200)) {
  memo.setFont(tessary::platform::MakeFont(QStringLiteral("Courier"), 11));
  memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo.resize(size);
}

QImage Shot(Memo& memo) {
  QImage image(memo.viewport()->size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels. Filling it first keeps leftovers in memory from making
  // two equal views differ.
  image.fill(Qt::magenta);
  memo.viewport()->render(&image);
  return image;
}

// Put on the clipboard before a copy. Finding it there afterwards means that the copy wrote
// nothing, which an empty clipboard could not show as clearly.
const QString kSentinel = QStringLiteral("(clipboard before)");

// A point in line 0 at a column, whole or not: a whole one is just right of
// the cell's left edge.
QPoint PointAt(const Memo& memo, qreal column) {
  // The whole part picks the cell and the fraction the place inside it: column 1.6 with cells 10
  // pixels wide gives a point 6 pixels into cell 1. A whole column would fall exactly on the
  // border, so it is moved in by one pixel.
  const auto whole = static_cast<qsizetype>(column);
  const QRect cell = memo.CellRect(0, whole);
  const int into = std::max(1, qRound((column - static_cast<qreal>(whole)) * cell.width()));
  return QPoint(cell.left() + into, cell.top() + 2);
}

// A tab runs to the next multiple of eight, so a width in columns can exceed the number of
// characters: two tabs and an x make 17, and a tab before a million characters makes 1,000,008.
TEST(Memo, TextAndLinesAreKeptAsGiven) {
  const QString long_line(1'000'000, QLatin1Char('x'));
  const struct {
    QString text;
    qsizetype width;  // of the widest line, in columns
  } cases[] = {
      {QString(), 0},
      {QStringLiteral("one line, no line end"), 21},
      {QStringLiteral("ends with a line end\n"), 20},
      {QStringLiteral("a\n\nb\n\n"), 1},
      {QStringLiteral("\n"), 0},
      // The tab at column 19 reaches 24; the carriage return takes one.
      {QStringLiteral("<b>x</b> &amp; <br>\ttab\rcarriage return \u00A0 АяЁё"), 50},
      {QStringLiteral("\t\n\t\tx\n1234567\t\n12345678\t"), 17},
      {long_line + QStringLiteral("\nend"), 1'000'000},
      {QStringLiteral("end\n\t") + long_line, 1'000'008},
  };
  Memo memo;
  QSignalSpy changed(&memo, &Memo::textChanged);
  for (const auto& [text, width] : cases) {
    // Cuts the label short, since two of the texts have lines of a million characters.
    SCOPED_TRACE(text.left(40).toStdString());
    memo.setPlainText(text);
    EXPECT_EQ(memo.toPlainText(), text);
    EXPECT_EQ(memo.toPlainText().size(), text.size());
    // A line end separates lines and does not close them: "a\n\nb\n\n" has five lines, the last
    // two empty, and an empty text has one.
    const QStringList expected = text.split(QLatin1Char('\n'));
    QStringList lines;
    for (qsizetype i = 0; i < memo.LineCount(); ++i) lines << memo.Line(i);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(memo.LongestLineWidth(), width);
    // Asking for the line after the last gives an empty string.
    EXPECT_EQ(memo.Line(memo.LineCount()), QString());
  }
  // One signal for each call, also for the first case, which sets an empty text on a memo that is
  // still empty.
  EXPECT_EQ(changed.count(), static_cast<int>(std::size(cases)));
  // Clearing counts as one more change and leaves a single empty line, not zero lines.
  memo.clear();
  EXPECT_EQ(changed.count(), static_cast<int>(std::size(cases)) + 1);
  EXPECT_TRUE(memo.toPlainText().isEmpty());
  EXPECT_EQ(memo.LineCount(), 1);
  EXPECT_EQ(memo.LongestLineWidth(), 0);
}

// Keys are sent to the memo and mouse events to its viewport, which is where a scroll area
// receives them. The tests count on the three short lines set here unless they set their own text.
class MemoView : public ::testing::Test {
 protected:
  void SetUp() override {
    Configure(memo_);
    memo_.setPlainText(QStringLiteral("first line\nsecond line\nthird"));
    memo_.show();
    // A failed ASSERT in SetUp() makes the framework skip the test's body, so no test runs on a
    // window that is not active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&memo_));
    memo_.setFocus();
  }
  // Just right of the left edge of a character cell: its start.
  QPoint At(qsizetype line, qsizetype column) const {
    // One pixel in is nearer to the cell's left edge than to its right, so a click there puts the
    // caret before the character. Columns are counted on the screen, and the point moves with the
    // scroll position.
    const QRect cell = memo_.CellRect(line, column);
    return QPoint(cell.left() + 1, cell.center().y());
  }
  // Passes through the midpoint, so the selection has to follow the pointer and be right at its
  // last position, not at its first move.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(memo_.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(memo_.viewport(), (from + to) / 2);
    QTest::mouseMove(memo_.viewport(), to);
    QTest::mouseRelease(memo_.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  }
  // What Ctrl+C puts on the clipboard (kSentinel when nothing).
  QString Copied() {
    // Overwrites the clipboard each time, so that the result of an earlier copy cannot be taken
    // for this one.
    QGuiApplication::clipboard()->setText(kSentinel);
    QTest::keyClick(&memo_, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
  }

  Memo memo_;
};

TEST_F(MemoView, SelectAllThenCopyPutsExactlyTheText) {
  // Each text has something a copy could alter: line ends at the close of the text, markup, a tab,
  // a no-break space.
  const QString texts[] = {
      QStringLiteral("first line\nsecond line\nthird"),
      QStringLiteral("with a line end\n\n"),
      QStringLiteral("<b>x</b>\ttab \u00A0 Ёё"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    memo_.setPlainText(text);
    // From the second pass on this also shows that setting a text drops the selection made in the
    // one before.
    EXPECT_EQ(Copied(), kSentinel);  // no selection yet
    QTest::keyClick(&memo_, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo_.SelectedText(), text);
    EXPECT_EQ(Copied(), text);
  }
}

TEST_F(MemoView, MouseSelectsTheSpanBetweenPressAndRelease) {
  // Column 6 of the first line is the l of "line", and column 6 of the second is the blank after
  // "second", so the selection ends just before that blank.
  Drag(At(0, 6), At(1, 6));
  EXPECT_EQ(Copied(), QStringLiteral("line\nsecond"));
  // Shift-click moves the end, the start stays.
  QTest::mouseClick(memo_.viewport(), Qt::LeftButton, Qt::ShiftModifier, At(2, 3));
  EXPECT_EQ(Copied(), QStringLiteral("line\nsecond line\nthi"));
  // A plain click leaves no selection: Ctrl+C copies nothing.
  QTest::mouseClick(memo_.viewport(), Qt::LeftButton, Qt::NoModifier, At(1, 2));
  EXPECT_EQ(Copied(), kSentinel);

  Drag(At(1, 6), At(0, 6));  // backwards
  EXPECT_EQ(Copied(), QStringLiteral("line\nsecond"));
  // The release point is at the left edge but below the last line. It counts as the end of the
  // text whatever its x is, so "third" is selected whole.
  Drag(At(1, 7), memo_.viewport()->rect().bottomLeft() - QPoint(0, 2));  // past the last line
  EXPECT_EQ(Copied(), QStringLiteral("line\nthird"));
  // Past the end of a line: up to the line end.
  Drag(At(0, 6), At(0, 30));
  EXPECT_EQ(Copied(), QStringLiteral("line"));

  // The cell of the c in "second": the word is taken in both directions from the character
  // clicked.
  const QRect word = memo_.CellRect(1, 2);
  QTest::mouseDClick(memo_.viewport(), Qt::LeftButton, Qt::NoModifier, word.center());
  EXPECT_EQ(Copied(), QStringLiteral("second"));

  // Scrolled sideways, the columns move with the view.
  memo_.setPlainText(QString(600, QLatin1Char('-')) + QStringLiteral("abcdef\nxyz"));
  memo_.horizontalScrollBar()->setValue(memo_.horizontalScrollBar()->maximum());
  // Makes sure that the view is really far to the right. The line has 606 columns, and the drag
  // from 600 to 603 tests nothing unless the scroll offset is part of the sum.
  ASSERT_GT(memo_.horizontalScrollBar()->value(), 500);
  Drag(At(0, 600), At(0, 603));
  EXPECT_EQ(Copied(), QStringLiteral("abc"));
}

TEST_F(MemoView, KeysMoveTheCaretAndShiftExtends) {
  using Key = std::pair<Qt::Key, Qt::KeyboardModifiers>;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // Up and Down keep the column: from the end of "third", column 5, Shift+Up goes to column 5 of
  // "second line", which leaves "d line" and the last line selected. Page Down in a view that
  // holds all three lines ends in the last one, again at column 0.
  const struct {
    const char* what;
    std::vector<Key> keys;  // from the start of the text
    QString selected;
  } cases[] = {
      {"shift+end", {{Qt::Key_End, shift}}, QStringLiteral("first line")},
      {"down, shift+right x3",
       {{Qt::Key_Down, none},
        {Qt::Key_Right, shift},
        {Qt::Key_Right, shift},
        {Qt::Key_Right, shift}},
       QStringLiteral("sec")},
      {"over a line end",
       {{Qt::Key_End, none}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
       QStringLiteral("\ns")},
      {"shift+down x2",
       {{Qt::Key_Down, shift}, {Qt::Key_Down, shift}},
       QStringLiteral("first line\nsecond line\n")},
      {"ctrl+end, shift+home",
       {{Qt::Key_End, ctrl}, {Qt::Key_Home, shift}},
       QStringLiteral("third")},
      {"ctrl+end, shift+up: same column",
       {{Qt::Key_End, ctrl}, {Qt::Key_Up, shift}},
       QStringLiteral("d line\nthird")},
      {"shift+left at the start", {{Qt::Key_Left, shift}}, QString()},
      {"shift+page down", {{Qt::Key_PageDown, shift}}, QStringLiteral("first line\nsecond line\n")},
      {"shift+ctrl+end", {{Qt::Key_End, shift | ctrl}}, memo_.toPlainText()},
      {"a move without shift drops the selection",
       {{Qt::Key_End, shift}, {Qt::Key_Left, none}},
       QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Brings the caret back to the start and, being a move without Shift, drops the selection of
    // the case before.
    QTest::keyClick(&memo_, Qt::Key_Home, Qt::ControlModifier);
    for (const auto& [key, modifiers] : c.keys) QTest::keyClick(&memo_, key, modifiers);
    EXPECT_EQ(memo_.SelectedText(), c.selected);
    // With nothing selected, Ctrl+C must leave the clipboard alone and not empty it.
    EXPECT_EQ(Copied(), c.selected.isEmpty() ? kSentinel : c.selected);
  }
  // Typing changes nothing.
  QTest::keyClicks(&memo_, QStringLiteral("xy\b"));
  QTest::keyClick(&memo_, Qt::Key_Delete);
  // Letters, Backspace and Delete have all been sent by now; the memo takes none of them as
  // editing.
  EXPECT_EQ(memo_.toPlainText(), QStringLiteral("first line\nsecond line\nthird"));
}

// The memo must leave the Tab key to Qt's focus handling. The text holds a tab of its own, so the
// last check would show it if the key had added another.
TEST(MemoFocus, TabMovesTheFocusOn) {
  QWidget host;
  // The memo and the button belong to host, which deletes them when the test ends.
  auto* memo = new Memo(&host);
  memo->setGeometry(0, 0, 200, 100);
  memo->setPlainText(QStringLiteral("a\tb"));
  auto* next = new QPushButton(QStringLiteral("next"), &host);
  next->move(0, 110);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  memo->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), memo);
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), next);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\tb"));
}

TEST_F(MemoView, ScrollRangesFollowTheLinesAndTheLongestLine) {
  QStringList lines;
  for (int i = 0; i < 100; ++i) lines << QStringLiteral("line %1").arg(i);
  // The widest line is neither the first nor the last, so the horizontal range has to come from a
  // look at all the lines.
  lines[37] = QString(250, QLatin1Char('w'));
  memo_.setPlainText(lines.join(QLatin1Char('\n')));
  QScrollBar& vertical = *memo_.verticalScrollBar();
  QScrollBar& horizontal = *memo_.horizontalScrollBar();
  for (const QSize size : {QSize(300, 200), QSize(450, 330)}) {
    SCOPED_TRACE(size.width());
    memo_.resize(size);
    // The window system may apply a new size later, so the ranges are read after it has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo_.size() == size; }));
    const QRect view = memo_.viewport()->rect();
    // A page is the lines that fit whole; the range ends with the last page.
    ASSERT_GT(vertical.pageStep(), 1);
    EXPECT_EQ(vertical.maximum() + vertical.pageStep(), 100);
    EXPECT_EQ(horizontal.maximum() + horizontal.pageStep(), 250);
    vertical.setValue(0);
    horizontal.setValue(0);
    EXPECT_TRUE(view.contains(memo_.CellRect(vertical.pageStep() - 1, 0)));
    // The line after a page is cut off at the bottom or out of view; a page step that counted it
    // would make Page Down skip text the user has not seen whole.
    EXPECT_FALSE(view.contains(memo_.CellRect(vertical.pageStep(), 0)));
    vertical.setValue(vertical.maximum());
    EXPECT_TRUE(view.contains(memo_.CellRect(99, 0)));
    vertical.setValue(37);
    EXPECT_TRUE(view.contains(memo_.CellRect(37, horizontal.pageStep() - 1)));
    horizontal.setValue(horizontal.maximum());
    // Scrolled fully to the right, the last of the 250 columns is whole in view.
    EXPECT_TRUE(view.contains(memo_.CellRect(37, 249)));
  }
  // The caret keeps in view.
  QTest::keyClick(&memo_, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(vertical.value(), 0);
  EXPECT_EQ(horizontal.value(), 0);
  QTest::keyClick(&memo_, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(vertical.value(), vertical.maximum());

  // A short text after a long one must pull the positions back too. A bar left at its old value
  // would show an empty view.
  memo_.setPlainText(QStringLiteral("short\ntext"));
  EXPECT_EQ(vertical.maximum(), 0);
  EXPECT_EQ(horizontal.maximum(), 0);
  EXPECT_EQ(vertical.value(), 0);
}

TEST(MemoPaint, ShowsTheVisiblePartOfAHugeLine) {
  // 5 M characters on one line, a marker in the middle.
  QString line;
  line.reserve(5'000'010);
  for (int i = 0; i < 500'000; ++i) line += QStringLiteral("0123456789");
  const qsizetype middle = 2'500'000;
  // Six characters replace six, so the line keeps its 5,000,000 characters and the range checked
  // below still fits.
  line.replace(middle, 6, QStringLiteral("MIDDLE"));
  // The reference holds just the piece of the line that should be in view, and blank proves that
  // the compared pictures are not simply both empty.
  Memo huge, reference, blank;
  for (Memo* memo : {&huge, &reference, &blank}) {
    Configure(*memo);
    memo->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(memo));
  }
  huge.setPlainText(line + QStringLiteral("\nsecond"));
  EXPECT_EQ(huge.horizontalScrollBar()->maximum() + huge.horizontalScrollBar()->pageStep(),
            line.size());

  const QImage empty = Shot(blank);
  // 200 characters reach past the right edge of a memo 300 pixels wide, so the reference has no
  // visible line end that the huge line lacks.
  reference.setPlainText(line.left(200) + QStringLiteral("\nsecond"));
  const QImage start = Shot(huge);
  EXPECT_EQ(start, Shot(reference));
  EXPECT_NE(start, empty);

  // The view now begins two characters before the marker, with the digits 8 and 9. The word
  // "second" is far off to the left, so the reference gets an empty second line.
  huge.horizontalScrollBar()->setValue(middle - 2);
  reference.setPlainText(line.mid(middle - 2, 200) + QStringLiteral("\n"));
  EXPECT_EQ(Shot(huge), Shot(reference));
}

TEST(MemoPaint, ControlCharactersShowAsOneSpaceAndSelectAsThemselves) {
  Memo controls, spaced;
  for (Memo* memo : {&controls, &spaced}) {
    Configure(*memo);
    memo->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(memo));
  }
  // The literal is split after \x7F and \x01 because a hex escape takes in all the hex digits
  // after it: b, c or d directly behind would become part of the escape.
  controls.setPlainText(
      QStringLiteral("a\x7F"
                     "b\rc\x01"
                     "d"));
  spaced.setPlainText(QStringLiteral("a b c d"));
  EXPECT_EQ(Shot(controls), Shot(spaced));

  controls.setPlainText(
      QStringLiteral("a\rb\x01"
                     "c"));
  // Columns 1 to 3 hold the carriage return, the b and the control character, and column 4 is the
  // start of c. What is drawn as a blank must still be selected as the character it is.
  const QRect from = controls.CellRect(0, 1), to = controls.CellRect(0, 4);
  QTest::mousePress(controls.viewport(), Qt::LeftButton, Qt::NoModifier,
                    from.topLeft() + QPoint(1, 2));
  QTest::mouseMove(controls.viewport(), to.topLeft() + QPoint(1, 2));
  QTest::mouseRelease(controls.viewport(), Qt::LeftButton, Qt::NoModifier,
                      to.topLeft() + QPoint(1, 2));
  EXPECT_EQ(controls.SelectedText(), QStringLiteral("\rb\x01"));
}

// A tab reaches the next stop of eight columns: a line with tabs looks as
// the same line with the tabs spelt out in blanks, and the mouse selects by
// those columns; the selection keeps the tabs.
TEST(MemoPaint, TabsReachTheNextStopInDrawingSelectionAndCopy) {
  // Put under each short line. Without it the text would fit the view, the horizontal range would
  // be zero, and scrolling by 3 or 8 would do nothing.
  const QString wide(200, QLatin1Char('w'));  // something to scroll sideways
  // A point inside a tab goes to the tab's nearer end. In "a\tb" the tab covers columns 1 to 8
  // with its middle at 4.5, so a drag from 2 or 1.6 starts at 1 and takes the tab in, while one
  // from 6 starts at 8 and leaves it out.
  const struct {
    const char* what;
    QString line;
    QString spelt;   // the line as drawn
    qreal from, to;  // columns of a drag on the line (a whole one: just right of the edge)
    QString selected;
    // The same span on the line spelt out in blanks. Dragging from 2 to 11 over "a\tb\tc" selects
    // columns 1 to 9, so the other memo is dragged over exactly these.
    qsizetype shown_from, shown_to;  // the columns the selection covers
  } cases[] = {
      {"a tab at the start", QStringLiteral("\tx"), QStringLiteral("        x"), 0, 9,
       QStringLiteral("\tx"), 0, 9},
      {"a tab after text, to its stop", QStringLiteral("abc\tdef"), QStringLiteral("abc     def"),
       3, 10, QStringLiteral("\tde"), 3, 10},
      {"a tab on a stop takes eight", QStringLiteral("12345678\tx"),
       QStringLiteral("12345678        x"), 8, 17, QStringLiteral("\tx"), 8, 17},
      {"a tab a column short of a stop takes one", QStringLiteral("1234567\t8"),
       QStringLiteral("1234567 8"), 7, 8, QStringLiteral("\t"), 7, 8},
      {"tabs in a row", QStringLiteral("a\t\tb"), QStringLiteral("a               b"), 8, 17,
       QStringLiteral("\tb"), 8, 17},
      {"log text in columns", QStringLiteral("Дата\tВремя\tАдрес"),
       QStringLiteral("Дата    Время   Адрес"), 8, 13, QStringLiteral("Время"), 8, 13},
      {"log text with its tabs", QStringLiteral("Дата\tВремя\tАдрес"),
       QStringLiteral("Дата    Время   Адрес"), 4, 17, QStringLiteral("\tВремя\tА"), 4, 17},
      {"inside a tab: its nearer end", QStringLiteral("a\tb\tc"),
       QStringLiteral("a       b       c"), 2, 11, QStringLiteral("\tb"), 1, 9},
      {"from the far half of a tab", QStringLiteral("a\tb\tc"), QStringLiteral("a       b       c"),
       6, 17, QStringLiteral("b\tc"), 8, 17},
      {"the far half of a tab's first cell is still nearer its start", QStringLiteral("a\tb"),
       QStringLiteral("a       b"), 1.6, 9, QStringLiteral("\tb"), 1, 9},
      {"the far half of the cell after a tab", QStringLiteral("a\tb"), QStringLiteral("a       b"),
       0, 8.6, QStringLiteral("a\tb"), 0, 9},
      {"the far half of the cell after the line: its end", QStringLiteral("a\tb"),
       QStringLiteral("a       b"), 0, 9.6, QStringLiteral("a\tb"), 0, 9},
      {"a control character before a tab", QStringLiteral("x\x01\ty"), QStringLiteral("x       y"),
       1, 9, QStringLiteral("\x01\ty"), 1, 9},
  };
  Memo tabbed, spelt;
  for (Memo* memo : {&tabbed, &spelt}) {
    Configure(*memo, QSize(400, 200));
    memo->setFocusPolicy(Qt::NoFocus);  // no caret in the pictures
    memo->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(memo));
  }
  const auto drag = [](Memo& memo, qreal from, qreal to) {
    const QPoint a = PointAt(memo, from), b = PointAt(memo, to);
    QTest::mousePress(memo.viewport(), Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(memo.viewport(), b);
    QTest::mouseRelease(memo.viewport(), Qt::LeftButton, Qt::NoModifier, b);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tabbed.setPlainText(c.line + QStringLiteral("\n") + wide);
    spelt.setPlainText(c.spelt + QStringLiteral("\n") + wide);
    EXPECT_EQ(Shot(tabbed), Shot(spelt));
    for (Memo* memo : {&tabbed, &spelt}) memo->SelectAll();
    EXPECT_EQ(Shot(tabbed), Shot(spelt)) << "all selected";
    // Scrolling by 3 puts the left edge inside a leading tab, and by 8 exactly on the first stop.
    // Stops must be counted from the start of the line, not from the edge of the view.
    for (const int scrolled : {3, 8}) {
      for (Memo* memo : {&tabbed, &spelt}) memo->horizontalScrollBar()->setValue(scrolled);
      EXPECT_EQ(Shot(tabbed), Shot(spelt)) << "scrolled by " << scrolled;
    }
    // Back to the left edge, so that the first columns are in view for the drag.
    for (Memo* memo : {&tabbed, &spelt}) memo->horizontalScrollBar()->setValue(0);

    drag(tabbed, c.from, c.to);
    EXPECT_EQ(tabbed.SelectedText(), c.selected);
    QGuiApplication::clipboard()->setText(kSentinel);
    tabbed.Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.selected);
    // The two texts differ in characters but not in columns, so the highlighted areas must match
    // pixel by pixel, also where a tab is part of the selection.
    drag(spelt, static_cast<qreal>(c.shown_from), static_cast<qreal>(c.shown_to));
    EXPECT_EQ(Shot(tabbed), Shot(spelt)) << "the selection drawn";
  }

  // A double-click takes the word of the character under the pointer.
  tabbed.setPlainText(QStringLiteral("Дата\tВремя\tАдрес"));
  // A double-click goes by the cell under the pointer, not by the nearest gap between characters
  // as a drag does: 12.7 is nearer to column 13, the tab, yet still takes the word whose last
  // letter is in cell 12.
  const struct {
    qreal column;
    QString word;
  } words[] = {
      {2.5, QStringLiteral("Дата")},   {5.5, QString()},  // in a tab: none
      {8.6, QStringLiteral("Время")},  {12.7, QStringLiteral("Время")},
      {16.2, QStringLiteral("Адрес")},
  };
  for (const auto& w : words) {
    QTest::mouseDClick(tabbed.viewport(), Qt::LeftButton, Qt::NoModifier,
                       PointAt(tabbed, w.column));
    EXPECT_EQ(tabbed.SelectedText(), w.word) << "at column " << w.column;
  }
}

// Up and Down keep the caret's column across tabs, and the view follows a
// caret that tabs carry far to the right.
TEST_F(MemoView, TheCaretGoesByColumnsAcrossTabs) {
  // In "up into a tab" the caret comes from column 6, past the tab's middle at 4.5, and lands
  // behind it at 8. From column 4 a tab over columns 0 to 8 is met exactly in the middle, and the
  // tie goes to its start.
  const struct {
    const char* what;
    QString text;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;  // from the start
    QString selected;
  } cases[] = {
      {"down from after a tab",
       QStringLiteral("\tx\n123456789"),
       {{Qt::Key_Right, {}}, {Qt::Key_Down, Qt::ShiftModifier}},
       QStringLiteral("x\n12345678")},
      {"up into a tab: its nearer end",
       QStringLiteral("a\tb\n123456"),
       {{Qt::Key_Down, {}}, {Qt::Key_End, {}}, {Qt::Key_Up, Qt::ShiftModifier}},
       QStringLiteral("b\n123456")},
      {"down past text to a tab",
       QStringLiteral("12345\n\tz"),
       {{Qt::Key_End, {}}, {Qt::Key_Down, Qt::ShiftModifier}},
       QStringLiteral("\n\t")},
      {"up to the middle of a tab: its start",
       QStringLiteral("\tx\n1234"),
       {{Qt::Key_Down, {}}, {Qt::Key_End, {}}, {Qt::Key_Up, Qt::ShiftModifier}},
       QStringLiteral("\tx\n1234")},
      {"down past the end of a shorter line: its end",
       QStringLiteral("\tx\nab\ncd"),
       {{Qt::Key_End, {}}, {Qt::Key_Down, Qt::ShiftModifier}},
       QStringLiteral("\nab")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new text puts the caret at its start; the key sequences rely on this and do not go there
    // first.
    memo_.setPlainText(c.text);
    for (const auto& [key, modifiers] : c.keys) QTest::keyClick(&memo_, key, modifiers);
    EXPECT_EQ(memo_.SelectedText(), c.selected);
  }
  memo_.setPlainText(QString(60, QLatin1Char('\t')) + QStringLiteral("END"));
  QTest::keyClick(&memo_, Qt::Key_End);
  // Sixty tabs fill 480 columns, so END takes columns 480 to 482 although the line has just 63
  // characters. A view that followed the character count would stop far to the left of it.
  EXPECT_TRUE(memo_.viewport()->rect().contains(memo_.CellRect(0, 482)));

  // The caret is drawn in its column.
  const auto caret_before_the_last = [&](const QString& text) {
    // End and then Left puts the caret before the b, at column 8 in both texts. The memo has the
    // focus here, so the caret is part of the picture, and one drawn by character count would
    // stand at column 2 in the text with the tab.
    memo_.setPlainText(text);
    QTest::keyClick(&memo_, Qt::Key_End);
    QTest::keyClick(&memo_, Qt::Key_Left);
    return Shot(memo_);
  };
  EXPECT_EQ(caret_before_the_last(QStringLiteral("a\tb")),
            caret_before_the_last(QStringLiteral("a       b")));
}

}  // namespace
