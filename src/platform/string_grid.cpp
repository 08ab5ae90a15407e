#include "platform/string_grid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace tessary::platform {

namespace {

const QColor kLineColor(128, 128, 128);

// Lines between columns, none between rows.
class ColumnLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(kLineColor);
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }
};

}  // namespace

StringGrid::StringGrid(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new ColumnLineDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);  // a cell's text is clipped, never shortened
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  viewport()->setCursor(Qt::ArrowCursor);

  QHeaderView* rows_header = verticalHeader();
  rows_header->hide();
  rows_header->setMinimumSectionSize(1);
  rows_header->setSectionResizeMode(QHeaderView::Fixed);

  QHeaderView* header = horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setMinimumSectionSize(1);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(header, &QHeaderView::sectionDoubleClicked, this, &StringGrid::DoubleClicked);
  connect(header, &QHeaderView::sectionClicked, this, &StringGrid::HeaderClicked);
  // A header click sorts; it never selects a column (nor moves the
  // current row there).
  disconnect(header, &QHeaderView::sectionPressed, this, nullptr);
  disconnect(header, &QHeaderView::sectionEntered, this, nullptr);
  header->viewport()->installEventFilter(this);

  SetDefaultRowHeight(15);
  font_color_ = palette().color(QPalette::Text);
  fixed_color_ = palette().color(QPalette::Button);
  ApplyColors();
}

void StringGrid::setModel(QAbstractItemModel* model) {
  if (model == this->model()) return;
  for (const QMetaObject::Connection& connection : model_connections_) disconnect(connection);
  model_connections_.clear();
  // Rows that come or go around the selected one: it keeps its number or
  // becomes the new last row. Saved before the view's own handlers move
  // the current row (which would scroll), restored after them.
  if (model != nullptr) {
    model_connections_ = {
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                &StringGrid::SaveSelection),
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &StringGrid::SaveSelection),
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &StringGrid::SaveSelection),
    };
  }
  QTableView::setModel(model);
  if (model == nullptr) return;
  model_connections_
      << connect(model, &QAbstractItemModel::rowsInserted, this, &StringGrid::RestoreSelection)
      << connect(model, &QAbstractItemModel::rowsRemoved, this, &StringGrid::RestoreSelection)
      << connect(model, &QAbstractItemModel::modelReset, this, &StringGrid::RestoreSelection);
  if (model->rowCount() > 0) SelectRow(1);
}

void StringGrid::SetColumnWidth(int column, int width) {
  horizontalHeader()->resizeSection(column, width);
}

void StringGrid::SetDefaultRowHeight(int height) {
  verticalHeader()->setDefaultSectionSize(height);
  // The header row is a row of the grid too, with a line under it.
  horizontalHeader()->setFixedHeight(height + 1);
}

void StringGrid::SetFontColor(const QColor& color) {
  font_color_ = color;
  ApplyColors();
}

void StringGrid::SetFixedColor(const QColor& color) {
  fixed_color_ = color;
  ApplyColors();
}

void StringGrid::ApplyColors() {
  QPalette colors = palette();
  colors.setColor(QPalette::Base, Qt::black);
  colors.setColor(QPalette::Window, Qt::black);
  colors.setColor(QPalette::Text, font_color_);
  setPalette(colors);
  horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView { background-color: black; }"
                     " QHeaderView::section { background-color: %1; color: %2; border: none;"
                     " border-right: 1px solid black; border-bottom: 1px solid black;"
                     " padding-left: 2px; }")
          .arg(fixed_color_.name(), font_color_.name()));
}

std::size_t StringGrid::SelectedRow() const {
  if (selectionModel() == nullptr) return 0;
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return 0;
  return GridRowOf(rows.front().row());
}

