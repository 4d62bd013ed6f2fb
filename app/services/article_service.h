#pragma once

#include "models/article_model.h"
#include "platform/http_client.h"
#include "utils/json.h"
#include "utils/plain_exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// A failed article request; the message is the one callers show or log.
class ArticleServiceException : public PlainException {
 public:
  using PlainException::PlainException;
};

// Optional filters of one article list request.
struct ArticleListQuery {
  QString categorySlug;
  QString type;
  QString author;
  int skip = 0;
  bool includeContent = false;
};

// What an edited article is saved with; the optional texts are sent only
// when they are not blank.
struct ArticleContentUpdate {
  QString id;
  QString title;
  QString contentJson;
  bool isActive = true;
  QString summary;
  QString thumbnailUrl;
  QString coverImageUrl;
  QString author;
  QString tags;
  QString contentTags;
};

// Options of the background prefetch of article details.
struct ArticlePrefetchOptions {
  std::optional<std::chrono::milliseconds> detailTimeout;
  bool discoverAdditional = true;
  QStringList recommendedArticleIds;
};

// The article client of the REST server, and the offline article cache kept
// in the preferences store ("article.cache." keys).
//
// Made by whoever needs it, with its own client chain, and disposed by that
// owner.
class ArticleService {
 public:
  static constexpr const char* kLastCleanupKey = "article.cache.cleanup.last_utc_ms.v1";
  static constexpr const char* kLastPrefetchKey = "article.cache.prefetch.last_utc_ms.v1";
  static constexpr const char* kIndexKey = "article.cache.index.v1";
  static constexpr const char* kArticleKeyPrefix = "article.cache.v1.";
  static constexpr qint64 kCleanupIntervalMs = 21'600'000;  // 6 hours
  static constexpr qint64 kPrefetchIntervalMs = 480'000;    // 8 minutes
  static constexpr qint64 kRequestDeadlineMs = 30'000;
  static constexpr qint64 kCompletedKeepMs = 259'200'000;    // 72 hours
  static constexpr qint64 kTombstoneKeepMs = 2'592'000'000;  // 30 days
  static constexpr qint64 kFreshForMs = 64'800'000;          // 18 hours
  static constexpr int kCompletedPercent = 95;
  static constexpr int kSnippetLength = 200;

  ArticleService();
  ~ArticleService();
  ArticleService(const ArticleService&) = delete;
  ArticleService& operator=(const ArticleService&) = delete;

  // GET "/api/Articles"; fails with ArticleServiceException on any status but
  // 200, with HttpException on a transport error or after 30 s, with
  // FormatError on a body that is not UTF-8. The body is decoded on a worker.
  QCoro::Task<QList<ArticleModel>> fetchArticles(int pageSize, ArticleListQuery query = {});
  QCoro::Task<QList<ArticleModel>> fetchArticlesByType(QString type);
  QCoro::Task<QList<ArticleModel>> fetchArticlesByAuthor(QString author);

  // One article's detail, failing as the lists do; a record is also stored
  // in the offline cache. An id that cannot be one path segment ("." or
  // "..") fails with FormatError before anything is sent.
  QCoro::Task<std::optional<ArticleModel>> fetchArticle(QString id);

  // The read mark; never fails.
  QCoro::Task<void> recordRead(QString id);

  // Fail with AuthRequiredException on 401/403 (and create without a token).
  QCoro::Task<std::optional<ArticleModel>> createArticle(QString title, QString contentJson, QString thumbnailUrl,
                                                         QString token);
  QCoro::Task<std::optional<ArticleModel>> updateArticleContent(ArticleContentUpdate update);

  // The offline cache; none of these passes a failure on.
  QCoro::Task<void> cacheArticleLocally(ArticleModel article);
  QCoro::Task<std::optional<ArticleModel>> loadCachedArticle(QString id);
  QCoro::Task<void> updateOfflineReadProgress(QString id, int percent);

  // Removes the expired entries of the offline article cache and answers
  // how many went. One run at a time in the process: a call made while one
  // runs answers 0 at once. Unless forced, nothing runs (0) within 6 hours
  // of the start of the last run that ended. Never fails: a failure answers 0.
  QCoro::Task<int> cleanupExpiredOfflineArticles(bool force = false);

  // Downloads up to `count` article details ahead of reading; answers how
  // many were fetched. One run at a time in the process, one start in 8 min.
  QCoro::Task<int> prefetchNewArticlesInBackground(int count, QList<ArticleModel> seeds, int pageSize,
                                                   ArticlePrefetchOptions options = {});

