// The built-in seeds and the first start without a network: the seeds must
// load, and they must fill the home and the bookshelf.
#include "services/offline_snapshot_service.h"

#include "services/book_local_db.h"
#include "services/home_discovery_selection.h"
#include "storage/content_cache_store_io.h"
#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/startup_test_access.h"
#include "support/temp_app_folders.h"
#include "utils/app_context.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace maralen::testing {
namespace {

QString key(const char* name) {
  return QString::fromLatin1(name);
}

// The assets as the build lays them out beside the module, the made preview
// included.
QString builtAssets() {
  return QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets"));
}

// A file that cannot be opened is recorded as a non-fatal failure and read as empty bytes. The
// caller carries on, but the test stays failed even if a later comparison of two empty values
// matches.
QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString() << " (build the offline_seeds target)";
    return {};
  }
  return file.readAll();
}

Json readAsset(const QString& folder, const char* relative) {
  return parseJson(readFile(QDir(folder).filePath(QString::fromLatin1(relative))));
}

// One character in U+0400 to U+04FF is enough, so a title that mixes Cyrillic with digits or Latin
// letters passes. An empty title gives false.
bool isCyrillic(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

// Order and repeats are kept, so comparing two results with == checks the sequence as well as the
// membership.
template <typename Record>
QStringList idsOf(const QList<Record>& records) {
  QStringList ids;
  for (const Record& r : records) ids << r.id;
  return ids;
}

// What a seed must show: every shelf and every article row filled, the
// books with their own covers, the articles with bodies of their family.
void expectAFullHome(const HomeSnapshotData& home, bool withBodies) {
  // An ASSERT inside this void helper leaves the helper, not the test that called it. After one
  // fails, the checks further down are skipped while the caller goes on.
  ASSERT_FALSE(home.categories.isEmpty());
  for (const QString& shelf : HomeDiscoverySelection::shelfTitles())
    EXPECT_FALSE(HomeDiscoverySelection::poolFor(shelf, home.books, home.categories).isEmpty())
        << "no book on the shelf " << shelf.toStdString();
  for (const BookModel& book : home.books) {
    SCOPED_TRACE(book.id.toStdString());
    EXPECT_TRUE(book.isActive && !book.deleted);
    EXPECT_TRUE(isCyrillic(book.title));
    EXPECT_TRUE(HomeDiscoverySelection::sectionFor(home.categories, book.categoryId, std::nullopt).has_value());
    const QString cover = QStringLiteral("assets/offline/images/books/%1.png").arg(book.id);
    EXPECT_EQ(book.coverUrl, cover);
    EXPECT_EQ(book.thumbnailUrl, cover);
    // The cover path is resolved against the folder given to setAssetFolder, so the caller must
    // have set that first. The ASSERT below guards the dereference of the optional.
    const std::optional<QString> file = OfflineSnapshotService::assetFile(cover);
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(QImage(*file).isNull());
  }
  const struct {
    const char* name;
    const QList<ArticleModel>* row;
    const char* family;
  } rows[] = {{"articles", &home.articles, "general"},
              {"authorArticles", &home.authorArticles, "general"},
              {"storyArticles", &home.storyArticles, "story"},
              {"currentAffairsArticles", &home.currentAffairsArticles, "current_affairs"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.row->isEmpty());
    for (const ArticleModel& article : *row.row) {
      EXPECT_EQ(article.articleFamily(), QString::fromLatin1(row.family)) << article.id.toStdString();
      // The one difference between the two uses: the full snapshot must have a body in each
      // article, the preview in none.
      EXPECT_EQ(article.hasContent(), withBodies) << article.id.toStdString();
      EXPECT_TRUE(isCyrillic(article.title));
      EXPECT_TRUE(article.publishedAt && RecordDateTime::parseIso(*article.publishedAt).has_value());
    }
  }
  // allArticles merges rows by id and drops blank ids, so the sizes add up only when no id is
  // shared. Two rows of 2 and 1 articles with one id in common would give 2, not 3.
  EXPECT_EQ(home.allArticles().size(), home.articles.size() + home.authorArticles.size() + home.storyArticles.size() +
                                           home.currentAffairsArticles.size());
  EXPECT_TRUE(home.continueReading.isEmpty());
  EXPECT_TRUE(home.recommendedBookIds.isEmpty());
  EXPECT_TRUE(home.recommendedArticleIds.isEmpty());
}

// The made preview is compared with homePreviewMap run here on the full seed, so the build step
// and the service must reduce it the same way. A change to the reduction needs the offline_seeds
// target built again before this passes. Both sides are parsed first, so spacing in the files does
// not matter.
TEST(OfflineSeeds, TheBuiltInSeedsAgreeAndThePreviewIsMadeFromTheFullOne) {
  const QString source = OfflineSnapshotServiceTestAccess::sourceAssets();
  OfflineSnapshotServiceTestAccess::setAssetFolder(source);
  const Json full = readAsset(source, "offline/home_snapshot.json");
  const Json shelf = readAsset(source, "offline/bookshelf_snapshot.json");
  EXPECT_FALSE(QFile::exists(QDir(source).filePath(QStringLiteral("offline/home_preview.json"))))
      << "the preview is made at build time, never kept beside its source";
  EXPECT_EQ(readAsset(builtAssets(), "offline/home_preview.json"), OfflineSnapshotService::homePreviewMap(full));

  const HomeSnapshotData home = OfflineSnapshotService::parseHomeSnapshot(full);
  expectAFullHome(home, true);
  // The raw seed reads without losing a record.
  for (const char* row :
       {"banners", "categories", "books", "articles", "authorArticles", "storyArticles", "currentAffairsArticles"})
    EXPECT_GT(full.at(row).size(), 0u) << row;
  // The parser skips entries it cannot read, so equal counts show that nothing was dropped. The
  // casts bring the signed Qt sizes to the unsigned type of the JSON sizes.
  EXPECT_EQ(size_t(home.books.size()), full.at("books").size());
  EXPECT_EQ(size_t(home.banners.size()), full.at("banners").size());
  for (const BannerItem& banner : home.banners) {
    EXPECT_TRUE(isCyrillic(banner.title));
    const std::optional<QString> file = OfflineSnapshotService::assetFile(banner.imageData);
    ASSERT_TRUE(file.has_value()) << banner.imageData.toStdString();
    EXPECT_FALSE(QImage(*file).isNull());
  }
  // Every article row of the author shelf comes from the author category.
  for (const ArticleModel& article : home.authorArticles) {
    // Calling front() on an empty list is undefined, so this has to stop the test first.
    ASSERT_FALSE(article.categories.isEmpty());
    EXPECT_EQ(article.categories.front().slug, QStringLiteral("authors-and-books"));
  }

  // The bookshelf seed holds the same books and categories.
  const BookshelfSnapshotData books = OfflineSnapshotService::parseBookshelfSnapshot(shelf);
  // Lists are equal only when their elements match one by one, so the two seeds must agree in
  // field values and in order, not just in ids.
  EXPECT_EQ(books.books, home.books);
  EXPECT_EQ(books.categories, home.categories);
  EXPECT_TRUE(books.recommendedBookIds.isEmpty());
  // No article id is repeated, within a row or across them.
  QSet<QString> ids;
  for (const ArticleModel& article : home.allArticles()) ids.insert(article.id);
  EXPECT_EQ(ids.size(), home.allArticles().size());
}

// A fresh machine with nothing stored, an empty library and no network (the
// test starts no service; the configured servers are unreachable names).
class FreshInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store has to be complete and registered before a test asks for the service, since the
    // service's reads and writes are expected to land in it.
    auto made = FileContentCacheStore::create(folders.path(QStringLiteral("content_cache_v1")), {},
                                              std::make_shared<MemoryStore>());
    store = runTask(made);
    StoreFactory::useStoreForTests(store);
    OfflineSnapshotServiceTestAccess::setAssetFolder(builtAssets());
  }
  // Reads the store directly, past the service, so a test sees what was really written. A missing
  // key gives no value, which differs from a stored blank text.
  std::optional<QString> text(const char* name) const { return PrefsStore(store).getString(key(name)); }
  // The asset is trimmed but the stored text it is compared with is not. A final newline in the
  // file is therefore fine, while one left in the stored copy would fail.
  static QString assetText(const char* relative) {
    return QString::fromUtf8(readFile(QDir(builtAssets()).filePath(QString::fromLatin1(relative)))).trimmed();
  }
  // Deleted and inactive books are asked for too, so an empty result means that no record exists,
  // not that some are hidden.
  static QList<BookModel> allBooks() {
    BookListQuery everything;
    everything.includeDeleted = true;
    everything.includeInactive = true;
    return runTask(BookLocalDb::instance().getBooks(everything));
  }

  // Declared before the store, so it is destroyed after this fixture's handle to the store whose
  // files lie in it.
  TempAppFolders folders;
  std::shared_ptr<KvStore> store;
};

