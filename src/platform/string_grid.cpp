#include "platform/string_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>
#include <string>

#include "core/cp1251.h"

namespace tessary::platform {

namespace {

QString FromCp1251(std::string_view bytes) {
  if (bytes.empty()) return QString();
  const std::u16string text = Cp1251ToUtf16(bytes);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr int kColumns = static_cast<int>(tessary::kColumnCount);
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

GridModel::GridModel(std::size_t rows, QObject* parent)
    : QAbstractTableModel(parent), table_(std::max<std::size_t>(rows, 1)) {}

void GridModel::SetRowCount(std::size_t rows) {
  rows = std::max<std::size_t>(rows, 1);
  const int old_body = rowCount();
  const int new_body = static_cast<int>(std::min<std::size_t>(rows - 1, INT_MAX - 1));
  emit RowCountAboutToChange();
  if (new_body < old_body) {
    beginRemoveRows(QModelIndex(), new_body, old_body - 1);
    table_.SetRowCount(rows);
    endRemoveRows();
  } else if (new_body > old_body) {
    beginInsertRows(QModelIndex(), old_body, new_body - 1);
    table_.SetRowCount(rows);
    endInsertRows();
  } else {
    table_.SetRowCount(rows);
  }
  // Every body cell that stayed is empty now.
  const int kept = std::min(old_body, new_body);
  if (kept > 0) emit dataChanged(index(0, 0), index(kept - 1, kColumns - 1), {Qt::DisplayRole});
  dirty_first_ = dirty_last_ = -1;
  ++fills_;
  emit RowCountChanged();
}

void GridModel::SetCell(std::size_t column, std::size_t row, std::string_view text) {
  table_.SetCell(column, row, text);
  if (row == 0) {
    if (column < tessary::kColumnCount) {
      emit headerDataChanged(Qt::Horizontal, static_cast<int>(column), static_cast<int>(column));
    }
    return;
  }
  // A fill writes millions of cells: the views hear of them in one batch
  // once control is back in the event loop.
  const int model_row = static_cast<int>(std::min<std::size_t>(row - 1, INT_MAX));
  if (dirty_first_ < 0 || model_row < dirty_first_) dirty_first_ = model_row;
  dirty_last_ = std::max(dirty_last_, model_row);
  if (!flush_posted_) {
    flush_posted_ = true;
    QMetaObject::invokeMethod(this, &GridModel::FlushChanges, Qt::QueuedConnection);
  }
}

void GridModel::FlushChanges() {
  flush_posted_ = false;
  const int last = std::min(dirty_last_, rowCount() - 1);
  if (dirty_first_ >= 0 && dirty_first_ <= last) {
    emit dataChanged(index(dirty_first_, 0), index(last, kColumns - 1), {Qt::DisplayRole});
  }
  dirty_first_ = dirty_last_ = -1;
}

int GridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::size_t>(table_.RowCount() - 1, INT_MAX - 1));
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
  return FromCp1251(table_.Cell(static_cast<std::size_t>(index.column()),
                                static_cast<std::size_t>(index.row()) + 1));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return FromCp1251(table_.Cell(static_cast<std::size_t>(section), 0));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return QVariant();
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

StringGrid::StringGrid(std::size_t rows, QWidget* parent)
    : QTableView(parent), model_(new GridModel(rows, this)) {
  setModel(model_);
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
  header->viewport()->installEventFilter(this);

  SetDefaultRowHeight(15);
  font_color_ = palette().color(QPalette::Text);
  fixed_color_ = palette().color(QPalette::Button);
  ApplyColors();

  connect(model_, &GridModel::RowCountAboutToChange, this, &StringGrid::SaveSelection);
  connect(model_, &GridModel::RowCountChanged, this, &StringGrid::RestoreSelection);
  if (model_->rowCount() > 0) SelectRow(1);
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
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return 0;
  return static_cast<std::size_t>(rows.front().row()) + 1;
}

void StringGrid::SelectRow(std::size_t row) {
  if (row < 1 || row > static_cast<std::size_t>(model_->rowCount())) return;
  const bool auto_scroll = hasAutoScroll();
  setAutoScroll(false);
  selectionModel()->setCurrentIndex(
      model_->index(static_cast<int>(row - 1), 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  setAutoScroll(auto_scroll);
}

void StringGrid::SaveSelection() {
  saved_row_ = SelectedRow();
  saved_auto_scroll_ = hasAutoScroll();
  // Rows removed under the current one move it: that must not scroll.
  setAutoScroll(false);
}

void StringGrid::RestoreSelection() {
  setAutoScroll(saved_auto_scroll_);
  const auto body = static_cast<std::size_t>(model_->rowCount());
  if (body == 0) {
    // The header row is never selectable: with no session row there is no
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
