// The main window keeps up with its log: a log that grows, is rotated,
// removed and put back is shown as it is now, without a pick; a load runs
// off the window's thread, shows its progress and can be cancelled.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "Tessary_ps.h"
#include "app/background_load.h"
#include "app/session_table_model.h"
#include "core/file_stream.h"
#include "gui_test_support.h"
#include "platform/progress_strip.h"

namespace test = tessary::test;

namespace {

// Session `n` of a generated log: its address names it; every third one
// aborted, every fifth without an address.
QByteArray Session(int n) {
  const QByteArray hh = QByteArray::number(10 + n % 12);
  const QByteArray mm = QByteArray::number(n % 50 + 10);
  QByteArray text = "^ 05 Mar 2002 " + hh + ":" + mm + ":00 Session started\r\n";
  if (n % 5 != 0)
    text += "> 05 Mar 2002 " + hh + ":" + mm + ":01    Address : host-" + QByteArray::number(n) +
            "\r\n";
  text += "< 05 Mar 2002 " + hh + ":" + mm + ":42 " +
          (n % 3 == 0 ? "Session aborted" : "Session completed successfully") + "\r\n";
  return text;
}

QByteArray Sessions(int from, int to) {
  QByteArray text;
  for (int n = from; n < to; ++n) text += Session(n);
  return text;
}

void Append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every cell of a model, row by row.
QStringList Cells(const QAbstractItemModel& model) {
  QStringList cells;
  for (int r = 0; r < model.rowCount(); ++r) {
    QString row;
    for (int c = 0; c < model.columnCount(); ++c)
      row += model.data(model.index(r, c)).toString() + '|';
    cells << row;
  }
  return cells;
}

// What a whole load of the file as it is now shows.
QStringList FullLoad(const QString& path) {
  tessary::app::SessionTableModel model(2);
  tessary::SessionOffsets offsets;
  model.Show(model.Load(path.toStdString(), offsets, tessary::TimeSettingsFromEnvironment()));
  return Cells(model);
}

// A log read slowly, as from a slow disk or share: all its reads together
// at 50 MB/s; or, with `block_`, every read waits until Release.
class SlowFile : public tessary::LogFile {
 public:
  explicit SlowFile(const std::string& path) : file_(path) { ++alive_; }
  ~SlowFile() override { --alive_; }
  std::size_t ReadAt(tessary::FileOffset offset, void* buffer, std::size_t count) override {
    if (block_) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++blocked_;
      released_.wait(lock, [] { return !block_; });
      --blocked_;
    }
    if (fail_) throw tessary::Error::CannotRead(file_.name(), "Input/output error");
    const std::size_t got = file_.ReadAt(offset, buffer, count);
    if (got < count) ++short_reads_;
    const double seconds = static_cast<double>(read_ += got) / rate_;
    std::this_thread::sleep_until(start_ + std::chrono::duration<double>(seconds));
    std::this_thread::sleep_for(latency_);
    return got;
  }
  tessary::FileOffset Size() const override { return file_.Size(); }
  tessary::FileIdentity Identity() const override { return file_.Identity(); }
  const std::string& name() const override { return file_.name(); }

  static std::unique_ptr<tessary::LogFile> Open(const std::string& path) {
    // Only the slow log is slow; the others read as they are.
    if (path.find("slow") == std::string::npos) return std::make_unique<tessary::FileStream>(path);
    return std::make_unique<SlowFile>(path);
  }
  // Reads at `rate` bytes a second, each one `latency` late.
  static void Reset(bool block, double rate = 50e6,
                    std::chrono::milliseconds latency = std::chrono::milliseconds(0)) {
    read_ = 0;
    short_reads_ = 0;
    rate_ = rate;
    latency_ = latency;
    start_ = std::chrono::steady_clock::now();
    block_ = block;
  }
  static void Release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      block_ = false;
    }
    released_.notify_all();
  }

  static inline std::atomic<int> alive_{0};
  static inline std::atomic<int> blocked_{0};
  static inline std::atomic<int> short_reads_{0};  // those that reached the end
  static inline std::atomic<bool> fail_{false};    // every read fails

 private:
  tessary::FileStream file_;
  static inline std::atomic<std::size_t> read_{0};
  static inline std::chrono::steady_clock::time_point start_;
  static inline std::mutex mutex_;
  static inline std::condition_variable released_;
  static inline bool block_ = false;
  static inline double rate_ = 50e6;
  static inline std::chrono::milliseconds latency_{0};
};

