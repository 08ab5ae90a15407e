#pragma once

#include <QAbstractTableModel>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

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

  // Hands `offsets`, the index of the last load, to the next Load to build
  // on, leaving it empty: a log picked again is read only from its last
  // session on when it has only grown.
  void KeepIndex(tessary::SessionOffsets& offsets);
  // Loads the log at `path` into `offsets` and the table (tessary::LoadLog),
  // in place: there is never a second table. The views hear of it at Show.
  tessary::LoadResult Load(const std::string& path, tessary::SessionOffsets& offsets,
                           const tessary::TimeSettings& settings);
  // Tells the views of what `result` changed: rows added or gone at the end
  // and those that changed, so that a view keeps its selection and scroll
  // position. A load that never started the fill leaves, after an earlier
  // fill, the header row only: no rows of another log stay beside an empty
  // index.
  void Show(const tessary::LoadResult& result);
  // For a load on another thread (BackgroundLoad): the table it writes,
  // only through LoadOptions::write_step run on this model's thread, and
  // the memo it takes along (the model's is then empty) and gives back.
  tessary::CompactTable& TableForLoad() { return table_; }
  tessary::LoadMemo TakeMemo() { return std::exchange(memo_, tessary::LoadMemo()); }
  void PutMemo(tessary::LoadMemo&& memo) { memo_ = std::move(memo); }

  // SessionGrid: a fill written row by row.
  void SetRowCount(std::size_t rows) override;
  void SetCell(std::size_t column, std::size_t row, std::string_view text) override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The rows as values, for views of them (SessionViewModel).
  const tessary::CompactTable& Table() const { return table_; }

 private:
  // The table's body rows, as many as a view can hold.
  int TableRows() const;
  // Tells the views of the table as it is now: rows inserted or removed,
  // then every row from `first_changed` on that they knew changed.
  void Publish(int first_changed);
  void FlushChanges();

  tessary::CompactTable table_;
  tessary::LoadMemo memo_;  // what the last load read, for the next one
  int shown_rows_;          // body rows the views know of
  bool filled_ = false;     // a fill has laid the table out for some log
  // Cells written since the views were last told (model rows).
  int dirty_first_ = -1;
  int dirty_last_ = -1;
  bool flush_posted_ = false;
};

}  // namespace tessary::app
