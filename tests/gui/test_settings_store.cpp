// The store in the registry's place: string values read as written, other
// kinds rejected, nothing created by reading.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "core/error.h"
#include "gui_test_support.h"
#include "platform/settings_store.h"
#include "store_test_support.h"

using tessary::platform::SettingsStore;
namespace test = tessary::test;

// Drives SettingsStore against a real file in the user's config folder. Most tests put the file
// into a known state with the helpers, open a store with OpenKey, then read, write or delete
// values named Log0, Log1 and so on. Writes and deletions are held by the store object until
// Commit puts them into the file together, so the checks look at the raw file text or read through
// a second store object. Failures arrive as tessary::Error, whose text names the value concerned.
// The tests share one file, so a test that depends on its content has to set that content first.
TEST(SettingsStore, LivesInTheUsersConfigFolder) {
  EXPECT_EQ(QFileInfo(SettingsStore::Location()).fileName(), QStringLiteral("Tessary.conf"));
  // path() strips the file name, so the outer fileName() gives the name of the folder that holds
  // the file.
  EXPECT_EQ(QFileInfo(QFileInfo(SettingsStore::Location()).path()).fileName(),
            QStringLiteral("Vondrel"));
  EXPECT_TRUE(SettingsStore::Location().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

TEST(SettingsStore, ReadingCreatesNothing) {
  test::RemoveStore();
  {
    SettingsStore store;
    EXPECT_FALSE(store.OpenKey(false));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_TRUE(store.ReadString(QStringLiteral("Log0")).isEmpty());  // nothing open
    // Opening with true succeeds where opening with false was refused, yet it creates nothing by
    // itself: the last check finds not even the folder.
    ASSERT_TRUE(store.OpenKey(true));
    EXPECT_TRUE(store.ReadString(QStringLiteral("Log0")).isEmpty());
    EXPECT_FALSE(store.DeleteValue(QStringLiteral("Log0")));
    store.CloseKey();
  }
  // Checked after the scope has ended, so a file made by CloseKey or by the store's destructor
  // would be noticed too.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(SettingsStore::Location()).path()));
}

TEST(SettingsStore, PathsComeBackExactlyAsWritten) {
  // Each entry holds something the ini format gives a meaning of its own: blanks at the ends,
  // commas that split a list, quotes, semicolons, backslash escapes, a leading @ that marks a
  // typed value, brackets, equals and percent signs, or letters outside ASCII.
  const QStringList paths = {
      QStringLiteral("  leading blanks.log"), QStringLiteral("trailing blank "),
      QStringLiteral("a, b, c.log"),          QStringLiteral("\"quoted\" ;semi #hash"),
      QStringLiteral("C:\\logs\\x.log"),      QStringLiteral("@ByteArray(not one)"),
      QStringLiteral("@Variant(nor this)"),   QStringLiteral("/журнал/сеансы.log"),
      QStringLiteral("=equals=[section]"),    QStringLiteral("percent %41 and %%"),
  };
  test::RemoveStore();
  {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(true));
    for (qsizetype i = 0; i < paths.size(); ++i) {
      store.WriteString(QStringLiteral("Log%1").arg(i), paths[i]);
    }
    store.Commit();
    store.CloseKey();
  }
  // A second object does the reading, so nothing held in the first one can answer for the file.
  SettingsStore store;
  ASSERT_TRUE(store.OpenKey(false));
  for (qsizetype i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(store.ReadString(QStringLiteral("Log%1").arg(i)), paths[i]);
  }
}

TEST(SettingsStore, ValuesOfOtherKindsAreRejected) {
  // A comma decides by its quoting: inside quotes it is part of the string, without them it makes
  // a list, which is rejected. Typed values that hold no data read as an empty string and raise no
  // error.
  const struct {
    const char* line;    // as the file holds it
    const char* result;  // nullptr: "Invalid data type for 'Log0'"
  } cases[] = {
      {"Log0=plain.log", "plain.log"},
      {"Log0=\"  quoted, with comma\"", "  quoted, with comma"},
      {"Log0=@ByteArray(abc)", nullptr},
      {"Log0=@Point(1 2)", nullptr},
      {"Log0=a, b", nullptr},     // an unquoted list
      {"Log0=@ByteArray()", ""},  // holds no data
      {"Log0=@Invalid()", ""},
      {"Log0=", ""},
      {"Log0=12", "12"},
  };
  for (const auto& c : cases) {
    // The line goes in as raw text, not through a store, because a store would quote or escape it
    // and the case would no longer test the form in the table.
    test::WriteStore(QByteArray("[General]\n") + c.line + "\n");
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(false));
    if (c.result == nullptr) {
      try {
        store.ReadString(QStringLiteral("Log0"));
        // Reached only when ReadString returns normally. It records the failure without leaving
        // the loop, so the remaining cases still run.
        ADD_FAILURE() << c.line << ": no error";
      } catch (const tessary::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Log0'") << c.line;
      }
    } else {
      EXPECT_EQ(store.ReadString(QStringLiteral("Log0")), QString::fromUtf8(c.result)) << c.line;
    }
  }
}

