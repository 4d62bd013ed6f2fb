#pragma once

#include "platform/http_client.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace maralen {

// The article client. So far it holds the clean-up of the offline article
// cache that start-up and each resume run; the cache and the article
// requests come with the article screens, behind this same interface.
//
// Made by whoever needs it, with its own client chain, and disposed by that
// owner.
class ArticleService {
 public:
  static constexpr const char* kLastCleanupKey = "article.cache.cleanup.last_utc_ms.v1";
  static constexpr qint64 kCleanupIntervalMs = 21'600'000;  // 6 hours

  ArticleService();
  ~ArticleService();
  ArticleService(const ArticleService&) = delete;
  ArticleService& operator=(const ArticleService&) = delete;

  // Removes the expired entries of the offline article cache and answers
  // how many went. One run at a time in the process: a call made while one
  // runs answers 0 at once. Unless forced, nothing runs (0) within 6 hours
  // of the start of the last run that ended. Never fails: a failure answers 0.
  QCoro::Task<int> cleanupExpiredOfflineArticles(bool force = false);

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
