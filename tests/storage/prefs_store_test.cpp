/*
 * Checks that facades made by getInstance() share one store object, and that clearing the content
 * cache spares a fixed set of keys. Keys go in through setString(), clearContentCache() runs, and
 * what survives is read from the store underneath rather than from the facade. The failure case
 * builds the facade directly on a ScriptedStore, so that a single removal can be made to fail.
 */
#include "storage/prefs_store.h"
#include "storage/content_cache_store_io.h"
#include "storage_test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using PrefsStoreTest = StorageTest;

TEST_F(PrefsStoreTest, EveryFacadeWrapsTheOneChosenStore) {
  PrefsStore first = runTask(PrefsStore::getInstance());
  PrefsStore second = runTask(PrefsStore::getInstance());
  EXPECT_EQ(first.store(), second.store());
  ASSERT_TRUE(runTask(first.setDouble(QStringLiteral("global_font_size"), 18.0)));
  EXPECT_EQ(second.getDouble(QStringLiteral("global_font_size")), 18.0);
}

TEST_F(PrefsStoreTest, ClearContentCacheKeepsIdentitySessionAndReadingPositions) {
  const QStringList kept = {"device_id",
                            "install_id",
                            "auth_token",
                            "refresh_token",
                            "user_data",
                            "account_session_revoked",
                            "native_auth_token_blocked",
                            "native_refresh_token_blocked",
                            "book.continue_reading.v1.guest",
                            "reading.reminder.v1.u1",
                            "support.notifications.last",
                            "support.notified.9",
                            "scroll_position_12",
                            "book_page_position_12",
                            "book_page_segment_12",
                            "book_page_turn_mode_12",
                            "reading_progress_12",
                            "article_reader_scroll_position_v1_5",
                            "bookmarks_book-1"};
  // Several of these nearly match a kept key: device_id_old extends device_id, reading_progress
  // lacks the id that reading_progress_12 carries, and native_auth_token lacks the _blocked
  // ending. A looser prefix match in isKeptByClear() would spare them and fail the test.
  const QStringList removed = {
      "offline.home_snapshot.v2",  "cached_books",  "global_font_size", "global_use_tote",  "network_region_cache",
      "profile.overview.cache.v1", "device_id_old", "reading_progress", "native_auth_token"};
  PrefsStore prefs = runTask(PrefsStore::getInstance());
  for (const QString& key : kept + removed) ASSERT_TRUE(runTask(prefs.setString(key, QStringLiteral("v"))));
  // A content cache key has a file of its own under content_cache_v1. Seeing the file before the
  // clearing is what gives its absence afterwards a meaning.
  const QString snapshotFile = supportPath(QStringLiteral("content_cache_v1/") +
                                           contentCacheFileName(QStringLiteral("offline.home_snapshot.v2")));
  ASSERT_TRUE(QFileInfo::exists(snapshotFile));

  runTask(prefs.clearContentCache());
  EXPECT_EQ(prefs.store()->getKeys(), QSet<QString>(kept.begin(), kept.end()));
  EXPECT_FALSE(QFileInfo::exists(snapshotFile));
  for (const QString& key : kept) EXPECT_TRUE(PrefsStore::isKeptByClear(key)) << key.toStdString();
  for (const QString& key : removed) EXPECT_FALSE(PrefsStore::isKeptByClear(key)) << key.toStdString();
}

TEST_F(PrefsStoreTest, AFailedRemovalEndsTheClearingAndFailsTheCall) {
  auto store = std::make_shared<ScriptedStore>();
  PrefsStore prefs(store);
  for (const char* key : {"a", "b", "c", "device_id"}) ASSERT_TRUE(runTask(prefs.setString(key, "v")));
  // Set after the writes, so the four keys are in place first. Nothing is asserted about a and c,
  // because whether they went before b failed depends on the order of removal.
  store->failingRemovals = {QStringLiteral("b")};
  EXPECT_THROW(runTask(prefs.clearContentCache()), AppError);
  EXPECT_TRUE(store->getKeys().contains(QStringLiteral("b")));
  EXPECT_TRUE(store->getKeys().contains(QStringLiteral("device_id")));
}

}  // namespace
}  // namespace maralen::testing