class LiveLoad : public ::testing::Test {
 protected:
  void TearDown() override {
    SlowFile::fail_ = false;
    SlowFile::Release();
    // No load's thread outlives its test.
    EXPECT_TRUE(QTest::qWaitFor([] { return SlowFile::alive_ == 0; }, 10000));
    tessary::SetLogOpener(nullptr);
    Tessary = nullptr;
    window_.reset();
  }
  void Create(const QStringList& logs) {
    test::WriteStoreList(logs);
    window_ = std::make_unique<TTessary>();
    Tessary = window_.get();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Escape reaches the window that has the keyboard, as the user's does.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  const QAbstractItemModel& Model() const { return *window_->List1->model(); }
  // Waits until the window shows what a whole load of `path` shows now.
  bool ShowsWhole(const QString& path, int ms = 5000) {
    QStringList want;
    const bool same = QTest::qWaitFor(
        [&] {
          want = FullLoad(path);
          return !window_->Loads()->Busy() && Cells(Model()) == want;
        },
        ms);
    if (!same) ADD_FAILURE() << "shown " << Cells(Model()).size() << " rows, not " << want.size();
    return same;
  }
  bool LastRowInView() const {
    const QRect rect = window_->List1->visualRect(Model().index(Model().rowCount() - 1, 0));
    return rect.isValid() && rect.top() < window_->List1->viewport()->height() &&
           rect.bottom() >= 0;
  }
  // Whether the rows shown are `want` (a short message when not).
  ::testing::AssertionResult Shows(const QStringList& want) const {
    const QStringList shown = Cells(Model());
    if (shown == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << shown.size() << " rows shown, not the " << want.size() << " expected";
  }
  int Scroll() const { return window_->List1->verticalScrollBar()->value(); }

  test::ModalAnswerer answerer_;
  std::unique_ptr<TTessary> window_;
};

// Appended in random cuts, also inside a session's marker and its lines:
// each time the rows are those of a whole load; the selected row and the
// scroll position stay, and the tail follows only when the last row was in
// view.
TEST_F(LiveLoad, AppendedInRandomCutsShowsTheRowsOfAWholeLoad) {
  const QString path = test::WriteFile(test::TempPath(QStringLiteral("cuts.log")), Sessions(0, 40));
  Create({path});
  ASSERT_TRUE(ShowsWhole(path));
  window_->List1->SelectRow(3);
  window_->List1->scrollToTop();
  const int top = Scroll();
  ASSERT_FALSE(LastRowInView());
  const QByteArray more = Sessions(40, 70);
  QRandomGenerator random(24);
  for (qsizetype at = 0; at < more.size();) {
    const qsizetype cut = std::min<qsizetype>(more.size() - at, 1 + random.bounded(180));
    Append(path, more.mid(at, cut));
    at += cut;
    ASSERT_TRUE(ShowsWhole(path)) << "after " << at << " bytes";
    EXPECT_EQ(window_->List1->SelectedRow(), 3u);
    EXPECT_EQ(Scroll(), top) << "the view scrolled without the last row in view";
  }
  // The last row in view: the new ones are brought into view, the
  // selection stays where it is.
  window_->List1->scrollToBottom();
  ASSERT_TRUE(LastRowInView());
  for (int n = 70; n < 90; n += 5) {
    Append(path, Sessions(n, n + 5));
    ASSERT_TRUE(ShowsWhole(path));
    EXPECT_TRUE(LastRowInView()) << "after session " << n + 5;
    EXPECT_EQ(window_->List1->SelectedRow(), 3u);
  }
  EXPECT_TRUE(answerer_.Texts().isEmpty()) << answerer_.Texts().join('\n').toStdString();
}

// A rotation: the log renamed away and a new one made, or cut to nothing
// and written again, is read from its start; a log removed keeps its rows
// on screen until one comes back at the path.
TEST_F(LiveLoad, RotationsAndARemovedLogThatComesBack) {
  const QString path =
      test::WriteFile(test::TempPath(QStringLiteral("rotated.log")), Sessions(0, 12));
  Create({path});
  ASSERT_TRUE(ShowsWhole(path));
  const QStringList first = Cells(Model());

  ASSERT_EQ(std::rename(path.toLocal8Bit().constData(), (path + ".1").toLocal8Bit().constData()),
            0);
  QTest::qWait(100);
  EXPECT_EQ(Cells(Model()), first) << "the rows went with the file";
  test::WriteFile(path, Sessions(100, 103));
  ASSERT_TRUE(ShowsWhole(path));
  EXPECT_EQ(Model().rowCount(), 3);

  // Cut and written again: shorter, then as long as before but other bytes.
  test::WriteFile(path, Session(200));
  ASSERT_TRUE(ShowsWhole(path));
  EXPECT_EQ(Model().rowCount(), 1);
  test::WriteFile(path, Sessions(300, 303));
  ASSERT_TRUE(ShowsWhole(path));

  const QStringList before = Cells(Model());
  ASSERT_TRUE(QFile::remove(path));
  QTest::qWait(150);
  EXPECT_TRUE(Shows(before));
  EXPECT_EQ(window_->Offsets().size(), 4u);
  test::WriteFile(path, Sessions(400, 402));
  ASSERT_TRUE(ShowsWhole(path));
  EXPECT_TRUE(answerer_.Texts().isEmpty()) << answerer_.Texts().join('\n').toStdString();
}

// A time that does not parse in the last session, while that session is
// still being written, may yet be written whole: no box. Once the session
// is final (its marker, or a session after it) the box comes, once.
TEST_F(LiveLoad, AHalfWrittenBadTimeShowsNoBoxUntilFinalThenOne) {
  const struct {
    const char* what;
    QByteArray final_part;
  } cases[] = {
      {"its end marker", "0:00 Session started\r\n< 05 Mar 2002 11:01:00 Session aborted\r\n"},
      {"a session after it", "0:00 Session started\r\n" + Session(7)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = test::WriteFile(test::TempPath(QStringLiteral("half-%1.log").arg(n++)),
                                         Sessions(0, 3) + "^ 05 Mar 2002 1");
    const qsizetype before = answerer_.Texts().size();
    const auto said = [&] { return answerer_.Texts().mid(before); };
    Create({path});
    ASSERT_TRUE(ShowsWhole(path));
    Append(path, "x:0");
    ASSERT_TRUE(ShowsWhole(path));
    QTest::qWait(50);
    EXPECT_TRUE(said().isEmpty()) << said().join('\n').toStdString();
    Append(path, c.final_part);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said().isEmpty(); }, 5000));
    ASSERT_TRUE(ShowsWhole(path));
    EXPECT_EQ(said(), QStringList({QStringLiteral("'1x:00:00' is not a valid time.")}));
    // Later refreshes do not say it again.
    Append(path, Session(8));
    ASSERT_TRUE(ShowsWhole(path));
    Append(path, Session(9));
    ASSERT_TRUE(ShowsWhole(path));
    QTest::qWait(50);
    EXPECT_EQ(said().size(), 1);
    Tessary = nullptr;
    window_.reset();
  }
}

