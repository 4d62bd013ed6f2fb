/*
 * Takes the content cache store through its life on disk: which keys go to files and under what
 * names, how writes queue and fail, and how values move out of the preferences. start() and
 * startCache() reset the preferences, open them and lay the cache over them, so calling one again
 * within a test is a restart. Tests look both at what the store returns and at the file
 * underneath, as the two can differ while a write is queued.
 */
#include "content_cache_file.h"
#include "storage/content_cache_store_io.h"
#include "storage/shared_prefs_store.h"
#include "storage/storage_worker.h"
#include "storage_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace maralen::testing {
namespace {

TEST(ContentCacheKeys, WhichKeysLiveInFiles) {
  for (const char* key :
       {"offline.home_snapshot.v2", "offline.home_preview.x", "offline.bookshelf_snapshot.guest", "article.cache.42",
        "media.catalog.snapshot.v1", "media.uploaded_videos.u1", "cached_books", "cached_books_v2"})
    EXPECT_TRUE(isFileContentCacheKey(QString::fromLatin1(key))) << key;
  // Near misses: the first two lack the dot and what follows it, and "xcached_books" has a content
  // name but not at its start. By contrast "cached_books" above qualifies as it stands.
  for (const char* key : {"offline.home_snapshot", "article.cache", "device_id", "xcached_books", ""})
    EXPECT_FALSE(isFileContentCacheKey(QString::fromLatin1(key))) << key;
}

// The key's UTF-8 bytes are escaped one by one: "қ" is D2 9B and becomes %D2%9B, a space %20, "?"
// %3F. A later start finds values by these names, so a change of spelling would leave existing
// files unread.
TEST(ContentCacheKeys, FileNamesArePercentEncodedUriComponents) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("offline.home_snapshot.v2"), QStringLiteral("offline.home_snapshot.v2.json")},
      {QStringLiteral("article.cache.a:b/c"), QStringLiteral("article.cache.a%3Ab%2Fc.json")},
      {QStringLiteral("cached_books!~*'()-_"), QStringLiteral("cached_books!~*'()-_.json")},
      {QStringLiteral("cached_books қ ?"), QStringLiteral("cached_books%20%D2%9B%20%3F.json")},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(contentCacheFileName(key), name) << key.toStdString();
}

class ContentCacheStoreTest : public StorageTest {
 protected:
  QString folder() const { return supportPath(QStringLiteral("content_cache_v1")); }
  QString file(const QString& key) const { return QDir(folder()).filePath(contentCacheFileName(key)); }

  std::shared_ptr<SharedPrefsStore> prefs() { return runTask(SharedPrefsStore::create()); }

  // A fresh start: the preferences and the content cache loaded from disk.
  std::shared_ptr<KvStore> start() {
    // Must come before prefs(), or the store could be opened on preferences still held in memory.
    PlatformPreferences::resetForTests();
    return runTask(withNativeContentCache(prefs()));
  }
  // For tests that need the file-backed type, with wrapped() to reach the preferences below it. A
  // test that makes the folder unusable has to call start() instead, as the cast gives null there.
  std::shared_ptr<FileContentCacheStore> startCache() {
    std::shared_ptr<FileContentCacheStore> store = std::dynamic_pointer_cast<FileContentCacheStore>(start());
    EXPECT_TRUE(store);
    return store;
  }

  const QString snapshot = QStringLiteral("offline.home_snapshot.v2");
};

TEST_F(ContentCacheStoreTest, AValueGoesToItsFileThroughATmpCompanionAndLoadsAtTheNextStart) {
  std::shared_ptr<FileContentCacheStore> store = startCache();
  // Put there after startCache(), so the clean-up at start cannot have removed it and the write
  // itself has to cope with it.
  writeAll(file(snapshot) + ".tmp", "left by an interrupted write");
  const QString value = QStringLiteral("{\"books\":[\"Абай\"]}");
  ASSERT_TRUE(runTask(store->setString(snapshot, value)));
  EXPECT_EQ(textInFile(file(snapshot)), value.toUtf8());
  EXPECT_FALSE(QFileInfo::exists(file(snapshot) + ".tmp"));
  // Never in the preferences.
  EXPECT_FALSE(store->wrapped()->getKeys().contains(snapshot));
  EXPECT_FALSE(readAll(PlatformPreferences::defaultFilePath()).contains("Абай"));

  std::shared_ptr<FileContentCacheStore> next = startCache();
  EXPECT_EQ(next->getString(snapshot), value);
}