TEST_F(FreshInstallTest, TheBootstrapFillsEveryShelfAndRowWithoutANetwork) {
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  runTask(service.bootstrapBookDataIfNeeded());

  // The comparison is on text, not on parsed JSON: a seed written back with other spacing or key
  // order would fail here.
  EXPECT_EQ(text(OfflineSnapshotService::kHomeSnapshotKey), assetText("offline/home_snapshot.json"));
  EXPECT_EQ(text(OfflineSnapshotService::kHomePreviewKey), assetText("offline/home_preview.json"));
  EXPECT_EQ(text(OfflineSnapshotService::kBookshelfSnapshotKey), assetText("offline/bookshelf_snapshot.json"));
  EXPECT_TRUE(PrefsStore(store).getBool(key(OfflineSnapshotService::kSeededKey)).value_or(false));

  const HomeSnapshotData home = runTask(service.readHomeSnapshot());
  expectAFullHome(home, true);
  const HomeSnapshotData preview = runTask(service.readHomePreview());
  expectAFullHome(preview, false);
  // The preview must list the same ids in the same sequence as the full snapshot; the reduction
  // may shorten records but not drop or move them.
  EXPECT_EQ(idsOf(preview.allArticles()), idsOf(home.allArticles()));
  EXPECT_EQ(idsOf(preview.books), idsOf(home.books));

  // The library holds the built-in books with their covers, as the
  // bookshelf shows them.
  const BookshelfSnapshotData shelf = runTask(service.readBookshelfSnapshot());
  const QList<BookModel> local = runTask(BookLocalDb::instance().getBooks());
  const QStringList localIds = idsOf(local);
  const QStringList shelfIds = idsOf(shelf.books);
  ASSERT_FALSE(shelfIds.isEmpty());
  // Compared as sets, because the library may return its books in another order than the shelf.
  EXPECT_EQ(QSet<QString>(localIds.begin(), localIds.end()), QSet<QString>(shelfIds.begin(), shelfIds.end()));
  for (const BookModel& book : local)
    EXPECT_TRUE(OfflineSnapshotService::assetFile(book.coverUrl.value_or(QString())).has_value())
        << book.id.toStdString();
  EXPECT_EQ(runTask(BookLocalDb::instance().getCategories()).size(), shelf.categories.size());

  // A save over the seed keeps what it was not given.
  runTask(service.saveHomeSnapshot({.banners = QList<BannerItem>{}}));
  const HomeSnapshotData saved = runTask(service.readHomeSnapshot());
  EXPECT_TRUE(saved.banners.isEmpty());
  EXPECT_EQ(saved.books, home.books);
  EXPECT_EQ(saved.allArticles(), home.allArticles());
}

