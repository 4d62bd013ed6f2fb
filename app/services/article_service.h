#pragma once

#include "models/article_model.h"
#include "platform/http_client.h"
#include "utils/plain_exception.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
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

  ArticleService();
  ~ArticleService();
  ArticleService(const ArticleService&) = delete;
  ArticleService& operator=(const ArticleService&) = delete;

  // GET "/api/Articles"; fails with ArticleServiceException on any status but
  // 200, on a transport error or after 30 s. The body is decoded on a worker.
  QCoro::Task<QList<ArticleModel>> fetchArticles(int pageSize, ArticleListQuery query = {});
  QCoro::Task<QList<ArticleModel>> fetchArticlesByType(QString type);
  QCoro::Task<QList<ArticleModel>> fetchArticlesByAuthor(QString author);

  // One article's detail; a record is also stored in the offline cache.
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
  // network).
  void dispose();

 private:
  struct Cleanup;
  static Cleanup& cleanup();
  static QCoro::Task<int> removeExpiredEntries();

  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
