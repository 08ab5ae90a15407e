/*
 * Holds the session table and tells the views of its changes in two ways. Load fills the table
 * silently; Show then compares its size with shown_rows_, the count the views know, and announces
 * the difference. Body cells written through SetCell are gathered into one range of model rows,
 * which a queued FlushChanges announces. A Load needs its Show afterwards, since until then the
 * views' row count may differ from the table's.
 */
#include "app/session_table_model.h"

#include <algorithm>
#include <climits>

#include "app/cp1251_text.h"
#include "platform/string_grid.h"

namespace tessary::app {

namespace {

constexpr int kColumns = static_cast<int>(tessary::kColumnCount);

}  // namespace

SessionTableModel::SessionTableModel(std::size_t rows, QObject* parent)
    : QAbstractTableModel(parent), table_(std::max<std::size_t>(rows, 1)) {
  shown_rows_ = TableRows();
}

int SessionTableModel::TableRows() const {
  // Subtracting 1 relies on the header row being there, which is why the constructor and
  // SetRowCount ask for at least 1 row; 5 table rows give 4 body rows.
  return static_cast<int>(std::min<std::size_t>(table_.RowCount() - 1, INT_MAX - 1));
}

void SessionTableModel::KeepIndex(tessary::SessionOffsets& offsets) { memo_.KeepIndex(offsets); }

tessary::LoadResult SessionTableModel::Load(const std::string& path,
                                            tessary::SessionOffsets& offsets,
                                            const tessary::TimeSettings& settings) {
  return tessary::LoadLog(path, offsets, table_, settings, {}, &memo_);
}

void SessionTableModel::Show(const tessary::LoadResult& result) {
  if (!result.fill_started) {
    if (!filled_) return;   // the table is as it was
    table_.SetRowCount(1);  // rows of an earlier load are on screen
  }
  filled_ = true;
  // The kept rows come first, so their count is also the first changed model row. Without a fill
  // no body row remains and 0 reports nothing.
  Publish(result.fill_started ? static_cast<int>(std::min<std::size_t>(result.rows_kept, INT_MAX))
                              : 0);
}

void SessionTableModel::SetRowCount(std::size_t rows) {
  memo_.Clear();  // rows written by hand are no load's to build on
  table_.SetRowCount(std::max<std::size_t>(rows, 1));
  filled_ = true;
  Publish(0);
}

void SessionTableModel::Publish(int first_changed) {
  const int before = shown_rows_;
  const int after = TableRows();
  if (after < before) {
    beginRemoveRows(QModelIndex(), after, before - 1);
    // The count changes between begin and end, as Qt requires, so that rowCount matches what the
    // views are being told.
    shown_rows_ = after;
    endRemoveRows();
  } else if (after > before) {
    beginInsertRows(QModelIndex(), before, after - 1);
    shown_rows_ = after;
    endInsertRows();
  }
  // Only rows known before and still present can be reported as changed. From 10 rows to 12 with
  // first_changed 8, rows 10 and 11 are inserted and 8 to 9 reported; with first_changed 10 none
  // are.
  const int kept = std::min(before, after);
  if (first_changed < kept)
    emit dataChanged(index(first_changed, 0), index(kept - 1, kColumns - 1), {Qt::DisplayRole});
  dirty_first_ = dirty_last_ = -1;
}

void SessionTableModel::SetCell(std::size_t column, std::size_t row, std::string_view text) {
  table_.SetCell(column, row, text);
  if (row == 0) {
    if (column < tessary::kColumnCount) {
      emit headerDataChanged(Qt::Horizontal, static_cast<int>(column), static_cast<int>(column));
    }
    return;
  }
  memo_.Clear();
  // A fill writes millions of cells: the views hear of them in one batch
  // once control is back in the event loop.
  const int model_row = platform::ModelRowOf(std::min<std::size_t>(row, INT_MAX));
  // One span covers all the writes: cells in model rows 3 and 90 report 3 to 90.
  if (dirty_first_ < 0 || model_row < dirty_first_) dirty_first_ = model_row;
  dirty_last_ = std::max(dirty_last_, model_row);
  if (!flush_posted_) {
    flush_posted_ = true;
    QMetaObject::invokeMethod(this, &SessionTableModel::FlushChanges, Qt::QueuedConnection);
  }
}

void SessionTableModel::FlushChanges() {
  flush_posted_ = false;
  // Rows beyond those the views know are cut off. If Publish ran after the call was posted, the
  // range is back at -1 and nothing is announced.
  const int last = std::min(dirty_last_, rowCount() - 1);
  if (dirty_first_ >= 0 && dirty_first_ <= last) {
    emit dataChanged(index(dirty_first_, 0), index(last, kColumns - 1), {Qt::DisplayRole});
  }
  dirty_first_ = dirty_last_ = -1;
}

int SessionTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat, so a valid parent, being a cell, has no rows below it.
  return parent.isValid() ? 0 : shown_rows_;
}

int SessionTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant SessionTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
  // Decoded anew for each request, so text is converted only for the cells a view asks for.
  return FromCp1251(
      table_.Cell(static_cast<std::size_t>(index.column()), platform::GridRowOf(index.row())));
}

QVariant SessionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) {
    // Vertical headers thus get Qt's default numbering, which starts at 1.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return FromCp1251(table_.Cell(static_cast<std::size_t>(section), 0));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return QVariant();
}

Qt::ItemFlags SessionTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace tessary::app
