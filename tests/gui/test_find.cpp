// The main window made larger, its find bar, header clicks, the colours of
// the end kinds, the summary window and the rows' export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "Tessary_ps.h"
#include "app/find_bar.h"
#include "app/session_export.h"
#include "app/session_view_model.h"
#include "app/summary_window.h"
#include "gui_test_support.h"
#include "platform/chart_view.h"

namespace test = tessary::test;
using tessary::GridRow;
using tessary::SessionNumber;

namespace {

// The sample's sessions by number (file order), as their addresses show.
const char* const kAddress[] = {
    "192.168.1.15", "Москва, узел 3", "10.0.0.7",       "Unknown. Possibly aborted",
    "172.16.4.2",   "192.168.1.20",   "host \"alpha\"", "192.168.1.15",
    "узел-7.local", "10.0.0.8",       "192.168.1.31",   "10.0.0.9",
};

// Lets the window's queued work run (the find bar's filter after a key).
void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class Find : public ::testing::Test {
 protected:
  void SetUp() override { Open({test::SamplePath()}); }
  void TearDown() override {
    Tessary = nullptr;
    window_.reset();
  }
  void Open(const QStringList& logs) {
    window_.reset();
    window_ = std::make_unique<TTessary>(logs);
    Tessary = window_.get();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Settle();
  }
  TTessary& w() { return *window_; }

  // The sessions the grid shows, top to bottom.
  std::vector<std::size_t> Shown() {
    std::vector<std::size_t> sessions;
    const auto rows = static_cast<std::size_t>(w().List1->model()->rowCount());
    for (std::size_t r = 1; r <= rows; ++r) {
      const auto session = w().Rows()->SessionAt(GridRow{r});
      sessions.push_back(session ? session->value : SIZE_MAX);
    }
    return sessions;
  }
  QString ShownAddress(int grid_row) {
    const QAbstractItemModel& model = *w().List1->model();
    return model.data(model.index(grid_row - 1, 2)).toString();
  }
  std::size_t Selected() {
    const auto session = w().SelectedSession();
    return session ? session->value : SIZE_MAX;
  }
  void SelectSession(std::size_t session) {
    const auto row = w().Rows()->RowOf(SessionNumber{session});
    ASSERT_TRUE(row);
    w().List1->SelectRow(row->value);
  }
  void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, key, modifiers);
    Settle();
  }
  // Types `text` key by key where the focus is (any letter: the key's text
  // is what a field takes).
  void Type(const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(QApplication::focusWidget(), &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(QApplication::focusWidget(), &release);
      Settle();
    }
  }
  // A click on the header of grid column `column`.
  void ClickHeader(int column) {
    QHeaderView* header = w().List1->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
  }

  test::ModalAnswerer answerer_;
  std::unique_ptr<TTessary> window_;
};

TEST_F(Find, MadeLargerTheGridTakesTheSpaceTheBottomRowStaysInItsPlaces) {
  EXPECT_EQ(w().size(), QSize(421, 304));
  const struct {
    QSize size;
    bool find_bar;
  } cases[] = {{{700, 450}, false}, {{700, 450}, true}, {{421, 304}, false}, {{1000, 700}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width());
    if (c.find_bar)
      w().ShowFindBar();
    else
      w().HideFindBar();
    w().resize(c.size);
    Settle();
    const int W = c.size.width(), H = c.size.height();
    EXPECT_EQ(w().OkBut->geometry(), QRect(W - 75, H - 29, 73, 21));
    EXPECT_EQ(w().Button1->geometry(), QRect(W - 155, H - 29, 73, 21));
    EXPECT_EQ(w().bSetup->geometry(), QRect(W - 236, H - 29, 73, 21));
    EXPECT_EQ(w().ComboBox1->geometry(), QRect(49, H - 29, 129, 21));
    EXPECT_EQ(w().Image1->geometry(), QRect(4, H - 37, 37, 33));
    if (!c.find_bar) {
      EXPECT_EQ(w().List1->geometry(), QRect(1, 0, W - 1, H - 39));
      EXPECT_FALSE(w().FindBar1->isVisible());
    } else {
      // One line between the grid and the bottom row, over none of them.
      const QRect bar = w().FindBar1->geometry();
      EXPECT_TRUE(w().FindBar1->isVisible());
      EXPECT_EQ(bar.left(), 4);
      EXPECT_EQ(bar.right(), W - 5);
      EXPECT_GT(bar.top(), w().List1->geometry().bottom());
      EXPECT_LT(bar.bottom(), w().Image1->geometry().top());
      EXPECT_EQ(w().List1->geometry().topLeft(), QPoint(1, 0));
      EXPECT_EQ(w().List1->width(), W - 1);
      EXPECT_GT(w().List1->height(), H - 39 - 2 * bar.height());
    }
  }
  // Never smaller than the design.
  w().resize(300, 200);
  EXPECT_EQ(w().size(), QSize(421, 304));
}

