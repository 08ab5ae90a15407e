/*
 * Maps the rows of a grid to the sessions of a source table model, either one to one or through
 * the stored rows of view_. While view_ is empty, the source's change signals are passed on as
 * this model's own. Under a view they are gathered into one queued ExtendNow, which starts from
 * the lowest changed row. SetView builds the new rows before it resets the model, and
 * SessionOfModelRow then translates rows for data and SessionAt. sorted_ holds a sort of the whole
 * table, so that a change of filter alone need not sort again.
 */
#include "app/session_view_model.h"

#include <QMetaObject>
#include <algorithm>
#include <climits>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "core/processors.h"
#include "core/session_table.h"
#include "platform/error_box.h"
#include "platform/string_grid.h"

namespace tessary::app {

namespace {

constexpr int kColumns = static_cast<int>(tessary::kColumnCount);

// The one request that SetView answers with no view at all: each row number is then its own
// session number.
bool IsFileOrder(const tessary::ViewFilter& filter, const tessary::ViewOrder& order) {
  return filter.Empty() && order.column == tessary::ViewColumn::kFile;
}

// The sessions of `some` in the order they have in `all` (every session of
// a table of `sessions`, in an order).
tessary::ViewRows InOrderOf(const tessary::ViewRows& all, const tessary::ViewRows& some,
                            std::size_t sessions) {
  // One bit for each session, rounded up to whole words: 130 sessions take (130 + 63) / 64 = 3
  // words, and session 70 is bit 6 of word 1. Every number in both lists must therefore be below
  // `sessions`.
  std::vector<std::uint64_t> in((sessions + 63) / 64);
  for (const std::uint32_t s : some) in[s / 64] |= std::uint64_t{1} << (s % 64);
  tessary::ViewRows rows;
  rows.reserve(some.size());
  // Walking `all` rather than `some` is what gives the result its order, in linear time and
  // without a second sort.
  for (const std::uint32_t s : all) {
    if (in[s / 64] >> (s % 64) & 1) rows.push_back(s);
  }
  return rows;
}

}  // namespace

// Kept from 1 to 8: 16 processors give 8 threads, and a count of 0 would still give 1.
unsigned ViewThreads() { return std::clamp(tessary::UsableProcessors(), 1u, 8u); }

QColor SessionViewModel::AbortedColor() { return {0xFF, 0x78, 0x64}; }
QColor SessionViewModel::NoEndColor() { return {0x78, 0xB4, 0xFF}; }

SessionViewModel::SessionViewModel(SessionTableModel* source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {
  ForwardSignals();
}

void SessionViewModel::ForwardSignals() {
  // In file order the rows are the source's: its changes are this model's.
  // Under a view they are looked at again once the source is done.
  SessionTableModel* s = source_;
  // Both handlers of a begin/end pair test view_, so it must not change between the two signals,
  // or a begin passed on here would lack its end.
  connect(s, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex&, int first, int last) {
            if (!view_) beginInsertRows(QModelIndex(), first, last);
          });
  connect(s, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
    if (!view_)
      endInsertRows();
    else
      SourceChanged(first);
  });
  connect(s, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) {
            if (!view_) beginRemoveRows(QModelIndex(), first, last);
          });
  connect(s, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int) {
    if (!view_)
      endRemoveRows();
    else
      SourceChanged(first);
  });
  connect(s, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    if (!view_) beginResetModel();
  });
  connect(s, &QAbstractItemModel::modelReset, this, [this] {
    if (!view_)
      endResetModel();
    else
      SourceChanged(0);
  });
  connect(s, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top_left, const QModelIndex& bottom_right,
                 const QList<int>& roles) {
            if (!view_) {
              // An index belongs to the model that made it, so the corners are made anew here by
              // row and column.
              emit dataChanged(index(top_left.row(), top_left.column()),
                               index(bottom_right.row(), bottom_right.column()), roles);
            } else {
              SourceChanged(top_left.row());
            }
          });
  connect(s, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
}

void SessionViewModel::SetView(const tessary::ViewFilter& filter, const tessary::ViewOrder& order) {
  std::optional<tessary::SessionView> made;
  if (!IsFileOrder(filter, order)) {
    const tessary::CompactTable& table = Table();
    if (order.column == tessary::ViewColumn::kFile) {
      made = tessary::MakeView(table, filter, order, ViewThreads());
    } else if (filter.Empty()) {
      made = tessary::MakeView(table, filter, order, ViewThreads());
      sorted_ = made;
    } else {
      // Sorted once for every session, then each filter (a key typed)
      // takes its rows in that order: a stable order of some sessions is
      // the order of all with the others left out.
      if (!sorted_ || sorted_->order != order || sorted_->sessions != table.RowCount() - 1)
        sorted_ = tessary::MakeView(table, {}, order, ViewThreads());
      // Filtered in the default order, because InOrderOf uses these rows only as a set. The order
      // asked for is recorded in the view afterwards, since ExtendNow later hands the view on as
      // it stands.
      made = tessary::MakeView(table, filter, {}, ViewThreads());
      made->order = order;
      made->rows = InOrderOf(sorted_->rows, made->rows, sorted_->sessions);
    }
  }
  beginResetModel();
  filter_ = filter;
  order_ = order;
  view_ = std::move(made);
  // The new view was made from the table as it is now, so changes noted earlier are already in it.
  // An ExtendNow still queued finds SIZE_MAX and does nothing.
  changed_from_ = SIZE_MAX;
  endResetModel();
  emit RowsReplaced();
}

