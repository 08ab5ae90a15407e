// The Setup dialog, the first-run prompt and the "Setup" button: what the
// user sees, what reaches the store, and a store that cannot be written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>

#include "Tessary_ps.h"
#include "Tessary_psSetup.h"
#include "gui_test_support.h"
#include "platform/settings_store.h"
#include "store_test_support.h"

namespace test = tessary::test;
using tessary::platform::kMrCancel;
using tessary::platform::kMrOk;

namespace {

// Drives the Setup dialog, first by itself and then through the main window, and checks what ends
// up on screen and in the store file. A modal window holds up the call that opened it, so each
// test gives ModalAnswerer a handler beforehand that answers the window while that call is still
// waiting. The SetupFlow fixture owns one dialog and publishes it and the window through the
// globals FSetup and Tessary, while Answers supplies the handler and notes what the dialog showed
// as it opened. After a flow the tests compare the stored values, the drop-down's entries and the
// number of rows loaded.
const QByteArray kOtherLog =
    "^ 01 Apr 2003 10:00:00 Session started\r\n"
    "< 01 Apr 2003 10:01:00 Session aborted\r\n";
using test::Entries;
using test::kSampleSessions;
using test::StoredValues;

QStringList Items(const TFSetup& setup) { return setup.ListBox1->Items(); }

// Goes the user's way, through the edit box and the Add button, so the dialog's own rules apply:
// an empty path adds nothing, and an added one leaves the edit box empty.
void Type(TFSetup& setup, const QString& path) {
  setup.Edit1->setText(path);
  setup.Button1->click();
}

// Answers the modal windows of one flow: message boxes get OK, the Setup
// dialog gets `on_setup`, which must press Ok or Cancel.
class Answers {
 public:
  // The handler captures this object, so an Answers has to exist before the call that opens a
  // modal window and must stay where it is. For a first start that means before Start().
  explicit Answers(test::ModalAnswerer& answerer) : answerer_(answerer) {
    answerer_.SetHandler([this](QWidget* modal) {
      if (auto* setup = qobject_cast<TFSetup*>(modal)) {
        ++setups_;
        // Taken before the callback runs, because callbacks such as the one from Confirm clear the
        // list.
        list_at_open_ = Items(*setup);
        edit_at_open_ = setup->Edit1->text();
        if (on_setup_) {
          on_setup_(*setup);
        } else {
          // Without a callback the dialog is cancelled, so it cannot hold up the test.
          setup->Button4->click();
        }
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->button(QMessageBox::Ok)->click();
      } else {
        // A modal window of another kind is closed, or the call that opened it would not return.
        modal->close();
      }
    });
  }
  // Takes the handler away, since it points into this object and the answerer lives on in the
  // fixture.
  ~Answers() { answerer_.SetHandler(nullptr); }
  // Replaces the callback but leaves the count and the snapshots alone, so one Answers can serve
  // several openings in a row.
  void OnSetup(std::function<void(TFSetup&)> on_setup) { on_setup_ = std::move(on_setup); }
  // Confirms exactly these paths.
  void Confirm(const QStringList& paths) {
    // The paths are captured by value: the lambda runs later, when a temporary list passed to
    // Confirm is gone. An empty list confirms an empty Setup.
    OnSetup([paths](TFSetup& setup) {
      setup.ListBox1->clear();
      for (const QString& path : paths) Type(setup, path);
      setup.Button3->click();
    });
  }
  int Setups() const { return setups_; }
  const QStringList& ListAtOpen() const { return list_at_open_; }
  const QString& EditAtOpen() const { return edit_at_open_; }