  // Closes the service's client; further clean-ups still work (they need no
  // network), requests fail with StateError.
  void dispose();

  // --- Readers and writers without I/O ------------------------------------
  // "/api/Articles" with "take", then "skip" (above 0), "includeContent",
  // "slug", "type" and "author" (when not empty), in that order.
  static QUrl articlesUrl(int pageSize, const ArticleListQuery& query);
  // A list answer's articles: empty for a blank body, for text that is not
  // JSON and for a shape without a list; elements that do not read as
  // articles are dropped. Raises FormatError for bytes that are not UTF-8.
  static QList<ArticleModel> decodeArticleList(const QByteArray& body);
  // The list of a decoded answer: the value itself, else the first list of
  // "items", "data", "result", "articles"; else an empty list.
  static Json extractArticleList(const Json& decoded);
  // A detail answer's article; none for a blank body, text that is not JSON
  // and a shape without an article. Raises FormatError for bytes that are
  // not UTF-8.
  static std::optional<ArticleModel> decodeArticleDetail(const QByteArray& body);
  // The first object of "data", "result", "item", "article", else the value
  // itself when it names an "id" or a "title".
  static std::optional<Json> extractArticleMap(const Json& decoded);
  // The body as trimmed UTF-8, cut to 200 characters and "...".
  static QString safeBodySnippet(const QByteArray& body);
  // A media path as the server expects it: unquoted, forward slashes, no
  // leading "~", "./" or "wwwroot".
  static QString normalizeMediaPath(const QString& path);

  // The cache index: an object from article id to entry. Reads as empty
  // when missing, blank, not JSON or not an object.
  static Json readIndex(const std::optional<QString>& stored);
  // An entry of the index; an empty object for anything but an object.
  static Json entryOf(const Json& index, const QString& id);
  // An integer field read from an integer, a real (rounded) or a numeric
  // text; none otherwise.
  static std::optional<qint64> entryInt(const Json& entry, const char* field);
  static bool entryHasContent(const Json& entry);
  static bool isEntryExpired(const Json& entry, qint64 atMs);
  static bool isCompletedEntry(const Json& entry);
  static bool isEntryFreshWithContent(const Json& entry, qint64 nowMs);
  // The entry after the article was stored at `nowMs`.
  static Json cachedEntry(Json entry, const ArticleModel& article, const QString& id, qint64 nowMs);
  // The entry after reading progress (clamped to 0..100) was reported.
  static Json progressEntry(Json entry, const QString& id, int percent, qint64 nowMs);
  // The entry as a tombstone.
  static Json evictedEntry(Json entry, const QString& id, qint64 nowMs);

  // Trimmed non-blank ids to articles, the seeds first; a later article of
  // an id takes the earlier one's place.
  static QList<ArticleModel> mergePrefetchPool(const QList<ArticleModel>& seeds, const QList<ArticleModel>& discovered);
  // The recommended ids first, in their order, then the rest newest first.
  static QList<ArticleModel> orderPrefetchArticles(const QList<ArticleModel>& pool, const QStringList& recommendedIds);
  // The instant of "publishedAt", else "createdAt"; the epoch when unreadable.
  static qint64 articleDateMs(const ArticleModel& article);

 private:
  struct Cleanup;
  struct Prefetch;
  struct IndexChain;
  static Cleanup& cleanup();
  static QCoro::Task<int> runCleanup(bool force);
  static QCoro::Task<int> removeExpiredEntries(qint64 atMs);

  // Every change of the index runs through the one chain of the process;
  // each action reads the index again inside its turn.
  static QCoro::Task<void> changeIndex(std::function<QCoro::Task<void>()> action);
  static QCoro::Task<void> storeArticle(ArticleModel article);
  // Evicts `id` when the entry under `entryKey` (`id` when empty), read
  // inside the chain, is expired at `atMs`; true when it did.
  static QCoro::Task<bool> evictIfExpired(QString id, qint64 atMs, QString entryKey = QString());

  std::shared_ptr<HttpClient> requestClient() const;
  QCoro::Task<std::optional<ArticleModel>> fetchArticleWithin(QString id, qint64 deadlineMs);

  std::shared_ptr<HttpClient> client_;
  // Ends with the service: a prefetch that resumes after it stops there.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace maralen
