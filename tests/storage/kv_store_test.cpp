/*
 * Shows how a write that cannot be stored reaches the caller of each store. The preferences store
 * answers false and keeps its old value, and the content cache in front of it passes that answer
 * on. The box store throws instead. The failures are real ones: a folder stands where the
 * preferences file belongs, or the boxes are closed under a store still in use. A good value is
 * written before each failure, so there is something old to compare with.
 */
#include "storage/box_engine.h"
#include "storage/content_cache_store_io.h"
#include "storage/indexeddb_store.h"
#include "storage/shared_prefs_store.h"
#include "storage_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace maralen::testing {
namespace {

// A folder in the preferences file's place: no replacement can be renamed
// onto it.
void blockPreferencesFile() {
  const QString path = PlatformPreferences::defaultFilePath();
  // The file has to go first, because mkpath cannot make a folder while a plain file holds the
  // name.
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkpath(path));
}

// What the preferences cannot store is answered with false and leaves the
// old value; the content cache passes that answer on.
TEST_F(StorageTest, WritesThePreferencesCannotStoreAnswerFalse) {
  std::shared_ptr<SharedPrefsStore> prefs = runTask(SharedPrefsStore::create());
  std::shared_ptr<KvStore> cache = runTask(withNativeContentCache(prefs));
  // The cast proves that the cache is the one that keeps files. The checks on the content folder
  // at the end depend on it.
  ASSERT_TRUE(std::dynamic_pointer_cast<FileContentCacheStore>(cache));
  const QString snapshot = QStringLiteral("offline.home_snapshot.v2");
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("k"), QStringLiteral("kept"))));
  ASSERT_TRUE(runTask(cache->setString(snapshot, QStringLiteral("file"))));
  // This goes past the cache, so the same key now exists both as a file and in the preferences.
  // The last removal needs both.
  ASSERT_TRUE(runTask(prefs->setString(snapshot, QStringLiteral("stray copy"))));
  // Tried while the file can still be written, so the false comes from the value itself.
  EXPECT_FALSE(runTask(prefs->setDouble(QStringLiteral("nan"), std::nan(""))));
  EXPECT_FALSE(prefs->getKeys().contains(QStringLiteral("nan")));

  blockPreferencesFile();
  const struct {
    const char* name;
    // Held as a function because a task starts as soon as it is made. This way each write starts
    // only on its own turn in the loop.
    std::function<QCoro::Task<bool>()> write;
  } cases[] = {
      {"text", [&] { return prefs->setString(QStringLiteral("k"), QStringLiteral("lost")); }},
      {"integer", [&] { return prefs->setInt(QStringLiteral("k"), 1); }},
      {"double", [&] { return prefs->setDouble(QStringLiteral("k"), 1.5); }},
      {"bool", [&] { return prefs->setBool(QStringLiteral("k"), true); }},
      {"list", [&] { return prefs->setStringList(QStringLiteral("k"), {QStringLiteral("a")}); }},
      {"removal", [&] { return prefs->remove(QStringLiteral("k")); }},
      {"through the cache", [&] { return cache->setString(QStringLiteral("k"), QStringLiteral("lost")); }},
      {"removal through the cache", [&] { return cache->remove(QStringLiteral("k")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(runTask(c.write()));
    // Reading the old text back also shows that a failed write of another type did not change the
    // entry's type.
    EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("kept"));
  }
  // The file goes; the copy in the preferences cannot, and says so.
  EXPECT_FALSE(runTask(cache->remove(snapshot)));
  EXPECT_FALSE(QFileInfo::exists(
      QDir(supportPath(QStringLiteral("content_cache_v1"))).filePath(contentCacheFileName(snapshot))));
  EXPECT_EQ(prefs->getString(snapshot), QStringLiteral("stray copy"));
}

// The box never answers false: its failures reach the caller.
TEST_F(StorageTest, BoxFailuresReachTheCaller) {
  std::shared_ptr<IndexedDbStore> box = runTask(IndexedDbStore::create());
  ASSERT_TRUE(runTask(box->setString(QStringLiteral("k"), QStringLiteral("kept"))));
  runTask(BoxEngine::instance().closeAll());
  EXPECT_THROW(runTask(box->setString(QStringLiteral("k"), QStringLiteral("lost"))), StateError);
  EXPECT_THROW(runTask(box->setInt(QStringLiteral("k"), 1)), StateError);
  EXPECT_THROW(runTask(box->remove(QStringLiteral("k"))), StateError);
  // Reads still answer after the box is closed, and neither the failed writes nor the failed
  // removal touched the value.
  EXPECT_EQ(box->getString(QStringLiteral("k")), QStringLiteral("kept"));
}

}  // namespace
}  // namespace maralen::testing
