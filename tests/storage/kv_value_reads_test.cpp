/*
 * Sets out what a typed read answers when the stored value has another type. The memory and box
 * stores convert where they can, and both run through one table of writes and expected reads. The
 * preferences do not convert, except that an integer also reads as a real. The content cache
 * splits a content key by type: text goes to its own file, and a number goes through to the
 * preferences. The last test covers the parsers that turn text into numbers.
 */
#include "storage/box_engine.h"
#include "storage/content_cache_store_io.h"
#include "storage/indexeddb_store.h"
#include "storage/memory_store.h"
#include "storage/shared_prefs_store.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace maralen::testing {
namespace {

// The box store and the memory store read values of any type the same way.
class LenientStoreTest : public StorageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The parameter "memory" picks the memory store, and any other value picks the box store.
  std::shared_ptr<KvStore> makeStore() {
    if (QString::fromLatin1(GetParam()) == u"memory") return std::make_shared<MemoryStore>();
    return runTask(IndexedDbStore::create());
  }
};

// One write and the answer expected from each of the five typed getters. An empty optional means
// that the getter must answer nothing.
struct ReadCase {
  const char* name;
  std::function<QCoro::Task<bool>(KvStore&)> write;
  std::optional<QString> text;
  std::optional<qint64> integer;
  std::optional<double> real;
  std::optional<bool> flag;
  std::optional<QStringList> list;
};

// Conversion is not symmetric. Integer 3 reads as the real 3.0, but the real 3.0 does not read as
// an integer. Text "42" reads as both kinds of number, while text "true" does not read as a bool.
// Every stored type has a text form, and a whole real keeps its ".0" there.
TEST_P(LenientStoreTest, TypedReadsOfEveryStoredType) {
  const QString key = QStringLiteral("k");
  const std::vector<ReadCase> cases = {
      {"text 42", [&](KvStore& s) { return s.setString(key, QStringLiteral("42")); }, QStringLiteral("42"), 42, 42.0,
       std::nullopt, std::nullopt},
      {"text 4.2", [&](KvStore& s) { return s.setString(key, QStringLiteral("4.2")); }, QStringLiteral("4.2"),
       std::nullopt, 4.2, std::nullopt, std::nullopt},
      {"text true", [&](KvStore& s) { return s.setString(key, QStringLiteral("true")); }, QStringLiteral("true"),
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"integer 3", [&](KvStore& s) { return s.setInt(key, 3); }, QStringLiteral("3"), 3, 3.0, std::nullopt,
       std::nullopt},
      {"double 3.0", [&](KvStore& s) { return s.setDouble(key, 3.0); }, QStringLiteral("3.0"), std::nullopt, 3.0,
       std::nullopt, std::nullopt},
      {"double 0.1", [&](KvStore& s) { return s.setDouble(key, 0.1); }, QStringLiteral("0.1"), std::nullopt, 0.1,
       std::nullopt, std::nullopt},
      {"bool", [&](KvStore& s) { return s.setBool(key, true); }, QStringLiteral("true"), std::nullopt, std::nullopt,
       true, std::nullopt},
      {"list",
       [&](KvStore& s) {
         return s.setStringList(key, {QStringLiteral("a"), QStringLiteral("ә")});
       },
       QStringLiteral("[a, ә]"), std::nullopt, std::nullopt, std::nullopt,
       QStringList{QStringLiteral("a"), QStringLiteral("ә")}},
  };
  // All rows share one store and one key, so a leftover from the row before would show. After
  // "integer 3", the row "double 3.0" must make getInt answer nothing again.
  std::shared_ptr<KvStore> store = makeStore();
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each setter replaces a value of any other type.
    ASSERT_TRUE(runTask(c.write(*store)));
    EXPECT_EQ(store->getString(key), c.text);
    EXPECT_EQ(store->getInt(key), c.integer);
    EXPECT_EQ(store->getDouble(key), c.real);
    EXPECT_EQ(store->getBool(key), c.flag);
    EXPECT_EQ(store->getStringList(key), c.list);
  }
}

