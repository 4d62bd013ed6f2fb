#include "services/article_service.h"

#include "services/routing_http_client.h"
#include "storage/prefs_store.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <QDebug>

namespace maralen {

// The process-wide run flag, in the application context.
struct ArticleService::Cleanup {
  bool running = false;
};

ArticleService::Cleanup& ArticleService::cleanup() {
  return AppContext::current().get<Cleanup>();
}

ArticleService::ArticleService() : client_(RoutingHttpClient::create()) {}

ArticleService::~ArticleService() {
  dispose();
}

void ArticleService::dispose() {
  if (client_) {
    client_->close();
    client_.reset();
  }
}

QCoro::Task<int> ArticleService::removeExpiredEntries() {
  // Nothing is cached offline before the article screens exist, so nothing
  // can have expired.
  co_return 0;
}

QCoro::Task<int> ArticleService::cleanupExpiredOfflineArticles(bool force) {
  Cleanup& flag = cleanup();
  if (flag.running) co_return 0;
  flag.running = true;
  int removed = 0;
  try {
    const qint64 startedMs = Clock::current().nowMs();
    PrefsStore prefs = co_await PrefsStore::getInstance();
    const qint64 lastMs = prefs.getInt(QString::fromLatin1(kLastCleanupKey)).value_or(0);
    if (force || lastMs <= 0 || startedMs - lastMs >= kCleanupIntervalMs) {
      auto removal = removeExpiredEntries();
      removed = co_await removal;
      auto store = prefs.setInt(QString::fromLatin1(kLastCleanupKey), startedMs);
      co_await store;
    }
  } catch (...) {
    qDebug() << "[Articles] offline clean-up failed:" << describeException(std::current_exception());
    removed = 0;
  }
  // The context outlives the run: the entry's context ends with the process.
  if (AppContext* context = AppContext::currentOrNull()) context->get<Cleanup>().running = false;
  co_return removed;
}

// The requests and the cache below answer as an empty server would until
// the article client is complete.
QCoro::Task<QList<ArticleModel>> ArticleService::fetchArticles(int, ArticleListQuery) {
  co_return QList<ArticleModel>{};
}

QCoro::Task<QList<ArticleModel>> ArticleService::fetchArticlesByType(QString type) {
  ArticleListQuery query;
  query.type = std::move(type);
  co_return co_await fetchArticles(8, std::move(query));
}

QCoro::Task<QList<ArticleModel>> ArticleService::fetchArticlesByAuthor(QString author) {
  ArticleListQuery query;
  query.author = std::move(author);
  co_return co_await fetchArticles(24, std::move(query));
}

QCoro::Task<std::optional<ArticleModel>> ArticleService::fetchArticle(QString) {
  co_return std::nullopt;
}

QCoro::Task<void> ArticleService::recordRead(QString) {
  co_return;
}

QCoro::Task<std::optional<ArticleModel>> ArticleService::createArticle(QString, QString, QString, QString) {
  co_return std::nullopt;
}

QCoro::Task<std::optional<ArticleModel>> ArticleService::updateArticleContent(ArticleContentUpdate) {
  co_return std::nullopt;
}

QCoro::Task<void> ArticleService::cacheArticleLocally(ArticleModel) {
  co_return;
}

QCoro::Task<std::optional<ArticleModel>> ArticleService::loadCachedArticle(QString) {
  co_return std::nullopt;
}

QCoro::Task<void> ArticleService::updateOfflineReadProgress(QString, int) {
  co_return;
}

QCoro::Task<int> ArticleService::prefetchNewArticlesInBackground(int, QList<ArticleModel>, int,
                                                                 ArticlePrefetchOptions) {
  co_return 0;
}

}  // namespace maralen