 private:
  // Held by reference, so the answerer has to outlive this object.
  test::ModalAnswerer& answerer_;
  std::function<void(TFSetup&)> on_setup_;
  int setups_ = 0;
  QStringList list_at_open_;
  QString edit_at_open_;
};

// Holds what the flows through the main window share: a second log with a single session, one
// Setup dialog and the answerer for modal windows.
class SetupFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    other_ = test::WriteFile(test::TempPath(QStringLiteral("other.log")), kOtherLog);
    // The window's code reaches the dialog through this global. The same object serves the whole
    // test, so what is left in its edit box is still there at the next opening.
    FSetup = &setup_;
  }
  void TearDown() override {
    // The windows are locals of the test body and already destroyed here, so both globals are
    // cleared rather than left pointing at dead objects.
    FSetup = nullptr;
    Tessary = nullptr;
  }
  std::unique_ptr<TTessary> Start(const QStringList& logs = {}) {
    auto window = std::make_unique<TTessary>(logs);
    // Assigned after the constructor has returned. The first-run prompt and its Setup dialog
    // appear during the construction, so they are over by this point.
    Tessary = window.get();
    return window;
  }
  // Data rows (the header row is the grid's own).
  int Rows(const TTessary& window) const { return window.List1->model()->rowCount(); }

  QString other_;
  TFSetup setup_;
  // Collects the modal windows of the whole test. A test interested in one step notes the count
  // before it and looks only at what came later.
  test::ModalAnswerer answerer_;
};

TEST(SetupDialog, LayoutFontsAndTabOrder) {
  TFSetup setup;
  const struct {
    QWidget* control;
    QRect geometry;
  } controls[] = {
      {setup.Edit1, {8, 8, 169, 21}},      {setup.SpeedButton1, {184, 8, 25, 25}},
      {setup.ListBox1, {8, 40, 201, 121}}, {setup.Button1, {224, 8, 89, 25}},
      {setup.Button2, {224, 40, 89, 25}},  {setup.Button3, {224, 72, 89, 25}},
      {setup.Button4, {224, 104, 89, 25}},
  };
  for (const auto& c : controls)
    EXPECT_EQ(c.control->geometry(), c.geometry) << c.control->metaObject()->className();
  const QStringList captions = {setup.Button1->text(), setup.Button2->text(), setup.Button3->text(),
                                setup.Button4->text(), setup.SpeedButton1->text()};
  EXPECT_EQ(captions, QStringList({"Add", "Delete", "Ok", "Cancel", "..."}));
  for (QPushButton* button : {setup.Button1, setup.Button2, setup.Button3, setup.Button4}) {
    EXPECT_EQ(button->font().family(), QStringLiteral("Palatino Linotype"));
    EXPECT_EQ(button->font().pixelSize(), 13);
    EXPECT_FALSE(button->font().bold());
    // A default or auto-default button would be pressed by Enter in the edit box, which has to
    // press nothing.
    EXPECT_FALSE(button->isDefault() || button->autoDefault());
  }
  EXPECT_EQ(setup.SpeedButton1->font().family(), QStringLiteral("MS Sans Serif"));
  // Without focus of its own the "..." button stays out of the Tab order, so it is missing from
  // the chain checked below.
  EXPECT_EQ(setup.SpeedButton1->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(setup.Edit1->text().isEmpty());
  EXPECT_EQ(setup.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);

  QWidget* chain = setup.Edit1;
  for (QWidget* next : std::initializer_list<QWidget*>{setup.ListBox1, setup.Button1, setup.Button2,
                                                       setup.Button3, setup.Button4}) {
    // Qt's focus chain also holds widgets that Tab passes over, so the walk skips those without
    // the TabFocus bit before it compares.
    chain = chain->nextInFocusChain();
    while (!(chain->focusPolicy() & Qt::TabFocus)) chain = chain->nextInFocusChain();
    EXPECT_EQ(chain, next);
  }
}

TEST(SetupDialog, AddAndDeleteKeepEntriesAsTyped) {
  TFSetup setup;
  setup.show();
  // Qt reports a focus widget only for an active window, so the focus checks have to wait for the
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&setup));
  EXPECT_EQ(QApplication::focusWidget(), setup.Edit1);  // the focus when it first opens

  // Moves the focus away first. A click made from code does not move it, so finding it in the edit
  // box afterwards shows that the Add handler put it there.
  setup.ListBox1->setFocus();
  setup.Button1->click();  // nothing typed: nothing added, the focus goes to the edit box
  EXPECT_TRUE(Items(setup).isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), setup.Edit1);

  Type(setup, QStringLiteral(" a.log "));
  // The same text a second time: entries are neither trimmed nor merged, and the next one shows
  // that a path need not exist.
  Type(setup, QStringLiteral(" a.log "));
  Type(setup, QStringLiteral("/no/such/file"));
  EXPECT_EQ(Items(setup), QStringList({" a.log ", " a.log ", "/no/such/file"}));
  EXPECT_TRUE(setup.Edit1->text().isEmpty());

  setup.Button2->click();  // nothing selected
  EXPECT_EQ(Items(setup).size(), 3);
  setup.ListBox1->setCurrentRow(1);
  setup.Button2->click();
  EXPECT_EQ(Items(setup), QStringList({" a.log ", "/no/such/file"}));
  setup.Button2->click();  // the deleted entry's selection does not pass on
  EXPECT_EQ(Items(setup).size(), 2);
}