// A start that leaves the built-in content out (the slow demo) has nothing
// to show until the server answers: no seeded snapshot, no books, no covers.
TEST_F(FreshInstallTest, AStartWithoutTheBuiltInContentSeedsAndShowsNothing) {
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  // Must come before the bootstrap: once a run has finished, later calls return that run and the
  // switch would come too late.
  service.setBuiltInOfflineContent(false);
  runTask(service.bootstrapBookDataIfNeeded());

  const HomeSnapshotData preview = runTask(service.readHomePreview());
  EXPECT_TRUE(preview.books.isEmpty());
  EXPECT_TRUE(preview.categories.isEmpty());
  EXPECT_TRUE(preview.allArticles().isEmpty());
  EXPECT_TRUE(preview.banners.isEmpty());
  EXPECT_TRUE(runTask(service.readHomeSnapshot()).allArticles().isEmpty());
  EXPECT_TRUE(runTask(service.readBookshelfSnapshot()).books.isEmpty());
  EXPECT_TRUE(allBooks().isEmpty());
  // With the switch off, the look-up itself answers with nothing for the preview asset, though the
  // folder set for this fixture is the built one.
  EXPECT_FALSE(OfflineSnapshotService::assetFile(QString::fromLatin1(OfflineSnapshotService::kHomePreviewAssetPath)));
  // The rest of the assets stay.
  EXPECT_TRUE(OfflineSnapshotService::assetFile(QStringLiteral("assets/images/maralen_logo.png")));
}