// Notices that come while a load runs make one more load after it: the
// session appended last is shown although its notice came during a load.
TEST_F(LiveLoad, AnAppendDuringALoadIsShownAfterIt) {
  const QString path =
      test::WriteFile(test::TempPath(QStringLiteral("slow-burst.log")), Sessions(0, 5000));
  tessary::SetLogOpener(&SlowFile::Open);
  SlowFile::Reset(false, 5e6);
  Create({path});
  ASSERT_TRUE(ShowsWhole(path, 20000));
  for (int round = 0; round < 3; ++round) {
    SlowFile::Reset(false, 5e6, std::chrono::milliseconds(40));
    // The watch's load reads the whole file again: a rotation.
    test::WriteFile(path + ".new", Sessions(round * 10, 5000));
    ASSERT_EQ(
        std::rename((path + ".new").toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    // Appended once the load has read to the end: it cannot see the session.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window_->Loads()->Busy() && SlowFile::short_reads_ > 0; }, 5000));
    Append(path, Session(90001 + round));
    ASSERT_TRUE(ShowsWhole(path, 20000)) << "round " << round;
    EXPECT_TRUE(Cells(Model()).constLast().contains(QStringLiteral("host-%1").arg(90001 + round)));
  }
}

// A slow log (50 MB/s) loads while the window goes on: its timers fire,
// it shows its progress; Cancel or Escape leave the rows shown before, and
// their index, and say nothing; a pick after that loads it.
TEST_F(LiveLoad, ASlowLoadShowsProgressAndCancelKeepsThePreviousRows) {
  const QString slow =
      test::WriteFile(test::TempPath(QStringLiteral("slow.log")), Sessions(0, 400000));
  ASSERT_GT(QFile(slow).size(), 50'000'000);
  tessary::SetLogOpener(&SlowFile::Open);
  Create({test::SamplePath(), slow});
  ASSERT_EQ(Model().rowCount(), test::kSampleSessions);
  window_->List1->SelectRow(4);
  const QStringList sample = Cells(Model());
  const tessary::SessionOffsets offsets = window_->Offsets();

  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    SlowFile::Reset(false);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    bool seen = false;
    QTimer::singleShot(500, window_.get(), [&] {
      seen = true;
      EXPECT_TRUE(window_->Loads()->Busy());
      EXPECT_TRUE(window_->LoadProgress()->isVisible());
      EXPECT_TRUE(window_->LoadProgress()->Text().contains(QStringLiteral(" of ")))
          << window_->LoadProgress()->Text().toStdString();
      // The rows shown meanwhile are the sample's, and "LOG" reads them.
      EXPECT_TRUE(Shows(sample));
      EXPECT_EQ(window_->ShownPath(), test::SamplePath().toStdString());
      if (escape) {
        QTest::keyClick(window_->List1, Qt::Key_Escape);
      } else {
        QTest::mouseClick(window_->LoadProgress()->CancelButton(), Qt::LeftButton);
      }
    });
    test::UserPicks(*window_->ComboBox1, 1);
    ticker.stop();
    ASSERT_TRUE(seen);
    EXPECT_GT(ticks, 10) << "no timer fired during the load";
    EXPECT_FALSE(window_->Loads()->Busy());
    EXPECT_FALSE(window_->LoadProgress()->isVisible());
    EXPECT_TRUE(Shows(sample));
    EXPECT_TRUE(window_->Offsets() == offsets) << window_->Offsets().size() << " offsets";
    EXPECT_EQ(window_->List1->SelectedRow(), 4u);
    EXPECT_EQ(window_->ComboBox1->currentIndex(), 1);
    EXPECT_TRUE(answerer_.Texts().isEmpty()) << answerer_.Texts().join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return SlowFile::alive_ == 0; }, 10000));
  }
  // Picked again, it loads whole.
  SlowFile::Reset(false);
  tessary::SetLogOpener(nullptr);
  test::UserPicks(*window_->ComboBox1, 1);
  ASSERT_EQ(Model().rowCount(), 400000);
  EXPECT_EQ(Model().data(Model().index(399999, 2)).toString(), QStringLiteral("host-399999"));
}