void SessionViewModel::SourceChanged(int first) {
  // The lowest row wins: changes from row 500 and then from row 200 leave 200, with one call
  // queued. A row of -1, as an invalid index has, counts as 0.
  changed_from_ = std::min(changed_from_, static_cast<std::size_t>(std::max(first, 0)));
  if (extend_posted_) return;
  extend_posted_ = true;
  QMetaObject::invokeMethod(this, &SessionViewModel::ExtendNow, Qt::QueuedConnection);
}

void SessionViewModel::ExtendNow() {
  // Cleared before the early return, or later changes would never queue another call.
  extend_posted_ = false;
  if (!view_ || changed_from_ == SIZE_MAX) return;
  const std::size_t kept = std::exchange(changed_from_, SIZE_MAX);
  sorted_.reset();  // made again by the next filter that needs it
  platform::Guard([&] {
    beginResetModel();
    try {
      // `kept` is the first changed row and so also the count of rows before it: 200 means that
      // rows 0 to 199 are unchanged.
      tessary::ExtendView(Table(), kept, *view_, ViewThreads());
    } catch (const std::bad_alloc&) {
      // The view cannot be kept: every session shows.
      view_.reset();
      filter_ = {};
      order_ = {};
      // The reset begun above has to be closed on this path too, before the exception leaves for
      // platform::Guard.
      endResetModel();
      emit RowsReplaced();
      throw;
    }
    endResetModel();
    emit RowsReplaced();
  });
}

std::size_t SessionViewModel::Shown() const { return static_cast<std::size_t>(rowCount()); }

std::size_t SessionViewModel::Total() const {
  return static_cast<std::size_t>(source_->rowCount());
}

std::optional<tessary::SessionNumber> SessionViewModel::SessionOfModelRow(int row) const {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  const std::size_t session =
      view_ ? view_->rows[static_cast<std::size_t>(row)] : static_cast<std::size_t>(row);
  // Under a view whose table has just lost rows, until it is brought up to
  // date.
  if (session >= Total()) return std::nullopt;
  return tessary::SessionNumber{session};
}

std::optional<tessary::SessionNumber> SessionViewModel::SessionAt(tessary::GridRow row) const {
  // Grid row 0 is the header. The upper bound makes sure that the row fits an int before it is
  // converted.
  if (row.value == 0 || row.value > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  return SessionOfModelRow(platform::ModelRowOf(row.value));
}

std::optional<tessary::GridRow> SessionViewModel::RowOf(tessary::SessionNumber session) const {
  if (!view_) {
    if (session.value >= Shown()) return std::nullopt;
    return tessary::RowOfSession(session);
  }
  const tessary::ViewRows& rows = view_->rows;
  // A linear search, since the rows of a view need not be in the order of their session numbers.
  const auto it = std::find(rows.begin(), rows.end(), static_cast<std::uint32_t>(session.value));
  // The search compares only the low 32 bits, so session 4294967301 would be found as session 5;
  // the second test turns such a match down.
  if (it == rows.end() || session.value > UINT32_MAX) return std::nullopt;
  return tessary::GridRow{platform::GridRowOf(static_cast<int>(it - rows.begin()))};
}

// The result refers either to the view's own rows or to `scratch`, so use it before the view
// changes and while `scratch` lives.
const tessary::ViewRows& SessionViewModel::ShownRows(tessary::ViewRows& scratch) const {
  if (view_) return view_->rows;
  scratch.resize(Shown());
  std::iota(scratch.begin(), scratch.end(), std::uint32_t{0});
  return scratch;
}

int SessionViewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  if (!view_) return source_->rowCount();
  // One below INT_MAX, so that the count still fits an int with the grid's header row added.
  return static_cast<int>(std::min<std::size_t>(view_->rows.size(), INT_MAX - 1));
}

int SessionViewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant SessionViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const std::optional<tessary::SessionNumber> session = SessionOfModelRow(index.row());
  if (!session) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return source_->data(source_->index(static_cast<int>(session->value), index.column()), role);
    case Qt::ForegroundRole:
      switch (Table().End(*session)) {
        case tessary::SessionEnd::kAborted:
          return AbortedColor();
        case tessary::SessionEnd::kNone:
          return NoEndColor();
        case tessary::SessionEnd::kCompleted:
          break;
      }
      return QVariant();
    case Qt::ToolTipRole:
      switch (Table().End(*session)) {
        case tessary::SessionEnd::kAborted:
          return QStringLiteral("Aborted");
        case tessary::SessionEnd::kNone:
          return QStringLiteral("No end marker");
        case tessary::SessionEnd::kCompleted:
          break;
      }
      return QStringLiteral("Completed");
    default:
      return QVariant();
  }
}

QVariant SessionViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return source_->headerData(section, orientation, role);
}

Qt::ItemFlags SessionViewModel::flags(const QModelIndex& index) const {
  return source_->flags(index);
}

}  // namespace tessary::app
