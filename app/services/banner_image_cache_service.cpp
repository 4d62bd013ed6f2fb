/*
 * Downloads the pictures of network banners into files named by a hash of their address. A banner
 * goes through resolveNetworkSource, a worker job that inspects the existing file, the fetch, and
 * a second worker job that writes the bytes. The calls share one State with the HTTP client, the
 * downloads in progress and the last failure. Coroutines hold it by shared_ptr, so a running
 * download does not depend on the service object staying alive.
 */
#include "services/banner_image_cache_service.h"

#include "config/network_url_sanitizer.h"
#include "models/article_model.h"
#include "platform/app_paths.h"
#include "services/picture_file_download.h"
#include "services/routing_http_client.h"
#include "storage/atomic_file.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <QDebug>
#include <QDir>
#include <QSet>

#include <functional>

namespace maralen {

const QString BannerImageCacheService::kTimeoutMessage = QStringLiteral("Banner image download timeout");

// The worker jobs get copies of paths and bytes and do not touch this state; only the coroutines
// around them read and change it.
struct BannerImageCacheService::State {
  std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  // Cache keys whose download is running.
  QSet<QString> running;
  // Left as it was by calls that end before a download starts, so it can describe an earlier
  // banner than the one last asked for.
  QString lastFailure;
};

namespace {

using State = BannerImageCacheService::State;
using picture_files::StoredFile;

void bannerLine(const QString& what) {
  qDebug().noquote() << QStringLiteral("[Banner] ") + what;
}

QString folderOf(const QString& support) {
  return QDir(support).filePath(QString::fromLatin1(BannerImageCacheService::kFolderName));
}

QString pathOf(const QString& support, const QString& source) {
  return QDir(folderOf(support)).filePath(BannerImageCacheService::cacheKey(source) + QStringLiteral(".img"));
}

struct Prepared {
  QString path;
  bool proceed = false;
};

// On a worker: the file's path, and whether a download is wanted (no file,
// or a corrupt one that is gone now).
Prepared prepare(const QString& support, const QString& source) {
  Prepared out;
  out.path = pathOf(support, source);
  // A path that is refused here keeps `proceed` false, so the banner is skipped without any
  // network traffic.
  if (!picture_files::isWritableEntryOf(out.path, folderOf(support))) return out;
  const StoredFile stored = picture_files::inspect(out.path);
  out.proceed = stored == StoredFile::Missing || stored == StoredFile::Removed;
  return out;
}

QCoro::Task<bool> cacheOne(std::shared_ptr<State> state, BannerItem banner) {
  const std::optional<QString> source = BannerImageCacheService::resolveNetworkSource(banner);
  if (!source) co_return false;
  try {
    const std::optional<QString> support = co_await getSupportPathOrNull();
    if (!support || support->isEmpty()) co_return false;
    const QString folder = folderOf(*support);
    std::function<Prepared()> look = [support = *support, source = *source] { return prepare(support, source); };
    auto looking = runOnWorker<Prepared>(nullptr, std::move(look));
    const Prepared prepared = co_await looking;
    if (!prepared.proceed) co_return false;

    const QString key = BannerImageCacheService::cacheKey(*source);
    // No co_await stands between this test and the insert. Two calls that resume on the same
    // thread therefore cannot both pass for one address.
    if (state->running.contains(key)) co_return false;
    state->running.insert(key);
    bool stored = false;
    // Errors are caught inside this block so that the key is removed below. A key left in the set
    // would make each later call for this address return false.
    try {
      const std::optional<QUrl> url = picture_files::httpUrl(*source);
      if (url) {
        auto fetching =
            picture_files::fetch(state->client, *url, HttpHeaders(), BannerImageCacheService::kDownloadTimeoutMs,
                                 BannerImageCacheService::kTimeoutMessage);
        picture_files::Fetched fetched = co_await fetching;
        if (fetched.bytes) {
          // The closure owns its path, folder and bytes, because it runs on another thread. Moving
          // the bytes spares a copy of the picture.
          std::function<bool()> write = [folder, path = prepared.path, bytes = std::move(*fetched.bytes)] {
            // The folder may have been removed, or replaced, meanwhile.
            if (!QDir().mkpath(folder) || !picture_files::isWritableEntryOf(path, folder)) return false;
            AtomicFile::write(path, bytes);
            return true;
          };
          auto writing = runOnWorker<bool>(nullptr, std::move(write));
          stored = co_await writing;
          state->lastFailure = stored ? QString() : QStringLiteral("the file could not be written");
        } else {
          state->lastFailure = fetched.failure;
          // Of the address, only the host is put in the log line, not the path or query.
          bannerLine(url->host() + QStringLiteral(": ") + fetched.failure);
        }
      }
    } catch (const std::exception& error) {
      state->lastFailure = QString::fromUtf8(error.what());
      bannerLine(state->lastFailure);
    }
    state->running.remove(key);
    co_return stored;
  } catch (const std::exception& error) {
    bannerLine(QString::fromUtf8(error.what()));
  }
  co_return false;
}

}  // namespace

BannerImageCacheService& BannerImageCacheService::instance() {
  // One service per context, made on first use. The private constructor rules out make_unique,
  // hence the explicit new.
  return AppContext::current().slot<BannerImageCacheService>(
      [] { return std::unique_ptr<BannerImageCacheService>(new BannerImageCacheService()); });
}

BannerImageCacheService::BannerImageCacheService() : state_(std::make_shared<State>()) {}

BannerImageCacheService::~BannerImageCacheService() = default;

QString BannerImageCacheService::lastFailure() const {
  return state_->lastFailure;
}

std::optional<QString> BannerImageCacheService::resolveNetworkSource(const BannerItem& banner) {
  if (banner.imageType != BannerImageType::Network) return std::nullopt;
  const QString trimmed = banner.imageData.trimmed();
  // This tests the raw text, before it is cleaned against the public web origin. The URL that
  // results is tested again below for a scheme embedded in it.
  if (trimmed.isEmpty() || picture_files::hasOtherScheme(trimmed)) return std::nullopt;
  const std::optional<QString> cleaned = sanitizeNetworkUrl(trimmed, ArticleModel::publicWebOrigin(), true);
  if (!cleaned || cleaned->isEmpty()) return std::nullopt;
  const std::optional<QUrl> url = picture_files::httpUrl(*cleaned);
  if (!url || picture_files::embedsOtherScheme(*url)) return std::nullopt;
  return cleaned;
}

QString BannerImageCacheService::cacheKey(const QString& source) {
  return picture_files::sha1Hex(source);
}

// Hashes the trimmed text without the cleaning of resolveNetworkSource. To find the file that
// cacheOne stores, pass the address that function returns.
QCoro::Task<std::optional<QString>> BannerImageCacheService::localBannerPathBySource(QString source) {
  const QString trimmed = source.trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  const std::optional<QString> support = co_await getSupportPathOrNull();
  if (!support || support->isEmpty()) co_return std::nullopt;
  co_return pathOf(*support, trimmed);
}

QCoro::Task<bool> BannerImageCacheService::cacheBannerImage(BannerItem banner) {
  return cacheOne(state_, std::move(banner));
}

QCoro::Task<int> BannerImageCacheService::cacheMissingBannerImages(QList<BannerItem> banners, int limit) {
  // Taken before the first wait; from here on the coroutine no longer needs the service object.
  const std::shared_ptr<State> state = state_;
  if (banners.isEmpty() || limit < 1) co_return 0;
  QList<BannerItem> gathered;
  QSet<QString> sources;
  for (const BannerItem& banner : banners) {
    // The limit counts distinct sources, stored or not. With limit 2 and sources A, A, B, C the
    // list is A, B; if A is already on disk, only B can be downloaded and the result is at most 1.
    if (gathered.size() >= limit) break;
    const std::optional<QString> source = resolveNetworkSource(banner);
    if (!source || sources.contains(*source)) continue;
    sources.insert(*source);
    gathered << banner;
  }
  int stored = 0;
  for (const BannerItem& banner : gathered) {
    auto caching = cacheOne(state, banner);
    if (co_await caching) ++stored;
    // The pause also follows a banner that needed no download, so 60 gathered banners take at
    // least 60 x 60 = 3600 ms.
    co_await sleep(kPauseMs);
  }
  co_return stored;
}

}  // namespace maralen