TEST_F(Find, TypingShowsTheMatchingRowsAndEscapeBringsEveryRowBackTheSessionSelected) {
  SelectSession(5);  // 192.168.1.20
  Key(&w(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(w().FindBar1->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), w().FindBar1->Address);
  EXPECT_EQ(w().FindBar1->Count->text(), QStringLiteral("12 of 12 sessions"));

  const struct {
    const char* typed;  // added to what is there
    std::vector<std::size_t> shown;
  } steps[] = {
      {"1", {0, 2, 4, 5, 7, 9, 10, 11}},
      {"9", {0, 5, 7, 10}},
      {"2.168.1.2", {5}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    Type(QString::fromUtf8(step.typed));
    EXPECT_EQ(Shown(), step.shown);
    EXPECT_EQ(Selected(), 5u);  // it matches: it stays selected
    EXPECT_EQ(w().FindBar1->Count->text(),
              QStringLiteral("%1 of 12 sessions").arg(step.shown.size()));
  }
  // Past the rows shown, and the header row, name no session.
  EXPECT_FALSE(w().Rows()->SessionAt(GridRow{2}));
  EXPECT_FALSE(w().Rows()->SessionAt(GridRow{0}));
  EXPECT_EQ(w().Rows()->SessionAt(GridRow{1}), SessionNumber{5});
  // A text no address holds: no rows, then the session is back with them.
  Type(QStringLiteral("x"));
  EXPECT_TRUE(Shown().empty());
  Key(w().FindBar1->Address, Qt::Key_Backspace);
  EXPECT_EQ(Selected(), 5u);

  // Enter moves to the grid; the row shown is the one LOG and Ctrl+C take.
  Key(w().FindBar1->Address, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), w().List1);
  Key(w().List1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("06 Mar 2002\t08:00:00\t192.168.1.20\t01:15:42"));

  // Escape (here on the grid) clears the filter and hides the bar.
  Key(w().List1, Qt::Key_Escape);
  EXPECT_FALSE(w().FindBar1->isVisible());
  EXPECT_EQ(Shown().size(), 12u);
  EXPECT_EQ(Selected(), 5u);
  EXPECT_EQ(w().List1->SelectedRow(), 6u);
  // Shown again, the bar is empty.
  Key(&w(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(w().FindBar1->Address->text().isEmpty());
  EXPECT_EQ(Shown().size(), 12u);
  Key(w().FindBar1->Address, Qt::Key_Escape);
  EXPECT_FALSE(w().FindBar1->isVisible());
}

TEST_F(Find, TheSessionTakenInTheFilteredRowsStaysSelectedWithEveryRow) {
  // The first row shown is selected while the session chosen does not
  // show; Escape alone goes back to that one, Enter (or a click) takes the
  // row shown.
  const struct {
    bool enter;
    std::size_t selected_after;
  } cases[] = {{false, 0}, {true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enter);
    SelectSession(0);
    w().ShowFindBar();
    Type(QStringLiteral("москва"));  // any case, Cyrillic included
    ASSERT_EQ(Shown(), std::vector<std::size_t>({1}));
    EXPECT_EQ(Selected(), 1u);
    EXPECT_EQ(ShownAddress(1), QString::fromUtf8(kAddress[1]));
    if (c.enter) Key(w().FindBar1->Address, Qt::Key_Return);
    Key(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(Selected(), c.selected_after);
    EXPECT_EQ(w().List1->SelectedRow(), c.selected_after + 1);
  }
  // A click on a row shown takes it too.
  w().ShowFindBar();
  Type(QStringLiteral("10.0"));
  ASSERT_EQ(Shown(), std::vector<std::size_t>({2, 9, 11}));
  const QRect third = w().List1->visualRect(w().List1->model()->index(2, 0));
  QTest::mouseClick(w().List1->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
  Key(w().FindBar1->Address, Qt::Key_Escape);
  EXPECT_EQ(Selected(), 11u);
}

TEST_F(Find, StartSpanAndEndKind) {
  w().ShowFindBar();
  tessary::app::FindBar& bar = *w().FindBar1;
  const struct {
    const char* from;
    const char* to;
    int end;  // all, completed, aborted, no marker
    std::vector<std::size_t> shown;
  } cases[] = {
      {"2002-03-06", "", 0, {5, 6, 7, 8, 9, 10, 11}},
      {"", "2002-03-05", 0, {0, 1, 2, 3, 4}},  // To takes its whole day
      {"2002-03-06", "2002-03-06", 0, {5, 6, 7}},
      {"2002-03-06 09:30", "2002-03-06 10:00", 0, {6, 7}},  // the minute 10:00 whole
      {"2002-03-06 09:30:01", "", 1, {7, 8, 10, 11}},
      {"", "", 2, {2, 3, 9}},
      {"", "", 3, {}},
      {"no date", "", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // not read: no bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + c.to);
    bar.From->setText(QString::fromUtf8(c.from));
    bar.To->setText(QString::fromUtf8(c.to));
    bar.End->setCurrentIndex(c.end);
    Settle();
    EXPECT_EQ(Shown(), c.shown);
  }
}

TEST(FindWhen, ReadAndPrintedBack) {
  using tessary::app::PrintWhen;
  using tessary::app::ReadWhen;
  constexpr std::int64_t kDay = 86400, k2002_03_06 = 11752 * kDay;
  EXPECT_EQ(ReadWhen(QStringLiteral("2002-03-06"), false), k2002_03_06);
  EXPECT_EQ(ReadWhen(QStringLiteral("2002-03-06"), true), k2002_03_06 + kDay - 1);
  EXPECT_EQ(ReadWhen(QStringLiteral("2002-03-06T09:30"), true), k2002_03_06 + 9 * 3600 + 1859);
  EXPECT_EQ(ReadWhen(QStringLiteral("2002-03-06 09:30:07"), true), k2002_03_06 + 34207);
  EXPECT_EQ(ReadWhen(QStringLiteral("2002-03-06 23:59:59"), false), k2002_03_06 + kDay - 1);
  for (const char* bad : {"2002-02-30", "2002-03-06 24:00", "06.03.2002", "2002-03-06 9:30", ""})
    EXPECT_FALSE(ReadWhen(QString::fromUtf8(bad), false)) << bad;
  const struct {
    std::int64_t from, to;
    const char *from_text, *to_text;
  } spans[] = {
      {k2002_03_06, k2002_03_06 + kDay - 1, "2002-03-06", "2002-03-06"},
      {k2002_03_06 + 3600, k2002_03_06 + 7199, "2002-03-06 01:00", "2002-03-06 01:59"},
      {k2002_03_06 + 5, k2002_03_06 + 5, "2002-03-06 00:00:05", "2002-03-06 00:00:05"},
      {-kDay, -1, "1969-12-31", "1969-12-31"},
  };
  for (const auto& s : spans) {
    EXPECT_EQ(PrintWhen(s.from, false), QString::fromUtf8(s.from_text));
    EXPECT_EQ(PrintWhen(s.to, true), QString::fromUtf8(s.to_text));
    EXPECT_EQ(ReadWhen(PrintWhen(s.from, false), false), s.from);
    EXPECT_EQ(ReadWhen(PrintWhen(s.to, true), true), s.to);
  }
}

TEST_F(Find, HeaderClicksSortReverseAndReturnTheSelectionOnItsSession) {
  SelectSession(7);  // the second 192.168.1.15
  const std::vector<std::size_t> file = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // By address, the empty one first; the two 192.168.1.15 (0 and 7) keep
  // file order both ways.
  const std::vector<std::size_t> up = {3, 2, 9, 11, 4, 0, 7, 5, 10, 6, 1, 8};
  const std::vector<std::size_t> down = {8, 1, 6, 10, 5, 0, 7, 4, 11, 9, 2, 3};
  using Direction = tessary::platform::StringGrid::SortDirection;
  const struct {
    int column;
    std::vector<std::size_t> shown;
    Direction direction;
  } clicks[] = {
      {2, up, Direction::kAscending},
      {2, down, Direction::kDescending},
      {2, file, Direction::kNone},
      // By duration: 0 s (session 7) first; then a click on another column
      // starts that one ascending.
      {3, {7, 2, 6, 3, 4, 0, 1, 10, 11, 8, 9, 5}, Direction::kAscending},
      {0, file, Direction::kAscending},  // the start, date and time as one
      {1, file, Direction::kAscending},  // another column of the same value
      {1, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, Direction::kDescending},
  };
  for (std::size_t i = 0; i < std::size(clicks); ++i) {
    SCOPED_TRACE(i);
    const auto& click = clicks[i];
    ClickHeader(click.column);
    EXPECT_EQ(Shown(), click.shown);
    EXPECT_EQ(w().List1->Direction(), click.direction);
    const QHeaderView* header = w().List1->horizontalHeader();
    EXPECT_EQ(header->isSortIndicatorShown(), click.direction != Direction::kNone);
    if (click.direction != Direction::kNone) {
      EXPECT_EQ(header->sortIndicatorSection(), click.column);
    }
    EXPECT_EQ(Selected(), 7u);
    EXPECT_EQ(ShownAddress(static_cast<int>(w().List1->SelectedRow())),
              QString::fromUtf8(kAddress[7]));
  }
  // A grid made unsortable shows no order and its header clicks do nothing.
  w().List1->SetSortable(false);
  EXPECT_EQ(w().List1->Direction(), Direction::kNone);
  EXPECT_FALSE(w().List1->horizontalHeader()->isSortIndicatorShown());
  ClickHeader(2);
  EXPECT_EQ(w().List1->Direction(), Direction::kNone);
}

TEST_F(Find, ASortedViewFilteredKeepsItsOrder) {
  ClickHeader(3);
  ClickHeader(3);  // longest first
  w().ShowFindBar();
  Type(QStringLiteral("10.0.0"));
  EXPECT_EQ(Shown(), std::vector<std::size_t>({9, 11, 2}));
  Key(w().FindBar1->Address, Qt::Key_Escape);
  EXPECT_EQ(Shown(), std::vector<std::size_t>({5, 9, 8, 11, 10, 1, 0, 4, 3, 6, 2, 7}));
}

TEST_F(Find, EndKindsInColoursOfTheirOwnNamedInTheTooltip) {
  // The sample's third session aborted; a log whose last session has no
  // end marker yet.
  const QString log = test::WriteFile(test::TempPath(QStringLiteral("open.log")),
                                      "^ 01 Apr 2003 10:00:00 Session started\r\n"
                                      "< 01 Apr 2003 10:01:00 Session completed successfully\r\n"
                                      "^ 01 Apr 2003 10:02:00 Session started\r\n"
                                      "< 01 Apr 2003 10:03:00 Session aborted\r\n"
                                      "^ 01 Apr 2003 10:04:00 Session started\r\n"
                                      "> 01 Apr 2003 10:05:00 still going\r\n");
  Open({log});
  const QAbstractItemModel& model = *w().List1->model();
  const struct {
    int row;
    QVariant colour;
    const char* tip;
  } rows[] = {
      {0, QVariant(), "Completed"},
      {1, tessary::app::SessionViewModel::AbortedColor(), "Aborted"},
      {2, tessary::app::SessionViewModel::NoEndColor(), "No end marker"},
  };
  ASSERT_EQ(model.rowCount(), 3);
  for (const auto& r : rows) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(model.data(model.index(r.row, c), Qt::ForegroundRole), r.colour) << r.row;
      EXPECT_EQ(model.data(model.index(r.row, c), Qt::ToolTipRole).toString(),
                QString::fromUtf8(r.tip));
    }
  }
  EXPECT_NE(tessary::app::SessionViewModel::AbortedColor(),
            tessary::app::SessionViewModel::NoEndColor());
  // The colours are drawn: the aborted row's text is in its colour (the
  // first row is the selected one).
  const QImage image = w().List1->viewport()->grab().toImage();
  const auto has = [&](int y0, const QColor& colour) {
    for (int y = y0; y < y0 + 15; ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(has(15, tessary::app::SessionViewModel::AbortedColor()));
  EXPECT_TRUE(has(30, tessary::app::SessionViewModel::NoEndColor()));
  EXPECT_FALSE(has(0, tessary::app::SessionViewModel::AbortedColor()));
}

TEST_F(Find, TheViewTakesTheRowsOfAReload) {
  const QString path = test::TempPath(QStringLiteral("grows.log"));
  QFile sample(test::SamplePath());
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  const QByteArray bytes = sample.readAll();
  test::WriteFile(path, bytes);
  Open({path});
  w().ShowFindBar();
  Type(QStringLiteral("192.168.1.1"));
  ASSERT_EQ(Shown(), std::vector<std::size_t>({0, 7}));
  SelectSession(7);
  test::WriteFile(path, bytes +
                            "^ 09 Mar 2002 10:00:00 Session started\r\n"
                            "> 09 Mar 2002 10:00:00    Address : 192.168.1.16\r\n"
                            "< 09 Mar 2002 10:00:30 Session completed successfully\r\n"
                            "^ 09 Mar 2002 11:00:00 Session started\r\n"
                            "> 09 Mar 2002 11:00:00    Address : 10.1.1.1\r\n"
                            "< 09 Mar 2002 11:00:30 Session completed successfully\r\n");
  w().ComboBox1Change(w().ComboBox1);
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::size_t>({0, 7, 12}));
  EXPECT_EQ(Selected(), 7u);
  EXPECT_EQ(w().FindBar1->Count->text(), QStringLiteral("3 of 14 sessions"));
}

TEST_F(Find, TheSummaryOfTheViewFiltersTheGridByAnAddressAndByABar) {
  w().ShowFindBar();
  Type(QStringLiteral("192.168"));
  Key(&w(), Qt::Key_I, Qt::ControlModifier);
  tessary::app::SummaryWindow* summary = w().Summary();
  ASSERT_NE(summary, nullptr);
  ASSERT_TRUE(summary->isVisible());
  EXPECT_NE(summary->minimumSize(), summary->maximumSize());

  // One row an address of the view, the most sessions first.
  const tessary::app::AddressSummaryModel& table = *summary->Addresses();
  ASSERT_EQ(table.rowCount(), 3);
  const auto cell = [&](int row, int column) {
    return table.data(table.index(row, column)).toString();
  };
  EXPECT_EQ(cell(0, 0), QStringLiteral("192.168.1.15"));
  EXPECT_EQ(cell(0, 1), QStringLiteral("2"));
  EXPECT_EQ(cell(0, 4), QStringLiteral("0:05:30"));  // total
  EXPECT_EQ(cell(0, 6), QStringLiteral("2002-03-05 12:00:00"));
  EXPECT_EQ(cell(0, 7), QStringLiteral("2002-03-06 10:00:00"));
  const QStringList names = {QStringLiteral("Address"), QStringLiteral("Sessions"),
                             QStringLiteral("Aborted"), QStringLiteral("No end"),
                             QStringLiteral("Total"),   QStringLiteral("Longest"),
                             QStringLiteral("First"),   QStringLiteral("Last")};
  for (int column = 0; column < names.size(); ++column) {
    EXPECT_EQ(table.headerData(column, Qt::Horizontal).toString(), names[column]);
    EXPECT_NE(table.headerData(column, Qt::Vertical).toString(), names[column]);
  }
  // Sortable by every column.
  for (int column = 0; column < tessary::app::AddressSummaryModel::kColumns; ++column) {
    summary->Table1->sortByColumn(column, Qt::AscendingOrder);
    EXPECT_EQ(table.rowCount(), 3);
  }
  summary->Table1->sortByColumn(5, Qt::DescendingOrder);  // longest first
  EXPECT_EQ(cell(0, 0), QStringLiteral("192.168.1.20"));
  EXPECT_EQ(cell(2, 0), QStringLiteral("192.168.1.15"));

  // The timeline: a bar a bucket from the first start to the last.
  const tessary::Timeline& bars = summary->Bars();
  ASSERT_FALSE(bars.bars.empty());
  std::uint32_t started = 0;
  for (const tessary::TimelineBar& bar : bars.bars) started += bar.sessions;
  EXPECT_EQ(started, 4u);
  ASSERT_EQ(summary->Chart1->Slots(), static_cast<int>(bars.bars.size()));

  // A double-click on an address filters the main grid to it.
  // (The view's own double-click, which a synthetic one does not reach
  // offscreen; the end-to-end test makes a real one.)
  emit summary->Table1->doubleClicked(table.index(0, 0));
  Settle();
  EXPECT_EQ(w().FindBar1->Address->text(), QStringLiteral("192.168.1.20"));
  EXPECT_EQ(Shown(), std::vector<std::size_t>({5}));

  // The summary follows the view. A drag across every bar takes their span,
  // a click on a bar its own.
  w().FindBar1->Address->clear();
  QTest::qWait(700);
  Settle();
  ASSERT_EQ(summary->Addresses()->rowCount(), 11);  // every address, and none
  tessary::platform::ChartView& chart = *summary->Chart1;
  const QPoint right(chart.width() - 12, chart.height() / 2);
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, chart.BarRect(0).center());
  QMouseEvent move(QEvent::MouseMove, QPointF(right), chart.mapToGlobal(QPointF(right)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, right);
  Settle();
  EXPECT_EQ(w().FindBar1->From->text(), QStringLiteral("2002-03-05 12:00"));
  EXPECT_EQ(w().FindBar1->To->text(), QStringLiteral("2002-03-08 06:59"));
  EXPECT_EQ(Shown().size(), 12u);

  QTest::qWait(700);
  Settle();
  int last = -1;
  for (int slot = 0; slot < chart.Slots(); ++slot)
    if (!chart.BarRect(slot).isEmpty()) last = slot;
  ASSERT_GE(last, 0);
  QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, chart.BarRect(last).center());
  Settle();
  EXPECT_EQ(w().FindBar1->From->text(), QStringLiteral("2002-03-08 06:00"));
  EXPECT_EQ(Shown(), std::vector<std::size_t>({11}));  // the last start's bucket

  // Escape closes it.
  summary->activateWindow();
  QTest::keyClick(summary->Table1, Qt::Key_Escape);
  EXPECT_FALSE(summary->isVisible());
}

TEST_F(Find, RowsSavedInTheCommandsFormAndCopiedAsTheGridShowsThem) {
  w().ShowFindBar();
  Type(QStringLiteral("у"));  // Москва, узел 3 and узел-7.local
  ClickHeader(2);
  ClickHeader(2);
  const QString path = test::TempPath(QStringLiteral("rows.csv"));
  w().SaveRowsAsCsv(path);
  QFile csv(path);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(csv.readAll()),
            QStringLiteral("date,start,address,duration_s,end\n"
                           "2002-03-07,00:00:05,узел-7.local,2695,completed\n"
                           "2002-03-05,13:14:05,\"Москва, узел 3\",355,completed\n"));
  w().CopyRows();
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("Дата\tВремя\tАдрес\tДлительность\n"
                           "07 Mar 2002\t00:00:05\tузел-7.local\t00:44:55\n"
                           "05 Mar 2002\t13:14:05\tМосква, узел 3\t00:05:55\n"));

  // Every row: quotes doubled, an aborted one and the one without address.
  w().HideFindBar();
  ClickHeader(2);  // back to file order
  w().SaveRowsAsCsv(path);
  csv.close();
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n');
  ASSERT_EQ(lines.size(), 14);  // the header, 12 rows, the end
  EXPECT_EQ(lines[3], QStringLiteral("2002-03-05,14:00:00,10.0.0.7,40,aborted"));
  EXPECT_EQ(lines[4], QStringLiteral("2002-03-05,15:30:00,,72,aborted"));
  EXPECT_EQ(lines[7], QStringLiteral("2002-03-06,09:30:00,\"host \"\"alpha\"\"\",60,completed"));
  // A file that cannot be written is an error, not a crash.
  EXPECT_THROW(w().SaveRowsAsCsv(test::TempPath(QStringLiteral("no/such/dir/rows.csv"))),
               tessary::Error);
}

// Rows not of the usual form (a start of "10:6:00", one byte short, so that
// the address is read one byte on, as the window shows it): their cells as
// the command reads them back; equal first starts keep their order in a
// sort.
TEST_F(Find, RowsNotOfTheUsualFormSavedAndSummarised) {
  const QString log = test::WriteFile(test::TempPath(QStringLiteral("raw.log")),
                                      "^ 01 Apr 2003 10:6:00 Session started\r\n"
                                      "> 01 Apr 2003 10:6:00    Address : raw-a\r\n"
                                      "< 01 Apr 2003 10:6:00 Session completed successfully\r\n"
                                      "^ 01 Apr 2003 10:07:00 Session started\r\n"
                                      "> 01 Apr 2003 10:07:00    Address : tie-b\r\n"
                                      "< 01 Apr 2003 10:08:00 Session aborted\r\n"
                                      "^ 01 Apr 2003 10:07:00 Session started\r\n"
                                      "> 01 Apr 2003 10:07:00    Address : tie-a\r\n"
                                      "< 01 Apr 2003 10:07:30 Session completed successfully\r\n");
  Open({log});
  ASSERT_EQ(Shown().size(), 3u);
  ASSERT_FALSE(w().Rows()->Table().HasValues(SessionNumber{0}));
  const QString path = test::TempPath(QStringLiteral("raw.csv"));
  w().SaveRowsAsCsv(path);
  QFile csv(path);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(csv.readAll()),
            QStringLiteral("date,start,address,duration_s,end\n"
                           "2003-04-01,10:06:00,raw-,0,completed\n"
                           "2003-04-01,10:07:00,tie-b,60,aborted\n"
                           "2003-04-01,10:07:00,tie-a,30,completed\n"));

  w().ShowSummary();
  tessary::app::SummaryWindow& summary = *w().Summary();
  const tessary::app::AddressSummaryModel& table = *summary.Addresses();
  const auto order = [&] {
    QStringList addresses;
    for (int row = 0; row < table.rowCount(); ++row)
      addresses << table.data(table.index(row, 0)).toString();
    return addresses;
  };
  // One sort each (a header click may sort twice, which would hide an
  // unstable one).
  summary.Addresses()->sort(tessary::app::AddressSummaryModel::kFirst, Qt::AscendingOrder);
  EXPECT_EQ(order(), QStringList({QStringLiteral("raw-"), QStringLiteral("tie-b"),
                                  QStringLiteral("tie-a")}));
  summary.Addresses()->sort(tessary::app::AddressSummaryModel::kFirst, Qt::DescendingOrder);
  EXPECT_EQ(order(), QStringList({QStringLiteral("tie-b"), QStringLiteral("tie-a"),
                                  QStringLiteral("raw-")}));
  summary.close();
}

TEST(Chart, AxisTopsAndSteps) {
  const struct {
    double value, top, step;
  } cases[] = {{0, 1, 1},   {1, 1, 1},       {4, 4, 1},        {7, 8, 2},
               {12, 15, 5}, {260, 300, 100}, {1000, 1000, 200}};
  for (const auto& c : cases) {
    const tessary::platform::AxisScale scale = tessary::platform::NiceAxis(c.value);
    EXPECT_EQ(scale.top, c.top) << c.value;
    EXPECT_EQ(scale.step, c.step) << c.value;
  }
}

TEST(Chart, ADragShadesTheSlotsItCrossesAndPicksThem) {
  tessary::platform::ChartView chart;
  chart.resize(400, 200);
  chart.SetData({1, 2, 3, 4}, {1, 1, 1, 1}, {}, {});
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
  QSignalSpy picked(&chart, &tessary::platform::ChartView::SpanPicked);
  // Points above the bars of slots 0 and 2, and of slot 3's bar.
  const QPoint above0(chart.BarRect(0).center().x(), chart.BarRect(0).top() - 4);
  const QPoint above2(chart.BarRect(2).center().x(), chart.BarRect(2).top() - 4);
  const auto colour = [&](QPoint at) { return chart.grab().toImage().pixelColor(at); };
  const QColor background = colour(above2);
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, chart.BarRect(0).center());
  QMouseEvent move(QEvent::MouseMove, QPointF(chart.BarRect(2).center()),
                   chart.mapToGlobal(QPointF(chart.BarRect(2).center())), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  EXPECT_NE(colour(above0), background);
  EXPECT_NE(colour(above2), background);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, chart.BarRect(2).center());
  EXPECT_EQ(colour(above2), background);
  ASSERT_EQ(picked.count(), 1);
  EXPECT_EQ(picked[0][0].toInt(), 0);
  EXPECT_EQ(picked[0][1].toInt(), 2);
  EXPECT_EQ(chart.SlotAt(QPoint(0, 0)), -1);
}

}  // namespace
