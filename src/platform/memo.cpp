/*
 * Treats the text as a grid of equal cells and converts between three measures: an offset into
 * text_, a line with a tab-expanded column, and a pixel of the viewport. setPlainText builds the
 * line index and the widest width, from which UpdateScrollBars sets the ranges; the scroll bars'
 * values are the first visible line and column, and no other scroll position is kept. Key and
 * mouse handlers turn input into offsets for anchor_ and caret_, and paintEvent derives the
 * selection and the caret from those two. starts_ begins with 0 and has to match text_, since most
 * conversions index it without a check.
 */
#include "platform/memo.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

namespace tessary::platform {

namespace {

// Space around the text inside the viewport.
constexpr int kMargin = 4;

// Scroll bars take int. A text shorter than the page gives a negative count, which becomes 0, and
// a count beyond INT_MAX is capped.
int ClampToInt(qsizetype n) { return static_cast<int>(std::clamp<qsizetype>(n, 0, INT_MAX)); }

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

constexpr qsizetype kTabStop = 8;

// The result is strictly beyond `column` (0 and 7 give 8, 8 gives 16), so a tab takes at least one
// column and the walks over tabs move forward.
qsizetype NextTabStop(qsizetype column) { return (column / kTabStop + 1) * kTabStop; }

// The column at which character `n` of a line starts; for n == size, the
// line's width.
qsizetype ColumnIn(QStringView line, qsizetype n) {
  const QStringView head = line.first(n);
  qsizetype column = 0;
  qsizetype from = 0;
  // Jumps from tab to tab, as the characters between them take one column each. In "ab\tc" with n
  // = 4, the tab at index 2 moves the column from 2 to 8, and the one character after it gives 9.
  for (qsizetype tab; (tab = head.indexOf(QLatin1Char('\t'), from)) >= 0; from = tab + 1) {
    column = NextTabStop(column + (tab - from));
  }
  return column + (n - from);
}

// The character of a line whose cells hold a column (>= 0): its index, its
// first column and the column after it. Past the line: the line's size and
// width.
struct Cells {
  qsizetype index;
  qsizetype first;
  qsizetype end;
};

// The inverse of ColumnIn. In "ab\tc" the tab covers columns 2 to 7, so column 5 gives {2, 2, 8};
// column 8 is the "c" and gives {3, 8, 9}; column 9 is past the line and gives {4, 9, 9}.
Cells CharAtColumn(QStringView line, qsizetype column) {
  qsizetype at = 0;     // a character index
  qsizetype first = 0;  // its column, never beyond `column`
  for (;;) {
    // Every character takes a column at least: the one sought is no
    // further on than this, so a long line is searched no further.
    const qsizetype reach = std::min(line.size(), at + (column - first) + 1);
    const qsizetype tab = line.first(reach).indexOf(QLatin1Char('\t'), at);
    if (tab < 0) {
      const qsizetype index = at + (column - first);
      if (index < line.size()) return {index, column, column + 1};
      const qsizetype width = first + (line.size() - at);
      // Equal `first` and `end` mark a column past the line; callers test this before they choose
      // a side of the cell.
      return {line.size(), width, width};
    }
    const qsizetype tab_first = first + (tab - at);
    const qsizetype tab_end = NextTabStop(tab_first);
    if (column < tab_end) return {tab, tab_first, tab_end};
    at = tab + 1;
    first = tab_end;
  }
}

}  // namespace

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  UpdateScrollBars();
}

