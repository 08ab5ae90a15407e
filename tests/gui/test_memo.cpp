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

void Configure(Memo& memo, QSize size = QSize(300, 200)) {
  memo.setFont(tessary::platform::MakeFont(QStringLiteral("Courier"), 11));
  memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo.resize(size);
}

QImage Shot(Memo& memo) {
  QImage image(memo.viewport()->size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  memo.viewport()->render(&image);
  return image;
}

const QString kSentinel = QStringLiteral("(clipboard before)");

TEST(Memo, TextAndLinesAreKeptAsGiven) {
  const QString long_line(1'000'000, QLatin1Char('x'));
  const QString texts[] = {
      QString(),
      QStringLiteral("one line, no line end"),
      QStringLiteral("ends with a line end\n"),
      QStringLiteral("a\n\nb\n\n"),
      QStringLiteral("\n"),
      QStringLiteral("<b>x</b> &amp; <br>\ttab\rcarriage return \u00A0 АяЁё"),
      long_line + QStringLiteral("\nend"),
  };
  Memo memo;
  QSignalSpy changed(&memo, &Memo::textChanged);
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(40).toStdString());
    memo.setPlainText(text);
    EXPECT_EQ(memo.toPlainText(), text);
    EXPECT_EQ(memo.toPlainText().size(), text.size());
    const QStringList expected = text.split(QLatin1Char('\n'));
    QStringList lines;
    for (qsizetype i = 0; i < memo.LineCount(); ++i) lines << memo.Line(i);
    EXPECT_EQ(lines, expected);
    qsizetype longest = 0;
    for (const QString& line : expected) longest = std::max(longest, line.size());
    EXPECT_EQ(memo.LongestLineLength(), longest);
    EXPECT_EQ(memo.Line(memo.LineCount()), QString());
  }
  EXPECT_EQ(changed.count(), static_cast<int>(std::size(texts)));
  memo.clear();
  EXPECT_EQ(changed.count(), static_cast<int>(std::size(texts)) + 1);
  EXPECT_TRUE(memo.toPlainText().isEmpty());
  EXPECT_EQ(memo.LineCount(), 1);
  EXPECT_EQ(memo.LongestLineLength(), 0);
}