TEST_P(LenientStoreTest, MissingKeysReadAsNothingAndRemoveAlwaysSucceeds) {
  std::shared_ptr<KvStore> store = makeStore();
  EXPECT_FALSE(store->getString(QStringLiteral("missing")));
  EXPECT_FALSE(store->getInt(QStringLiteral("missing")));
  // Removing a key that is not there counts as success, since the key is absent afterwards either
  // way.
  EXPECT_TRUE(runTask(store->remove(QStringLiteral("missing"))));
  ASSERT_TRUE(runTask(store->setInt(QStringLiteral("a"), 1)));
  ASSERT_TRUE(runTask(store->setString(QStringLiteral("b"), QStringLiteral("x"))));
  QSet<QString> keys = store->getKeys();
  EXPECT_EQ(keys, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
  keys.clear();  // the caller's own copy
  // Still two keys: emptying the returned set must not reach into the store.
  EXPECT_EQ(store->getKeys().size(), 2);
  ASSERT_TRUE(runTask(store->remove(QStringLiteral("a"))));
  EXPECT_EQ(store->getKeys(), (QSet<QString>{QStringLiteral("b")}));
}

// Runs each parameterised test once per store. "memory" must match the text that makeStore
// compares with.
INSTANTIATE_TEST_SUITE_P(Stores, LenientStoreTest, ::testing::Values("memory", "box"));

// The preferences answer only a value of the asked type (reals also from
// integers); the content cache answers text reads of its keys from memory and
// forwards every other read.
TEST_F(StorageTest, PreferencesAndTheContentCacheReadOnlyTheStoredType) {
  std::shared_ptr<SharedPrefsStore> prefs = runTask(SharedPrefsStore::create());
  ASSERT_TRUE(runTask(prefs->setInt(QStringLiteral("n"), 3)));
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("t"), QStringLiteral("42"))));
  EXPECT_EQ(prefs->getInt(QStringLiteral("n")), 3);
  // The one widening that the preferences allow: integer 3 answers as 3.0. The text "42" below is
  // not parsed as a number, unlike in the memory and box stores.
  EXPECT_EQ(prefs->getDouble(QStringLiteral("n")), 3.0);
  EXPECT_FALSE(prefs->getString(QStringLiteral("n")));
  EXPECT_FALSE(prefs->getBool(QStringLiteral("n")));
  EXPECT_EQ(prefs->getString(QStringLiteral("t")), QStringLiteral("42"));
  EXPECT_FALSE(prefs->getInt(QStringLiteral("t")));
  EXPECT_FALSE(prefs->getDouble(QStringLiteral("t")));
  EXPECT_FALSE(prefs->getStringList(QStringLiteral("t")));

  std::shared_ptr<KvStore> cache = runTask(withNativeContentCache(prefs));
  ASSERT_TRUE(std::dynamic_pointer_cast<FileContentCacheStore>(cache));
  const QString snapshot = QStringLiteral("offline.home_snapshot.v2");
  ASSERT_TRUE(runTask(cache->setString(snapshot, QStringLiteral("42"))));
  EXPECT_EQ(cache->getString(snapshot), QStringLiteral("42"));
  // The integer read is forwarded to the preferences, which hold nothing under this key, so the
  // text "42" in the cache is not considered.
  EXPECT_FALSE(cache->getInt(snapshot));
  // The text was stored by the cache alone and left no copy in the preferences.
  EXPECT_FALSE(prefs->getString(snapshot));
  // A number under a content key is the preferences' own business.
  ASSERT_TRUE(runTask(cache->setInt(snapshot, 7)));
  EXPECT_EQ(prefs->getInt(snapshot), 7);
  EXPECT_EQ(cache->getInt(snapshot), 7);
  // The key now has two values side by side, 7 in the preferences and "42" in the cache. The type
  // asked for decides which one is read, and writing the number did not remove the text.
  EXPECT_EQ(cache->getString(snapshot), QStringLiteral("42"));
  EXPECT_EQ(cache->getInt(QStringLiteral("n")), 3);
  // "n" is not a content key, so even the text read is forwarded, and the preferences find an
  // integer there.
  EXPECT_FALSE(cache->getString(QStringLiteral("n")));
}

TEST(KvTextForms, DecimalParsingIsStrict) {
  // Spaces around the number and a minus sign are accepted.
  EXPECT_EQ(kv::parseDecimalInt(QStringLiteral(" -17 ")), -17);
  EXPECT_FALSE(kv::parseDecimalInt(QStringLiteral("0x1F")));
  EXPECT_FALSE(kv::parseDecimalInt(QStringLiteral("1e3")));
  // Larger than the greatest qint64, 9223372036854775807. The answer is nothing, not a clamped or
  // wrapped number.
  EXPECT_FALSE(kv::parseDecimalInt(QStringLiteral("99999999999999999999")));
  // The exponent form that the integer parser refused above is accepted for a real, although its
  // value is whole.
  EXPECT_EQ(kv::parseDecimalNumber(QStringLiteral("1e3")), 1000.0);
  EXPECT_EQ(kv::parseDecimalNumber(QStringLiteral(".5")), 0.5);
  EXPECT_FALSE(kv::parseDecimalNumber(QStringLiteral("nan")));
  // Only a point separates decimals. A comma makes the whole text invalid, rather than ending the
  // number at 1.
  EXPECT_FALSE(kv::parseDecimalNumber(QStringLiteral("1,5")));
}

}  // namespace
}  // namespace maralen::testing
