/*
 * Drives ImageCacheManager over real files in temporary application folders, with file ages
 * measured against a virtual clock. The fixture's put() writes straight into the cache folder,
 * past the manager, so sizes and counts must come from what is on disk. A test then calls the
 * manager's static tasks through runTask() and looks at the folder again with has() and files().
 * Between them the tests cover starting up, the size cap, expiry by age, the statistics and what
 * clearing leaves alone.
 */
#include "services/image_cache_manager.h"

#include "image_cache_manager_test_access.h"

#include "platform/app_paths.h"
#include "storage/file_system_error.h"
#include "support/coro_helpers.h"
#include "support/temp_app_folders.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace maralen {
namespace testing {
namespace {

constexpr qint64 kMiB = 1'048'576;
// Kept in 64 bits because the tests multiply it: 30 days are 2,592,000,000 ms, more than a 32-bit
// int can hold.
constexpr qint64 kDayMs = 24 * 3'600'000;

class ImageCacheManagerTest : public ::testing::Test {
 protected:
  // Builds the path without creating the cache folder, so a test can ask for it and still find the
  // folder absent.
  QString cacheFolder() const { return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("image_cache")); }
  QString pathOf(const QString& name) const { return QDir(cacheFolder()).filePath(name); }

  // A file of `size` bytes (sparse: no disk is spent) modified `ageMs`
  // before the virtual now.
  void put(const QString& name, qint64 size, qint64 ageMs) {
    // Does nothing when the folder is there already, which lets put() run before the manager has
    // started.
    QDir().mkpath(cacheFolder());
    QFile file(pathOf(name));
    // A failed ASSERT leaves put() but not the calling test, which runs on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    ASSERT_TRUE(file.resize(size));
    // Has to follow resize(), which would otherwise set the modification time to the real present.
    // A negative age gives a time in the future.
    ASSERT_TRUE(file.setFileTime(clock->nowUtc().addMSecs(-ageMs), QFileDevice::FileModificationTime));
  }
  bool has(const QString& name) const { return QFileInfo::exists(pathOf(name)); }
  QStringList files() const {
    // Hidden files are listed too, so a dot file left behind cannot go unnoticed. Sorting by name
    // lets tests compare the result with a fixed list.
    QStringList names = QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return names;
  }

  TempAppFolders folders;
  ScopedVirtualClock clock;
};

TEST_F(ImageCacheManagerTest, InitializeMakesTheFolderOnceUnderTheSupportFolder) {
  EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
  runTask(ImageCacheManager::initialize());
  EXPECT_TRUE(QFileInfo(cacheFolder()).isDir());
  EXPECT_EQ(runTask(ImageCacheManager::getCacheDirectory()), cacheFolder());
  // Once started it stays started, even when the folder goes away.
  ASSERT_TRUE(QDir(cacheFolder()).removeRecursively());
  runTask(ImageCacheManager::initialize());
  EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
  // A folder that has gone missing counts as an empty cache, not as an error.
  EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), 0);
}

TEST_F(ImageCacheManagerTest, AFailedStartIsPassedOnAndTriedAgain) {
  // A plain file at the folder's own path makes creating the folder fail.
  QFile blocker(cacheFolder());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(runTask(ImageCacheManager::initialize()), FileSystemError);
  EXPECT_THROW(runTask(ImageCacheManager::getCacheDirectory()), FileSystemError);
  // The size and the statistics swallow the failed start and answer with empty values, while
  // initialize() and getCacheDirectory() above throw it.
  EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), 0);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheStats()), Json::object());

  ASSERT_TRUE(QFile::remove(cacheFolder()));
  runTask(ImageCacheManager::initialize());
  EXPECT_TRUE(QFileInfo(cacheFolder()).isDir());
}

TEST_F(ImageCacheManagerTest, WithoutASupportFolderEveryOperationDoesNothing) {
  // Takes the path from the manager alone; put() and has() still reach the folder through
  // AppPaths.
  ImageCacheManagerTestAccess::setSupportPathSource([] { return std::optional<QString>(); });
  // Over the cap and long expired, so a clean-up that still found the folder would delete it.
  put(QStringLiteral("a.img"), 300 * kMiB, 30 * kDayMs);

  runTask(ImageCacheManager::initialize());
  EXPECT_THROW(runTask(ImageCacheManager::getCacheDirectory()), StateError);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), 0);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheFileCount()), 0);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheStats()), Json::object());
  runTask(ImageCacheManager::checkAndCleanCache());
  runTask(ImageCacheManager::cleanExpiredCache());
  runTask(ImageCacheManager::clearAllCache());
  EXPECT_TRUE(has(QStringLiteral("a.img")));
}