void Memo::setPlainText(const QString& text) {
  // One pass for the line starts and one for the tabs give the widest
  // line: the scroll ranges and the painting need nothing more of the text.
  std::vector<qsizetype> starts{0};
  qsizetype longest = 0;
  qsizetype next_tab = text.indexOf(QLatin1Char('\t'));
  for (qsizetype from = 0;;) {
    const qsizetype found = text.indexOf(QLatin1Char('\n'), from);
    const qsizetype end = found < 0 ? text.size() : found;
    qsizetype width = end - from;
    // Only a line that holds a tab is measured by ColumnIn; for the others the character count is
    // the width. The search for the next tab resumes at this line's end, so tab-free lines cost no
    // search of their own. "a\tb\ncd" gives widths 9 and 2 and the starts 0 and 4.
    if (next_tab >= 0 && next_tab < end) {
      width = ColumnIn(QStringView(text).mid(from, end - from), end - from);
      next_tab = text.indexOf(QLatin1Char('\t'), end);
    }
    longest = std::max(longest, width);
    if (found < 0) break;
    from = end + 1;
    starts.push_back(from);
  }
  text_ = text;
  starts_ = std::move(starts);  // the old index is freed, not kept as capacity
  longest_ = longest;
  // Both are offsets into the former text and could lie beyond the end of the new one.
  anchor_ = caret_ = 0;
  dragging_ = false;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  // Emitted last, so that a connected slot finds the text, its index, the scroll ranges and the
  // selection in step. It is emitted even when the new text equals the old.
  emit textChanged();
}

void Memo::clear() { setPlainText(QString()); }

QString Memo::Line(qsizetype line) const {
  if (line < 0 || line >= LineCount()) return QString();
  return text_.mid(starts_[static_cast<std::size_t>(line)], LineLength(line));
}

// The next line starts just after this one's '\n', hence the minus one; the last line runs to the
// end of the text. `line` must be in range here and in LineView, while Line checks it first.
qsizetype Memo::LineLength(qsizetype line) const {
  const auto i = static_cast<std::size_t>(line);
  const qsizetype end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
  return end - starts_[i];
}

// The view points into text_ and must not be kept across setPlainText.
QStringView Memo::LineView(qsizetype line) const {
  return QStringView(text_).mid(starts_[static_cast<std::size_t>(line)], LineLength(line));
}

qsizetype Memo::LineOf(qsizetype offset) const {
  return static_cast<qsizetype>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                starts_.begin()) -
         1;
}

qsizetype Memo::ColumnOf(qsizetype offset) const {
  const qsizetype line = LineOf(offset);
  return ColumnIn(LineView(line), offset - starts_[static_cast<std::size_t>(line)]);
}

qsizetype Memo::OffsetAt(qsizetype line, qsizetype column) const {
  line = std::clamp<qsizetype>(line, 0, LineCount() - 1);
  const Cells at = CharAtColumn(LineView(line), std::max<qsizetype>(0, column));
  // Within a tab: the nearer of its two ends.
  const bool after = at.first < at.end && column - at.first > at.end - column;
  // For a tab over columns 2 to 7, column 5 is a tie and stays before the tab, while column 6 goes
  // after it. An ordinary character is met at its own first column, so the answer is its start.
  return starts_[static_cast<std::size_t>(line)] + at.index + (after ? 1 : 0);
}

qsizetype Memo::LineAtY(int y) const {
  return verticalScrollBar()->value() +
         static_cast<qsizetype>(std::floor(static_cast<double>(y - kMargin) / LineHeight()));
}

qreal Memo::ColumnAtX(int x) const {
  return static_cast<qreal>(horizontalScrollBar()->value()) + (x - kMargin) / CharWidth();
}

qsizetype Memo::OffsetAtPoint(const QPoint& point) const {
  const qsizetype line = LineAtY(point.y());
  if (line < 0) return 0;
  if (line >= LineCount()) return text_.size();
  const qreal column = std::max<qreal>(0, ColumnAtX(point.x()));
  const Cells at = CharAtColumn(LineView(line), static_cast<qsizetype>(column));
  // The column keeps its fraction here, so a click on the right half of a character lands after
  // it: 2.4 gives the boundary at 2, 2.5 the one at 3.
  const bool after = at.first < at.end && column - at.first >= at.end - column;
  return starts_[static_cast<std::size_t>(line)] + at.index + (after ? 1 : 0);
}

