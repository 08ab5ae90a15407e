#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <cstddef>
#include <optional>

#include "app/session_table_model.h"
#include "core/session_log.h"
#include "core/session_view.h"

namespace tessary::app {

// What the grid shows of a session table: every session in file order, or
// a view of them (a filter, an order). Its rows are the view's; the one
// place where a row shown and a session meet is SessionAt / RowOf. Rows
// are drawn in a colour of their end kind (aborted, no end marker; a
// completed session keeps the grid's own), with its name as the tooltip.
class SessionViewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Shows `source`, which outlives this model.
  explicit SessionViewModel(SessionTableModel* source, QObject* parent = nullptr);

  // The rows become the sessions that pass `filter`, in `order`; an empty
  // filter in file order shows every session. Throws std::bad_alloc,
  // leaving the rows as they were.
  void SetView(const tessary::ViewFilter& filter, const tessary::ViewOrder& order);
  const tessary::ViewFilter& Filter() const { return filter_; }
  const tessary::ViewOrder& Order() const { return order_; }

  // Sessions shown, and sessions in the table.
  std::size_t Shown() const;
  std::size_t Total() const;

  // The session grid row `row` (1 = first row shown) shows; none for the
  // header row or past the last.
  std::optional<tessary::SessionNumber> SessionAt(tessary::GridRow row) const;
  // The grid row that shows `session`; none when it is not shown.
  std::optional<tessary::GridRow> RowOf(tessary::SessionNumber session) const;
  // The sessions shown, in order: the view's rows, or every session put in
  // `scratch`.
  const tessary::ViewRows& ShownRows(tessary::ViewRows& scratch) const;
  const tessary::CompactTable& Table() const { return source_->Table(); }

  // The colours of aborted sessions and of those without an end marker.
  static QColor AbortedColor();
  static QColor NoEndColor();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The rows shown are new (a filter, an order, the table's rows changed
  // under a view); the selection is the grid's to put back.
  void RowsReplaced();

 private:
  // The session model row `row` shows, or none past the rows.
  std::optional<tessary::SessionNumber> SessionOfModelRow(int row) const;
  // Source rows from `first` on changed under a view: brought up to date
  // once control is back in the event loop.
  void SourceChanged(int first);
  void ExtendNow();
  void ForwardSignals();

  SessionTableModel* source_;
  tessary::ViewFilter filter_;
  tessary::ViewOrder order_;
  // The view in force; none while every session shows in file order.
  std::optional<tessary::SessionView> view_;
  // Every session in the order of the last filtered view sorted, for the
  // next filter in that order.
  std::optional<tessary::SessionView> sorted_;
  std::size_t changed_from_ = SIZE_MAX;
  bool extend_posted_ = false;
};

// How many threads a view is made on.
unsigned ViewThreads();

}  // namespace tessary::app
