// The session viewer "Log": what "LOG" and a double-click show (the bytes
// read afresh at the indexed offsets, through the log code page), when they
// show nothing, the error for a log gone since the load, the window's
// controls, its resize rule and its keys.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "Tessary_ps.h"
#include "Tessary_ps2.h"
#include "core/file_stream.h"
#include "gui_test_support.h"

// Readable geometry in failure messages.
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
// Kept outside the unnamed namespace below: googletest finds PrintTo by argument-dependent lookup,
// which for the Qt types searches the global namespace.
inline void PrintTo(const QSize& s, std::ostream* out) { *out << s.width() << 'x' << s.height(); }

namespace test = tessary::test;
using namespace std::string_view_literals;

namespace {

// Takes the length from the view, so NUL bytes inside the text survive. A plain char pointer would
// end at the first one, which is why the callers use literals with the sv suffix.
QByteArray Bytes(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Three sessions of different lengths.
const QByteArray& kLog = test::kSecondLog;

// The empty string at the end is a real line: the session's bytes end with a line end, and the
// memo shows an empty line after it.
const QStringList kSecondSession = {
    QStringLiteral("^ 01 Apr 2003 11:00:00 Session started"),
    QStringLiteral("> 01 Apr 2003 11:00:00    Address : second-b"),
    QStringLiteral("< 01 Apr 2003 11:02:00 Session completed successfully"),
    QString(),
};

// The memo's lines as it shows them.
QStringList MemoLines(const tessary::platform::Memo& memo) {
  QStringList lines;
  for (qsizetype i = 0; i < memo.LineCount(); ++i) lines << memo.Line(i);
  return lines;
}

// What the viewer looked like while it was open.
struct Shown {
  QStringList lines;
  QWidget* focus = nullptr;
  bool closed_by_enter = false;
};

class Viewer : public ::testing::Test {
 public:  // the cases' own set-up code uses the fixture too
  void SetUp() override {
    log_ = test::WriteFile(test::TempPath(QStringLiteral("viewer.log")), kLog);
    viewer_ = std::make_unique<TForm1>();
    Form1 = viewer_.get();
    // The viewer runs modally: its text is read while it is open, then
    // Enter (CLOSE) is pressed. Message boxes get OK.
    answerer_.SetHandler([this](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->button(QMessageBox::Ok)->click();
        return;
      }
      if (modal != viewer_.get()) {
        modal->close();
        return;
      }
      Shown seen;
      seen.lines = MemoLines(*viewer_->Memo1);
      if (QTest::qWaitForWindowActive(viewer_.get())) {
        seen.focus = QApplication::focusWidget();
        if (seen.focus != nullptr) {
          QTest::keyClick(seen.focus, Qt::Key_Return);
          seen.closed_by_enter = !viewer_->isVisible();
        }
      }
      shown_.push_back(seen);
      viewer_->close();  // whatever happened, the modal run ends
    });
  }
  void TearDown() override {
    Tessary = nullptr;
    window_.reset();
    Form1 = nullptr;
  }
  void Create(const QStringList& logs) {
    test::WriteStoreList(logs);
    window_ = std::make_unique<TTessary>();
    Tessary = window_.get();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void UserPicks(int index) { test::UserPicks(*window_->ComboBox1, index); }
  void PressLog() { QTest::mouseClick(window_->Button1, Qt::LeftButton); }
  // A real double-click on grid row `row` (1 = first session), or on the
  // header row with 0.
  void DoubleClickRow(int row) {
    StringGrid& grid = *window_->List1;
    if (row == 0) {
      QTest::mouseDClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                         QPoint(20, 5));
      return;
    }
    const QRect cell = grid.visualRect(grid.model()->index(row - 1, 1));
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  }
  QStringList Boxes() const { return answerer_.Texts(); }

  using StringGrid = tessary::platform::StringGrid;
  QString log_;
  std::vector<Shown> shown_;
  test::ModalAnswerer answerer_;
  std::unique_ptr<TForm1> viewer_;
  std::unique_ptr<TTessary> window_;
};

TEST_F(Viewer, ShowsTheBytesNowAtTheIndexedOffsets) {
  Create({log_});
  // Three sessions give four offsets: one start for each, and the end of the last. Session n runs
  // from offset n - 1 to offset n, counted from 0.
  ASSERT_EQ(window_->Offsets().size(), 4u);
  window_->List1->SelectRow(2);
  PressLog();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].lines, kSecondSession);
  EXPECT_TRUE(viewer_->Memo1->toPlainText().isEmpty());  // no copy kept once closed

  // The file changes after the load, the index stays: the viewer shows the
  // bytes now at the old offsets.
  const struct {
    // The replacement text is 8 bytes long, like second-b, so no later offset moves; its CR LF
    // adds the empty line. The last session's closing line ends in a space, Session aborted and CR
    // LF, 18 bytes, so cutting 18 leaves the time and no final empty line. Cut to 50 bytes, the
    // file has nothing at the third session, and the viewer opens with one empty line.
    const char* what;
    QByteArray file;
    int row;
    QStringList lines;
  } cases[] = {
      {"same length, other bytes",
       QByteArray(kLog).replace("second-b", "\xD3\xE7\xE5\xEB-\xE2\r\n"),
       2,
       {kSecondSession[0], QStringLiteral("> 01 Apr 2003 11:00:00    Address : Узел-в"), QString(),
        kSecondSession[2], QString()}},
      {"grown: the last session ends at the old end",
       kLog + "^ 01 Apr 2003 13:00:00 Session started\r\n",
       3,
       {QStringLiteral("^ 01 Apr 2003 12:00:00 Session started"),
        QStringLiteral("< 01 Apr 2003 12:03:00 Session aborted"), QString()}},
      {"shrunk into the last session",
       kLog.left(kLog.size() - 18),
       3,
       {QStringLiteral("^ 01 Apr 2003 12:00:00 Session started"),
        QStringLiteral("< 01 Apr 2003 12:03:00")}},
      {"shrunk before the session", kLog.left(50), 3, {QString()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Guards the table itself: the case named same must keep the length, and the others must
    // change it.
    ASSERT_EQ(c.file.size() == kLog.size(), QByteArray(c.what).startsWith("same"));
    test::WriteFile(log_, kLog);
    UserPicks(0);  // load the original bytes
    // Written after the load and before the button, so the index belongs to the old bytes and the
    // text comes from the new ones.
    test::WriteFile(log_, c.file);
    window_->List1->SelectRow(static_cast<std::size_t>(c.row));
    shown_.clear();
    PressLog();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].lines, c.lines);
  }
  EXPECT_TRUE(Boxes().isEmpty());
}