qsizetype Memo::CharAtPoint(const QPoint& point) const {
  const qsizetype line = LineAtY(point.y());
  if (line < 0) return 0;
  if (line >= LineCount()) return text_.size();
  const auto column = static_cast<qsizetype>(std::max<qreal>(0, ColumnAtX(point.x())));
  return starts_[static_cast<std::size_t>(line)] + CharAtColumn(LineView(line), column).index;
}

// Left fractional, since rounding would add up to a visible shift over a long line. The minimum of
// 1 keeps the divisions by it valid.
qreal Memo::CharWidth() const {
  return std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')));
}

int Memo::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int Memo::PageLines() const { return std::max(1, (viewport()->height() - kMargin) / LineHeight()); }

int Memo::PageColumns() const {
  return std::max(1, static_cast<int>((viewport()->width() - 2 * kMargin) / CharWidth()));
}

QRect Memo::CellRect(qsizetype line, qsizetype column) const {
  const qreal x =
      kMargin + static_cast<qreal>(column - horizontalScrollBar()->value()) * CharWidth();
  const qsizetype y = kMargin + (line - verticalScrollBar()->value()) * LineHeight();
  return QRectF(x, static_cast<qreal>(y), CharWidth(), LineHeight()).toAlignedRect();
}

void Memo::UpdateScrollBars() {
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(0, ClampToInt(LineCount() - PageLines()));
  vertical->setSingleStep(1);
  vertical->setPageStep(PageLines());
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setRange(0, ClampToInt(longest_ - PageColumns()));
  horizontal->setSingleStep(1);
  horizontal->setPageStep(PageColumns());
}

QString Memo::SelectedText() const {
  // The anchor lies after the caret when the selection was made backwards.
  const qsizetype from = std::min(anchor_, caret_);
  return text_.mid(from, std::max(anchor_, caret_) - from);
}

void Memo::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
  PublishSelection();
  viewport()->update();
}

void Memo::Copy() const {
  if (anchor_ != caret_) QGuiApplication::clipboard()->setText(SelectedText());
}

// Fills the separate selection clipboard (middle-click paste on X11) where the platform has one.
// An empty selection leaves its former content alone.
void Memo::PublishSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (anchor_ != caret_ && clipboard->supportsSelection()) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

// The clamp lets the key handler pass caret_ - 1 at the start or caret_ + 1 at the end. Nothing is
// scrolled here: callers that may leave the visible part call EnsureCaretVisible afterwards.
void Memo::MoveCaret(qsizetype offset, bool extend) {
  caret_ = std::clamp<qsizetype>(offset, 0, text_.size());
  if (!extend) anchor_ = caret_;
  viewport()->update();
}

void Memo::EnsureCaretVisible() {
  const qsizetype line = LineOf(caret_);
  const qsizetype column = ColumnOf(caret_);
  QScrollBar* vertical = verticalScrollBar();
  if (line < vertical->value()) {
    vertical->setValue(ClampToInt(line));
  } else if (line >= vertical->value() + PageLines()) {
    vertical->setValue(ClampToInt(line - PageLines() + 1));
  }
  QScrollBar* horizontal = horizontalScrollBar();
  if (column < horizontal->value()) {
    horizontal->setValue(ClampToInt(column));
  } else if (column > horizontal->value() + PageColumns()) {
    // The caret may stand at the right edge of the last whole cell: with 80 columns per page and
    // no scrolling, column 80 stays put and column 81 scrolls by one.
    horizontal->setValue(ClampToInt(column - PageColumns()));
  }
}

bool Memo::event(QEvent* event) {
  // Copy and Select All are the memo's own while it has the focus, even
  // with a window shortcut on the same keys.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
      // Accepting the override makes Qt deliver the keys as an ordinary key press, which
      // keyPressEvent then handles, instead of triggering the shortcut.
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void Memo::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The cell size comes from the font, so the lines and columns per page change with it.
    UpdateScrollBars();
    viewport()->update();
  }
}

void Memo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void Memo::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();  // the caret
}

