/*
 * Keeps a local copy of article thumbnails, one file per article id, in a folder under the app's
 * support directory. Single and batch requests both end in one coroutine, which picks a network
 * source, asks a worker whether a download is wanted, fetches the bytes and has a worker write
 * them. Reading and deleting derive the file name from the id in the same way, so no index is
 * needed. The client and the last failure text sit in a state object shared with running
 * downloads.
 */
#include "services/article_thumbnail_cache_service.h"

#include "config/network_url_sanitizer.h"
#include "models/record_values.h"
#include "platform/app_paths.h"
#include "services/book_cover_rules.h"
#include "services/picture_file_download.h"
#include "services/routing_http_client.h"
#include "storage/atomic_file.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <functional>

namespace maralen {

const QString ArticleThumbnailCacheService::kTimeoutMessage = QStringLiteral("Article thumbnail download timeout");

// Held by shared_ptr and passed by value into each download, so the client outlives the service
// while a download is still running. Downloads that overlap write the same lastFailure, and the
// one that ends last wins.
struct ArticleThumbnailCacheService::State {
  std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  QString lastFailure;
};

namespace {

using State = ArticleThumbnailCacheService::State;

void thumbnailLine(const QString& id, const QString& what) {
  qDebug().noquote() << QStringLiteral("[Thumbnail] %1: %2").arg(id.left(24), what);
}

QString folderOf(const QString& support) {
  return QDir(support).filePath(QString::fromLatin1(ArticleThumbnailCacheService::kFolderName));
}

// ASCII only on purpose: a letter test that knows Unicode would let accented or non-Latin letters
// into file names.
bool isPlainIdCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
         u == u'-';
}

// On a worker: whether a download is wanted. A damaged file is deleted
// first; a sound one is kept while it is as new as the article.
bool wantsDownload(const QString& path, const QString& folder, std::optional<qint64> changedMs) {
  // Comes before the removal below, so a path that is refused here is never deleted.
  if (!picture_files::isWritableEntryOf(path, folder)) return false;
  const QFileInfo info(path);
  if (!info.exists()) return true;
  if (book_covers::isCorruptedCoverFile(path)) {
    QFile::remove(path);
    return true;
  }
  // Without a readable article date there is nothing to compare with, so a sound file stays.
  if (!changedMs) return false;
  const QDateTime modified = QFileInfo(path).lastModified().toUTC();
  if (!modified.isValid()) return true;
  // Strictly older: a file modified at 1000 is kept for an article changed at 1000 and fetched
  // again for one changed at 1001.
  return modified.toMSecsSinceEpoch() < *changedMs;
}

// False means that no file was written, whether none was wanted or something failed. The early
// exits leave lastFailure as it was, so it can still describe an earlier article. A failed fetch
// leaves an existing sound file in place, since writing starts only once the bytes are there.
QCoro::Task<bool> cacheOne(std::shared_ptr<State> state, ArticleModel article) {
  const QString id = article.id.trimmed();
  if (id.isEmpty()) co_return false;
  const std::optional<QString> source = ArticleThumbnailCacheService::pickNetworkSource(article);
  if (!source) co_return false;
  try {
    const std::optional<QString> support = co_await getSupportPathOrNull();
    if (!support || support->isEmpty()) co_return false;
    const QString folder = folderOf(*support);
    const QString path = QDir(folder).filePath(ArticleThumbnailCacheService::fileNameFor(id));
    std::optional<qint64> changedMs;
    if (const std::optional<QDateTime> changed = ArticleThumbnailCacheService::parseUpdatedAt(article))
      changedMs = changed->toMSecsSinceEpoch();
    // The values are captured by copy because the job runs on another thread.
    std::function<bool()> look = [path, folder, changedMs] { return wantsDownload(path, folder, changedMs); };
    auto looking = runOnWorker<bool>(nullptr, std::move(look));
    if (!co_await looking) co_return false;

    const std::optional<QUrl> url = picture_files::httpUrl(*source);
    if (!url) co_return false;
    auto asking = picture_files::imageHeaders(*url);
    HttpHeaders headers = co_await asking;
    auto fetching =
        picture_files::fetch(state->client, *url, std::move(headers), ArticleThumbnailCacheService::kDownloadTimeoutMs,
                             ArticleThumbnailCacheService::kTimeoutMessage);
    picture_files::Fetched fetched = co_await fetching;
    if (!fetched.bytes) {
      state->lastFailure = fetched.failure;
      // Logs the host and not the whole address.
      thumbnailLine(id, url->host() + QStringLiteral(": ") + fetched.failure);
      co_return false;
    }
    std::function<bool()> write = [folder, path, bytes = std::move(*fetched.bytes)] {
      // The folder may have been removed, or replaced, meanwhile.
      if (!QDir().mkpath(folder) || !picture_files::isWritableEntryOf(path, folder)) return false;
      AtomicFile::write(path, bytes);
      return true;
    };
    auto writing = runOnWorker<bool>(nullptr, std::move(write));
    const bool written = co_await writing;
    // A successful write clears the failure left by an earlier download.
    state->lastFailure = written ? QString() : QStringLiteral("the file could not be written");
    co_return written;
  } catch (const std::exception& error) {
    state->lastFailure = QString::fromUtf8(error.what());
    thumbnailLine(id, state->lastFailure);
  }
  co_return false;
}

}  // namespace

