/*
 * Tests how createStore() picks a store: preferences first, then the box, then memory. A candidate
 * has to pass a probe that writes, reads back and removes a key, and a failure at any of these
 * steps moves the choice on. resetForTests() forgets the earlier choice and can put in scripted
 * candidates, so it comes before createStore() in the cases that need a fresh selection. Later
 * calls return the store already chosen.
 */
#include "storage/store_factory.h"
#include "storage/content_cache_store_io.h"
#include "storage/indexeddb_store.h"
#include "storage/memory_store.h"
#include "storage_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class StoreFactoryTest : public StorageTest {
 protected:
  // Candidates made by the test; each maker counts its calls.
  struct Made {
    int preferencesMade = 0;
    int boxMade = 0;
  };

  // A null store stands for a candidate that cannot be made: its maker counts the call and then
  // throws. The makers keep the made pointer, so the caller's Made must outlive their use.
  StoreCandidates candidates(std::shared_ptr<KvStore> preferences, std::shared_ptr<KvStore> box, Made* made) {
    StoreCandidates result;
    result.preferences = [preferences, made]() -> QCoro::Task<std::shared_ptr<KvStore>> {
      ++made->preferencesMade;
      if (!preferences) throw AppError(QStringLiteral("no preferences here"));
      co_return std::shared_ptr<KvStore>(preferences);
    };
    result.box = [box, made]() -> QCoro::Task<std::shared_ptr<KvStore>> {
      ++made->boxMade;
      if (!box) throw AppError(QStringLiteral("no box here"));
      co_return std::shared_ptr<KvStore>(box);
    };
    return result;
  }
};

TEST_F(StoreFactoryTest, AWorkingPreferencesStoreIsChosenAndProbedTwiceWithoutLeavingTheProbe) {
  std::shared_ptr<KvStore> chosen = runTask(createStore());
  std::shared_ptr<FileContentCacheStore> cache = std::dynamic_pointer_cast<FileContentCacheStore>(chosen);
  ASSERT_TRUE(cache);
  // The probe key must be gone from memory and, on the next line, from the preferences file on
  // disk too.
  EXPECT_FALSE(chosen->getKeys().contains(QStringLiteral("__probe__")));
  EXPECT_FALSE(readAll(PlatformPreferences::defaultFilePath()).contains("__probe__"));
  EXPECT_EQ(StoreFactory::chosenStore(), chosen);
  EXPECT_EQ(runTask(createStore()), chosen);

  // The probe writes the time in epoch milliseconds, twice for this candidate.
  auto counting = std::make_shared<ScriptedStore>();
  Made made;
  StoreFactory::resetForTests(candidates(counting, nullptr, &made));
  EXPECT_EQ(runTask(createStore()), counting);
  EXPECT_EQ(counting->writes[QStringLiteral("__probe__")], 2);
  // The preferences passed, so the box was not even made.
  EXPECT_EQ(made.boxMade, 0);
  EXPECT_TRUE(counting->getKeys().isEmpty());
}

TEST_F(StoreFactoryTest, TheChosenStoreHoldsTheContentCacheFilesAndPreferencesOnDiskBeforeTheChoice) {
  // The folder is read while the preferences load: both reach the store.
  const QString key = QStringLiteral("article.cache.7");
  const QString value = QStringLiteral("{\"title\":\"Абай жолы\"}");
  const QString folder = supportPath(QStringLiteral("content_cache_v1"));
  writeAll(QDir(folder).filePath(contentCacheFileName(key)), value.toUtf8());
  // A half-written companion beside the real file. It must not be loaded as content, and loading
  // is expected to delete it.
  writeAll(QDir(folder).filePath(contentCacheFileName(key)) + ".tmp", "the first half of a");
  writeAll(PlatformPreferences::defaultFilePath(), QByteArrayLiteral("{\"reading.font_size\": 18.5}"));
  // Both resets follow the writing of the files, so the selection below has to load from disk
  // instead of reusing what is in memory.
  PlatformPreferences::resetForTests();
  StoreFactory::resetForTests();
  std::shared_ptr<KvStore> chosen = runTask(createStore());
  ASSERT_TRUE(std::dynamic_pointer_cast<FileContentCacheStore>(chosen));
  EXPECT_EQ(chosen->getString(key), value);
  EXPECT_EQ(chosen->getDouble(QStringLiteral("reading.font_size")), 18.5);
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
  EXPECT_FALSE(chosen->getKeys().contains(QStringLiteral("__probe__")));
}