TEST(SetupDialog, ModalResultsAndKeys) {
  TFSetup setup;
  test::ModalAnswerer answerer;
  const struct {
    const char* what;
    std::function<void(TFSetup&)> act;
    int result;
  } cases[] = {
      {"Ok", [](TFSetup& s) { s.Button3->click(); }, kMrOk},
      {"Cancel", [](TFSetup& s) { s.Button4->click(); }, kMrCancel},
      {"close box", [](TFSetup& s) { s.close(); }, kMrCancel},
      {"Enter on Ok",
       [](TFSetup& s) {
         s.Button3->setFocus();
         QTest::keyClick(s.Button3, Qt::Key_Return);
       },
       kMrOk},
      {"Escape in the edit box",
       [](TFSetup& s) {
         s.Edit1->setText(QStringLiteral("typed"));
         QTest::keyClick(s.Edit1, Qt::Key_Escape);
       },
       kMrCancel},
      {"Escape in the list", [](TFSetup& s) { QTest::keyClick(s.ListBox1, Qt::Key_Escape); },
       kMrCancel},
      {"Escape on Ok", [](TFSetup& s) { QTest::keyClick(s.Button3, Qt::Key_Escape); }, kMrCancel},
  };
  for (const auto& c : cases) {
    // Set anew for each case, because the lambda refers to the loop's current entry.
    answerer.SetHandler([&](QWidget* modal) {
      if (modal == &setup) c.act(setup);
      // An action that fails to close the dialog would leave ShowModal waiting. Closing it here
      // turns that into a result to compare, for example kMrCancel where kMrOk is expected.
      if (modal->isVisible()) modal->close();
    });
    EXPECT_EQ(setup.ShowModal(), c.result) << c.what;
  }
  // Enter in the edit box presses nothing.
  answerer.SetHandler([&](QWidget*) {
    QTest::keyClick(setup.Edit1, Qt::Key_Return);
    // Noted before Ok is clicked, since that click hides the dialog and the answer would be lost.
    const bool open = setup.isVisible();
    setup.Button3->click();
    EXPECT_TRUE(open);
  });
  EXPECT_EQ(setup.ShowModal(), kMrOk);
}

TEST(SetupDialog, BrowseSetsTheEditBoxAlsoWhenCancelled) {
  TFSetup setup;
  test::ModalAnswerer answerer;
  QString picked;  // empty: cancel the file dialog
  QStringList filters;
  answerer.SetHandler([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      modal->close();
      return;
    }
    // Appends the selected filter to the list of filters, so the expected list has three entries
    // and the last one repeats the filter selected at the start.
    filters = dialog->nameFilters() << dialog->selectedNameFilter();
    if (picked.isEmpty()) {
      dialog->reject();
    } else {
      // Typed, as a user would: the name box has the focus.
      dialog->setDirectory(QFileInfo(picked).path());
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QFileInfo(picked).fileName());
      // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
      // file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();  // the file dialog checks the name
    }
  });
  setup.Edit1->setText(QStringLiteral("typed"));
  setup.SpeedButton1->click();  // cancelled on a fresh dialog: the edit box empties
  EXPECT_TRUE(setup.Edit1->text().isEmpty());
  EXPECT_EQ(filters, QStringList({"LogFile (*.log)", "All (*)", "LogFile (*.log)"}));

  // The file does not exist, and the dialog has to accept its name all the same.
  picked = test::TempPath(QStringLiteral("not there yet.log"));
  setup.SpeedButton1->click();
  EXPECT_EQ(setup.Edit1->text(), picked);
  EXPECT_TRUE(Items(setup).isEmpty());  // browsing adds nothing

  picked.clear();
  setup.Edit1->setText(QStringLiteral("typed again"));
  setup.SpeedButton1->click();  // cancelled: the name confirmed last time
  EXPECT_EQ(setup.Edit1->text(), test::TempPath(QStringLiteral("not there yet.log")));
}