TEST_F(ContentCacheStoreTest, KeysWithSeparatorsRoundTripThroughTheirFileNames) {
  const QString key = QStringLiteral("article.cache.https://x/y?z");
  ASSERT_TRUE(runTask(startCache()->setString(key, QStringLiteral("v"))));
  EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("article.cache.https%3A%2F%2Fx%2Fy%3Fz.json"))));
  EXPECT_EQ(startCache()->getString(key), QStringLiteral("v"));
}

TEST_F(ContentCacheStoreTest, ReadsGiveTheOldValueUntilTheQueuedWriteHasFinished) {
  std::shared_ptr<FileContentCacheStore> store = startCache();
  ASSERT_TRUE(runTask(store->setString(snapshot, QStringLiteral("old"))));
  // The three operations are queued without being awaited. Were they to run out of order, the
  // removal could come last and leave no value, or "new" could end up in the file.
  QCoro::Task<bool> first = store->setString(snapshot, QStringLiteral("new"));
  QCoro::Task<bool> removal = store->remove(snapshot);
  QCoro::Task<bool> last = store->setString(snapshot, QStringLiteral("last"));
  EXPECT_EQ(store->getString(snapshot), QStringLiteral("old"));
  EXPECT_TRUE(runTask(first));
  EXPECT_TRUE(runTask(removal));
  EXPECT_TRUE(runTask(last));
  EXPECT_EQ(store->getString(snapshot), QStringLiteral("last"));
  EXPECT_EQ(textInFile(file(snapshot)), QByteArray("last"));
}

TEST_F(ContentCacheStoreTest, TheFileWinsOverAPreferencesCopyWhichIsThenRemoved) {
  const QString onlyInPrefs = QStringLiteral("article.cache.7");
  {
    // The plain store does not sort keys into files, so all 12 keys land in the preferences: the
    // snapshot, the article, device_id and nine of books. Of these device_id alone may remain
    // after the start below.
    std::shared_ptr<SharedPrefsStore> plain = prefs();
    ASSERT_TRUE(runTask(plain->setString(snapshot, QStringLiteral("from preferences"))));
    ASSERT_TRUE(runTask(plain->setString(onlyInPrefs, QStringLiteral("moved"))));
    ASSERT_TRUE(runTask(plain->setString(QStringLiteral("device_id"), QStringLiteral("dev"))));
    for (int i = 0; i < 9; ++i)
      ASSERT_TRUE(runTask(plain->setString(QStringLiteral("cached_books_%1").arg(i), QStringLiteral("x"))));
  }
  // This key now has two copies with different texts, so the read shows which one won.
  writeAll(file(snapshot), "from the file");
  std::shared_ptr<FileContentCacheStore> store = startCache();
  EXPECT_EQ(store->getString(snapshot), QStringLiteral("from the file"));
  EXPECT_EQ(store->getString(onlyInPrefs), QStringLiteral("moved"));
  EXPECT_EQ(textInFile(file(onlyInPrefs)), QByteArray("moved"));
  EXPECT_EQ(textInFile(file(QStringLiteral("cached_books_8"))), QByteArray("x"));
  // The preferences keep only what is not content.
  EXPECT_EQ(store->wrapped()->getKeys(), QSet<QString>{QStringLiteral("device_id")});
  EXPECT_EQ(prefs()->getKeys(), QSet<QString>{QStringLiteral("device_id")});
}

TEST_F(ContentCacheStoreTest, KeysThatExistOnlyAsFilesAreListed) {
  writeAll(file(QStringLiteral("media.catalog.snapshot.v1")), "[]");
  std::shared_ptr<FileContentCacheStore> store = startCache();
  ASSERT_TRUE(runTask(store->setInt(QStringLiteral("count"), 3)));
  EXPECT_EQ(store->getKeys(), (QSet<QString>{QStringLiteral("media.catalog.snapshot.v1"), QStringLiteral("count")}));
}