// `bytes` as a gzip file of one stored block, as any gzip reader takes it.
QByteArray Gzipped(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  const auto le = [](quint32 v, int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
  };
  const auto size = static_cast<quint32>(bytes.size());
  return QByteArray("\x1F\x8B\x08\0\0\0\0\0\0\xFF", 10) + '\x01' + le(size, 2) +
         le(~size & 0xFFFF, 2) + bytes + le(crc, 4) + le(size, 4);
}

// A compressed log, whatever its name, loads as the plain one and its
// sessions show as they are; picked again unchanged it stays as it was.
TEST_F(Viewer, ACompressedLogLoadsAndShowsItsSessions) {
  const QString packed =
      test::WriteFile(test::TempPath(QStringLiteral("viewer.log.1")), Gzipped(kLog));
  Create({packed});
  ASSERT_EQ(window_->Offsets().size(), 4u);
  for (int pick = 0; pick < 2; ++pick) {
    if (pick == 1) UserPicks(0);
    window_->List1->SelectRow(2);
    shown_.clear();
    PressLog();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].lines, kSecondSession) << "pick " << pick;
  }
  EXPECT_EQ(window_->List1->model()->rowCount(), 3);
  EXPECT_TRUE(Boxes().isEmpty());
}

// A compressed log cut short shows the sessions before its cut one, then
// says so in the error box.
TEST_F(Viewer, ACutCompressedLogSaysSoAfterItsRows) {
  const QByteArray packed = Gzipped(kLog);
  const QString cut = test::WriteFile(test::TempPath(QStringLiteral("cut.log.gz")),
                                      packed.left(packed.size() - 30));
  Create({cut});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Boxes().isEmpty(); }, 2000));
  EXPECT_EQ(Boxes(),
            QStringList{cut + QStringLiteral(" ends in the middle of its compressed data.")});
  EXPECT_GE(window_->List1->model()->rowCount(), 2);
}