TEST_F(StoreFactoryTest, PreferencesThatReadBackSomethingElseGiveWayToTheBox) {
  auto lying = std::make_shared<ScriptedStore>();
  lying->readBackOther = true;
  Made made;
  StoreCandidates chosenFrom = candidates(lying, nullptr, &made);
  // The real box maker replaces the scripted one, so the fallback is checked down to the file it
  // creates.
  chosenFrom.box = StoreCandidates::standard().box;
  StoreFactory::resetForTests(chosenFrom);
  std::shared_ptr<KvStore> chosen = runTask(createStore());
  EXPECT_TRUE(std::dynamic_pointer_cast<IndexedDbStore>(chosen));
  EXPECT_TRUE(QFileInfo::exists(documentsPath(QStringLiteral("app_cache.box"))));
  EXPECT_FALSE(chosen->getKeys().contains(QStringLiteral("__probe__")));
}

TEST_F(StoreFactoryTest, FailingCandidatesLeaveTheMemoryStore) {
  struct Case {
    const char* name;
    std::function<void(ScriptedStore&)> breakIt;
  };
  // Each case breaks a different step of the probe. The last one writes and reads correctly but is
  // refused because it cannot take the probe key away again.
  const std::vector<Case> cases = {
      {"answers false", [](ScriptedStore& s) { s.answerFalse = true; }},
      {"reads back something else", [](ScriptedStore& s) { s.readBackOther = true; }},
      {"fails", [](ScriptedStore& s) { s.failWrites = true; }},
      {"cannot remove", [](ScriptedStore& s) { s.failingRemovals = {QStringLiteral("__probe__")}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto preferences = std::make_shared<ScriptedStore>();
    auto box = std::make_shared<ScriptedStore>();
    // Both candidates are broken in the same way, so the box has to fail the probe by itself and
    // is not merely skipped.
    c.breakIt(*preferences);
    c.breakIt(*box);
    Made made;
    StoreFactory::resetForTests(candidates(preferences, box, &made));
    std::shared_ptr<KvStore> chosen = runTask(createStore());
    EXPECT_TRUE(std::dynamic_pointer_cast<MemoryStore>(chosen));
    EXPECT_TRUE(chosen->getKeys().isEmpty());
    // Shows that the box was tried once before the memory store was taken.
    EXPECT_EQ(made.boxMade, 1);
  }
  // Candidates that cannot even be made.
  Made made;
  // Here the makers throw before there is a store to probe; that counts as a failed candidate and
  // does not reach the caller of createStore().
  StoreFactory::resetForTests(candidates(nullptr, nullptr, &made));
  EXPECT_TRUE(std::dynamic_pointer_cast<MemoryStore>(runTask(createStore())));
  EXPECT_EQ(made.preferencesMade, 1);
  EXPECT_EQ(made.boxMade, 1);
}

TEST_F(StoreFactoryTest, ConcurrentCallersShareOneSelection) {
  auto preferences = std::make_shared<ScriptedStore>();
  Made made;
  StoreFactory::resetForTests(candidates(preferences, nullptr, &made));
  // Both calls are started before either is awaited. If each ran its own selection,
  // preferencesMade would be 2 and callers could end up with different stores.
  QCoro::Task<std::shared_ptr<KvStore>> first = createStore();
  QCoro::Task<std::shared_ptr<KvStore>> second = createStore();
  EXPECT_EQ(runTask(first), preferences);
  EXPECT_EQ(runTask(second), preferences);
  EXPECT_EQ(made.preferencesMade, 1);
  // A call after the selection has finished gets the same store, and the count stays at 1.
  EXPECT_EQ(runTask(createStore()), preferences);
  EXPECT_EQ(made.preferencesMade, 1);
}

}  // namespace
}  // namespace maralen::testing
