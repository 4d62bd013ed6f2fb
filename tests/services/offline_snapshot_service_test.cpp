#include "services/offline_snapshot_service.h"

#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/startup_test_access.h"
#include "support/temp_app_folders.h"
#include "utils/app_context.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace maralen::testing {
namespace {

class OfflineSeedingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreFactory::useStoreForTests(store);
    OfflineSnapshotServiceTestAccess::setAssetFolder(OfflineSnapshotServiceTestAccess::sourceAssets());
  }
  bool seededFlag() const {
    return PrefsStore(store).getBool(QString::fromLatin1(OfflineSnapshotService::kSeededKey)).value_or(false);
  }
  static QList<BookModel> allBooks() {
    BookListQuery everything;
    everything.includeDeleted = true;
    everything.includeInactive = true;
    return runTask(BookLocalDb::instance().getBooks(everything));
  }
  // A snapshot of the test's own in a folder of its own.
  QString writeAssets(const QByteArray& snapshot) {
    const QString folder = folders.path(QStringLiteral("assets"));
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("offline")));
    QFile file(QDir(folder).filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(snapshot);
    return folder;
  }

  TempAppFolders folders;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(OfflineSeedingTest, AnEmptyLibraryGetsTheBuiltInBooksOncePerProcess) {
  const BookshelfSeed seed = OfflineSnapshotService::readBookshelfSeed(
      QDir(OfflineSnapshotService::assetFolder())
          .filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
  ASSERT_FALSE(seed.books.isEmpty());
  ASSERT_FALSE(seed.categories.isEmpty());
  for (const BookModel& book : seed.books) {
    EXPECT_FALSE(book.title.trimmed().isEmpty());
    EXPECT_TRUE(book.author && !book.author->isEmpty()) << book.title.toStdString();
    EXPECT_TRUE(std::any_of(book.title.begin(), book.title.end(),
                            [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; }))
        << "not a Kazakh title: " << book.title.toStdString();
  }

  // Callers that arrive together share one run.
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  auto first = service.bootstrapBookDataIfNeeded();
  auto second = service.bootstrapBookDataIfNeeded();
  runTask(first);
  runTask(second);
  EXPECT_EQ(allBooks().size(), seed.books.size());
  EXPECT_EQ(runTask(BookLocalDb::instance().getCategories(true)).size(), seed.categories.size());
  EXPECT_TRUE(seededFlag());

  // Later calls return the finished run: nothing is seeded again.
  runTask(BookLocalDb::instance().clearOfflineData());
  runTask(service.bootstrapBookDataIfNeeded());
  EXPECT_TRUE(allBooks().isEmpty());
}

TEST_F(OfflineSeedingTest, ALibraryWithBooksAndCategoriesIsLeftAsItIs) {
  BookCategory category;
  category.id = QStringLiteral("c-local");
  category.name = QStringLiteral("Менің санатым");
  BookModel book;
  book.id = QStringLiteral("7a1c9e40-2d3b-4f5a-8b6c-1e2f3a4b5c01");  // the id of a built-in book
  book.title = QStringLiteral("Өзгертілген атау");
  book.categoryId = category.id;
  runTask(BookLocalDb::instance().upsertCategories({category}));
  runTask(BookLocalDb::instance().upsertBooks({book}));

  runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded());
  const QList<BookModel> books = allBooks();
  ASSERT_EQ(books.size(), 1);
  EXPECT_EQ(books.front().title, book.title);
  EXPECT_TRUE(seededFlag());
}

TEST_F(OfflineSeedingTest, ASnapshotThatCannotBeReadEndsTheRunQuietly) {
  struct Case {
    const char* name;
    std::optional<QByteArray> snapshot;  // none: no file
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt},
      {"not JSON", QByteArray("{\"books\": [")},
      {"not an object", QByteArray("[1, 2]")},
      {"nothing in it", QByteArray("{\"categories\": [], \"books\": []}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppContext context;
    AppPaths::setRoot(folders.root());
    StoreFactory::useStoreForTests(store);
    const QString folder = c.snapshot ? writeAssets(*c.snapshot) : folders.path(QStringLiteral("no-assets"));
    OfflineSnapshotServiceTestAccess::setAssetFolder(folder);
    EXPECT_NO_THROW(runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded()));
    EXPECT_TRUE(allBooks().isEmpty());
    EXPECT_FALSE(seededFlag());
  }
}

TEST_F(OfflineSeedingTest, RecordsThatDoNotReadAreSkippedAndTheRestSeeded) {
  const QString folder = writeAssets(R"({
    "categories": [{"id": "c1", "name": "Поэзия"}, 7, "text"],
    "books": [
      {"id": "b1", "title": "Қалқаман-Мамыр", "categoryId": "c1", "author": "Шәкәрім"},
      {"id": "b2", "title": "Бұзылған", "category": "not an object"},
      {"id": "b3", "title": "Тағы бір", "readingProgress": "half"},
      null,
      {"id": "b4", "title": "Ботагөз", "categoryId": "c1"}
    ]
  })");
  const BookshelfSeed seed = OfflineSnapshotService::readBookshelfSeed(
      QDir(folder).filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
  ASSERT_EQ(seed.categories.size(), 1);
  QStringList ids;
  for (const BookModel& book : seed.books) ids << book.id;
  EXPECT_EQ(ids, QStringList({"b1", "b4"}));

  OfflineSnapshotServiceTestAccess::setAssetFolder(folder);
  runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded());
  EXPECT_EQ(allBooks().size(), 2);
  EXPECT_TRUE(seededFlag());
}

}  // namespace
}  // namespace maralen::testing
