// The main window: layout, start-up, the log list store, reloads, errors
// and the mend for a failed load.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>
#include <utility>

#include "Tessary_ps.h"
#include "Tessary_ps2.h"
#include "Tessary_ps3.h"
#include "Tessary_psSetup.h"
#include "core/error.h"
#include "core/file_stream.h"
#include "gui_test_support.h"

namespace test = tessary::test;
using tessary::platform::StringGrid;

namespace {

// One more session in the log's own format, four minutes long. Added after kSecondLog, which holds
// three sessions, it gives a log of four, so the row count alone tells the longer log from the
// shorter.
const QByteArray kExtraSession =
    "^ 01 Apr 2003 13:00:00 Session started\r\n"
    "< 01 Apr 2003 13:04:00 Session aborted\r\n";

using test::kSampleSessions;

// What the grid shows.
QString Cell(const TTessary& window, int column, int grid_row) {
  // Grid rows count from 1 here and model rows from 0, so grid row 1 reads model row 0. Mind the
  // order too: this helper takes the column first, the model takes it last.
  const QAbstractItemModel& model = *window.List1->model();
  return model.data(model.index(grid_row - 1, column)).toString();
}

// The headers are not counted, so 0 means that only they are left. A count of 1 does not prove
// that a session was loaded: a grid that has loaded nothing yet has one empty row.
int SessionRows(const TTessary& window) { return window.List1->model()->rowCount(); }

// Headers come from headerData, apart from the rows, so they can be checked even when no log is
// loaded.
QStringList Headers(const TTessary& window) {
  QStringList headers;
  for (int c = 0; c < 4; ++c) {
    headers << window.List1->model()->headerData(c, Qt::Horizontal).toString();
  }
  return headers;
}

QStringList Entries(const TTessary& window) { return test::Entries(*window.ComboBox1); }

// A test writes the store first and calls Create afterwards, because the window reads the store
// and loads its first log while it is being constructed. A store changed later is not seen by that
// window.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    second_ = test::WriteFile(test::TempPath(QStringLiteral("second.log")), test::kSecondLog);
  }

  // Creates the window as the program does, with the command line's logs;
  // the boxes its creation shows are answered and recorded.
  void Create(const QStringList& logs = {}) {
    // The global is set only once the constructor has returned, so boxes shown during construction
    // run while Tessary is still null.
    window_ = std::make_unique<TTessary>(logs);
    Tessary = window_.get();
  }
  // Drops these files on the window, as a file manager does.
  void Drop(const QStringList& files) {
    // The events keep only a pointer to this object. It may live on the stack because sendEvent
    // returns after the window has handled the event.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    // The drop is sent only if the window accepted the drag, as Qt itself would do. A failed
    // ASSERT here leaves Drop but not the test that called it, so that test runs on to its own
    // checks.
    QDragEnterEvent enter(QPoint(200, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(200, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    // Runs whatever the drop has queued, so that callers can check the outcome at once.
    QCoreApplication::processEvents();
  }
  // The global is cleared first so that it does not point at a window being destroyed. Tests that
  // create several windows call this after each one; the framework's own call at the end then
  // finds nothing left to delete.
  void TearDown() override {
    Tessary = nullptr;
    window_.reset();
  }
  // The user picks entry `index` of the drop-down (also the current one).
  void UserPicks(int index) { test::UserPicks(*window_->ComboBox1, index); }

  QString second_;
  // Its records grow through the whole test, over several windows if need be. A test that loops
  // therefore notes the count beforehand and compares only the texts after it.
  test::ModalAnswerer answerer_;
  // Declared after the answerer and so destroyed before it: a box shown while the window goes away
  // would still be answered.
  std::unique_ptr<TTessary> window_;
};

TEST_F(MainWindow, LayoutCaptionsAndTabOrder) {
  test::WriteStoreList({test::SamplePath()});
  Create();
  TTessary& w = *window_;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Tessary"));
  EXPECT_EQ(w.pos(), QPoint(233, 94));
  EXPECT_EQ(w.size(), QSize(421, 304));
  // It opens at the design's size and can be made larger, never smaller.
  EXPECT_EQ(w.minimumSize(), QSize(421, 304));
  EXPECT_GT(w.maximumWidth(), 421);
  EXPECT_GT(w.maximumHeight(), 304);
  EXPECT_FALSE(w.windowIcon().isNull());

  const struct {
    QWidget* control;
    QRect geometry;
    QString caption;
  } controls[] = {
      {w.List1, QRect(1, 0, 420, 265), QString()},
      {w.OkBut, QRect(346, 275, 73, 21), QStringLiteral("OK")},
      {w.Button1, QRect(266, 275, 73, 21), QStringLiteral("LOG")},
      {w.bSetup, QRect(185, 275, 73, 21), QStringLiteral("Setup")},
      {w.ComboBox1, QRect(49, 275, 129, 21), QString()},
      {w.Image1, QRect(4, 267, 37, 33), QString()},
  };
  for (const auto& c : controls) {
    EXPECT_EQ(c.control->geometry(), c.geometry) << qPrintable(c.caption);
    // The cast gives null for the grid, the drop-down and the picture, so caption and font are
    // checked on the three buttons alone. The font family compared is the one asked for, whether
    // or not the machine has it installed.
    if (auto* button = qobject_cast<QPushButton*>(c.control)) {
      EXPECT_EQ(button->text(), c.caption);
      EXPECT_EQ(button->font().families().value(0), QStringLiteral("Palatino Linotype"));
      EXPECT_EQ(button->font().pixelSize(), 13);
      EXPECT_TRUE(button->font().bold());
    }
  }
  // Tab order: grid, OK, LOG, Setup, drop-down; the picture takes no focus.
  QList<QWidget*> order;
  // The focus chain is a ring, so the walk ends when it meets the grid again; the limit of ten
  // stops a walk that keeps collecting controls without doing so. The window is not shown in this
  // test, hence isVisibleTo, which tells whether a control would be visible if the window were.
  QWidget* next = w.List1;
  do {
    // The hidden find bar takes no focus.
    if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(&w)) order << next;
    next = next->nextInFocusChain();
  } while (next != w.List1 && order.size() < 10);
  EXPECT_EQ(order, (QList<QWidget*>{w.List1, w.OkBut, w.Button1, w.bSetup, w.ComboBox1}));

  EXPECT_FALSE(w.ComboBox1->isEditable());
  EXPECT_EQ(w.Image1->toolTip(), QStringLiteral("? About ?"));
  EXPECT_EQ(w.Image1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(w.Image1->pixmap().size(), QSize(35, 35));
  // Together the columns take 389 of the grid's 420 pixels.
  const int widths[] = {78, 57, 167, 87};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(w.List1->columnWidth(c), widths[c]);
  EXPECT_EQ(w.List1->rowHeight(0), 15);
  EXPECT_TRUE(w.List1->font().bold());
  EXPECT_EQ(w.List1->font().pixelSize(), 11);
}

TEST_F(MainWindow, HeadersColoursAndTheSamplesRows) {
  test::WriteStoreList({test::SamplePath()});
  Create();
  EXPECT_TRUE(answerer_.Seen().empty());
  EXPECT_EQ(Headers(*window_),
            QStringList({QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Адрес"),
                         QStringLiteral("Длительность")}));
  ASSERT_EQ(SessionRows(*window_), kSampleSessions);
  // A loaded log has one offset more than it has sessions. An index of size 0 therefore means that
  // no log is loaded, not that a log has no sessions.
  EXPECT_EQ(window_->Offsets().size(), std::size_t{kSampleSessions + 1});
  // The last row starts at 23:58:10 and lasts 00:05:10, so it ends at 00:03:20 the next day.
  // Subtracting the clock times without the dates would give a negative length.
  const struct {
    int row;
    const char* cells[4];
  } rows[] = {
      {1, {"05 Mar 2002", "12:00:00", "192.168.1.15", "00:05:30"}},
      {2, {"05 Mar 2002", "13:14:05", "Москва, узел 3", "00:05:55"}},
      {4, {"05 Mar 2002", "15:30:00", "Unknown. Possibly aborted", "00:01:12"}},
      {5, {"05 Mar 2002", "23:58:10", "172.16.4.2", "00:05:10"}},  // past midnight
  };
  for (const auto& r : rows) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(Cell(*window_, c, r.row), QString::fromUtf8(r.cells[c])) << r.row << "," << c;
    }
  }

  EXPECT_EQ(window_->List1->FontColor(), QColor(224, 223, 160));
  EXPECT_EQ(window_->List1->FixedColor(), QColor(153, 153, 153));
  window_->show();
  QCoreApplication::processEvents();
  // The getters above tell only which colours are set. The grabbed picture shows whether they are
  // painted.
  const QImage image = window_->List1->grab().toImage();
  // One exact match is enough, since smoothed text blends its edges with the background and few of
  // its pixels may have the pure colour. QRect's bottom and right are the last pixels inside it,
  // hence the <= in both loops.
  const auto has_colour = [&](const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
      }
    }
    return false;
  };
  const int header = window_->List1->horizontalHeader()->height();
  const QRect header_area(0, 0, 78, header - 1);
  // visualRect counts from the top of the viewport, which begins under the header, while the
  // picture includes the header. Without the shift the search would look one header's height too
  // high.
  const QRect row2 =
      window_->List1->visualRect(window_->List1->model()->index(1, 0)).translated(0, header);
  const QRect below(0, image.height() - 20, 300, 10);  // under the last row
  EXPECT_TRUE(has_colour(header_area, QColor(153, 153, 153)));
  EXPECT_TRUE(has_colour(header_area, QColor(224, 223, 160)));  // header text
  EXPECT_TRUE(has_colour(row2, QColor(224, 223, 160)));
  EXPECT_TRUE(has_colour(row2, Qt::black));
  EXPECT_FALSE(has_colour(below, QColor(224, 223, 160)));
  EXPECT_EQ(image.pixelColor(below.center()).rgb(), QColor(Qt::black).rgb());
}

