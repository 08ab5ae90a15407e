#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTableView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session_table.h"
#include "core/session_view.h"
#include "platform/chart_view.h"
#include "platform/form.h"

namespace tessary::app {

// The per-address summary of a view as a table, sortable by every column.
class AddressSummaryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // An address's figures; its text is kept in the model's one store of
  // the addresses' bytes (the log's code page), shown when asked for.
  struct Row {
    std::size_t text = 0;  // where its bytes start in the store
    std::uint32_t size = 0;
    bool has_address = false;  // false: no address line
    std::uint32_t sessions = 0;
    std::uint32_t aborted = 0;
    std::uint32_t no_end = 0;
    std::uint64_t total_ms = 0;
    std::uint32_t longest_ms = 0;
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
  };
  enum Column { kAddress, kSessions, kAborted, kNoEnd, kTotal, kLongest, kFirst, kLast, kColumns };

  using QAbstractTableModel::QAbstractTableModel;

  // The rows of `rows` (texts valid for this call only), in their order.
  void SetRows(const std::vector<tessary::AddressSummary>& rows);
  const std::vector<Row>& Rows() const { return rows_; }
  // The address of a row as shown (the placeholder for no address line).
  QString Address(const Row& row) const;
  // Bytes held.
  std::size_t MemoryBytes() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // Stable: rows of equal value keep their order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  std::vector<Row> rows_;
  std::string text_;
};

// The summary window of a view: the sessions per address above a timeline
// of starts (bars of sessions started, a line of the most open at once).
// A double-click on an address, a click on a bar or a drag across bars
// tell the main window what to show.
class SummaryWindow : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit SummaryWindow(QWidget* owner = nullptr);

  QTableView* Table1;
  tessary::platform::ChartView* Chart1;
  AddressSummaryModel* Addresses() const { return addresses_; }
  const tessary::Timeline& Bars() const { return timeline_; }

  // Shows the summary and the timeline of the sessions `rows` of `table`.
  // Throws std::bad_alloc, showing nothing then.
  void ShowView(const tessary::CompactTable& table, const tessary::ViewRows& rows);

 signals:
  // An address was double-clicked: its text as typed in the find bar.
  void AddressPicked(const QString& address);
  // Bars were picked: the span of their starts, [from, to] in the table's
  // seconds.
  void SpanPicked(std::int64_t from, std::int64_t to);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BarsPicked(int first, int last);

  AddressSummaryModel* addresses_;
  tessary::Timeline timeline_;
};

// A duration in milliseconds as h:mm:ss (hours past 24 as they are).
QString PrintDuration(std::uint64_t ms);
// A second of the table as "YYYY-MM-DD hh:mm:ss".
QString PrintSecond(std::int64_t second);

}  // namespace tessary::app
