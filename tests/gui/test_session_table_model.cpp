// The session table model: the header row and the body rows, what a fill
// written row by row tells the views, and the load into it: what stays of
// an earlier log when a load fails, checked by Qt's own model checker.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <optional>
#include <string>
#include <vector>

#include "app/session_table_model.h"
#include "core/log_loader.h"
#include "core/time_format.h"
#include "gui_test_support.h"
#include "platform/string_grid.h"

namespace test = tessary::test;
using tessary::ErrorKind;
using tessary::app::SessionTableModel;

namespace {

void Fill(SessionTableModel& grid, std::size_t sessions, const std::string& tag) {
  grid.SetRowCount(sessions + 1);
  for (std::size_t r = 1; r <= sessions; ++r) {
    grid.SetCell(0, r, tag + std::to_string(r));
  }
}

// Qt's model checker on a model, its complaints collected as messages.
class ModelChecker {
 public:
  explicit ModelChecker(QAbstractItemModel* model)
      : tester_(model, QAbstractItemModelTester::FailureReportingMode::Warning) {
    failures_.clear();
    previous_ = qInstallMessageHandler(&Collect);
  }
  ~ModelChecker() { qInstallMessageHandler(previous_); }
  static const QStringList& Failures() { return failures_; }

 private:
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && QByteArray(context.category).startsWith("qt.modeltest")) {
      failures_ << text;
    }
  }
  QAbstractItemModelTester tester_;
  QtMessageHandler previous_;
  static inline QStringList failures_;
};

}  // namespace

TEST(SessionTableModel, HeaderIsRowZeroAndBodyRowsFollow) {
  SessionTableModel grid(2);
  EXPECT_EQ(grid.rowCount(), 1);  // created with one body row
  EXPECT_EQ(grid.columnCount(), 4);
  QSignalSpy header(&grid, &QAbstractItemModel::headerDataChanged);
  grid.SetCell(0, 0, "\xC4\xE0\xF2\xE0");  // "Дата" in the log code page
  EXPECT_EQ(header.count(), 1);
  EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата"));
  grid.SetRowCount(4);
  grid.SetCell(2, 3, "x\x98y");  // the unassigned byte shows as a replacement
  EXPECT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(grid.data(grid.index(2, 2)).toString(), QStringLiteral("x\uFFFDy"));
  EXPECT_FALSE(grid.flags(grid.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(SessionTableModel, ANewFillEmptiesTheBodyAndKeepsTheHeader) {
  SessionTableModel grid(1);
  grid.SetCell(1, 0, "Head");
  Fill(grid, 5, "old");
  grid.SetRowCount(3);
  EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Head"));
  for (int r = 0; r < grid.rowCount(); ++r) {
    EXPECT_TRUE(grid.data(grid.index(r, 0)).toString().isEmpty()) << r;
  }
  grid.SetRowCount(6);  // grows back: nothing of the old fill returns
  for (int r = 0; r < grid.rowCount(); ++r) {
    EXPECT_TRUE(grid.data(grid.index(r, 0)).toString().isEmpty()) << r;
  }
}

TEST(SessionTableModel, CellChangesReachTheViewsInOneBatch) {
  SessionTableModel grid(1);
  Fill(grid, 1000, "r");
  QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
  for (std::size_t r = 1; r <= 1000; ++r) grid.SetCell(3, r, "d");
  EXPECT_EQ(grid.data(grid.index(999, 3)).toString(), QStringLiteral("d"));  // at once
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.front().at(0).value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed.front().at(1).value<QModelIndex>().row(), 999);
}

TEST(SessionTableModel, RowByRowFillsPassTheModelChecker) {
  SessionTableModel grid(2);
  ModelChecker checker(&grid);
  Fill(grid, 30, "a");
  Fill(grid, 4, "b");
  Fill(grid, 4, "c");
  Fill(grid, 0, "d");
  QCoreApplication::processEvents();
  EXPECT_EQ(ModelChecker::Failures(), QStringList());
}

namespace {

const QByteArray kOneSession =
    "^ 01 Apr 2003 09:00:00 Session started\r\n"
    "> 01 Apr 2003 09:00:00    Address : first\r\n"
    "< 01 Apr 2003 09:01:00 Session aborted\r\n";

// Logs for the loads, by name.
class Loads : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = {
        {"sample", test::SamplePath()},
        {"second", test::WriteFile(test::TempPath(QStringLiteral("second.log")), test::kSecondLog)},
        {"second, other text",
         test::WriteFile(test::TempPath(QStringLiteral("second-other.log")),
                         QByteArray(test::kSecondLog).replace("second-", "others-"))},
        {"one session", test::WriteFile(test::TempPath(QStringLiteral("one.log")), kOneSession)},
        {"one session, other text",
         test::WriteFile(test::TempPath(QStringLiteral("one-other.log")),
                         QByteArray(kOneSession).replace("first", "others"))},
        {"bad time", test::WriteFile(test::TempPath(QStringLiteral("bad-time.log")),
                                     "^ 01 Apr 2003 10:00:00 Session started\r\n"
                                     "< 01 Apr 2003 10:01:00 Session aborted\r\n"
                                     "^ 01 Apr 2003 1x:00:00 Session started\r\n"
                                     "< 01 Apr 2003 11:01:00 Session aborted\r\n")},
        {"no sessions", test::WriteFile(test::TempPath(QStringLiteral("empty.log")), "")},
        {"missing", test::TempPath(QStringLiteral("missing.log"))},
        {"folder", QFileInfo(test::TempPath(QStringLiteral("second.log"))).path()},
    };
  }
  std::string Path(const char* name) const {
    for (const auto& [n, path] : paths_) {
      if (n == name) return QFile::encodeName(path).toStdString();
    }
    ADD_FAILURE() << "no log " << name;
    return {};
  }

  std::vector<std::pair<std::string, QString>> paths_;
};

}  // namespace