// A read that never returns (a hung share) does not hold the window: Escape
// returns at once, the read is left blocked, and what it makes when it ends
// is dropped. Picking another log during a load drops the first as well.
TEST_F(LiveLoad, ABlockedReadIsLeftToEndByItself) {
  const QString hung =
      test::WriteFile(test::TempPath(QStringLiteral("slow-hung.log")), Sessions(0, 5));
  const QString other =
      test::WriteFile(test::TempPath(QStringLiteral("other.log")), Sessions(50, 52));
  tessary::SetLogOpener(&SlowFile::Open);
  Create({test::SamplePath(), hung, other});
  const QStringList sample = Cells(Model());

  SlowFile::Reset(true);
  QTimer::singleShot(400, window_.get(), [&] {
    EXPECT_GT(SlowFile::blocked_.load(), 0);
    EXPECT_TRUE(window_->LoadProgress()->isVisible());
    QTest::keyClick(window_.get(), Qt::Key_Escape);
  });
  test::UserPicks(*window_->ComboBox1, 1);
  EXPECT_GT(SlowFile::blocked_.load(), 0) << "Escape waited for the blocked read";
  EXPECT_TRUE(Shows(sample));

  // Another pick while the first is blocked: the first is dropped.
  QTimer::singleShot(300, window_.get(), [&] { test::UserPicks(*window_->ComboBox1, 2); });
  test::UserPicks(*window_->ComboBox1, 1);
  EXPECT_EQ(window_->ComboBox1->currentIndex(), 2);
  ASSERT_TRUE(ShowsWhole(other));
  SlowFile::Release();
  ASSERT_TRUE(QTest::qWaitFor([] { return SlowFile::alive_ == 0; }, 10000));
  QTest::qWait(50);
  EXPECT_TRUE(Shows(FullLoad(other))) << "a dropped load wrote its rows";
  EXPECT_TRUE(answerer_.Texts().isEmpty()) << answerer_.Texts().join('\n').toStdString();
}

// A refresh that cannot read the log keeps the rows on screen and says so
// once, not at every change of the file; one that reads again shows it.
TEST_F(LiveLoad, AReadErrorOfARefreshIsSaidOnceAndKeepsTheRows) {
  const QString path =
      test::WriteFile(test::TempPath(QStringLiteral("slow-failing.log")), Sessions(0, 6));
  tessary::SetLogOpener(&SlowFile::Open);
  SlowFile::Reset(false, 1e12);
  Create({path});
  ASSERT_TRUE(ShowsWhole(path));
  const QStringList before = Cells(Model());
  SlowFile::fail_ = true;
  Append(path, Session(6));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer_.Texts().isEmpty(); }, 5000));
  Append(path, Session(7));
  QTest::qWait(200);
  EXPECT_EQ(answerer_.Texts(), QStringList({QStringLiteral("Cannot read file ") + path +
                                            QStringLiteral(": Input/output error.")}));
  EXPECT_TRUE(Shows(before));
  SlowFile::fail_ = false;
  Append(path, Session(8));
  ASSERT_TRUE(ShowsWhole(path));
  EXPECT_EQ(Model().rowCount(), 9);
}

}  // namespace