TEST_F(FreshInstallTest, StoredSnapshotsAreKeptAndOnlyBlankOnesReplaced) {
  // The body is JSON kept as a string inside the article, so the article's contentJson holds text
  // and not a nested array.
  const QString body = QStringLiteral("[{\"type\":\"paragraph\",\"text\":\"Сақталған\"}]");
  const Json mine =
      Json{{"articles", Json::array({Json{{"id", "mine"}, {"title", "Менікі"}, {"contentJson", toStd(body)}}})}};
  ASSERT_TRUE(runTask(
      PrefsStore(store).setString(key(OfflineSnapshotService::kHomeSnapshotKey), QString::fromUtf8(dumpJson(mine)))));
  // Whitespace alone stands for a blank snapshot: the key exists, yet it must be treated as if
  // nothing were stored.
  ASSERT_TRUE(runTask(PrefsStore(store).setString(key(OfflineSnapshotService::kBookshelfSnapshotKey), "  \n")));
  runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded());

  // A stored full snapshot stays, and no preview is seeded beside it: the
  // preview comes from it.
  EXPECT_EQ(text(OfflineSnapshotService::kHomeSnapshotKey), QString::fromUtf8(dumpJson(mine)));
  EXPECT_FALSE(text(OfflineSnapshotService::kHomePreviewKey).has_value());
  const HomeSnapshotData preview = runTask(OfflineSnapshotService::instance().readHomePreview());
  EXPECT_EQ(idsOf(preview.articles), QStringList({"mine"}));
  // The stored article has a body, so its absence here shows that the preview was reduced from the
  // full snapshot and not simply copied.
  EXPECT_FALSE(preview.articles.front().hasContent());
  // A blank one is replaced by the built-in text.
  EXPECT_EQ(text(OfflineSnapshotService::kBookshelfSnapshotKey), assetText("offline/bookshelf_snapshot.json"));
}

// Differs from a first start, where the preview is seeded as well. Here the home key already
// exists, though blank, so the full text is replaced and the preview key stays unset.
TEST_F(FreshInstallTest, ABlankHomeSnapshotIsReplacedWithoutSeedingThePreview) {
  ASSERT_TRUE(runTask(PrefsStore(store).setString(key(OfflineSnapshotService::kHomeSnapshotKey), " ")));
  runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded());
  EXPECT_EQ(text(OfflineSnapshotService::kHomeSnapshotKey), assetText("offline/home_snapshot.json"));
  EXPECT_FALSE(text(OfflineSnapshotService::kHomePreviewKey).has_value());
  // The preview then comes from the seeded full snapshot.
  expectAFullHome(runTask(OfflineSnapshotService::instance().readHomePreview()), false);
}

TEST_F(FreshInstallTest, ALibraryWithBooksButNoCategoriesGetsTheBuiltInOnes) {
  BookModel own;
  own.id = QStringLiteral("own-book");
  own.title = QStringLiteral("Өз кітабым");
  runTask(BookLocalDb::instance().upsertBooks({own}));
  runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded());
  // Passing true prefers the built-in asset, so the expected counts come from the seed and not
  // from what the bootstrap has just stored.
  const BookshelfSnapshotData shelf = runTask(OfflineSnapshotService::instance().readBookshelfSnapshot(true));
  EXPECT_EQ(runTask(BookLocalDb::instance().getCategories(true)).size(), shelf.categories.size());
  // The id own-book is not in the seed, so the totals add: a seed of 10 books would leave 11 in
  // the library.
  EXPECT_EQ(allBooks().size(), shelf.books.size() + 1);
  EXPECT_TRUE(runTask(BookLocalDb::instance().getBookById(own.id)).has_value());
}

}  // namespace
}  // namespace maralen::testing