class MemoView : public ::testing::Test {
 protected:
  void SetUp() override {
    Configure(memo_);
    memo_.setPlainText(QStringLiteral("first line\nsecond line\nthird"));
    memo_.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&memo_));
    memo_.setFocus();
  }
  // Just right of the left edge of a character cell: its start.
  QPoint At(qsizetype line, qsizetype column) const {
    const QRect cell = memo_.CellRect(line, column);
    return QPoint(cell.left() + 1, cell.center().y());
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(memo_.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(memo_.viewport(), (from + to) / 2);
    QTest::mouseMove(memo_.viewport(), to);
    QTest::mouseRelease(memo_.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  }
  // What Ctrl+C puts on the clipboard (kSentinel when nothing).
  QString Copied() {
    QGuiApplication::clipboard()->setText(kSentinel);
    QTest::keyClick(&memo_, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
  }

  Memo memo_;
};

TEST_F(MemoView, SelectAllThenCopyPutsExactlyTheText) {
  const QString texts[] = {
      QStringLiteral("first line\nsecond line\nthird"),
      QStringLiteral("with a line end\n\n"),
      QStringLiteral("<b>x</b>\ttab \u00A0 Ёё"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    memo_.setPlainText(text);
    EXPECT_EQ(Copied(), kSentinel);  // no selection yet
    QTest::keyClick(&memo_, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo_.SelectedText(), text);
    EXPECT_EQ(Copied(), text);
  }
}

TEST_F(MemoView, MouseSelectsTheSpanBetweenPressAndRelease) {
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
  Drag(At(1, 7), memo_.viewport()->rect().bottomLeft() - QPoint(0, 2));  // past the last line
  EXPECT_EQ(Copied(), QStringLiteral("line\nthird"));
  // Past the end of a line: up to the line end.
  Drag(At(0, 6), At(0, 30));
  EXPECT_EQ(Copied(), QStringLiteral("line"));

  const QRect word = memo_.CellRect(1, 2);
  QTest::mouseDClick(memo_.viewport(), Qt::LeftButton, Qt::NoModifier, word.center());
  EXPECT_EQ(Copied(), QStringLiteral("second"));

  // Scrolled sideways, the columns move with the view.
  memo_.setPlainText(QString(600, QLatin1Char('-')) + QStringLiteral("abcdef\nxyz"));
  memo_.horizontalScrollBar()->setValue(memo_.horizontalScrollBar()->maximum());
  ASSERT_GT(memo_.horizontalScrollBar()->value(), 500);
  Drag(At(0, 600), At(0, 603));
  EXPECT_EQ(Copied(), QStringLiteral("abc"));
}

TEST_F(MemoView, KeysMoveTheCaretAndShiftExtends) {
  using Key = std::pair<Qt::Key, Qt::KeyboardModifiers>;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers none = Qt::NoModifier;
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
    QTest::keyClick(&memo_, Qt::Key_Home, Qt::ControlModifier);
    for (const auto& [key, modifiers] : c.keys) QTest::keyClick(&memo_, key, modifiers);
    EXPECT_EQ(memo_.SelectedText(), c.selected);
    EXPECT_EQ(Copied(), c.selected.isEmpty() ? kSentinel : c.selected);
  }
  // Typing changes nothing.
  QTest::keyClicks(&memo_, QStringLiteral("xy\b"));
  QTest::keyClick(&memo_, Qt::Key_Delete);
  EXPECT_EQ(memo_.toPlainText(), QStringLiteral("first line\nsecond line\nthird"));
}

TEST(MemoFocus, TabMovesTheFocusOn) {
  QWidget host;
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
  lines[37] = QString(250, QLatin1Char('w'));
  memo_.setPlainText(lines.join(QLatin1Char('\n')));
  QScrollBar& vertical = *memo_.verticalScrollBar();
  QScrollBar& horizontal = *memo_.horizontalScrollBar();
  for (const QSize size : {QSize(300, 200), QSize(450, 330)}) {
    SCOPED_TRACE(size.width());
    memo_.resize(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo_.size() == size; }));
    const QRect view = memo_.viewport()->rect();
    // A page is the lines that fit whole; the range ends with the last page.
    ASSERT_GT(vertical.pageStep(), 1);
    EXPECT_EQ(vertical.maximum() + vertical.pageStep(), 100);
    EXPECT_EQ(horizontal.maximum() + horizontal.pageStep(), 250);
    vertical.setValue(0);
    horizontal.setValue(0);
    EXPECT_TRUE(view.contains(memo_.CellRect(vertical.pageStep() - 1, 0)));
    EXPECT_FALSE(view.contains(memo_.CellRect(vertical.pageStep(), 0)));
    vertical.setValue(vertical.maximum());
    EXPECT_TRUE(view.contains(memo_.CellRect(99, 0)));
    vertical.setValue(37);
    EXPECT_TRUE(view.contains(memo_.CellRect(37, horizontal.pageStep() - 1)));
    horizontal.setValue(horizontal.maximum());
    EXPECT_TRUE(view.contains(memo_.CellRect(37, 249)));
  }
  // The caret keeps in view.
  QTest::keyClick(&memo_, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(vertical.value(), 0);
  EXPECT_EQ(horizontal.value(), 0);
  QTest::keyClick(&memo_, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(vertical.value(), vertical.maximum());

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
  line.replace(middle, 6, QStringLiteral("MIDDLE"));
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
  reference.setPlainText(line.left(200) + QStringLiteral("\nsecond"));
  const QImage start = Shot(huge);
  EXPECT_EQ(start, Shot(reference));
  EXPECT_NE(start, empty);

  huge.horizontalScrollBar()->setValue(middle - 2);
  reference.setPlainText(line.mid(middle - 2, 200) + QStringLiteral("\n"));
  EXPECT_EQ(Shot(huge), Shot(reference));
}

TEST(MemoPaint, ControlCharactersShowAsOneSpaceAndSelectAsThemselves) {
  Memo tabbed, spaced;
  for (Memo* memo : {&tabbed, &spaced}) {
    Configure(*memo);
    memo->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(memo));
  }
  tabbed.setPlainText(
      QStringLiteral("a\tb\rc\x01"
                     "d"));
  spaced.setPlainText(QStringLiteral("a b c d"));
  EXPECT_EQ(Shot(tabbed), Shot(spaced));

  tabbed.setPlainText(QStringLiteral("a\tb\tc"));
  const QRect from = tabbed.CellRect(0, 1), to = tabbed.CellRect(0, 4);
  QTest::mousePress(tabbed.viewport(), Qt::LeftButton, Qt::NoModifier,
                    from.topLeft() + QPoint(1, 2));
  QTest::mouseMove(tabbed.viewport(), to.topLeft() + QPoint(1, 2));
  QTest::mouseRelease(tabbed.viewport(), Qt::LeftButton, Qt::NoModifier,
                      to.topLeft() + QPoint(1, 2));
  EXPECT_EQ(tabbed.SelectedText(), QStringLiteral("\tb\t"));
}

}  // namespace