TEST(SettingsStore, AVariantValueIsRejected) {
  test::RemoveStore();
  {
    // The inner scope matters: QSettings writes its pending values at the latest when it is
    // destroyed, and the file is read right after.
    QSettings settings;  // the program's own, by the application's names
    settings.setValue(QStringLiteral("Log1"), QDate(2002, 3, 5));
  }
  // Makes sure that the date really landed in this file in its typed form. Without that, the check
  // below would say nothing about variants.
  ASSERT_TRUE(test::ReadStoreText().contains("@Variant("));
  SettingsStore store;
  ASSERT_TRUE(store.OpenKey(false));
  EXPECT_THROW(store.ReadString(QStringLiteral("Log1")), tessary::Error);
}

TEST(SettingsStore, WriteWithoutAnOpenStoreFails) {
  SettingsStore store;
  try {
    // No OpenKey came before, so the error comes from the write itself and not from a later
    // Commit.
    store.WriteString(QStringLiteral("Log3"), QStringLiteral("x"));
    ADD_FAILURE() << "no error";
  } catch (const tessary::Error& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Log3'");
  }
}

TEST(SettingsStore, DeleteReportsWhetherAValueWent) {
  test::WriteStoreList({QStringLiteral("a"), QStringLiteral("b")});
  SettingsStore store;
  ASSERT_TRUE(store.OpenKey(false));
  EXPECT_TRUE(store.DeleteValue(QStringLiteral("Log1")));
  // Nothing is committed yet, so the file still holds Log1. The answer is false because the store
  // counts its own pending deletion.
  EXPECT_FALSE(store.DeleteValue(QStringLiteral("Log1")));
  EXPECT_FALSE(store.DeleteValue(QStringLiteral("Log2")));
  store.WriteString(QStringLiteral("Log2"), QStringLiteral("c"));
  EXPECT_TRUE(store.DeleteValue(QStringLiteral("Log2")));  // a held write counts
  store.Commit();
  EXPECT_EQ(store.ReadString(QStringLiteral("Log0")), QStringLiteral("a"));
  EXPECT_TRUE(store.ReadString(QStringLiteral("Log1")).isEmpty());
  // The write and the deletion of Log2 were both pending at Commit, and the later one wins: the
  // value never shows up.
  EXPECT_TRUE(store.ReadString(QStringLiteral("Log2")).isEmpty());
}

TEST(SettingsStore, ChangesReachTheFileTogetherAtCommit) {
  test::WriteStoreList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  const QByteArray before = test::ReadStoreText();
  {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(false));
    store.WriteString(QStringLiteral("Log0"), QStringLiteral("x"));
    EXPECT_TRUE(store.DeleteValue(QStringLiteral("Log1")));
    // Compares the whole file, so neither the pending write nor the pending deletion may have
    // touched a byte of it.
    EXPECT_EQ(test::ReadStoreText(), before);
    store.Commit();
    // Written after the Commit and followed by none, so closing the key has to drop it. The read
    // of Log5 below proves that it did.
    store.WriteString(QStringLiteral("Log5"), QStringLiteral("never committed"));
    store.CloseKey();
  }
  SettingsStore store;
  ASSERT_TRUE(store.OpenKey(false));
  EXPECT_EQ(store.ReadString(QStringLiteral("Log0")), QStringLiteral("x"));
  EXPECT_TRUE(store.ReadString(QStringLiteral("Log1")).isEmpty());
  EXPECT_EQ(store.ReadString(QStringLiteral("Log2")), QStringLiteral("c"));
  EXPECT_TRUE(store.ReadString(QStringLiteral("Log5")).isEmpty());
}

