#pragma once

#include <QAbstractTableModel>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/log_loader.h"
#include "core/session_log.h"
#include "core/session_table.h"
#include "core/time_format.h"

namespace tessary::app {

// The session table for a view: a CompactTable shown in the log code page.
// Row 0 of the table is the header (the view's horizontal header); table
// row r is model row r - 1.
class SessionTableModel : public QAbstractTableModel, public tessary::SessionGrid {
  Q_OBJECT

 public:
  // `rows` rows at creation, the header row included.
  explicit SessionTableModel(std::size_t rows, QObject* parent = nullptr);

  // Loads the log at `path` into `offsets` and the table (tessary::LoadLog);
  // the views hear of the new rows once it is done. A load that never
  // started the fill leaves `offsets` empty and, after an earlier fill, the
  // header row only: no rows of another log stay beside this one's index.
  tessary::LoadResult Load(const std::string& path, tessary::SessionOffsets& offsets,
                           const tessary::TimeSettings& settings);

  // SessionGrid: a fill written row by row.
  void SetRowCount(std::size_t rows) override;
  void SetCell(std::size_t column, std::size_t row, std::string_view text) override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // The table's body rows, as many as a view can hold.
  int TableRows() const;
  // Tells the views of the table as it is now, where they knew `before`
  // body rows: rows inserted or removed, then every row kept changed.
  void Publish(int before);
  void FlushChanges();

  tessary::CompactTable table_;
  int shown_rows_;       // body rows the views know of
  bool filled_ = false;  // a fill has laid the table out for some log
  // Cells written since the views were last told (model rows).
  int dirty_first_ = -1;
  int dirty_last_ = -1;
  bool flush_posted_ = false;
};

}  // namespace tessary::app
