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

int ClampToInt(qsizetype n) { return static_cast<int>(std::clamp<qsizetype>(n, 0, INT_MAX)); }

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  UpdateScrollBars();
}

void Memo::setPlainText(const QString& text) {
  // One pass for the line starts and the longest line: the scroll ranges
  // and the painting need nothing more of the text.
  std::vector<qsizetype> starts{0};
  qsizetype longest = 0;
  for (qsizetype from = 0;;) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
    if (end < 0) {
      longest = std::max(longest, text.size() - from);
      break;
    }
    longest = std::max(longest, end - from);
    from = end + 1;
    starts.push_back(from);
  }
  text_ = text;
  starts_ = std::move(starts);  // the old index is freed, not kept as capacity
  longest_ = longest;
  anchor_ = caret_ = 0;
  dragging_ = false;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  emit textChanged();
}

void Memo::clear() { setPlainText(QString()); }

QString Memo::Line(qsizetype line) const {
  if (line < 0 || line >= LineCount()) return QString();
  return text_.mid(starts_[static_cast<std::size_t>(line)], LineLength(line));
}

qsizetype Memo::LineLength(qsizetype line) const {
  const auto i = static_cast<std::size_t>(line);
  const qsizetype end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
  return end - starts_[i];
}

qsizetype Memo::LineOf(qsizetype offset) const {
  return static_cast<qsizetype>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                starts_.begin()) -
         1;
}

qsizetype Memo::OffsetAt(qsizetype line, qsizetype column) const {
  line = std::clamp<qsizetype>(line, 0, LineCount() - 1);
  return starts_[static_cast<std::size_t>(line)] +
         std::clamp<qsizetype>(column, 0, LineLength(line));
}

qsizetype Memo::OffsetAtPoint(const QPoint& point) const {
  const qsizetype line =
      verticalScrollBar()->value() +
      static_cast<qsizetype>(std::floor(static_cast<double>(point.y() - kMargin) / LineHeight()));
  if (line < 0) return 0;
  if (line >= LineCount()) return text_.size();
  const qsizetype column =
      horizontalScrollBar()->value() + qRound64((point.x() - kMargin) / CharWidth());
  return OffsetAt(line, column);
}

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

void Memo::PublishSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (anchor_ != caret_ && clipboard->supportsSelection()) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

void Memo::MoveCaret(qsizetype offset, bool extend) {
  caret_ = std::clamp<qsizetype>(offset, 0, text_.size());
  if (!extend) anchor_ = caret_;
  viewport()->update();
}

void Memo::EnsureCaretVisible() {
  const qsizetype line = LineOf(caret_);
  const qsizetype column = caret_ - starts_[static_cast<std::size_t>(line)];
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
    horizontal->setValue(ClampToInt(column - PageColumns()));
  }
}

bool Memo::event(QEvent* event) {
  // Copy and Select All are the memo's own while it has the focus, even
  // with a window shortcut on the same keys.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void Memo::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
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
  const qsizetype column = caret_ - starts_[static_cast<std::size_t>(line)];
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
      to = OffsetAt(line - 1, column);
      break;
    case Qt::Key_Down:
      to = OffsetAt(line + 1, column);
      break;
    case Qt::Key_PageUp:
      verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
      to = OffsetAt(line - page, column);
      break;
    case Qt::Key_PageDown:
      verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
      to = OffsetAt(line + page, column);
      break;
    case Qt::Key_Home:
      to = whole_text ? 0 : OffsetAt(line, 0);
      break;
    case Qt::Key_End:
      to = whole_text ? text_.size() : OffsetAt(line, LineLength(line));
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
  const QPoint point = event->position().toPoint() - QPoint(static_cast<int>(CharWidth() / 2), 0);
  const qsizetype at = OffsetAtPoint(point);
  qsizetype from = at, to = at;
  if (at < text_.size() && IsWordChar(text_[at])) {
    while (from > 0 && IsWordChar(text_[from - 1])) --from;
    while (to < text_.size() && IsWordChar(text_[to])) ++to;
  }
  anchor_ = from;
  caret_ = to;
  dragging_ = false;
  PublishSelection();
  viewport()->update();
}

void Memo::contextMenuEvent(QContextMenuEvent* event) {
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
  for (qsizetype row = top_row; row <= bottom_row; ++row) {
    const qsizetype line = first_line + row;
    if (line >= LineCount()) break;
    const qsizetype start = starts_[static_cast<std::size_t>(line)];
    const qsizetype length = LineLength(line);
    const qreal y = kMargin + static_cast<qreal>(row * line_height);
    const qsizetype from = std::min(length, first_column);
    const qsizetype to = std::min(length, first_column + columns);
    // Within this line: [from, a) plain, [a, b) selected, [b, to) plain.
    const qsizetype a = std::clamp(selection_from - start, from, to);
    const qsizetype b = std::clamp(selection_to - start, from, to);
    if (a < b) {
      painter.fillRect(QRectF(x_of(a), y, static_cast<qreal>(b - a) * char_width, line_height),
                       palette.highlight());
    }
    // A selected line end shows as one selected cell after the line.
    if (selection_from <= start + length && selection_to > start + length &&
        line + 1 < LineCount() && length >= first_column && length < first_column + columns) {
      painter.fillRect(QRectF(x_of(length), y, char_width, line_height), palette.highlight());
    }
    const auto piece = [&](qsizetype p, qsizetype q, const QBrush& brush) {
      if (p >= q) return;
      QString shown = text_.mid(start + p, q - p);
      for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
      }
      painter.setPen(brush.color());
      painter.drawText(QPointF(x_of(p), y + ascent), shown);
    };
    piece(from, a, palette.text());
    piece(a, b, palette.highlightedText());
    piece(b, to, palette.text());
  }

  if (hasFocus()) {
    const qsizetype line = LineOf(caret_);
    const qsizetype row = line - first_line;
    const qsizetype column = caret_ - starts_[static_cast<std::size_t>(line)];
    if (row >= 0 && row <= bottom_row && column >= first_column &&
        column < first_column + columns) {
      painter.fillRect(
          QRectF(x_of(column), kMargin + static_cast<qreal>(row * line_height), 1, line_height),
          palette.text());
    }
  }
}

}  // namespace tessary::platform