TEST_F(MainWindow, FirstShownTheGridHasTheFocusAndRowOne) {
  test::WriteStoreList({test::SamplePath()});
  Create();
  window_->show();
  // focusWidget gives null while no window of the program is active, so the check has to wait for
  // the activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  EXPECT_EQ(QApplication::focusWidget(), window_->List1);
  EXPECT_EQ(window_->List1->SelectedRow(), 1u);
}

TEST_F(MainWindow, StoreWithAGapAtLog2GivesTwoEntries) {
  // The numbers are read upwards from Log0 until one is missing. Log0 and Log1 are found, Log2 is
  // not, so Log3 is not reached; if it were, its path would show up as a third entry.
  test::WriteStore(
      ("[General]\nLog0=" + test::SamplePath() + "\nLog1=" + second_ + "\nLog3=/never/read.log\n")
          .toUtf8());
  Create();
  EXPECT_EQ(Entries(*window_), QStringList({test::SamplePath(), second_}));
  EXPECT_EQ(window_->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(SessionRows(*window_), kSampleSessions);
  EXPECT_TRUE(answerer_.Seen().empty());
}

TEST_F(MainWindow, WrongTypeAtLog1StopsTheStart) {
  // @ByteArray(x) is how QSettings writes a byte array in an INI file, so Log1 exists but is no
  // string. The good Log2 behind it shows that reading ends at the error instead of skipping the
  // bad value.
  test::WriteStore(
      ("[General]\nLog0=" + test::SamplePath() + "\nLog1=@ByteArray(x)\nLog2=" + second_ + "\n")
          .toUtf8());
  Create();
  EXPECT_EQ(answerer_.Texts(), QStringList({QStringLiteral("Invalid data type for 'Log1'")}));
  ASSERT_EQ(answerer_.Seen().size(), 1u);
  EXPECT_EQ(answerer_.Seen()[0].caption, QStringLiteral("Tessary"));
  EXPECT_EQ(answerer_.Seen()[0].icon, QMessageBox::Critical);
  // The entries read so far, none selected, no log loaded; the headers are there.
  EXPECT_EQ(Entries(*window_), QStringList({test::SamplePath()}));
  EXPECT_EQ(window_->ComboBox1->currentIndex(), -1);
  // This is the empty row the grid starts with. A load that was tried and failed leaves 0 rows
  // instead.
  EXPECT_EQ(SessionRows(*window_), 1);
  EXPECT_TRUE(Cell(*window_, 0, 1).isEmpty());
  EXPECT_EQ(Headers(*window_).value(0), QStringLiteral("Дата"));
  EXPECT_TRUE(window_->Offsets().empty());
}

TEST_F(MainWindow, EmptyOrMissingStoreWithTheSetupClosedLeavesTheListEmpty) {
  for (const bool file : {false, true}) {
    if (file) {
      // An empty Log0 counts as no list at all: the prompt appears just as without a store, and
      // the valid Log1 behind it is not taken up.
      test::WriteStore(("[General]\nLog0=\nLog1=" + second_ + "\n").toUtf8());
    } else {
      test::RemoveStore();
    }
    const qsizetype before = answerer_.Texts().size();
    Create();
    // The first-run prompt, its Setup dialog closed, then the empty name.
    EXPECT_EQ(answerer_.Texts().mid(before),
              QStringList({QStringLiteral("Please set Your log file(s)"),
                           QStringLiteral("Cannot open file ")}))
        << file;
    EXPECT_EQ(window_->ComboBox1->count(), 0);
    // The header row and the one empty row the grid was created with.
    EXPECT_EQ(SessionRows(*window_), 1);
    EXPECT_EQ(Headers(*window_).value(3), QStringLiteral("Длительность"));
    EXPECT_EQ(QFileInfo::exists(test::StorePath()), file);  // reading created nothing
    TearDown();
  }
}

TEST_F(MainWindow, UserSelectionReloadsCodeSelectionDoesNot) {
  test::WriteStoreList({test::SamplePath(), second_});
  Create();
  window_->show();
  ASSERT_EQ(SessionRows(*window_), kSampleSessions);
  // A real key press on the drop-down picks the second log.
  window_->ComboBox1->setFocus();
  // The key goes through the drop-down's own handling, so this is a change by the user, which must
  // load the log. Setting the index from code, further down, must not.
  QTest::keyClick(window_->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(window_->ComboBox1->currentIndex(), 1);
  ASSERT_EQ(SessionRows(*window_), 3);
  EXPECT_EQ(Cell(*window_, 2, 2), QStringLiteral("second-b"));
  EXPECT_EQ(Cell(*window_, 3, 3), QStringLiteral("00:03:00"));
  // From code: nothing is loaded.
  window_->ComboBox1->setCurrentIndex(0);
  // The drop-down now names the sample while the grid still shows the three sessions of the second
  // log.
  EXPECT_EQ(SessionRows(*window_), 3);
  // Picking the current entry again reloads it: a log still being written.
  window_->ComboBox1->setCurrentIndex(1);
  test::WriteFile(second_, test::kSecondLog + kExtraSession);
  // Entry 1 is already the current one, so the index does not change. A window that reloaded only
  // on a change of index would still show three rows.
  UserPicks(1);
  ASSERT_EQ(SessionRows(*window_), 4);
  EXPECT_EQ(Cell(*window_, 1, 4), QStringLiteral("13:00:00"));
  EXPECT_EQ(window_->Offsets().size(), 5u);
  EXPECT_TRUE(answerer_.Seen().empty());
}

TEST_F(MainWindow, FailedLoadLeavesOnlyTheHeaderRow) {
  const QString missing = test::TempPath(QStringLiteral("missing.log"));
  const QString folder = QFileInfo(second_).path();
  // Entry 1 names no file and entry 2 names a folder. Both must end in the same message and the
  // same state.
  test::WriteStoreList({test::SamplePath(), missing, folder});
  Create();
  ASSERT_EQ(SessionRows(*window_), kSampleSessions);
  for (const int bad : {1, 2}) {
    UserPicks(bad);
    // The newest message is wanted. With no message recorded the position is -1, for which value()
    // gives an empty string, so the test fails cleanly instead of crashing.
    EXPECT_EQ(answerer_.Texts().value(answerer_.Texts().size() - 1),
              QStringLiteral("Cannot open file ") + Entries(*window_)[bad] + QLatin1Char('.'));
    // No row of the sample stays beside an empty index.
    EXPECT_EQ(SessionRows(*window_), 0) << bad;
    EXPECT_TRUE(window_->Offsets().empty());
    // Row 0 stands for no selection, as real rows start at 1.
    EXPECT_EQ(window_->List1->SelectedRow(), 0u);
    EXPECT_EQ(Headers(*window_).value(2), QStringLiteral("Адрес"));
    EXPECT_EQ(window_->ComboBox1->currentIndex(), bad);
  }
  EXPECT_EQ(answerer_.Texts().size(), 2);
  UserPicks(0);  // the sample comes back whole, from its first row
  EXPECT_EQ(SessionRows(*window_), kSampleSessions);
  EXPECT_EQ(Cell(*window_, 0, 1), QStringLiteral("05 Mar 2002"));
  EXPECT_EQ(window_->List1->SelectedRow(), 1u);
}

// A log whose reads that take in byte 20 fail, as a failing disk's would.
class FailingFile : public tessary::LogFile {
 public:
  // The real file is opened here, so opening succeeds and the failure comes only later, from a
  // read.
  explicit FailingFile(const std::string& path) : file_(path) {}
  std::size_t ReadAt(tessary::FileOffset offset, void* buffer, std::size_t count) override {
    // The range read is offset up to, but not including, offset + count. A read of 20 bytes from 0
    // covers bytes 0 to 19 and passes, one of 21 bytes from 0 throws, and one from 21 on passes
    // again.
    if (offset <= 20 && offset + static_cast<tessary::FileOffset>(count) > 20)
      throw tessary::Error::CannotRead(file_.name(), "Input/output error");
    return file_.ReadAt(offset, buffer, count);
  }
  tessary::FileOffset Size() const override { return file_.Size(); }
  tessary::FileIdentity Identity() const override { return file_.Identity(); }
  const std::string& name() const override { return file_.name(); }

 private:
  tessary::FileStream file_;
};

TEST_F(MainWindow, AReadErrorIsShownAndLeavesOnlyTheHeaderRow) {
  test::WriteStoreList({test::SamplePath(), second_});
  Create();
  ASSERT_EQ(SessionRows(*window_), kSampleSessions);
  // Set after Create, so the sample is loaded through the normal opener and there are rows to be
  // cleared when the next load fails.
  tessary::SetLogOpener([](const std::string& path) -> std::unique_ptr<tessary::LogFile> {
    return std::make_unique<FailingFile>(path);
  });
  UserPicks(1);
  // The opener outlives this window, so it is put back before any check that follows. Left in
  // place, it would make the loads of later tests fail.
  tessary::SetLogOpener(nullptr);
  const QString shown = answerer_.Texts().value(answerer_.Texts().size() - 1);
  // Only the part up to the colon is compared; the reason after it is left open.
  EXPECT_TRUE(
      shown.startsWith(QStringLiteral("Cannot read file ") + second_ + QStringLiteral(": ")))
      << shown.toStdString();
  EXPECT_EQ(SessionRows(*window_), 0);
  EXPECT_TRUE(window_->Offsets().empty());
}

TEST_F(MainWindow, SelectedRowKeepsItsNumberAcrossReloads) {
  test::WriteStoreList({test::SamplePath(), second_});
  Create();
  window_->show();
  window_->List1->SelectRow(5);
  UserPicks(1);  // three sessions: the last one is selected
  // Row 5 does not exist among three sessions, so the selection moves to the last row. From then
  // on 3 is the number kept: going back to the sample does not bring row 5 back.
  EXPECT_EQ(window_->List1->SelectedRow(), 3u);
  UserPicks(0);
  EXPECT_EQ(window_->List1->SelectedRow(), 3u);
  window_->List1->SelectRow(2);
  UserPicks(0);
  EXPECT_EQ(window_->List1->SelectedRow(), 2u);
}

TEST_F(MainWindow, PathsInErrorsShowAsTyped) {
  // The name holds markup on purpose. Shown as rich text, the box would hide the tags and turn
  // them into bold type and an image; as plain text it shows them letter for letter.
  const QString path = test::TempPath(QStringLiteral("журнал <b>x</b> <img src=/etc/passwd>"));
  test::WriteStoreList({path});
  Create();
  ASSERT_EQ(answerer_.Seen().size(), 1u);
  EXPECT_EQ(answerer_.Seen()[0].text,
            QStringLiteral("Cannot open file ") + path + QLatin1Char('.'));
  EXPECT_EQ(answerer_.Seen()[0].text_format, Qt::PlainText);
  EXPECT_EQ(Entries(*window_), QStringList({path}));
}

TEST_F(MainWindow, LoadsALogWithANonAsciiPath) {
  // The comma matters as much as the Cyrillic: in a QSettings INI file an unquoted comma splits a
  // value into a list. The path has to come back from the store as one string and then open the
  // file.
  const QString path =
      test::WriteFile(test::TempPath(QStringLiteral("сеансы, 2003.log")), test::kSecondLog);
  test::WriteStoreList({path});
  Create();
  EXPECT_TRUE(answerer_.Seen().empty());
  EXPECT_EQ(SessionRows(*window_), 3);
}

TEST_F(MainWindow, ATimeThatDoesNotParseStopsTheFill) {
  // The first session is sound and the second has a letter in its start time, so the test can see
  // how far the filling got.
  const QString path = test::WriteFile(test::TempPath(QStringLiteral("bad-time.log")),
                                       "^ 01 Apr 2003 10:00:00 Session started\r\n"
                                       "< 01 Apr 2003 10:01:00 Session aborted\r\n"
                                       "^ 01 Apr 2003 1x:00:00 Session started\r\n"
                                       "< 01 Apr 2003 11:01:00 Session aborted\r\n");
  test::WriteStoreList({path});
  Create();
  EXPECT_EQ(answerer_.Texts(), QStringList({QStringLiteral("'1x:00:00' is not a valid time.")}));
  // The row being filled when the error came stays in the grid. Its date was already written, its
  // duration was not, and the row before it is complete.
  ASSERT_EQ(SessionRows(*window_), 2);
  EXPECT_EQ(Cell(*window_, 3, 1), QStringLiteral("00:01:00"));
  EXPECT_EQ(Cell(*window_, 0, 2), QStringLiteral("01 Apr 2003"));
  EXPECT_TRUE(Cell(*window_, 3, 2).isEmpty());
}

// The command line's logs join the stored list for this run, the first of
// them selected and loaded, without the first-run prompt; the store stays
// as it was.
TEST_F(MainWindow, CommandLineLogsAreShownAndLoadedButNotStored) {
  const QString third = test::WriteFile(test::TempPath(QStringLiteral("third.log")),
                                        test::kSecondLog + kExtraSession);
  const QByteArray wrong_type = ("[General]\nLog0=" + second_ + "\nLog1=@ByteArray(x)\n").toUtf8();
  // Logs given are added after the stored ones, without repeats, and the first one given is
  // selected even if it was stored already. For the third case, sample and second are stored and
  // second, third, second are given: the list becomes sample, second, third, with index 1 selected
  // and the three rows of second loaded.
  const struct {
    const char* what;
    QByteArray store;  // empty: no store
    QStringList logs;
    QStringList entries;
    int selected;
    int rows;
    QStringList boxes;
  } cases[] = {
      {"no store", {}, {third, test::SamplePath()}, {third, test::SamplePath()}, 0, 4, {}},
      {"a stored list and a new log",
       ("[General]\nLog0=" + test::SamplePath() + "\nLog1=" + second_ + "\n").toUtf8(),
       {third},
       {test::SamplePath(), second_, third},
       2,
       4,
       {}},
      {"a stored log, given again, and a new one",
       ("[General]\nLog0=" + test::SamplePath() + "\nLog1=" + second_ + "\n").toUtf8(),
       {second_, third, second_},
       {test::SamplePath(), second_, third},
       1,
       3,
       {}},
      {"an empty Log0", "[General]\nLog0=\n", {third}, {third}, 0, 4, {}},
      {"a stored value of the wrong type",
       wrong_type,
       {test::SamplePath()},
       {second_, test::SamplePath()},
       1,
       kSampleSessions,
       {QStringLiteral("Invalid data type for 'Log1'")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.store.isEmpty()) {
      test::RemoveStore();
    } else {
      test::WriteStore(c.store);
    }
    const qsizetype before = answerer_.Texts().size();
    Create(c.logs);
    EXPECT_EQ(answerer_.Texts().mid(before), c.boxes);
    EXPECT_EQ(Entries(*window_), c.entries);
    EXPECT_EQ(window_->ComboBox1->currentIndex(), c.selected);
    EXPECT_EQ(SessionRows(*window_), c.rows);
    // Shows that the rows come from a loaded log and are not the empty starting row, for which the
    // index would be empty.
    EXPECT_EQ(window_->Offsets().size(), static_cast<std::size_t>(c.rows) + 1);
    EXPECT_EQ(test::ReadStoreText(), c.store);
    // A missing store and an empty one both read as empty text, so whether the file exists is
    // checked separately.
    EXPECT_EQ(QFileInfo::exists(test::StorePath()), !c.store.isEmpty());
    TearDown();
  }
}

// Files dropped on the window are shown as the command line's are, the
// first one loaded; a file that cannot be opened is shown as an error.
TEST_F(MainWindow, DroppedLogsAreShownAndTheFirstLoaded) {
  test::WriteStoreList({test::SamplePath()});
  // Taken before the window exists and compared at the very end, after three drops, to show that
  // none of them changed the store.
  const QByteArray store = test::ReadStoreText();
  Create();
  window_->show();
  ASSERT_EQ(SessionRows(*window_), kSampleSessions);
  // The second log is new and goes to the end, as entry 1. The sample is entry 0 already and is
  // not added again. The second log is selected because it comes first in the drop, not because it
  // is new.
  Drop({second_, test::SamplePath()});
  EXPECT_EQ(Entries(*window_), QStringList({test::SamplePath(), second_}));
  EXPECT_EQ(window_->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(SessionRows(*window_), 3);
  EXPECT_EQ(Cell(*window_, 2, 1), QStringLiteral("second-a"));
  Drop({test::SamplePath()});  // already there: selected and loaded again
  EXPECT_EQ(window_->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(SessionRows(*window_), kSampleSessions);
  EXPECT_TRUE(answerer_.Seen().empty());
  const QString missing = test::TempPath(QStringLiteral("dropped-missing.log"));
  Drop({missing});
  EXPECT_EQ(answerer_.Texts(), QStringList({"Cannot open file " + missing + "."}));
  // A file that cannot be opened still gets its entry and stays selected, beside a grid without
  // rows.
  EXPECT_EQ(Entries(*window_).value(2), missing);
  EXPECT_EQ(window_->ComboBox1->currentIndex(), 2);
  EXPECT_EQ(SessionRows(*window_), 0);
  EXPECT_EQ(test::ReadStoreText(), store);
}

// Ctrl+C on the grid: the selected session's row, whole, as tab-separated
// text (the address in Cyrillic comes out as such).
TEST_F(MainWindow, CtrlCOnTheGridCopiesTheSelectedRow) {
  test::WriteStoreList({test::SamplePath()});
  Create();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // Two rows are copied in turn, so a key press that copied nothing would leave the first row's
  // text on the clipboard and fail the second pass. The comparison is exact: no line end may
  // follow the last cell.
  for (const auto& [row, line] : {std::pair{1, "05 Mar 2002\t12:00:00\t192.168.1.15\t00:05:30"},
                                  std::pair{2,
                                            "05 Mar 2002\t13:14:05\t"
                                            "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2"
                                            "\xD0\xB0, \xD1\x83\xD0\xB7\xD0\xB5\xD0\xBB 3"
                                            "\t00:05:55"}}) {
    window_->List1->SelectRow(row);
    QTest::keyClick(window_->List1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(line)) << row;
  }
}

TEST_F(MainWindow, OkClosesTheWindow) {
  test::WriteStoreList({test::SamplePath()});
  Create();
  window_->show();
  // A spy counts only what is emitted after it is made, so it has to stand before the click.
  QSignalSpy closed(window_.get(), &tessary::platform::Form::Closed);
  window_->OkBut->click();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindow, ThePictureOpensTheAboutWindowModally) {
  test::WriteStoreList({test::SamplePath()});
  Create();
  TForm2 about;
  // The picture opens whatever window this global points at. Here that is a local object, so the
  // pointer is cleared straight after the click, ahead of the ASSERT, which could leave the test
  // early.
  Form2 = &about;
  window_->show();
  QTest::mouseClick(window_->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  Form2 = nullptr;
  ASSERT_EQ(answerer_.Seen().size(), 1u);
  EXPECT_EQ(answerer_.Seen()[0].caption, QStringLiteral("About"));
  // The window is modal, so mouseClick returns only after the answerer has closed it.
  EXPECT_FALSE(about.isVisible());
}

// Needs neither the store nor the main window, and so does without the fixture.
TEST(Windows, CaptionsFramesAndPlaces) {
  TFSetup setup;
  TForm1 viewer;
  TForm2 about;
  EXPECT_EQ(setup.windowTitle(), QStringLiteral("Setup"));
  EXPECT_EQ(setup.pos(), QPoint(153, 131));
  EXPECT_EQ(setup.size(), QSize(322, 169));
  // Equal limits mean a window that cannot be resized. The viewer's limits must differ, as it can
  // be.
  EXPECT_EQ(setup.minimumSize(), setup.maximumSize());
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Log"));
  EXPECT_EQ(viewer.pos(), QPoint(228, 160));
  EXPECT_NE(viewer.minimumSize(), viewer.maximumSize());
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(about.pos(), QPoint(192, 110));
  EXPECT_EQ(about.size(), QSize(373, 91));
  EXPECT_EQ(about.windowType(), Qt::Tool);
}

}  // namespace
