#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <QStringView>
#include <vector>

namespace tessary::platform {

// A read-only view of plain text in a fixed-pitch font, quick with long
// texts: the text is held as it was given with the start of every line
// ('\n' ends a line), and only the visible part of the visible lines is
// drawn. Lines never wrap; the view scrolls by lines and by columns.
// A tab reaches the next tab stop (every 8 columns), every other character
// takes one column, a control character showing as a space; the text
// itself is kept and copied as given, tabs included.
// The text is selected with the mouse (drag, shift-click, double-click on
// a word) or the keyboard (arrows, Page Up/Down, Home, End, with Shift to
// extend; Ctrl+A) and copied with Ctrl+C or the context menu. Tab moves
// the focus on.
class Memo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit Memo(QWidget* parent = nullptr);

  void setPlainText(const QString& text);
  QString toPlainText() const { return text_; }
  void clear();
  bool isReadOnly() const { return true; }

  // Lines: an empty text has one (empty) line, a final '\n' starts one more.
  qsizetype LineCount() const { return static_cast<qsizetype>(starts_.size()); }
  QString Line(qsizetype line) const;
  // In columns, tabs expanded.
  qsizetype LongestLineWidth() const { return longest_; }
  // The cell of a line's column in viewport coordinates, as scrolled now.
  QRect CellRect(qsizetype line, qsizetype column) const;

  QString SelectedText() const;
  void SelectAll();
  // Puts the selected text on the clipboard; nothing without a selection.
  void Copy() const;

 signals:
  void textChanged();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  qsizetype LineLength(qsizetype line) const;
  QStringView LineView(qsizetype line) const;
  qsizetype LineOf(qsizetype offset) const;
  // The column at which the character at `offset` starts.
  qsizetype ColumnOf(qsizetype offset) const;
  // The character boundary of a line nearest to a column, the line clamped
  // into the text.
  qsizetype OffsetAt(qsizetype line, qsizetype column) const;
  // The line and the (fractional) column at a point of the viewport.
  qsizetype LineAtY(int y) const;
  qreal ColumnAtX(int x) const;
  // The character boundary nearest to a point of the viewport.
  qsizetype OffsetAtPoint(const QPoint& point) const;
  // The character under a point (its line's end past the line).
  qsizetype CharAtPoint(const QPoint& point) const;
  qreal CharWidth() const;
  int LineHeight() const;
  // Lines and columns that fit in the viewport whole (at least one).
  int PageLines() const;
  int PageColumns() const;
  void UpdateScrollBars();
  // Moves the caret; the selection is then from the anchor to the caret,
  // the anchor moves along unless `extend`.
  void MoveCaret(qsizetype offset, bool extend);
  void EnsureCaretVisible();
  void PublishSelection() const;

  QString text_;
  std::vector<qsizetype> starts_{0};
  qsizetype longest_ = 0;
  qsizetype anchor_ = 0;
  qsizetype caret_ = 0;
  bool dragging_ = false;
};

}  // namespace tessary::platform
