/*
 * Turns a list of sessions into a table of figures per address and a chart over time. ShowView
 * computes both from the same table and rows, fills the address model, sorts it as the header
 * says, and keeps the timeline beside the data given to the chart. Clicks go the other way: a row
 * is looked up in the model and a bar number in timeline_, and the result leaves as AddressPicked
 * or SpanPicked. Rows and bars are found by plain index, so what is kept must match what is drawn.
 */
#include "app/summary_window.h"

#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/cp1251_text.h"
#include "app/find_bar.h"
#include "app/session_view_model.h"
#include "core/log_layout.h"

namespace tessary::app {

namespace {

// The Julian day of day 0 in PrintSecond; adding a count of days since 1970 gives the number QDate
// expects.
const qint64 kEpochJulian = QDate(1970, 1, 1).toJulianDay();

// Pads with zeros to at least two digits: 7 becomes "07", while 123 stays whole.
QString Two(std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); }

// The English locale groups digits with commas whatever the system's settings are: 1234567 becomes
// "1,234,567".
QString Count(std::uint64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

// A bar's start as its axis label: no finer than its bucket.
QString BarLabel(tessary::TimelineBucket bucket, std::int64_t start) {
  // The label is cut from the fixed layout of PrintSecond. From "2024-03-05 14:07:00", mid(5, 11)
  // takes "03-05 14:07", left(7) "2024-03" and left(10) "2024-03-05", so a change of that layout
  // must be followed here.
  const QString second = PrintSecond(start);
  switch (bucket) {
    case tessary::TimelineBucket::kMinute:
    case tessary::TimelineBucket::kHour:
      return second.mid(5, 11);  // MM-DD hh:mm
    case tessary::TimelineBucket::kMonth:
      return second.left(7);
    default:
      return second.left(10);
  }
}

QString BucketName(tessary::TimelineBucket bucket) {
  switch (bucket) {
    case tessary::TimelineBucket::kMinute:
      return QStringLiteral("minute");
    case tessary::TimelineBucket::kHour:
      return QStringLiteral("hour");
    case tessary::TimelineBucket::kWeek:
      return QStringLiteral("week");
    case tessary::TimelineBucket::kMonth:
      return QStringLiteral("month");
    default:
      return QStringLiteral("day");
  }
}

}  // namespace

// Parts of a second are dropped, not rounded: 90061999 ms is 90061 s and prints as 25:01:01.
QString PrintDuration(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg(Two(static_cast<std::int64_t>(s / 60 % 60)), Two(static_cast<std::int64_t>(s % 60)));
}

QString PrintSecond(std::int64_t second) {
  std::int64_t day = second / 86400;
  // Division rounds towards zero, so a time before 1970 needs one day less unless it falls on
  // midnight. Second -1 gives day 0 with remainder -1, then day -1 and 86399 seconds into it:
  // 1969-12-31 23:59:59.
  if (second % 86400 < 0) --day;
  const std::int64_t in_day = second - day * 86400;
  return QDate::fromJulianDay(kEpochJulian + day).toString(Qt::ISODate) + u' ' +
         Two(in_day / 3600) + u':' + Two(in_day / 60 % 60) + u':' + Two(in_day % 60);
}

void AddressSummaryModel::SetRows(const std::vector<tessary::AddressSummary>& rows) {
  // The bytes are added up first so that the text store is allocated once. Everything is built in
  // locals, and only moves follow beginResetModel, so running out of memory here leaves the old
  // rows in place.
  std::size_t bytes = 0;
  for (const tessary::AddressSummary& a : rows) bytes += a.address.size();
  std::vector<Row> made;
  made.reserve(rows.size());
  std::string text;
  text.reserve(bytes);
  for (const tessary::AddressSummary& a : rows) {
    Row row;
    // An offset and not a pointer, so it still holds after the string is moved into text_. With
    // "ab" and then "cde", the rows start at 0 and 2.
    row.text = text.size();
    row.size = static_cast<std::uint32_t>(a.address.size());
    row.has_address = !a.address.empty();
    text += a.address;
    row.sessions = a.sessions;
    row.aborted = a.aborted;
    row.no_end = a.no_end;
    row.total_ms = a.total_ms;
    row.longest_ms = a.longest_ms;
    row.first = a.first;
    row.last = a.last;
    made.push_back(row);
  }
  beginResetModel();
  // rows_ and text_ are replaced together, because a row's offset means something only in the
  // store it was made for.
  rows_ = std::move(made);
  text_ = std::move(text);
  endResetModel();
}

QString AddressSummaryModel::Address(const Row& row) const {
  if (!row.has_address) return FromCp1251(tessary::layout::kNoAddress);
  return FromCp1251(std::string_view(text_).substr(row.text, row.size));
}

std::size_t AddressSummaryModel::MemoryBytes() const {
  return rows_.capacity() * sizeof(Row) + text_.capacity();
}

int AddressSummaryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AddressSummaryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant AddressSummaryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::TextAlignmentRole) {
    return index.column() == kAddress ? QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter)
                                      : QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return QVariant();
  const auto when = [](const std::optional<std::int64_t>& s) {
    // A row without a first or last time shows an empty cell.
    return s ? PrintSecond(*s) : QString();
  };
  switch (index.column()) {
    case kAddress:
      return Address(row);
    case kSessions:
      return Count(row.sessions);
    case kAborted:
      return Count(row.aborted);
    case kNoEnd:
      return Count(row.no_end);
    case kTotal:
      return PrintDuration(row.total_ms);
    case kLongest:
      return PrintDuration(row.longest_ms);
    case kFirst:
      return when(row.first);
    case kLast:
      return when(row.last);
    default:
      return QVariant();
  }
}