TEST_F(ContentCacheStoreTest, FilesThatAreNotOursAreLeftAlone) {
  writeAll(QDir(folder()).filePath(QStringLiteral("settings.json")), "{}");           // not a content key
  // The name decodes to the key "cached_books:x", whose own file would be cached_books%3Ax.json.
  // Taking this one for it would list a key that writes and removals then look for under another
  // name.
  writeAll(QDir(folder()).filePath(QStringLiteral("cached_books:x.json")), "other");  // not our spelling
  // C3 opens a two-byte character, but 28 is "(" and cannot continue it.
  writeAll(file(QStringLiteral("cached_books")), QByteArray("\xc3\x28 broken", 9));   // not UTF-8
  std::shared_ptr<FileContentCacheStore> store = startCache();
  EXPECT_TRUE(store->getKeys().isEmpty());
  EXPECT_FALSE(store->getString(QStringLiteral("cached_books")));
  EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("settings.json"))));
  EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("cached_books:x.json"))));
  EXPECT_EQ(readAll(file(QStringLiteral("cached_books"))), QByteArray("\xc3\x28 broken", 9));
  // A later write of the undecodable key replaces its file.
  ASSERT_TRUE(runTask(store->setString(QStringLiteral("cached_books"), QStringLiteral("[]"))));
  EXPECT_EQ(textInFile(file(QStringLiteral("cached_books"))), QByteArray("[]"));
}

TEST_F(ContentCacheStoreTest, AFailedWriteKeepsTheOldFileValueAndPreferences) {
  std::shared_ptr<FileContentCacheStore> store = startCache();
  ASSERT_TRUE(runTask(store->setString(snapshot, QStringLiteral("old"))));
  ASSERT_TRUE(runTask(store->setString(QStringLiteral("device_id"), QStringLiteral("dev"))));
  // Taken after device_id is written, so the comparison below shows that the failed write did not
  // fall back to the preferences.
  const QByteArray prefsBefore = readAll(PlatformPreferences::defaultFilePath());
  // A folder where the companion file must go: the write cannot start.
  ASSERT_TRUE(QDir().mkpath(file(snapshot) + ".tmp"));
  // A value reaches its file by way of the companion, so a write stopped there leaves the finished
  // file as it was.
  EXPECT_THROW(runTask(store->setString(snapshot, QStringLiteral("new"))), AppError);
  EXPECT_EQ(store->getString(snapshot), QStringLiteral("old"));
  EXPECT_EQ(textInFile(file(snapshot)), QByteArray("old"));
  EXPECT_EQ(readAll(PlatformPreferences::defaultFilePath()), prefsBefore);
  // The queue goes on with the next write.
  ASSERT_TRUE(QDir(file(snapshot) + ".tmp").removeRecursively());
  EXPECT_TRUE(runTask(store->setString(snapshot, QStringLiteral("newer"))));
  EXPECT_EQ(textInFile(file(snapshot)), QByteArray("newer"));
}

TEST_F(ContentCacheStoreTest, RemoveDeletesTheFileAndAnyPreferencesCopy) {
  std::shared_ptr<FileContentCacheStore> store = startCache();
  ASSERT_TRUE(runTask(store->setString(snapshot, QStringLiteral("v"))));
  // A copy that reached the preferences some other way goes too.
  ASSERT_TRUE(runTask(store->wrapped()->setString(snapshot, QStringLiteral("stray"))));
  // Both copies have to go: a stray one left in the preferences would be moved into a file at the
  // next start and bring the removed value back.
  EXPECT_TRUE(runTask(store->remove(snapshot)));
  EXPECT_FALSE(QFileInfo::exists(file(snapshot)));
  EXPECT_FALSE(store->getString(snapshot));
  EXPECT_FALSE(store->wrapped()->getKeys().contains(snapshot));
  EXPECT_TRUE(runTask(store->remove(snapshot)));  // removing again is fine
}

TEST_F(ContentCacheStoreTest, LargeValuesRoundTripUnchanged) {
  // A surrogate pair straddles the 64 Ki-unit pieces in which large texts
  // are encoded.
  QString big = QString(65535, QChar(u'a')) + QStringLiteral("😀");
  for (int i = 0; i < 40000; ++i) big += QStringLiteral("ә%1,").arg(i);
  // 65537 units come before the loop and 268890 from it, 334427 in all. The check keeps the test
  // on the worker's path should the threshold ever be raised.
  ASSERT_GT(big.size(), FileContentCacheStore::kWorkerThreshold);
  ASSERT_TRUE(runTask(startCache()->setString(snapshot, big)));
  EXPECT_EQ(textInFile(file(snapshot)), big.toUtf8());
  EXPECT_EQ(startCache()->getString(snapshot), big);
}