void Memo::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void Memo::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    return;
  }
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  const bool whole_text = event->modifiers() & Qt::ControlModifier;
  const qsizetype line = LineOf(caret_);
  const qsizetype column = ColumnOf(caret_);  // Up and Down keep to it
  const int page = PageLines();
  qsizetype to = caret_;
  switch (event->key()) {
    case Qt::Key_Left:
      to = caret_ - 1;
      break;
    case Qt::Key_Right:
      to = caret_ + 1;
      break;
    case Qt::Key_Up:
      // OffsetAt clamps the line, so Up on the first line and Down on the last leave the caret
      // where it is.
      to = OffsetAt(line - 1, column);
      break;
    case Qt::Key_Down:
      to = OffsetAt(line + 1, column);
      break;
    case Qt::Key_PageUp:
      // The view moves by the same page as the caret, which so keeps its row on the screen; near
      // the ends of the text the scroll bar stops and EnsureCaretVisible settles the rest.
      verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
      to = OffsetAt(line - page, column);
      break;
    case Qt::Key_PageDown:
      verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
      to = OffsetAt(line + page, column);
      break;
    case Qt::Key_Home:
      to = whole_text ? 0 : starts_[static_cast<std::size_t>(line)];
      break;
    case Qt::Key_End:
      to = whole_text ? text_.size() : starts_[static_cast<std::size_t>(line)] + LineLength(line);
      break;
    default:
      event->ignore();  // typing changes nothing; the window sees the key
      return;
  }
  MoveCaret(to, extend);
  EnsureCaretVisible();
  if (extend) PublishSelection();
}

void Memo::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  dragging_ = true;
  MoveCaret(OffsetAtPoint(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void Memo::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // With the button held the pointer can leave the viewport. The offset then lies outside the
  // visible part, and the next call scrolls to it.
  MoveCaret(OffsetAtPoint(event->position().toPoint()), true);
  EnsureCaretVisible();
}

void Memo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  PublishSelection();
}

void Memo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The word under the pointer: the character the point is on, not the
  // nearest boundary.
  const qsizetype at = CharAtPoint(event->position().toPoint());
  qsizetype from = at, to = at;
  // On a character that is no part of a word, or past the text, both ends stay equal: nothing is
  // selected and the caret goes there.
  if (at < text_.size() && IsWordChar(text_[at])) {
    while (from > 0 && IsWordChar(text_[from - 1])) --from;
    while (to < text_.size() && IsWordChar(text_[to])) ++to;
  }
  anchor_ = from;
  caret_ = to;
  // Moves and the release that follow the double-click are then ignored, so they cannot change the
  // word selection.
  dragging_ = false;
  PublishSelection();
  viewport()->update();
}

void Memo::contextMenuEvent(QContextMenuEvent* event) {
  // Built anew for each request, so the enabled states fit the selection and the text at that
  // moment.
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("&Copy"), this, &Memo::Copy);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(anchor_ != caret_);
  menu.addSeparator();
  QAction* all = menu.addAction(QStringLiteral("Select &All"), this, &Memo::SelectAll);
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(!text_.isEmpty());
  menu.exec(event->globalPos());
}