QVariant AddressSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Indexed by the Column enum, so the names must stand in its order, and a column added there
  // needs its name at the same place.
  static const char* const kNames[kColumns] = {"Address", "Sessions", "Aborted", "No end",
                                               "Total",   "Longest",  "First",   "Last"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kColumns)
    return QString::fromLatin1(kNames[section]);
  // Row headers and the other roles get Qt's defaults.
  return QAbstractTableModel::headerData(section, orientation, role);
}

void AddressSummaryModel::sort(int column, Qt::SortOrder order) {
  // Addresses in the code page's byte order, as the grid sorts them; no
  // address line first.
  const std::string_view text(text_);
  const auto bytes = [text](const Row& row) {
    return row.has_address ? text.substr(row.text, row.size) : std::string_view();
  };
  const auto key_less = [column, &bytes](const Row& a, const Row& b) {
    switch (column) {
      case kAddress:
        // string_view compares bytes as unsigned values, so codes from 0x80 up come after ASCII,
        // and an address that begins another comes before it.
        return bytes(a) < bytes(b);
      case kSessions:
        return a.sessions < b.sessions;
      case kAborted:
        return a.aborted < b.aborted;
      case kNoEnd:
        return a.no_end < b.no_end;
      case kTotal:
        return a.total_ms < b.total_ms;
      case kLongest:
        return a.longest_ms < b.longest_ms;
      case kFirst:
        // An empty optional is less than any value: rows without a time come first in ascending
        // order and last in descending order.
        return a.first < b.first;
      case kLast:
        return a.last < b.last;
      default:
        // For a column outside the enum all rows count as equal, and the stable sort leaves them
        // as they are.
        return false;
    }
  };
  emit layoutAboutToBeChanged();
  if (order == Qt::AscendingOrder) {
    std::stable_sort(rows_.begin(), rows_.end(), key_less);
  } else {
    // Descending order swaps the operands instead of negating the result. A negated "less" would
    // be true for equal rows, which std::stable_sort does not allow, while the swap also keeps
    // equal rows in their order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const Row& a, const Row& b) { return key_less(b, a); });
  }
  emit layoutChanged();
}