// A load as the main window makes it: the index handed over, the load, then
// the views told.
tessary::LoadResult LoadAndShow(SessionTableModel& model, const std::string& path,
                                tessary::SessionOffsets& offsets,
                                const tessary::TimeSettings& settings) {
  model.KeepIndex(offsets);
  const tessary::LoadResult result = model.Load(path, offsets, settings);
  model.Show(result);
  return result;
}

TEST_F(Loads, WhatStaysAfterEachLoad) {
  const struct {
    const char* what;
    std::vector<const char*> loads;
    int rows;                        // body rows after the last load
    std::size_t offsets;             // index entries after it
    std::optional<ErrorKind> error;  // of the last load
    bool fill_started;               // by the last load
    const char* first_cell;          // column 0 of row 1, when there is one
  } cases[] = {
      {"a first load", {"sample"}, test::kSampleSessions, 13, {}, true, "05 Mar 2002"},
      {"missing at the start: the row of the creation stays",
       {"missing"},
       1,
       0,
       ErrorKind::kCannotOpen,
       false,
       ""},
      {"missing after a load: the header only",
       {"sample", "missing"},
       0,
       0,
       ErrorKind::kCannotOpen,
       false,
       nullptr},
      {"a folder after a load", {"sample", "folder"}, 0, 0, ErrorKind::kCannotOpen, false, nullptr},
      {"missing twice", {"missing", "missing"}, 1, 0, ErrorKind::kCannotOpen, false, ""},
      {"fewer sessions", {"sample", "second"}, 3, 4, {}, true, "01 Apr 2003"},
      {"more sessions", {"second", "sample"}, test::kSampleSessions, 13, {}, true, "05 Mar 2002"},
      {"a good load after a failed one",
       {"sample", "missing", "second"},
       3,
       4,
       {},
       true,
       "01 Apr 2003"},
      {"a time that does not parse: the rows before it and its index",
       {"sample", "bad time"},
       2,
       3,
       ErrorKind::kInvalidTime,
       true,
       "01 Apr 2003"},
      {"a log without sessions", {"sample", "no sessions"}, 0, 1, {}, true, nullptr},
  };
  const tessary::TimeSettings settings = tessary::TimeSettingsFromEnvironment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTableModel model(2);
    model.SetCell(0, 0, "\xC4\xE0\xF2\xE0");
    QTableView view;  // a view that hears only what the model tells it
    view.setModel(&model);
    tessary::SessionOffsets offsets = {7, 8};  // left by someone: a load starts afresh
    tessary::LoadResult result;
    {
      ModelChecker checker(&model);
      for (const char* log : c.loads) result = LoadAndShow(model, Path(log), offsets, settings);
      EXPECT_EQ(ModelChecker::Failures(), QStringList());
    }
    EXPECT_EQ(model.rowCount(), c.rows);
    EXPECT_EQ(view.verticalHeader()->count(), c.rows);
    EXPECT_EQ(offsets.size(), c.offsets);
    EXPECT_EQ(result.error.has_value(), c.error.has_value());
    if (result.error && c.error) {
      EXPECT_EQ(result.error->kind(), *c.error);
    }
    EXPECT_EQ(result.fill_started, c.fill_started);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата"));
    if (c.first_cell != nullptr) {
      EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString::fromUtf8(c.first_cell));
    }
  }
}