TEST_F(ContentCacheStoreTest, WithoutAUsableFolderThePlainPreferencesServe) {
  // With a file in its place the folder cannot be made, and the caller gets the preferences store
  // itself, which takes the content key like any other.
  writeAll(folder(), "a file where the folder belongs");
  std::shared_ptr<KvStore> store = start();
  EXPECT_TRUE(std::dynamic_pointer_cast<SharedPrefsStore>(store));
  ASSERT_TRUE(runTask(store->setString(snapshot, QStringLiteral("in prefs"))));
  EXPECT_EQ(prefs()->getString(snapshot), QStringLiteral("in prefs"));
}

// What the program does as its window goes: writes asked for and never
// awaited (the reader's last place, a snapshot) are flushed to disk in the
// order they were asked for, on the storage worker, before it ends.
TEST_F(ContentCacheStoreTest, WritesNobodyAwaitedAreOnDiskAfterTheFlushInOrder) {
  std::shared_ptr<FileContentCacheStore> store = startCache();
  const QString progress = QStringLiteral("reading_progress_book-7");
  // The tasks are kept to be checked later, 30 + 5 + 2 = 37 of them. Writing the same keys again
  // makes the order visible: page 30 and the fifth snapshot have to win, and plain_key has to be
  // gone.
  std::vector<QCoro::Task<bool>> asked;
  for (int page = 1; page <= 30; ++page) asked.push_back(store->setInt(progress, page));
  for (int i = 1; i <= 5; ++i) asked.push_back(store->setString(snapshot, QStringLiteral("снимок %1").arg(i)));
  asked.push_back(store->setString(QStringLiteral("plain_key"), QStringLiteral("first")));
  asked.push_back(store->remove(QStringLiteral("plain_key")));
  EXPECT_GT(StorageWorker::pendingWrites(), 0);
  // Nothing of it is visible before it is on disk.
  EXPECT_FALSE(store->getInt(progress));

  EXPECT_TRUE(StorageWorker::flush(kWallClockBoundMs));
  EXPECT_EQ(StorageWorker::pendingWrites(), 0);
  // The flush sees to the disk; the tasks are still run to their end before the reads below, since
  // a value shows in reads once its write has finished.
  for (QCoro::Task<bool>& write : asked) EXPECT_TRUE(runTask(write));
  EXPECT_EQ(store->getInt(progress), 30);
  EXPECT_EQ(textInFile(file(snapshot)), QStringLiteral("снимок 5").toUtf8());
  const Json onDisk = parseJson(readAll(PlatformPreferences::defaultFilePath()));
  EXPECT_EQ(onDisk[toStd(progress)], 30);
  EXPECT_FALSE(onDisk.contains("plain_key"));

  std::shared_ptr<FileContentCacheStore> next = startCache();
  EXPECT_EQ(next->getInt(progress), 30);
  EXPECT_EQ(next->getString(snapshot), QStringLiteral("снимок 5"));
}

TEST_F(ContentCacheStoreTest, FilesAreWrittenOnTheStorageWorker) {
  std::shared_ptr<FileContentCacheStore> store = startCache();
  // The worker is busy with a job of this test: the writes wait behind it,
  // so they are on that thread and in its order.
  std::atomic<bool> release = false;
  // The job holds `release` by reference, so the test must not return before setting it: the
  // checks in between are EXPECTs, as a failing ASSERT would leave the worker reading a dead
  // variable. That the writes wait relies on the pool running one job at a time.
  StorageWorker::pool()->start([&release] {
    while (!release) QThread::msleep(1);
  });
  QCoro::Task<bool> preference = store->setInt(QStringLiteral("reading_progress_x"), 4);
  QCoro::Task<bool> content = store->setString(snapshot, QStringLiteral("мазмұн"));
  // Up to 20 * 5 = 100 ms of event handling gives a write made on some other thread the chance to
  // show itself.
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(preference.isReady());
  EXPECT_FALSE(content.isReady());
  EXPECT_FALSE(QFileInfo::exists(file(snapshot)));
  release = true;
  EXPECT_TRUE(runTask(preference));
  EXPECT_TRUE(runTask(content));
  EXPECT_EQ(textInFile(file(snapshot)), QStringLiteral("мазмұн").toUtf8());
}

}  // namespace
}  // namespace maralen::testing