SummaryWindow::SummaryWindow(QWidget* owner)
    : Form(tessary::platform::Frame::kSizeable, owner), addresses_(new AddressSummaryModel(this)) {
  setWindowTitle(QStringLiteral("Summary"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter);

  Table1 = new QTableView(splitter);
  Table1->setModel(addresses_);
  Table1->setSortingEnabled(true);
  // The model is still empty here; what lasts is the header's sort indicator, which ShowView reads
  // to sort the rows that arrive later.
  Table1->sortByColumn(AddressSummaryModel::kSessions, Qt::DescendingOrder);
  Table1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table1->setSelectionMode(QAbstractItemView::SingleSelection);
  Table1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table1->verticalHeader()->hide();
  Table1->verticalHeader()->setDefaultSectionSize(Table1->fontMetrics().height() + 4);
  Table1->horizontalHeader()->setStretchLastSection(true);
  Table1->setWordWrap(false);
  Table1->setToolTip(QStringLiteral("Double-click an address to show its sessions"));

  Chart1 = new tessary::platform::ChartView(splitter);
  Chart1->SetLegend(QStringLiteral("sessions started"), QStringLiteral("most open at once"));
  // Adding the widgets in this order puts the table above the chart.
  splitter->addWidget(Table1);
  splitter->addWidget(Chart1);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);

  connect(Table1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    // The table shows the model directly, with no proxy between them, and sort reorders rows_
    // itself, so the view's row number is also the index into Rows().
    const AddressSummaryModel::Row& row = addresses_->Rows()[static_cast<std::size_t>(index.row())];
    // The row without an address shows only a placeholder, which is no text to search for, so a
    // double-click there sends nothing.
    if (row.has_address) emit AddressPicked(addresses_->Address(row));
  });
  connect(Chart1, &tessary::platform::ChartView::SpanPicked, this, &SummaryWindow::BarsPicked);
  resize(620, 460);
}

void SummaryWindow::ShowView(const tessary::CompactTable& table, const tessary::ViewRows& rows) {
  const unsigned threads = ViewThreads();
  const tessary::ViewSummary summary = tessary::SummarizeView(table, rows, threads);
  // The per-address rows, their texts copied before anything may change
  // the table.
  addresses_->SetRows(summary.Rows(table, rows));
  tessary::Timeline timeline =
      tessary::MakeTimeline(table, rows, tessary::TimelineBucket::kAuto, threads);

  std::vector<double> bars, line;
  QStringList labels, tips;
  bars.reserve(timeline.bars.size());
  line.reserve(timeline.bars.size());
  const QString bucket = BucketName(timeline.bucket);
  for (std::size_t i = 0; i < timeline.bars.size(); ++i) {
    const tessary::TimelineBar& bar = timeline.bars[i];
    bars.push_back(bar.sessions);
    line.push_back(bar.most_open);
    labels << BarLabel(timeline.bucket, bar.start);
    // The last second of the bar, one before the next bar starts. An hour bar that starts at 3600
    // ends at 7199, so neighbouring spans meet without overlapping.
    const std::int64_t end = tessary::NextBucketStart(timeline.bucket, bar.start) - 1;
    tips << QStringLiteral("%1 to %2 (a %3)\n%4 sessions started\nat most %5 open at once")
                .arg(PrintSecond(bar.start), PrintSecond(end), bucket, Count(bar.sessions),
                     Count(bar.most_open));
  }

  const QHeaderView* header = Table1->horizontalHeader();
  // SetRows leaves the rows in the summary's order, so the user's chosen sort is applied again. A
  // negative section means that no column is chosen.
  if (header->sortIndicatorSection() >= 0)
    addresses_->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  // Moved only after the loop above has read it. timeline_ and the chart's data change together
  // because BarsPicked uses the chart's bar numbers as indexes into timeline_.bars.
  timeline_ = std::move(timeline);
  Chart1->SetData(std::move(bars), std::move(line), std::move(labels), std::move(tips));
  setWindowTitle(QStringLiteral("Summary: %1 sessions, %2 addresses, a bar a %3")
                     .arg(Count(rows.size()),
                          Count(static_cast<std::uint64_t>(addresses_->rowCount())), bucket));
}

void SummaryWindow::BarsPicked(int first, int last) {
  // A negative `last` becomes a huge number in the cast and is turned down by the same test, as is
  // any pick while there are no bars.
  if (first < 0 || static_cast<std::size_t>(last) >= timeline_.bars.size()) return;
  const std::int64_t from = timeline_.bars[static_cast<std::size_t>(first)].start;
  // The span runs to the end of the last bar and not to its start: minute bars starting at 0 and
  // 60 give 0 to 119, and a single bar gives its whole bucket.
  const std::int64_t to =
      tessary::NextBucketStart(timeline_.bucket,
                               timeline_.bars[static_cast<std::size_t>(last)].start) -
      1;
  emit SpanPicked(from, to);
}

void SummaryWindow::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape closes the window; with a modifier held, the key goes on to Form like the
  // others.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  Form::keyPressEvent(event);
}

}  // namespace tessary::app