TEST_F(Viewer, DoubleClickShowsTheSelectedSession) {
  Create({log_});
  DoubleClickRow(3);  // the click selects the row it is on
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].lines.value(0), QStringLiteral("^ 01 Apr 2003 12:00:00 Session started"));
  EXPECT_EQ(window_->List1->SelectedRow(), 3u);
  window_->List1->SelectRow(2);
  // The header belongs to no session, so the selection stays on row 2 and that session is shown.
  DoubleClickRow(0);  // on the header row: the selected session
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1].lines, kSecondSession);
  EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(Viewer, EnterOnTheGridShowsTheSelectedSession) {
  Create({log_});
  // The modifiers are spelled out as KeyboardModifiers in both pairs, since the two elements of
  // the list must have the same type for the loop to compile.
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
        std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
    shown_.clear();
    window_->List1->SelectRow(2);
    window_->List1->setFocus();
    QTest::keyClick(window_->List1, key, modifiers);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].lines, kSecondSession);
  }
  EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(Viewer, TextIsTheLogCodePageUpToTheFirstNulOneBreakPerLineEnd) {
  // Every session: its first line, the case's bytes, a closing line.
  const QByteArray head = "^ 01 Apr 2003 10:00:00 Session started\r\n";
  // Starts with the line end that closes the body, so a body without one still gives whole lines.
  // After a body ending in CR this makes one more empty line: CR closes one line and the CR LF
  // here closes the next.
  const QByteArray tail = "\r\n< 01 Apr 2003 10:01:00 Session aborted\r\n";
  const QStringList head_lines = {QStringLiteral("^ 01 Apr 2003 10:00:00 Session started")};
  const QStringList tail_lines = {QStringLiteral("< 01 Apr 2003 10:01:00 Session aborted"),
                                  QString()};
  // In the runs case CR, CR LF, LF and CR close four empty lines, LF closes x, CR closes an empty
  // one, and the tail's CR LF closes the last: seven lines. With a NUL the text stops there, so
  // the closing line is missing and no empty line follows kept.
  const struct {
    const char* what;
    QByteArray body;
    QStringList lines;  // of the body
    bool tail_shown;
  } cases[] = {
      {"LF, CR and CR LF", "b\nc\rd\r\ne", {"b", "c", "d", "e"}, true},
      {"runs of line ends", "\r\r\n\n\rx\n\r", {"", "", "", "", "x", "", ""}, true},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}, true},
      {"NUL ends the text", Bytes("kept\0 hidden\r\nhidden too"sv), {"kept"}, false},
      {"NUL at a line start", Bytes("a\r\n\0b"sv), {"a", ""}, false},
      {"code page, markup as typed",
       "\xC0\xFF\xA8\xB8\x88\xB9\x96\xA0\x80\xC1 <b>x</b> &amp; \t.",
       {QStringLiteral("АяЁё€№–\u00A0ЂБ <b>x</b> &amp; \t.")},
       true},
  };
  QByteArray file;
  // The cases form one log, with case i as session i + 1. The NUL bytes lie in the middle of it,
  // so the later cases also show that a NUL cuts the text of its own session and not the file.
  for (const auto& c : cases) file += head + c.body + tail;
  test::WriteFile(log_, file);
  Create({log_});
  // One offset for each case and one for the end: the NUL bytes must not stop the indexing.
  ASSERT_EQ(window_->Offsets().size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    window_->List1->SelectRow(i + 1);
    shown_.clear();
    PressLog();
    ASSERT_EQ(shown_.size(), 1u);
    const QStringList body = cases[i].lines;
    if (cases[i].tail_shown) {
      EXPECT_EQ(shown_[0].lines, head_lines + body + tail_lines);
    } else {
      EXPECT_EQ(shown_[0].lines, head_lines + body);
    }
  }
  EXPECT_EQ(Boxes(), QStringList());
}