TEST_F(ImageCacheManagerTest, TheCapIsInclusive) {
  struct Case {
    qint64 extraBytes;
    bool cleaned;
  };
  // Two files of 100 MiB make 209,715,200 bytes, exactly the cap, and nothing goes although both
  // are expired. One byte more starts the clean-up, and both go.
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.extraBytes);
    // The size here is the length of the path string, not that of the cache.
    ASSERT_TRUE(runTask(ImageCacheManager::getCacheDirectory()).size() > 0);
    runTask(ImageCacheManager::clearAllCache());
    // Every file is long expired, so a clean-up shows at once.
    put(QStringLiteral("a.img"), 100 * kMiB, 10 * kDayMs);
    put(QStringLiteral("b.img"), 100 * kMiB + c.extraBytes, 10 * kDayMs);
    EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), ImageCacheManager::kMaxCacheBytes + c.extraBytes);
    runTask(ImageCacheManager::checkAndCleanCache());
    EXPECT_EQ(files().isEmpty(), c.cleaned) << files().join(u' ').toStdString();
  }
}

// The limit is 604,800,000 ms: a file of just that age stays and one a second older goes. A file
// from the future has a negative age and stays as well. The total is far below the cap, which
// plays no part in cleanExpiredCache().
TEST_F(ImageCacheManagerTest, ExpiryIsMoreThanSevenDaysExactly) {
  put(QStringLiteral("exactly-7-days.img"), 10, 7 * kDayMs);
  put(QStringLiteral("7-days-and-1-s.img"), 10, 7 * kDayMs + 1000);
  put(QStringLiteral("fresh.img"), 10, 0);
  put(QStringLiteral("from-the-future.img"), 10, -kDayMs);
  runTask(ImageCacheManager::cleanExpiredCache());
  EXPECT_EQ(files(), QStringList({"exactly-7-days.img", "fresh.img", "from-the-future.img"}));
}

TEST_F(ImageCacheManagerTest, OverTheCapTheOldestFilesGoUntil80PercentIsLeft) {
  // 25 files of 10 MiB, none expired: f00 is the oldest.
  for (int i = 0; i < 25; ++i)
    put(QStringLiteral("f%1.img").arg(i, 2, 10, QLatin1Char('0')), 10 * kMiB, (25 - i) * 3'600'000);
  // The files hold 250 MiB, so trimming starts. Removing f00 to f08 takes 90 MiB and leaves 160
  // MiB, which equals the target and ends it.
  runTask(ImageCacheManager::checkAndCleanCache());
  const qint64 size = runTask(ImageCacheManager::getCacheSize());
  EXPECT_LE(size, ImageCacheManager::kCleanTargetBytes);
  EXPECT_EQ(size, 167'772'160);
  QStringList kept;
  for (int i = 9; i < 25; ++i) kept << QStringLiteral("f%1.img").arg(i, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(files(), kept);
}

TEST_F(ImageCacheManagerTest, ExpiredFilesAloneMayBringItUnderTheCap) {
  put(QStringLiteral("old-1.img"), 15 * kMiB, 8 * kDayMs);
  put(QStringLiteral("old-2.img"), 15 * kMiB, 9 * kDayMs);
  for (int i = 0; i < 18; ++i)
    put(QStringLiteral("new-%1.img").arg(i, 2, 10, QLatin1Char('0')), 10 * kMiB, i * 3'600'000);
  // 15 + 15 + 18 × 10 MiB, which is 10 MiB over the cap.
  ASSERT_EQ(runTask(ImageCacheManager::getCacheSize()), 210 * kMiB);
  runTask(ImageCacheManager::checkAndCleanCache());
  // 180 MiB is above the trim target, but under the cap: nothing more goes.
  EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), 180 * kMiB);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheFileCount()), 18);
  EXPECT_FALSE(has(QStringLiteral("old-1.img")));
  EXPECT_FALSE(has(QStringLiteral("old-2.img")));
}