// Every row the views keep is told of its new text, whatever the change
// of the row count.
TEST_F(Loads, TheRowsKeptAreAllToldOfTheirNewText) {
  const struct {
    const char* what;
    const char* first;
    const char* second;
    int kept;          // rows in both loads
    const char* cell;  // column 2 of row 1 after the reload
  } cases[] = {
      {"the same number of sessions", "second", "second, other text", 3, "others-a"},
      {"one session each", "one session", "one session, other text", 1, "others"},
      {"fewer sessions", "sample", "second", 3, "second-a"},
      {"more sessions", "one session", "second", 1, "second-a"},
  };
  const tessary::TimeSettings settings = tessary::TimeSettingsFromEnvironment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTableModel model(2);
    tessary::SessionOffsets offsets;
    LoadAndShow(model, Path(c.first), offsets, settings);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    LoadAndShow(model, Path(c.second), offsets, settings);
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QString::fromUtf8(c.cell));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).value<QModelIndex>(), model.index(0, 0));
    EXPECT_EQ(changed.front().at(1).value<QModelIndex>(), model.index(c.kept - 1, 3));
  }
}

namespace {

QByteArray Sessions(int from, int to) {
  QByteArray bytes;
  for (int i = from; i < to; ++i) {
    const QByteArray n = QByteArray::number(i);
    bytes += "^ 01 Apr 2003 09:00:00 Session started\r\n> 01 Apr 2003 09:00:00    Address : host" +
             n + "\r\n< 01 Apr 2003 09:01:00 Session aborted\r\n";
  }
  return bytes;
}

void Append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

// Picking the log shown again after it grew: only the new rows are read,
// the views keep the selected row and the scroll position, also after a
// reload of the whole of another file at the path, as far as its rows go.
TEST(SessionTableModel, ARepickKeepsTheSelectionAndTheScrollPosition) {
  const struct {
    const char* what;
    QByteArray then;  // the log's bytes after its first load
    bool appended;    // written after them, or in their place
    tessary::LoadKind kind;
    int rows;          // body rows after the re-pick
    int selected;      // model row then selected
    bool scroll_kept;  // the same first row in view
  } cases[] = {
      {"sessions appended", Sessions(300, 350), true, tessary::LoadKind::kAppended, 350, 150, true},
      {"a session begun", "^ 01 Apr 2003 09:00:00 Session started\r\n", true,
       tessary::LoadKind::kAppended, 301, 150, true},
      {"nothing appended", "", true, tessary::LoadKind::kAppended, 300, 150, true},
      {"replaced by a longer log", Sessions(0, 400), false, tessary::LoadKind::kReplaced, 400, 150,
       true},
      {"replaced by a shorter one", Sessions(0, 20), false, tessary::LoadKind::kReplaced, 20, 19,
       false},
  };
  const tessary::TimeSettings settings = tessary::TimeSettingsFromEnvironment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path =
        test::WriteFile(test::TempPath(QStringLiteral("repick.log")), Sessions(0, 300));
    SessionTableModel model(2);
    tessary::platform::StringGrid view;
    view.setModel(&model);
    view.resize(400, 300);
    tessary::SessionOffsets offsets;
    LoadAndShow(model, QFile::encodeName(path).toStdString(), offsets, settings);
    ASSERT_EQ(model.rowCount(), 300);
    view.SelectRow(tessary::platform::GridRowOf(150));
    view.scrollTo(model.index(140, 0), QAbstractItemView::PositionAtTop);
    const int top = view.verticalScrollBar()->value();
    if (c.appended) {
      Append(path, c.then);
    } else {
      const QString other = test::WriteFile(test::TempPath(QStringLiteral("other.log")), c.then);
      QFile::remove(path);
      ASSERT_TRUE(QFile::rename(other, path));
    }
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const tessary::LoadResult result =
        LoadAndShow(model, QFile::encodeName(path).toStdString(), offsets, settings);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowCount(), c.rows);
    EXPECT_EQ(view.SelectedRow(), tessary::platform::GridRowOf(c.selected));
    if (c.scroll_kept) {
      EXPECT_EQ(view.verticalScrollBar()->value(), top);
    }
    if (c.kind == tessary::LoadKind::kAppended) {
      EXPECT_EQ(result.rows_kept, 299u);
    }
    EXPECT_EQ(model.data(model.index(c.rows - 1, 2)).toString(),
              c.rows == 301 ? QStringLiteral("Unknown. Possibly aborted")
                            : QStringLiteral("host") + QString::number(c.rows - 1));
  }
}