// The file dialog keeps what it remembers (the folders visited, its
// history) for the program's run only: no settings file of Qt's own
// appears beside the store, and the store stays where it was.
TEST(SetupDialog, BrowseRemembersFoldersForTheRunAndWritesNoFile) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString qt_file = QDir(config).filePath(QStringLiteral("QtProject.conf"));
  // A file left from before would fail the checks although browsing had not written it.
  QFile::remove(qt_file);
  const QString store = test::StorePath();
  const QString first = test::TempPath(QStringLiteral("first/a.log"));
  const QString second = test::TempPath(QStringLiteral("second/b.log"));
  for (const QString& path : {first, second}) test::WriteFile(path, kOtherLog);

  TFSetup setup;
  test::ModalAnswerer answerer;
  QString picked;
  QStringList history;  // what each dialog remembered as it opened
  answerer.SetHandler([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      modal->close();
      return;
    }
    // Noted before the dialog is given its folder, so it holds only what earlier dialogs passed
    // on. Joined into one string, so a folder can be looked for with contains().
    history << dialog->history().join(QLatin1Char('|'));
    dialog->setDirectory(QFileInfo(picked).path());
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
        ->setText(QFileInfo(picked).fileName());
    static_cast<QDialog*>(dialog)->accept();
  });
  // Three rounds let the last dialog show two remembered folders: the second opens after one
  // visit, the third after visits to both.
  for (const QString& path : {first, second, first}) {
    picked = path;
    setup.SpeedButton1->click();
    EXPECT_EQ(setup.Edit1->text(), path);
    EXPECT_FALSE(QFileInfo::exists(qt_file)) << "after picking " << path.toStdString();
  }
  // An assertion that stops the test, because the entries are indexed below.
  ASSERT_EQ(history.size(), 3);
  // Each dialog remembers the folders the earlier ones visited, not only
  // the last name's.
  EXPECT_TRUE(history[1].contains(QFileInfo(first).path())) << history[1].toStdString();
  EXPECT_TRUE(history[2].contains(QFileInfo(first).path())) << history[2].toStdString();
  EXPECT_TRUE(history[2].contains(QFileInfo(second).path())) << history[2].toStdString();
  EXPECT_EQ(test::StorePath(), store);
  // Lists hidden entries as well and filters by part of the name, so a lock file or a variant of
  // the settings file would also be found.
  EXPECT_EQ(QDir(config)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                .filter(QStringLiteral("QtProject")),
            QStringList());
}