void Memo::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  QFont font = this->font();
  font.setKerning(false);  // every character in its column
  painter.setFont(font);
  const QPalette& palette = this->palette();
  const qreal char_width = CharWidth();
  const int line_height = LineHeight();
  const int ascent = fontMetrics().ascent();
  const qsizetype first_line = verticalScrollBar()->value();
  const qsizetype first_column = horizontalScrollBar()->value();
  // The visible columns only: a line can be megabytes long.
  const qsizetype columns = static_cast<qsizetype>(viewport()->width() / char_width) + 2;
  const qsizetype selection_from = std::min(anchor_, caret_);
  const qsizetype selection_to = std::max(anchor_, caret_);
  const auto x_of = [&](qsizetype column) {
    return kMargin + static_cast<qreal>(column - first_column) * char_width;
  };

  const QRect area = event->rect();
  const qsizetype top_row = std::max(0, (area.top() - kMargin) / line_height);
  const qsizetype bottom_row = std::max(0, (area.bottom() - kMargin) / line_height);
  const qsizetype last_column = first_column + columns;
  QString cells;  // one character per visible column of a line
  for (qsizetype row = top_row; row <= bottom_row; ++row) {
    const qsizetype line = first_line + row;
    if (line >= LineCount()) break;
    const qsizetype start = starts_[static_cast<std::size_t>(line)];
    const QStringView text = LineView(line);
    const qsizetype length = text.size();
    const qreal y = kMargin + static_cast<qreal>(row * line_height);

    // The visible cells as shown: a tab as blanks up to its stop, another
    // control character as one blank.
    cells.resize(0);
    const Cells first = CharAtColumn(text, first_column);
    qsizetype column = first.first;
    qsizetype i = first.index;
    for (; i < length && column < last_column; ++i) {
      const QChar c = text[i];
      const qsizetype end = c == QLatin1Char('\t') ? NextTabStop(column) : column + 1;
      const QChar shown = c.unicode() < 0x20 || c.unicode() == 0x7F ? QLatin1Char(' ') : c;
      // The first character can be a tab that starts left of the view. With first_column 5 and a
      // tab over columns 2 to 7, `column` starts at 2 but only the blanks for 5, 6 and 7 are
      // added.
      for (qsizetype k = std::max(column, first_column); k < std::min(end, last_column); ++k) {
        cells += shown;
      }
      column = end;
    }
    const qsizetype shown_to = first_column + cells.size();

    // The selected columns of this line, within the visible ones.
    qsizetype a = shown_to, b = shown_to;
    // Without an overlap a and b stay at shown_to, so the first piece below draws the whole row
    // and the other two are empty.
    if (selection_from < start + length && selection_to > start) {
      const qsizetype from = std::max<qsizetype>(selection_from - start, 0);
      const qsizetype to = std::min(selection_to - start, length);
      // A selection that starts left of the view begins at first_column. The bounds are in order,
      // as shown_to is never less than first_column.
      a = std::clamp(ColumnIn(text, from), first_column, shown_to);
      b = std::clamp(ColumnIn(text, to), first_column, shown_to);
    }
    if (a < b) {
      // Filled before the text is drawn, which it would otherwise cover.
      painter.fillRect(QRectF(x_of(a), y, static_cast<qreal>(b - a) * char_width, line_height),
                       palette.highlight());
    }
    // A selected line end shows as one selected cell after the line (seen
    // only when the whole line was laid out above).
    if (selection_from <= start + length && selection_to > start + length &&
        line + 1 < LineCount() && i == length && column >= first_column && column < last_column) {
      // Without this cell a selected empty line would show nothing. The last line has no '\n' to
      // select.
      painter.fillRect(QRectF(x_of(column), y, char_width, line_height), palette.highlight());
    }
    // Draws columns p up to q of the row. Index 0 of `cells` is first_column, hence the
    // subtraction, and drawText places text by its baseline, hence the ascent.
    const auto piece = [&](qsizetype p, qsizetype q, const QBrush& brush) {
      if (p >= q) return;
      painter.setPen(brush.color());
      painter.drawText(QPointF(x_of(p), y + ascent), cells.mid(p - first_column, q - p));
    };
    piece(first_column, a, palette.text());
    piece(a, b, palette.highlightedText());
    piece(b, shown_to, palette.text());
  }

  // Drawn last, over the text. Scrolling does not move the caret, so its row can be negative or
  // below the painted area, and its column outside the visible ones.
  if (hasFocus()) {
    const qsizetype row = LineOf(caret_) - first_line;
    const qsizetype column = ColumnOf(caret_);
    if (row >= 0 && row <= bottom_row && column >= first_column && column < last_column) {
      painter.fillRect(
          QRectF(x_of(column), kMargin + static_cast<qreal>(row * line_height), 1, line_height),
          palette.text());
    }
  }
}

}  // namespace tessary::platform
