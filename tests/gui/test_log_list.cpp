// The log list in the store, without a window: read up to the first gap,
// written over the old list, the rest removed only when asked.
#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "app/log_list.h"
#include "core/error.h"
#include "gui_test_support.h"
#include "platform/settings_store.h"

namespace test = tessary::test;
using tessary::app::LogList;
using tessary::platform::SettingsStore;

namespace {

// Paths arrive one by one, so those read before an error stay in the list: with a good Log0 and a
// bad Log1 the caller gets one path and the error.
QStringList Read(SettingsStore& store, std::optional<tessary::Error>& error) {
  QStringList paths;
  try {
    LogList(store).Read([&paths](const QString& path) { paths << path; });
  } catch (const tessary::Error& e) {
    error = e;
  }
  return paths;
}

QStringList Numbered(int count) {
  QStringList paths;
  for (int i = 0; i < count; ++i) paths << QStringLiteral("/logs/%1.log").arg(i);
  return paths;
}

}  // namespace

TEST(LogList, ReadsUpToTheFirstGap) {
  const struct {
    const char* what;
    QByteArray store;  // the file's lines after [General]; empty: no store
    QStringList paths;
    const char* bad_value;  // named by an "Invalid data type" error, if any
  } cases[] = {
      {"no store", "", {}, nullptr},
      {"three in a row", "Log0=a\nLog1=b\nLog2=c\n", {"a", "b", "c"}, nullptr},
      {"in any order in the file", "Log1=b\nLog0=a\n", {"a", "b"}, nullptr},
      {"a gap at Log2", "Log0=a\nLog1=b\nLog3=d\n", {"a", "b"}, nullptr},
      {"an empty value ends it", "Log0=a\nLog1=\nLog2=c\n", {"a"}, nullptr},
      {"nothing at Log0", "Log1=b\nLog2=c\n", {}, nullptr},
      {"another kind at Log1: what came before it",
       "Log0=a\nLog1=@ByteArray(x)\nLog2=c\n",
       {"a"},
       "Log1"},
      {"other names are not entries", "log0=a\nLog00=b\nLogs=c\n", {}, nullptr},
  };
  for (const auto& c : cases) {
    if (c.store.isEmpty()) {
      // The tests of a program share one store file, so entries left by an earlier test have to go
      // for this case.
      test::RemoveStore();
    } else {
      test::WriteStore("[General]\n" + c.store);
    }
    SettingsStore store;
    store.OpenKey(true);
    std::optional<tessary::Error> error;
    EXPECT_EQ(Read(store, error), c.paths) << c.what;
    EXPECT_EQ(error.has_value(), c.bad_value != nullptr) << c.what;
    // Both sides are checked so that a mismatch, already reported above, neither reads an empty
    // optional nor compares with a null text.
    if (error && c.bad_value != nullptr) {
      EXPECT_EQ(error->kind(), tessary::ErrorKind::kInvalidDataType) << c.what;
      EXPECT_EQ(error->subject(), c.bad_value) << c.what;
    }
  }
}

// Eleven is the smallest count that needs a two-digit name. In text order Log10 sorts before Log2,
// so a reader that went by sorted names would give /logs/10.log third instead of last.
TEST(LogList, ElevenEntriesCountOnFromLog9ToLog10) {
  test::WriteStoreList(Numbered(11));
  SettingsStore store;
  store.OpenKey(false);
  std::optional<tessary::Error> error;
  EXPECT_EQ(Read(store, error), Numbered(11));
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(LogList::Name(10), QStringLiteral("Log10"));
}

// Write sets the entries from Log0 on and leaves the rest, while Replace also removes what
// follows, up to the first missing name. With Log0, Log1, Log2 and Log4 stored, replacing by one
// path sets Log0, removes Log1 and Log2 and stops at the absent Log3, so Log4 stays.
TEST(LogList, WriteAndReplace) {
  const struct {
    const char* what;
    QByteArray before;  // the store's lines after [General]
    QStringList paths;
    bool replace;
    QStringList stored;  // as QSettings lists them, names in sort order
  } cases[] = {
      {"write a longer list", "Log0=a\n", {"x", "y"}, false, {"Log0=x", "Log1=y"}},
      {"write keeps what follows",
       "Log0=a\nLog1=b\nLog2=c\n",
       {"x"},
       false,
       {"Log0=x", "Log1=b", "Log2=c"}},
      {"write over a gap at Log0",
       "Log1=b\nLog2=c\n",
       {"x"},
       false,
       {"Log0=x", "Log1=b", "Log2=c"}},
      {"write nothing", "Log0=a\nLog1=b\n", {}, false, {"Log0=a", "Log1=b"}},
      {"replace by fewer",
       "Log0=a\nLog1=b\nLog2=c\nLog3=d\nLog4=e\n",
       {"x", "y"},
       true,
       {"Log0=x", "Log1=y"}},
      {"replace by nothing", "Log0=a\nLog1=b\n", {}, true, {}},
      {"replace by more", "Log0=a\n", {"x", "y", "z"}, true, {"Log0=x", "Log1=y", "Log2=z"}},
      {"replace stops at the first gap",
       "Log0=a\nLog1=b\nLog2=c\nLog4=e\n",
       {"x"},
       true,
       {"Log0=x", "Log4=e"}},
      {"replace leaves other names",
       "Log0=a\nLog1=b\nother=o\n",
       {"x"},
       true,
       {"Log0=x", "other=o"}},
  };
  for (const auto& c : cases) {
    test::WriteStore("[General]\n" + c.before);
    SettingsStore store;
    // A failure here ends the whole test, not just this case: the writes below need an open store
    // and throw without one.
    ASSERT_TRUE(store.OpenKey(false));
    LogList list(store);
    if (c.replace) {
      list.Replace(c.paths);
    } else {
      list.Write(c.paths);
    }
    // Closed first, as StoredValues reads the file through a QSettings of its own.
    store.CloseKey();
    EXPECT_EQ(test::StoredValues(), c.stored) << c.what;
  }
}

// Two paths are given, so an error that names Log0 shows that the first entry already fails. The
// try block sits inside the loop so that a throw from Write does not keep Replace from being
// tested.
TEST(LogList, WritingWithNoStoreOpenNamesLog0) {
  SettingsStore store;  // never opened
  for (const bool replace : {false, true}) {
    try {
      if (replace) {
        LogList(store).Replace({"a", "b"});
      } else {
        LogList(store).Write({"a", "b"});
      }
      // Reached only if the call did not throw.
      ADD_FAILURE() << "no error, replace " << replace;
    } catch (const tessary::Error& e) {
      EXPECT_EQ(e.kind(), tessary::ErrorKind::kFailedToSetData) << replace;
      EXPECT_EQ(e.subject(), "Log0") << replace;
    }
  }
}