TEST_F(SetupFlow, FirstStartAsksThenStoresTheConfirmedList) {
  test::RemoveStore();
  Answers answers(answerer_);
  const QStringList paths = {test::SamplePath(), other_, QStringLiteral("/no/such.log")};
  // Given before Start(), because the prompt and the dialog appear while the window is being
  // built.
  answers.Confirm(paths);
  const auto window = Start();

  // Stops here if fewer than two windows appeared, as both are indexed below.
  ASSERT_GE(answerer_.Seen().size(), 2u);
  const test::SeenModal& prompt = answerer_.Seen()[0];
  EXPECT_TRUE(prompt.is_message_box);
  EXPECT_EQ(prompt.text, QStringLiteral("Please set Your log file(s)"));
  EXPECT_EQ(prompt.caption, QStringLiteral("Tessary"));
  EXPECT_EQ(prompt.icon, QMessageBox::NoIcon);
  EXPECT_EQ(prompt.text_format, Qt::PlainText);
  EXPECT_EQ(prompt.buttons, QMessageBox::Ok);
  EXPECT_EQ(answerer_.Seen()[1].caption, QStringLiteral("Setup"));
  EXPECT_TRUE(answers.ListAtOpen().isEmpty());
  // Just the prompt and the dialog. The third path names no existing file and still causes no
  // error, since only the first entry is loaded.
  EXPECT_EQ(answerer_.Seen().size(), 2u);  // no error

  EXPECT_EQ(StoredValues(),
            QStringList({"Log0=" + paths[0], "Log1=" + paths[1], "Log2=" + paths[2]}));
  EXPECT_EQ(Entries(*window->ComboBox1), paths);
  EXPECT_EQ(window->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(Rows(*window), kSampleSessions);
}

TEST_F(SetupFlow, ACancelledFirstStartStoresNothingAndAsksAgain) {
  test::RemoveStore();
  Answers answers(answerer_);
  for (int start = 1; start <= 2; ++start) {
    const auto window = Start();
    // The count grows by one with each start, so a cancelled Setup leaves nothing behind that
    // would keep the next start from asking.
    EXPECT_EQ(answers.Setups(), start);
    EXPECT_FALSE(QFileInfo::exists(test::StorePath()));
    EXPECT_EQ(window->ComboBox1->count(), 0);
  }
  // With no list there is no path to load, so the load's error ends in a blank where the name
  // would stand. Each start adds the prompt and this error.
  EXPECT_EQ(answerer_.Texts(), QStringList({"Please set Your log file(s)", "Cannot open file ",
                                            "Please set Your log file(s)", "Cannot open file "}));
}

TEST_F(SetupFlow, FirstStartOverAGapKeepsTheLaterValues) {
  // Log0 is missing while Log1 and Log2 exist. The list is read from Log0 up to the first gap, so
  // it counts as empty and the prompt appears.
  test::WriteStore(("[General]\nLog1=" + other_ + "\nLog2=/later.log\n").toUtf8());
  Answers answers(answerer_);
  answers.Confirm({test::SamplePath()});
  const auto window = Start();
  EXPECT_EQ(answers.Setups(), 1);
  // The first-run flow writes only the confirmed entries and deletes nothing, so one path fills
  // the gap at Log0 and the two later values become reachable again.
  EXPECT_EQ(StoredValues(),
            QStringList({"Log0=" + test::SamplePath(), "Log1=" + other_, "Log2=/later.log"}));
  // This run shows only what was confirmed. The later values join at the next start.
  EXPECT_EQ(Entries(*window->ComboBox1), QStringList({test::SamplePath()}));
  // The next start reads all three.
  const auto next = Start();
  EXPECT_EQ(next->ComboBox1->count(), 3);
}

TEST_F(SetupFlow, SetupWritesExactlyTheNewList) {
  // The last three paths name no real files, which does no harm as only the first entry of a list
  // is loaded.
  const QStringList five = {test::SamplePath(), other_, "/c.log", "/d.log", "/e.log"};
  const struct {
    const char* what;
    QStringList confirmed;
  } cases[] = {
      {"shrunk to two", {other_, test::SamplePath()}},
      {"emptied", {}},
      {"grown to six", five + QStringList{"/f.log"}},
  };
  for (const auto& c : cases) {
    test::WriteStoreList(five);
    // Started before the Answers exists: the store already holds a list, so no prompt is due, and
    // the Setup counted later is the one opened by the button.
    const auto window = Start();
    Answers answers(answerer_);
    answers.Confirm(c.confirmed);
    window->bSetup->click();
    EXPECT_EQ(answers.ListAtOpen(), five) << c.what;
    // The expected values are numbered from Log0 without gaps. For the list of two that is Log0
    // and Log1, so the old Log2 to Log4 have to be deleted; a leftover would come back as an entry
    // at the next start.
    QStringList expected;
    for (qsizetype j = 0; j < c.confirmed.size(); ++j) {
      expected << QStringLiteral("Log%1=").arg(j) + c.confirmed[j];
    }
    EXPECT_EQ(StoredValues(), expected) << c.what;
    EXPECT_EQ(Entries(*window->ComboBox1), c.confirmed) << c.what;
    // An empty drop-down has no current entry, which Qt reports as -1.
    EXPECT_EQ(window->ComboBox1->currentIndex(), c.confirmed.isEmpty() ? -1 : 0) << c.what;
  }
  // Emptied: the last reload found no file, and the next start asks again.
  EXPECT_TRUE(answerer_.Texts().contains(QStringLiteral("Cannot open file ")));
  // The last case left six values in the store, so it is emptied again before the start that has
  // to ask.
  test::WriteStoreList({});
  Answers answers(answerer_);
  const auto window = Start();
  EXPECT_EQ(answers.Setups(), 1);
}

TEST_F(SetupFlow, CancelKeepsTheStoreButReloadsTheFirstEntry) {
  test::WriteStoreList({test::SamplePath(), other_});
  const QByteArray before = test::ReadStoreText();
  const auto window = Start();
  test::UserPicks(*window->ComboBox1, 1);
  // The second log has one session and so one row. This proves that it is the log on show before
  // Setup opens, and that the sample's rows below come from a reload.
  ASSERT_EQ(Rows(*window), 1);

  Answers answers(answerer_);
  // Changes the list and leaves text in the edit box before cancelling. The list change has to
  // vanish, while the text stays with the dialog object.
  answers.OnSetup([this](TFSetup& setup) {
    setup.ListBox1->clear();
    Type(setup, other_);
    setup.Edit1->setText(QStringLiteral("left in the box"));
    setup.Button4->click();
  });
  window->bSetup->click();
  EXPECT_EQ(test::ReadStoreText(), before);
  EXPECT_EQ(Entries(*window->ComboBox1), QStringList({test::SamplePath(), other_}));
  EXPECT_EQ(window->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(Rows(*window), kSampleSessions);

  // Reopened: the current list again, the edit box as it was left.
  answers.OnSetup([](TFSetup& setup) { setup.Button4->click(); });
  window->bSetup->click();
  // The list is filled from the window at each opening, so the cleared list of the cancelled round
  // does not come back.
  EXPECT_EQ(answers.ListAtOpen(), QStringList({test::SamplePath(), other_}));
  EXPECT_EQ(answers.EditAtOpen(), QStringLiteral("left in the box"));
}

// The command line's logs are stored only when Setup confirms the list
// that holds them.
TEST_F(SetupFlow, SetupStoresTheCommandLinesLogsOnlyWhenConfirmed) {
  test::WriteStoreList({other_});
  const QByteArray before = test::ReadStoreText();
  // The store holds one log and the command line brings another. The window lists the stored one
  // first, and Setup opens with both.
  const auto window = Start({test::SamplePath()});
  Answers answers(answerer_);
  answers.OnSetup([](TFSetup& setup) { setup.Button4->click(); });
  window->bSetup->click();
  EXPECT_EQ(answers.ListAtOpen(), QStringList({other_, test::SamplePath()}));
  // Cancelling leaves the file as it was, byte for byte, although the dialog's list held the extra
  // log.
  EXPECT_EQ(test::ReadStoreText(), before);
  answers.OnSetup([](TFSetup& setup) { setup.Button3->click(); });  // the list as it opened
  window->bSetup->click();
  EXPECT_EQ(StoredValues(), QStringList({"Log0=" + other_, "Log1=" + test::SamplePath()}));
  // No message box came up at all: the stored log made a first-run prompt unnecessary, and neither
  // loads nor writes failed.
  EXPECT_TRUE(answerer_.Texts().isEmpty());
}

// A store file of damaged bytes: the first-run prompt's list is written
// over it without an error, and the next start loads it.
TEST_F(SetupFlow, ADamagedStoreIsWrittenWithoutAFalseError) {
  for (const QByteArray& damaged : test::kDamagedStores) {
    SCOPED_TRACE(damaged.left(20).toHex().toStdString());
    test::WriteStore(damaged);
    // The texts add up over the loop's rounds, so each round compares only those that come after
    // this count.
    const qsizetype before = answerer_.Texts().size();
    {
      // The inner scope ends the first window and its Answers before the second start, which then
      // has only the store to take its list from.
      Answers answers(answerer_);
      answers.Confirm({test::SamplePath()});
      const auto window = Start();
      EXPECT_EQ(answers.Setups(), 1);
      EXPECT_EQ(Rows(*window), kSampleSessions);
    }
    // The prompt is the only message. A false write error would follow it in this list.
    EXPECT_EQ(answerer_.Texts().mid(before),
              QStringList({QStringLiteral("Please set Your log file(s)")}));
    Answers answers(answerer_);
    const auto window = Start();
    // A new Answers counts from zero, so zero here means that the repaired store was read and no
    // prompt was needed.
    EXPECT_EQ(answers.Setups(), 0);
    EXPECT_EQ(Entries(*window->ComboBox1), QStringList({test::SamplePath()}));
    EXPECT_EQ(Rows(*window), kSampleSessions);
  }
}

TEST_F(SetupFlow, PathsAreStoredAndReadBackAsTyped) {
  const QStringList paths = {
      test::SamplePath(),
      QStringLiteral("/with spaces/a b.log"),
      QStringLiteral("a,b.log"),
      QStringLiteral("\"quoted\".log"),
      QStringLiteral("  leading blank.log"),
      QStringLiteral("/журнал/сеанс.log"),
      QStringLiteral("C:\\logs\\x.log"),
  };
  // A stored entry keeps the first start from asking, so the paths go in through the Setup button
  // instead.
  test::WriteStoreList({other_});
  {
    const auto window = Start();
    Answers answers(answerer_);
    answers.Confirm(paths);
    window->bSetup->click();
  }
  // A new window after the first one is gone, so its entries can come only from the store. The
  // sample stands first because the first entry is the one loaded.
  const auto window = Start();
  EXPECT_EQ(Entries(*window->ComboBox1), paths);
  EXPECT_EQ(Rows(*window), kSampleSessions);
}

// The store cannot be written: the error names Log0, the store stays whole
// as it was, and the confirmed list is shown and loaded for this run.
TEST_F(SetupFlow, AnUnwritableStoreKeepsItsListAndTheWindowTheNewOne) {
  const QStringList old_list = {other_, "/b.log", "/c.log"};
  // Loaded by "nobody" where the store is read-only to root's eyes only.
  const QStringList confirmed = {test::ReadableByAnyone(test::SamplePath()), other_};
  for (const test::Unwritable how : test::kUnwritableKinds) {
    test::WriteStoreList(old_list);
    const QByteArray before = test::ReadStoreText();
    // Started while the store can still be read and written as usual, so only the Setup flow below
    // meets the refusal.
    const auto window = Start();
    const qsizetype seen = answerer_.Texts().size();
    // The checks inside return a sentence that says what went wrong. When they all hold, the
    // result is the messages shown, joined by '|', so an additional message box would also break
    // the comparison.
    const QString outcome = test::WithUnwritableStore(how, [&] {
      Answers answers(answerer_);
      answers.Confirm(confirmed);
      window->bSetup->click();
      const QStringList texts = answerer_.Texts().mid(seen);
      if (Entries(*window->ComboBox1) != confirmed)
        return QStringLiteral("drop-down not the new list");
      // The rows are those of the sample, the first confirmed entry, although the list could not
      // be stored.
      if (window->ComboBox1->currentIndex() != 0 || Rows(*window) != kSampleSessions) {
        return QStringLiteral("the first entry is not loaded");
      }
      return texts.join('|');
    });
    if (outcome == test::kSkipped) GTEST_SKIP() << test::kSkipped.toStdString();
    EXPECT_EQ(outcome, QStringLiteral("Failed to set data for 'Log0'")) << test::Name(how);
    if (how != test::Unwritable::kFolderInItsPlace) {
      // None of the old list may be lost: a write stopped halfway would show up as a changed file.
      EXPECT_EQ(test::ReadStoreText(), before) << test::Name(how);
    }
  }
}

TEST_F(SetupFlow, AnUnwritableStoreAtTheFirstStart) {
  test::RemoveStore();
  // Here the window is built inside the lambda, so reading the list at the start meets the folder
  // as well, and has to lead to the usual prompt.
  const QString outcome = test::WithUnwritableStore(test::Unwritable::kFolderInItsPlace, [&] {
    Answers answers(answerer_);
    answers.Confirm({test::SamplePath(), other_});
    const auto window = Start();
    if (Entries(*window->ComboBox1) != QStringList({test::SamplePath(), other_}) ||
        Rows(*window) != kSampleSessions) {
      return QStringLiteral("the confirmed list is not shown and loaded");
    }
    return answerer_.Texts().join('|');
  });
  // The order matters: first the prompt, then the failed write. No message about opening a file
  // follows, as the confirmed list is loaded from memory.
  EXPECT_EQ(outcome, QStringLiteral("Please set Your log file(s)|Failed to set data for 'Log0'"));
}

}  // namespace
