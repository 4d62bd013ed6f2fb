#pragma once

#include "models/article_model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// Article card pictures kept on this machine: one file per article,
// "<support>/article_thumbnails/<name>.img", holding the downloaded bytes
// unchanged whatever the format; its modification time is the download's.
// A file is fetched again when it is damaged (24 bytes or fewer, or an HTML
// page) or older than the article's change. Only http(s) sources are
// downloaded, through the service's routing chain, with the token only for
// HTTPS addresses of the service's own servers; one at a time in bulk, 60 ms
// apart, each within 12 s. Files are judged, written (through a temporary
// file) and deleted on a worker, and only inside the folder. Nothing here
// raises: failures are false, or a smaller count.
class ArticleThumbnailCacheService {
 public:
  static constexpr const char* kFolderName = "article_thumbnails";
  static constexpr qint64 kDownloadTimeoutMs = 12'000;
  static constexpr qint64 kPauseMs = 60;
  // Longer ids are hashed: a file name has room for 255 bytes.
  static constexpr int kMaxPlainIdLength = 160;
  static const QString kTimeoutMessage;  // "Article thumbnail download timeout"

  static ArticleThumbnailCacheService& instance();
  ~ArticleThumbnailCacheService();
  ArticleThumbnailCacheService(const ArticleThumbnailCacheService&) = delete;
  ArticleThumbnailCacheService& operator=(const ArticleThumbnailCacheService&) = delete;

  // The file of the article (trimmed id); none for a blank id or without a
  // support folder.
  QCoro::Task<std::optional<QString>> localThumbnailPath(QString articleId);
  // True when a new file was written; false for a blank id, when nothing was
  // needed, and on every failure.
  QCoro::Task<bool> cacheThumbnailForArticle(ArticleModel article);
  // One article per trimmed id (a later one takes the earlier one's place),
  // blank ids skipped, until `limit` ids; each cached in turn with a pause
  // after every one. The number of files written.
  QCoro::Task<int> cacheMissingThumbnails(QList<ArticleModel> articles, int limit);
  // True when a file existed and was deleted.
  QCoro::Task<bool> deleteThumbnailForArticle(QString articleId);

  // The file name for a trimmed id: the id itself when it is made of
  // [A-Za-z0-9._-] and does not start with "." (so earlier caches still
  // match), else the SHA-1 hex of the id; then ".img". Empty for a blank id.
  static QString fileNameFor(const QString& articleId);
  // The first thumbnail candidate that is not a built-in, local or inline
  // picture and that cleans to an http(s) address (the cleaned address).
  static std::optional<QString> pickNetworkSource(const ArticleModel& article);
  // The first of `updatedAt`, `publishedAt`, `createdAt` that reads as an
  // ISO-8601 date-time.
  static std::optional<QDateTime> parseUpdatedAt(const ArticleModel& article);

  // Why the last download of this process wrote nothing, for diagnostics;
  // empty after a written one.
  QString lastFailure() const;

  // What the calls share; internal.
  struct State;

 private:
  ArticleThumbnailCacheService();
  std::shared_ptr<State> state_;
};

}  // namespace maralen