TEST_F(Viewer, NoSessionRowMeansNothingHappens) {
  const QString empty = test::WriteFile(test::TempPath(QStringLiteral("empty.log")), QByteArray());
  const QString missing = test::TempPath(QStringLiteral("never-written.log"));
  const struct {
    const char* what;
    std::function<void(Viewer&)> arrange;
    bool click_first_row;  // a click there would select a session
  } cases[] = {
      {"header row: no session row selected",
       [](Viewer& t) {
         t.Create({t.log_});
         // Clears through Qt's selection model, past SelectRow, which has no way to select
         // nothing. The sessions stay loaded, so a click on the first row would open one; hence
         // the false below.
         t.window_->List1->selectionModel()->clearSelection();
         ASSERT_EQ(t.window_->List1->SelectedRow(), 0u);
       },
       false},
      {"no log selected (the store stopped at a bad entry)",
       [](Viewer& t) {
         test::WriteStore(("[General]\nLog0=" + t.log_ + "\nLog1=@ByteArray(x)\n").toUtf8());
         // The window is made by hand because Create would write its own list over this store.
         t.window_ = std::make_unique<TTessary>();
         t.window_->show();
         ASSERT_EQ(t.window_->ComboBox1->currentIndex(), -1);
         ASSERT_EQ(t.window_->List1->model()->rowCount(), 1);  // the empty row of the start
       },
       true},
      {"failed load after a good one",
       [&](Viewer& t) {
         // The first log loads well and leaves sessions behind; the failed load must not let the
         // viewer show one of them. Its own error box is expected and is counted in before the
         // button is pressed.
         t.Create({t.log_, missing});
         t.UserPicks(1);
         ASSERT_TRUE(
             t.Boxes().value(t.Boxes().size() - 1).startsWith(QStringLiteral("Cannot open")));
       },
       true},
      {"a log without sessions",
       [&](Viewer& t) {
         t.Create({empty});
         ASSERT_EQ(t.window_->Offsets().size(), 1u);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*this);
    // An ASSERT inside the lambda returns from the lambda alone, so the loop has to look for the
    // failure itself.
    if (HasFatalFailure()) return;
    const qsizetype boxes = Boxes().size();
    // Catches a memo that was filled without the viewer being shown, which the checks on shown_
    // and isVisible() would miss.
    QSignalSpy filled(viewer_->Memo1, &tessary::platform::Memo::textChanged);
    PressLog();
    if (c.click_first_row) DoubleClickRow(1);
    DoubleClickRow(0);
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(viewer_->isVisible());
    EXPECT_EQ(filled.count(), 0);
    EXPECT_EQ(Boxes().size(), boxes);  // no error either
    // Destroys this case's window so that the next one starts fresh. TearDown also sets Form1 to
    // null, and the following line points it at the viewer again.
    TearDown();
    Form1 = viewer_.get();
  }
}

TEST_F(Viewer, LogGoneSinceTheLoadGivesTheErrorBoxAndNoViewer) {
  const QString gone = test::TempPath(QStringLiteral("gone.log"));
  // Two ways for a log to go: the name no longer exists, or it exists but is a folder. Both must
  // give the same message.
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder in its place" : "removed");
    test::WriteFile(gone, kLog);
    Create({gone});
    ASSERT_EQ(window_->Offsets().size(), 4u);
    ASSERT_TRUE(QFile::remove(gone));
    if (folder) {
      ASSERT_TRUE(QDir().mkpath(gone));
    }
    window_->List1->SelectRow(2);
    // The number of modals seen so far is also the index of the next one, so the new box can be
    // found among those of the earlier round.
    const std::size_t before = answerer_.Seen().size();
    PressLog();
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(viewer_->isVisible());
    ASSERT_EQ(answerer_.Seen().size(), before + 1);
    const test::SeenModal& box = answerer_.Seen()[before];
    EXPECT_TRUE(box.is_message_box);
    EXPECT_EQ(box.text, QStringLiteral("Cannot open file ") + gone + QLatin1Char('.'));
    EXPECT_EQ(box.caption, QStringLiteral("Tessary"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    if (folder) QDir(gone).removeRecursively();
    TearDown();
    Form1 = viewer_.get();
  }
}

// A log whose reads run out of memory, as a session too large for memory
// would.
class NoMemoryFile : public tessary::LogFile {
 public:
  explicit NoMemoryFile(const std::string& path) : file_(path) {}
  // Reading is the one thing that fails. Size, identity and name come from the real file, so
  // checks made on those pass and the error comes from the read.
  std::size_t ReadAt(tessary::FileOffset, void*, std::size_t) override { throw std::bad_alloc(); }
  tessary::FileOffset Size() const override { return file_.Size(); }
  tessary::FileIdentity Identity() const override { return file_.Identity(); }
  const std::string& name() const override { return file_.name(); }

 private:
  tessary::FileStream file_;
};

TEST_F(Viewer, ASessionTooLargeForMemoryIsSaidInWordsAndTheWindowGoesOn) {
  Create({log_});
  window_->List1->SelectRow(2);
  const std::size_t before = answerer_.Seen().size();
  // Put in after Create, so the log was indexed through the ordinary opener and the failure
  // belongs to the viewer's read.
  tessary::SetLogOpener([](const std::string& path) -> std::unique_ptr<tessary::LogFile> {
    return std::make_unique<NoMemoryFile>(path);
  });
  PressLog();
  // The opener is shared by the whole program. It is put back before the first check, because a
  // failed ASSERT would leave the test and pass the failing opener on to the next ones.
  tessary::SetLogOpener(nullptr);
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(viewer_->isVisible());
  ASSERT_EQ(answerer_.Seen().size(), before + 1);
  EXPECT_EQ(answerer_.Seen()[before].text,
            QStringLiteral("Not enough memory for the session's text."));
  // The same row shows once there is memory again.
  PressLog();
  ASSERT_FALSE(shown_.empty());
  EXPECT_EQ(shown_[0].lines, kSecondSession);
}

TEST_F(Viewer, CloseHasTheFocusEnterClosesEscapeCloses) {
  Create({log_});
  window_->List1->SelectRow(2);
  PressLog();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].focus, viewer_->Button1);
  EXPECT_TRUE(shown_[0].closed_by_enter);

  // Escape closes it, on "CLOSE" and with the text focused.
  for (QWidget* focus :
       {static_cast<QWidget*>(viewer_->Button1), static_cast<QWidget*>(viewer_->Memo1)}) {
    viewer_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer_.get()));
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(viewer_->isVisible()) << focus->metaObject()->className();
    viewer_->close();
  }
}