ArticleThumbnailCacheService& ArticleThumbnailCacheService::instance() {
  return AppContext::current().slot<ArticleThumbnailCacheService>(
      [] { return std::unique_ptr<ArticleThumbnailCacheService>(new ArticleThumbnailCacheService()); });
}

ArticleThumbnailCacheService::ArticleThumbnailCacheService() : state_(std::make_shared<State>()) {}

ArticleThumbnailCacheService::~ArticleThumbnailCacheService() = default;

QString ArticleThumbnailCacheService::lastFailure() const {
  return state_->lastFailure;
}

// The id "42" gives "42.img", while "a/b", an id with a leading dot or one that is too long gives
// the SHA-1 hex of the id. Separators and names such as ".." therefore never reach the path. A
// blank id gives an empty name, which callers must treat as having no file.
QString ArticleThumbnailCacheService::fileNameFor(const QString& articleId) {
  const QString id = articleId.trimmed();
  if (id.isEmpty()) return QString();
  const bool plain =
      !id.startsWith(u'.') && id.size() <= kMaxPlainIdLength && std::all_of(id.cbegin(), id.cend(), isPlainIdCharacter);
  return (plain ? id : picture_files::sha1Hex(id)) + QStringLiteral(".img");
}

// The first candidate that passes every test wins, and its sanitized form is returned rather than
// the raw text. Bundled, file and inline sources are skipped because there is nothing to download
// for them.
std::optional<QString> ArticleThumbnailCacheService::pickNetworkSource(const ArticleModel& article) {
  for (const QString& candidate : article.getThumbnailUrlCandidates()) {
    const QString trimmed = candidate.trimmed();
    if (trimmed.isEmpty()) continue;
    bool local = false;
    for (const char* prefix : {"assets/", "file://", "data:", "blob:"})
      local = local || trimmed.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    if (local || picture_files::hasOtherScheme(trimmed)) continue;
    const std::optional<QString> cleaned = sanitizeNetworkUrl(trimmed, ArticleModel::publicWebOrigin(), true);
    if (!cleaned) continue;
    const std::optional<QUrl> url = picture_files::httpUrl(*cleaned);
    if (url && !picture_files::embedsOtherScheme(*url)) return cleaned;
  }
  return std::nullopt;
}

// Tries the update, publication and creation dates in that order; a blank or unreadable one falls
// through to the next.
std::optional<QDateTime> ArticleThumbnailCacheService::parseUpdatedAt(const ArticleModel& article) {
  for (const std::optional<QString>& text : {article.updatedAt, article.publishedAt, article.createdAt}) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) continue;
    if (const std::optional<RecordDateTime> parsed = RecordDateTime::parseIso(trimmed))
      return QDateTime::fromMSecsSinceEpoch(parsed->millisSinceEpoch(), Qt::UTC);
  }
  return std::nullopt;
}

// Answers where the file would be, without checking that it exists.
QCoro::Task<std::optional<QString>> ArticleThumbnailCacheService::localThumbnailPath(QString articleId) {
  const QString name = fileNameFor(articleId);
  if (name.isEmpty()) co_return std::nullopt;
  const std::optional<QString> support = co_await getSupportPathOrNull();
  if (!support || support->isEmpty()) co_return std::nullopt;
  co_return QDir(folderOf(*support)).filePath(name);
}

QCoro::Task<bool> ArticleThumbnailCacheService::cacheThumbnailForArticle(ArticleModel article) {
  return cacheOne(state_, std::move(article));
}

// Answers how many files were written, not how many articles were looked at. The state is copied
// before the first suspension, so the loop doesn't depend on the service staying alive.
QCoro::Task<int> ArticleThumbnailCacheService::cacheMissingThumbnails(QList<ArticleModel> articles, int limit) {
  const std::shared_ptr<State> state = state_;
  if (articles.isEmpty() || limit < 1) co_return 0;
  QList<ArticleModel> collected;
  QHash<QString, qsizetype> at;
  for (const ArticleModel& article : articles) {
    const QString id = article.id.trimmed();
    if (id.isEmpty()) continue;
    if (const auto it = at.constFind(id); it != at.constEnd()) {
      // A later duplicate replaces the article but keeps its position.
      collected[*it] = article;
      continue;
    }
    at.insert(id, collected.size());
    collected << article;
    // Stops at the limit of distinct ids, so later duplicates go unseen: with limit 2, the ids A,
    // A, B use the second A, but A, B, A use the first.
    if (collected.size() >= limit) break;
  }
  int written = 0;
  for (const ArticleModel& article : collected) {
    auto caching = cacheOne(state, article);
    if (co_await caching) ++written;
    // Downloads run one after another, with a pause after each article, including those that
    // needed no download.
    co_await sleep(kPauseMs);
  }
  co_return written;
}

// True only when a file was actually removed; a missing file, a directory of that name or an
// exception answers false. lastFailure is not touched.
QCoro::Task<bool> ArticleThumbnailCacheService::deleteThumbnailForArticle(QString articleId) {
  const QString name = fileNameFor(articleId);
  if (name.isEmpty()) co_return false;
  try {
    const std::optional<QString> support = co_await getSupportPathOrNull();
    if (!support || support->isEmpty()) co_return false;
    std::function<bool()> remove = [folder = folderOf(*support), name] {
      const QString path = QDir(folder).filePath(name);
      if (!picture_files::isWritableEntryOf(path, folder) || !QFileInfo(path).isFile()) return false;
      return QFile::remove(path);
    };
    auto removing = runOnWorker<bool>(nullptr, std::move(remove));
    co_return co_await removing;
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace maralen