TEST_F(ImageCacheManagerTest, StatisticsInTheirOrderAndFormat) {
  put(QStringLiteral("a.img"), 20 * kMiB, 0);
  put(QStringLiteral("b.img"), 30 * kMiB, 0);
  const Json stats = runTask(ImageCacheManager::getCacheStats());
  const Json expected = {
      {"totalSize", 52'428'800}, {"totalSizeMB", "50.00"},    {"fileCount", 2},
      {"maxSizeMB", "200.00"},   {"usagePercentage", "25.0"}, {"cacheDirectory", cacheFolder().toStdString()},
      {"expirationDays", 7}};
  // Comparing the dumped texts makes a different key order fail, and also a number written where a
  // string is expected.
  EXPECT_EQ(stats.dump(), expected.dump());

  struct Case {
    qint64 bytes;
    const char* mib;
    const char* percent;
  };
  // 1,572,864 bytes are 1.5 MiB or 0.75% of the cap, shown as 0.8. The percentage is not held at
  // 100: 300 MiB give 150.0.
  for (const Case c : {Case{0, "0.00", "0.0"}, Case{1, "0.00", "0.0"}, Case{1'572'864, "1.50", "0.8"},
                       Case{209'715'200, "200.00", "100.0"}, Case{314'572'800, "300.00", "150.0"}}) {
    SCOPED_TRACE(c.bytes);
    // Removes the files of the previous round, which would otherwise add to the total.
    runTask(ImageCacheManager::clearAllCache());
    put(QStringLiteral("only.img"), c.bytes, 0);
    const Json s = runTask(ImageCacheManager::getCacheStats());
    EXPECT_EQ(s.at("totalSize"), c.bytes);
    EXPECT_EQ(s.at("totalSizeMB"), c.mib);
    EXPECT_EQ(s.at("usagePercentage"), c.percent);
  }
}

// The nested file and the link's target hold 300 MiB apiece, so counting either would show in the
// size at once. The plain file is over the cap by itself, which makes the clean-up really run.
TEST_F(ImageCacheManagerTest, SubfoldersAndLinksAreNeitherCountedNorDeleted) {
  put(QStringLiteral("plain.img"), 250 * kMiB, 30 * kDayMs);
  const QString sub = pathOf(QStringLiteral("nested"));
  ASSERT_TRUE(QDir().mkpath(sub));
  QFile inner(QDir(sub).filePath(QStringLiteral("inner.img")));
  ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
  ASSERT_TRUE(inner.resize(300 * kMiB));
  inner.close();
  const QString outside = folders.path(QStringLiteral("outside.img"));
  QFile target(outside);
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  ASSERT_TRUE(target.resize(300 * kMiB));
  target.close();
  ASSERT_TRUE(QFile::link(outside, pathOf(QStringLiteral("link.img"))));

  EXPECT_EQ(runTask(ImageCacheManager::getCacheFileCount()), 1);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), 250 * kMiB);
  runTask(ImageCacheManager::checkAndCleanCache());
  EXPECT_FALSE(has(QStringLiteral("plain.img")));
  runTask(ImageCacheManager::clearAllCache());
  EXPECT_TRUE(QFileInfo::exists(inner.fileName()));
  // Looks at the link itself; the next line checks that its target was not deleted through it.
  EXPECT_TRUE(QFileInfo(pathOf(QStringLiteral("link.img"))).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), 0);
}

TEST_F(ImageCacheManagerTest, ClearAllEmptiesTheFolderAndKeepsIt) {
  put(QStringLiteral("a.img"), 5, 0);
  // Hidden temporary files belong to the cache: 5 + 7 bytes give the 12 expected below, and
  // clearing removes them too.
  put(QStringLiteral(".hidden.img.tmp"), 7, 0);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheFileCount()), 2);
  EXPECT_EQ(runTask(ImageCacheManager::getCacheSize()), 12);
  runTask(ImageCacheManager::clearAllCache());
  EXPECT_TRUE(files().isEmpty());
  EXPECT_TRUE(QFileInfo(cacheFolder()).isDir());
}

}  // namespace
}  // namespace testing
}  // namespace maralen