// Each way the store can refuse a write: the error names the first value
// changed and the file (or what stands in its place) stays as it was.
TEST(SettingsStore, AFailedCommitLeavesTheStoreAsItWas) {
  for (const test::Unwritable how : test::kUnwritableKinds) {
    test::WriteStoreList({QStringLiteral("a"), QStringLiteral("b")});
    const QByteArray before = test::ReadStoreText();
    // The lambda hands its result out as text: the error's message, or "no error" when Commit went
    // through. The helper can also answer kSkipped instead.
    const QString outcome = test::WithUnwritableStore(how, [] {
      SettingsStore store;
      store.OpenKey(true);
      // The order counts: Log0 is changed before Log1, and the error is expected to name Log0.
      store.WriteString(QStringLiteral("Log0"), QStringLiteral("new"));
      store.DeleteValue(QStringLiteral("Log1"));
      try {
        store.Commit();
      } catch (const tessary::Error& e) {
        return QString::fromUtf8(e.what());
      }
      return QStringLiteral("no error");
    });
    // GTEST_SKIP returns from the test body, so the kinds that follow are not tried either.
    if (outcome == test::kSkipped) GTEST_SKIP() << test::kSkipped.toStdString();
    EXPECT_EQ(outcome, QStringLiteral("Failed to set data for 'Log0'")) << test::Name(how);
    // With a folder standing where the file was, there is no file text to compare.
    if (how != test::Unwritable::kFolderInItsPlace) {
      EXPECT_EQ(test::ReadStoreText(), before) << test::Name(how);
    }
  }
}

// A file damaged on disk after the store read it whole is the same: the
// commit writes over it and says nothing, whether the store went on with
// the values it had read or read nothing but the one value.
TEST(SettingsStore, AFileDamagedAfterItWasReadIsWrittenWithoutAFalseError) {
  for (const QByteArray& damaged : test::kDamagedStores) {
    for (const bool read_first : {true, false}) {
      // The trace shows the first 20 bytes in hex, as damaged content need not be printable.
      SCOPED_TRACE(damaged.left(20).toHex().toStdString() + (read_first ? " read" : ""));
      test::WriteStoreList({QStringLiteral("old.log")});
      SettingsStore store;
      ASSERT_TRUE(store.OpenKey(false));
      if (read_first) {
        EXPECT_EQ(store.ReadString(QStringLiteral("Log0")), QStringLiteral("old.log"));
      }
      // The damage comes after OpenKey and, in the first variant, after a read. Earlier damage
      // would test the opening of a bad file, which is another case.
      test::WriteStore(damaged);
      store.WriteString(QStringLiteral("Log0"), QStringLiteral("new.log"));
      EXPECT_NO_THROW(store.Commit());
      SettingsStore again;
      ASSERT_TRUE(again.OpenKey(false));
      EXPECT_EQ(again.ReadString(QStringLiteral("Log0")), QStringLiteral("new.log"));
    }
  }
}

// A damaged file is a read's trouble, not a write's: a commit over it
// reports nothing and writes, and a write that cannot reach the file is
// still reported.
TEST(SettingsStore, ADamagedFileIsWrittenAndAFailedWriteStillReported) {
  for (const QByteArray& damaged : test::kDamagedStores) {
    SCOPED_TRACE(damaged.left(20).toHex().toStdString());
    test::WriteStore(damaged);
    {
      SettingsStore store;
      ASSERT_TRUE(store.OpenKey(true));
      EXPECT_TRUE(store.ReadString(QStringLiteral("Log0")).isEmpty());
      store.WriteString(QStringLiteral("Log0"), QStringLiteral("a.log"));
      EXPECT_NO_THROW(store.Commit());
      // The same object goes on: a second commit is no false error either.
      store.WriteString(QStringLiteral("Log1"), QStringLiteral("b.log"));
      EXPECT_NO_THROW(store.Commit());
    }
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(false));
    // Both values must be there: the second commit may not lose what the first one wrote over the
    // damage.
    EXPECT_EQ(store.ReadString(QStringLiteral("Log0")), QStringLiteral("a.log"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Log1")), QStringLiteral("b.log"));

    for (const test::Unwritable how : test::kUnwritableKinds) {
      // The commits above have replaced the damaged bytes, so they are put back for each kind.
      test::WriteStore(damaged);
      const QString outcome = test::WithUnwritableStore(how, [] {
        SettingsStore store;
        store.OpenKey(true);
        // Reading first makes the store meet the damage before it writes, so the error expected
        // below has to come from the write alone.
        store.ReadString(QStringLiteral("Log0"));
        store.WriteString(QStringLiteral("Log0"), QStringLiteral("new"));
        try {
          store.Commit();
        } catch (const tessary::Error& e) {
          return QString::fromUtf8(e.what());
        }
        return QStringLiteral("no error");
      });
      // Leaves out only this kind and goes on with the next.
      if (outcome == test::kSkipped) continue;
      EXPECT_EQ(outcome, QStringLiteral("Failed to set data for 'Log0'")) << test::Name(how);
      if (how != test::Unwritable::kFolderInItsPlace) {
        EXPECT_EQ(test::ReadStoreText(), damaged) << test::Name(how);
      }
    }
  }
}