TEST(ViewerWindow, TextAreaAndButton) {
  TForm1 viewer;
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Log"));
  EXPECT_EQ(viewer.windowType(), Qt::Window);
  EXPECT_NE(viewer.minimumSize(), viewer.maximumSize());  // resizable

  const tessary::platform::Memo& memo = *viewer.Memo1;
  EXPECT_EQ(memo.font().families().value(0), QStringLiteral("Courier"));
  EXPECT_EQ(memo.frameShape(), QFrame::NoFrame);
  EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Checked for both groups so that the text area keeps the button colour when the window loses
  // activation.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    EXPECT_EQ(memo.palette().color(group, QPalette::Base),
              viewer.palette().color(group, QPalette::Button));
  }
  // The text cannot be changed from the keyboard.
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  viewer.Memo1->setPlainText(QStringLiteral("kept"));
  viewer.Memo1->setFocus();
  QTest::keyClicks(viewer.Memo1, QStringLiteral("xy"));
  QTest::keyClick(viewer.Memo1, Qt::Key_Backspace);
  QTest::keyClick(viewer.Memo1, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(viewer.Memo1->toPlainText(), QStringLiteral("kept"));
  // A line wider than the text area stays one line and scrolls sideways.
  viewer.Memo1->setPlainText(QString(500, QLatin1Char('w')));
  EXPECT_EQ(viewer.Memo1->LineCount(), 1);
  EXPECT_GT(viewer.Memo1->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(viewer.Memo1->verticalScrollBar()->maximum(), 0);

  const QPushButton& close = *viewer.Button1;
  EXPECT_EQ(close.text(), QStringLiteral("CLOSE"));
  EXPECT_EQ(close.font().families().value(0), QStringLiteral("Palatino Linotype"));
  EXPECT_TRUE(close.font().bold());
  EXPECT_FALSE(close.isDefault());
  EXPECT_FALSE(close.autoDefault());
}

// The button is 25 high and sits at the bottom, at height - 25; the memo ends 2 pixels above it,
// at height - 27. So 257 gives 232 and 230, and 27 gives 2 and 0. At 20 both would be negative and
// become 0, while the button keeps its height of 25 and runs past the client area.
TEST(ViewerWindow, ResizeRuleWithSizesClampedAtZero) {
  TForm1 viewer;
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer.size(), QSize(490, 257));  // the client area at the first showing

  const struct {
    QSize client;
    int close_top;
    int width;
    int memo_height;
  } cases[] = {
      {{490, 257}, 232, 490, 230},  // as first shown
      {{592, 370}, 345, 592, 343},  // a 600 x 400 window with the frame drawn for
      {{1, 28}, 3, 1, 1},
      {{1, 27}, 2, 1, 0},
      {{0, 20}, 0, 0, 0},  // too small: nothing negative
      {{1000, 700}, 675, 1000, 673},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.client.width() << "x" << c.client.height());
    viewer.resize(c.client);
    // A top-level window may get its new size later, so the geometry is checked once the size has
    // arrived, with a limit of one second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.size() == c.client; }, 1000));
    EXPECT_EQ(viewer.Button1->geometry(), QRect(0, c.close_top, c.width, 25));
    EXPECT_EQ(viewer.Memo1->geometry(), QRect(0, 0, c.width, c.memo_height));
  }
}

}  // namespace