void StringGrid::SelectRow(std::size_t row) {
  if (model() == nullptr || row < 1 || row > static_cast<std::size_t>(model()->rowCount())) return;
  const bool auto_scroll = hasAutoScroll();
  setAutoScroll(false);
  selectionModel()->setCurrentIndex(
      model()->index(ModelRowOf(row), 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  setAutoScroll(auto_scroll);
}

QString StringGrid::RowText(std::size_t row) const {
  const QAbstractItemModel* rows = model();
  if (rows == nullptr || row < 1 || row > static_cast<std::size_t>(rows->rowCount())) return {};
  QStringList cells;
  for (int column = 0; column < rows->columnCount(); ++column) {
    QString cell = rows->index(ModelRowOf(row), column).data().toString();
    for (QChar& c : cell) {
      if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    }
    cells << cell;
  }
  return cells.join(u'\t');
}

void StringGrid::SetSortable(bool sortable) {
  horizontalHeader()->setSectionsClickable(sortable);
  if (!sortable) SetSort(-1, SortDirection::kNone);
}

void StringGrid::SetSort(int column, SortDirection direction) {
  if (direction == SortDirection::kNone) column = -1;
  sort_column_ = column;
  sort_direction_ = column < 0 ? SortDirection::kNone : direction;
  QHeaderView* header = horizontalHeader();
  header->setSortIndicatorShown(sort_column_ >= 0);
  // The style's own arrows, as its other views show an order.
  header->setSortIndicator(sort_column_, sort_direction_ == SortDirection::kDescending
                                             ? Qt::DescendingOrder
                                             : Qt::AscendingOrder);
}

void StringGrid::HeaderClicked(int column) {
  if (!horizontalHeader()->sectionsClickable() || column < 0) return;
  SortDirection next = SortDirection::kAscending;
  if (column == sort_column_) {
    next = sort_direction_ == SortDirection::kAscending ? SortDirection::kDescending
                                                        : SortDirection::kNone;
  }
  SetSort(column, next);
  emit SortChanged(sort_column_, sort_direction_);
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (const std::size_t row = SelectedRow(); row != 0) {
      QGuiApplication::clipboard()->setText(RowText(row));
    }
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    emit EnterPressed();
    return;
  }
  QTableView::keyPressEvent(event);
}

void StringGrid::SaveSelection() {
  saved_row_ = SelectedRow();
  saved_auto_scroll_ = hasAutoScroll();
  // Rows removed under the current one move it: that must not scroll.
  setAutoScroll(false);
}

void StringGrid::RestoreSelection() {
  setAutoScroll(saved_auto_scroll_);
  const auto body = static_cast<std::size_t>(model()->rowCount());
  if (body == 0) {
    // The header row is never selectable: with no body row there is no
    // selection, and the next rows start at the first one.
    selectionModel()->clear();
    return;
  }
  SelectRow(saved_row_ == 0 ? 1 : std::min(saved_row_, body));
}

void StringGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // The header row is drawn in the grid's font; its style sheet keeps it
  // from inheriting a later font change by itself.
  if (event->type() == QEvent::FontChange) horizontalHeader()->setFont(font());
}

void StringGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  if (dy != 0) AlignTopRow();
}

void StringGrid::updateGeometries() {
  QTableView::updateGeometries();
  AlignTopRow();
}

void StringGrid::AlignTopRow() {
  // At the end of its range the view lines the last row up with the bottom
  // edge and so cuts the top one; scrolled by rows, the grid shows whole
  // rows from the top, and the range already ends where the last one fits.
  QHeaderView* rows = verticalHeader();
  const int top = verticalScrollBar()->value();
  if (top < 0 || top >= rows->count()) return;
  const int offset = rows->sectionPosition(top);
  if (rows->offset() == offset) return;
  rows->setOffset(offset);
  viewport()->update();
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event) {
  // The header reports a double-click of any button: only the left one
  // counts, as on the cells.
  if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

QItemSelectionModel::SelectionFlags StringGrid::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* /*event*/) const {
  // Nothing under the pointer keeps the selection; a row is never toggled
  // off (Ctrl) nor joined to others (Shift).
  if (!index.isValid()) return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

}  // namespace tessary::platform
