#pragma once

#include "models/article_model.h"
#include "models/banner_item.h"
#include "models/book_category.h"
#include "models/book_model.h"
#include "models/continue_reading_item.h"
#include "utils/async.h"
#include "utils/json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class PrefsStore;

// The books and categories of the built-in bookshelf snapshot.
struct BookshelfSeed {
  QList<BookCategory> categories;
  QList<BookModel> books;
};

// The parsed home snapshot (full or preview). The empty value has no instant
// and empty lists.
struct HomeSnapshotData {
  std::optional<QDateTime> generatedAt;
  QList<BannerItem> banners;
  QList<BookCategory> categories;
  QList<BookModel> books;
  QList<ArticleModel> articles;
  QList<ArticleModel> authorArticles;
  QList<ArticleModel> storyArticles;
  QList<ArticleModel> currentAffairsArticles;
  QList<ContinueReadingItem> continueReading;
  QStringList recommendedBookIds;
  QStringList recommendedArticleIds;

  // The four article rows as one list by trimmed id, in order of first
  // appearance; a repeated id is merged into its first copy.
  QList<ArticleModel> allArticles() const;

  bool operator==(const HomeSnapshotData&) const = default;
};

// The parsed bookshelf snapshot.
struct BookshelfSnapshotData {
  QList<BookCategory> categories;
  QList<BookModel> books;
  QStringList recommendedBookIds;

  bool operator==(const BookshelfSnapshotData&) const = default;
};

// What one home save replaces; an unset list keeps the stored value of its
// key.
struct HomeSnapshotUpdate {
  std::optional<QList<BannerItem>> banners;
  std::optional<QList<BookCategory>> categories;
  std::optional<QList<BookModel>> books;
  std::optional<QList<ArticleModel>> articles;
  std::optional<QList<ArticleModel>> authorArticles;
  std::optional<QList<ArticleModel>> storyArticles;
  std::optional<QList<ArticleModel>> currentAffairsArticles;
  std::optional<QList<ContinueReadingItem>> continueReading;
  std::optional<QStringList> recommendedBookIds;
  std::optional<QStringList> recommendedArticleIds;
};

// The offline snapshots of the home and the bookshelf, kept as JSON texts in
// the preferences store with built-in copies among the assets, and the
// one-time seeding of the local book database from the built-in bookshelf.
// Reads never fail (stored, else built-in, else empty); saves run one after
// another per snapshot, each merging into what the one before stored.
class OfflineSnapshotService {
 public:
  static constexpr const char* kSeededKey = "offline.seeded_from_assets.v2";
  static constexpr const char* kHomeSnapshotKey = "offline.home_snapshot.v2";
  static constexpr const char* kHomePreviewKey = "offline.home_preview.v1";
  static constexpr const char* kBookshelfSnapshotKey = "offline.bookshelf_snapshot.v2";
  // Relative to the asset folder.
  static constexpr const char* kBookshelfAsset = "offline/bookshelf_snapshot.json";
  // Asset paths as records spell them.
  static constexpr const char* kHomeSnapshotAssetPath = "assets/offline/home_snapshot.json";
  static constexpr const char* kHomePreviewAssetPath = "assets/offline/home_preview.json";
  static constexpr const char* kBookshelfAssetPath = "assets/offline/bookshelf_snapshot.json";
  static constexpr const char* kBookCoverFolder = "assets/offline/images/books";
  static constexpr int kSnapshotBooks = 60;
  static constexpr int kRowArticles = 60;
  static constexpr int kContinueReadingItems = 20;
  // Longer stored texts are decoded on a worker.
  static constexpr qsizetype kInlineDecodeLimit = 65536;

  static OfflineSnapshotService& instance();

  // Seeds once per process: the first call starts the run and every later
  // call joins it, finished or not. Missing or blank snapshot keys get the
  // built-in texts; an empty library gets the built-in books; local books
  // without a cover of their own get the built-in cover of their twin.
  // Never fails: a failure is logged and ends its step.
  QCoro::Task<void> bootstrapBookDataIfNeeded();
  bool hasBootstrapStarted() const;

  QCoro::Task<HomeSnapshotData> readHomeSnapshot();
  // The stored preview, else the stored full snapshot reduced, else the
  // built-in preview; decoded on a worker.
  QCoro::Task<HomeSnapshotData> readHomePreview();
  // The stored bookshelf snapshot, else the built-in one (the other way
  // round with `preferBundledAsset`); all empty when neither can be read.
  QCoro::Task<BookshelfSnapshotData> readBookshelfSnapshot(bool preferBundledAsset = false);

  // Queued behind every earlier home save; finishes when this one has. A
  // failure is only logged.
  QCoro::Task<void> saveHomeSnapshot(HomeSnapshotUpdate update);
  QCoro::Task<void> saveBookshelfSnapshot(std::optional<QList<BookModel>> books,
                                          std::optional<QList<BookCategory>> categories = std::nullopt,
                                          std::optional<QStringList> recommendedBookIds = std::nullopt);

  // The article of that (trimmed) id from the full home snapshot, preferring
  // a copy with a body; none when there is none or on any failure.
  QCoro::Task<std::optional<ArticleModel>> findHomeArticleById(QString id);
  QCoro::Task<void> warmHomeArticleIndex();

  // The module's built-in assets: "assets" in the data folder beside the
  // program.
  static QString assetFolder();
  // The file of an asset path ("assets/..."), or none when the path is not
  // one inside the asset folder (climbing out through a link included).
  static std::optional<QString> assetFile(const QString& assetPath);
  // Whether the built-in offline content (the home snapshot and preview, the
  // bookshelf snapshot and the books' covers under "assets/offline/") is
  // read. On unless a start leaves it out (the slow demo, end-to-end tests):
  // then such a start has, like a program without it, nothing to show
  // before the server answers.
  void setBuiltInOfflineContent(bool used);
  // Reads the snapshot file; elements that are not objects or do not read
  // as records are skipped. Raises FormatError for a file that is not a JSON
  // object, and AppError for one that cannot be read.
  static BookshelfSeed readBookshelfSeed(const QString& path);

  // --- The pure rules, shared with the build step that writes the built-in
  // preview.
  // The object without the heavy fields of the books and the article rows.
  static Json homePreviewMap(const Json& object);
  // A JSON object from text; FormatError for anything else.
  static Json decodeSnapshot(const QString& text);
  static HomeSnapshotData parseHomeSnapshot(const Json& object);
  static BookshelfSnapshotData parseBookshelfSnapshot(const Json& object);
  // A stored row merged with fresh articles: fresh ones first, keeping the
  // stored bodies, summaries and authors they lack, then the stored ones
  // the fresh list lacks.
  static Json mergeHomeArticles(const Json& stored, const QList<ArticleModel>& fresh);
  // Newest first, one per id, at most `kRowArticles`.
  static Json limitRawArticlesForPreview(const Json& articles);
  static bool rawArticleHasContent(const Json& article);
  // Epoch milliseconds, never before the epoch; a value out of range counts
  // as the epoch.
  static qint64 rawSortDate(const Json& article);
  static QStringList dedupeStringList(const QStringList& list);

  OfflineSnapshotService(const OfflineSnapshotService&) = delete;
  OfflineSnapshotService& operator=(const OfflineSnapshotService&) = delete;
  ~OfflineSnapshotService();

  struct Core;

 private:
  friend class OfflineSnapshotServiceTestAccess;
  OfflineSnapshotService();

  std::shared_ptr<Core> core_;
  // Tests only: where the assets are read from (the module's when empty).
  QString assetFolderOverride_;
  bool builtInOfflineContent_ = true;
};

}  // namespace maralen
