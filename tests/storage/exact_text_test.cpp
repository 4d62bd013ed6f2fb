/*
 * Checks that three persistent stores give a text back unchanged, above all where it holds U+FEFF,
 * which a decoder may take for a byte order mark and drop. stores() pairs each store's name with a
 * function that opens it; the single test writes through one opening and reads through a second,
 * so what it compares has been through the disk.
 */
#include "storage/box_engine.h"
#include "storage/content_cache_store_io.h"
#include "storage/indexeddb_store.h"
#include "storage/shared_prefs_store.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace maralen::testing {
namespace {

const QString kBom(QChar(0xFEFF));

// Every persistent store, reopened the way a new start opens it.
struct StoreCase {
  const char* name;
  bool listsToo;
  // A call has to let go of what the process holds before it opens the store, by resetForTests()
  // or closeAll(); otherwise the second opening could answer from memory.
  std::function<std::shared_ptr<KvStore>()> start;
};

std::vector<StoreCase> stores() {
  return {
      {"preferences", true,
       [] {
         PlatformPreferences::resetForTests();
         std::shared_ptr<KvStore> store = runTask(SharedPrefsStore::create());
         return store;
       }},
      {"app_cache box", true,
       [] {
         runTask(BoxEngine::instance().closeAll());
         std::shared_ptr<KvStore> store = runTask(IndexedDbStore::create());
         return store;
       }},
      {"content cache", false,
       [] {
         PlatformPreferences::resetForTests();
         return runTask(withNativeContentCache(runTask(SharedPrefsStore::create())));
       }},
  };
}

using ExactTextTest = StorageTest;

TEST_F(ExactTextTest, EveryStoreGivesBackTheTextItWasGivenAfterARestart) {
  const std::vector<QString> texts = {kBom,
                                      kBom + QStringLiteral("Сәлем"),
                                      kBom + kBom + QStringLiteral("x"),
                                      QStringLiteral("a") + kBom,
                                      QStringLiteral(" \t\n"),
                                      QString()};
  for (const StoreCase& c : stores()) {
    SCOPED_TRACE(c.name);
    // Keys that live in files in the content cache, and plain keys elsewhere.
    auto key = [&](int i) { return QStringLiteral("article.cache.exact.%1").arg(i); };
    std::shared_ptr<KvStore> store = c.start();
    for (int i = 0; i < int(texts.size()); ++i) ASSERT_TRUE(runTask(store->setString(key(i), texts[size_t(i)])));
    // Keys are stored as text too, and one that lost its mark could not be found again.
    const QString bomKey = kBom + QStringLiteral("key");
    const QStringList list = {kBom + QStringLiteral("first"), kBom, QString()};
    if (c.listsToo) {
      ASSERT_TRUE(runTask(store->setStringList(QStringLiteral("list"), list)));
      ASSERT_TRUE(runTask(store->setInt(bomKey, 1)));
    }

    std::shared_ptr<KvStore> again = c.start();
    for (int i = 0; i < int(texts.size()); ++i) {
      const std::optional<QString> read = again->getString(key(i));
      ASSERT_TRUE(read) << i;
      // A lost mark shows here as a size, 0 instead of 1 for the first text, while U+FEFF itself
      // is invisible in printed output.
      EXPECT_EQ(read->size(), texts[size_t(i)].size()) << i;
      EXPECT_EQ(*read, texts[size_t(i)]) << i;
    }
    if (c.listsToo) {
      EXPECT_EQ(again->getStringList(QStringLiteral("list")), list);
      EXPECT_EQ(again->getInt(bomKey), 1);
      EXPECT_TRUE(again->getKeys().contains(bomKey));
    }
  }
}

}  // namespace
}  // namespace maralen::testing
