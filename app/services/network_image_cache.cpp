/*
 * Loads a picture by its address, from a stored file when one decodes and from the network
 * otherwise. load checks the address and joins calls for the same file name into one fetch, which
 * reads, downloads, decodes and stores in that order, with file work and decoding on workers.
 * Decoding has to come before storing, since it is what keeps undecodable bytes out of the folder.
 * Trouble with the folder or the write costs only the caching, while download and decode errors
 * reach the caller.
 */
#include "services/network_image_cache.h"

#include "platform/http_client.h"
#include "services/image_cache_manager.h"
#include "services/routing_http_client.h"
#include "storage/atomic_file.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "utils/keyed_single_flight.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace maralen {
namespace {

// One per application context; the flights are keyed by file name, not by address text.
struct State {
  KeyedSingleFlight<QImage> flights;
};

State& state() {
  return AppContext::current().get<State>();
}

bool isPictureAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

// A folder that cannot be had becomes none, so fetch carries on without the cache instead of
// failing.
QCoro::Task<std::optional<QString>> cacheFolder() {
  try {
    const QString folder = co_await ImageCacheManager::getCacheDirectory();
    co_return folder;
  } catch (...) {
    co_return std::nullopt;
  }
}

// A stored copy that decodes; a copy that does not is dropped.
std::optional<QImage> readStored(const QString& path) {
  // A file that is not there is a plain miss and returns before the try, so nothing is logged or
  // removed for it.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  try {
    return decodeImageFileBounded(path, NetworkImageCache::limits());
  } catch (...) {
    qDebug().noquote() << "[ImageCache] dropped an unreadable stored picture:" << QFileInfo(path).fileName();
    QFile::remove(path);
    return std::nullopt;
  }
}

QCoro::Task<QByteArray> download(QUrl url) {
  std::shared_ptr<HttpClient> client = RoutingHttpClient::shared();
  auto downloading = NetworkImageCache::downloadBytes(
      std::move(client), std::move(url), NetworkImageCache::limits().maxBytes, NetworkImageCache::kTimeoutMs);
  const QByteArray bytes = co_await downloading;
  co_return bytes;
}

// The parameters are taken by value because the coroutine uses them after it has suspended, when a
// caller's own objects may be gone.
QCoro::Task<QImage> fetch(QUrl url, QString name) {
  const std::optional<QString> folder = co_await cacheFolder();
  const QString path = folder ? QDir(*folder).filePath(name) : QString();
  if (folder) {
    std::function<std::optional<QImage>()> read = [path] { return readStored(path); };
    const std::optional<QImage> stored = co_await runOnWorker<std::optional<QImage>>(nullptr, std::move(read));
    if (stored) co_return *stored;
  }

  const QByteArray bytes = co_await download(url);
  // The lambda holds its own copy of `bytes`, which is still needed afterwards for the store.
  std::function<QImage()> decode = [bytes] { return decodeImageBounded(bytes, NetworkImageCache::limits()); };
  const QImage image = co_await runOnWorker<QImage>(nullptr, std::move(decode));

  // The downloaded bytes are stored as they came, not encoded again. A failed write is only
  // logged, as the decoded picture is already at hand.
  if (folder) {
    // The folder may have been removed whole by a storage reset meanwhile.
    std::function<void()> store = [folder = *folder, path, bytes] {
      QDir().mkpath(folder);
      AtomicFile::write(path, bytes);
    };
    try {
      co_await runOnWorker<void>(nullptr, std::move(store));
    } catch (...) {
      qDebug().noquote() << "[ImageCache] a picture could not be stored:"
                         << describeException(std::current_exception());
    }
  }
  co_return image;
}

}  // namespace

QString NetworkImageCache::fileNameFor(const QUrl& url) {
  // The fragment is never sent to a server, so "a.png#x" and "a.png#y" share one file. The query
  // stays part of the name.
  const QByteArray address = url.adjusted(QUrl::RemoveFragment).toEncoded(QUrl::FullyEncoded);
  return QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha256).toHex()) +
         QStringLiteral(".img");
}

QCoro::Task<QByteArray> NetworkImageCache::downloadBytes(std::shared_ptr<HttpClient> client, QUrl url, qint64 maxBytes,
                                                         qint64 timeoutMs) {
  const auto tooLarge = [maxBytes] {
    return ImageLoadError(QStringLiteral("the picture has more than %1 bytes").arg(maxBytes));
  };
  HttpRequest request(QStringLiteral("GET"), url);
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("image/*"));
  request.setDeadlineMs(timeoutMs);
  StreamedResponse response = co_await client->send(std::move(request));
  if (response.statusCode() != 200) {
    response.cancel();
    throw ImageLoadError(QStringLiteral("the picture answered HTTP %1").arg(response.statusCode()),
                         response.statusCode());
  }
  // Refuses by the declared length before any of the body is read; the loop below still counts the
  // real bytes, as the declaration may not match them.
  if (response.contentLength() > maxBytes) {
    response.cancel();
    throw tooLarge();
  }
  QByteArray bytes;
  for (;;) {
    const std::optional<QByteArray> chunk = co_await response.readChunk();
    if (!chunk) break;
    // Tested before appending, so `bytes` never grows past the limit. With a limit of 10, chunks
    // of 6 and 4 pass, 6 and 5 do not.
    if (bytes.size() + chunk->size() > maxBytes) {
      response.cancel();
      throw tooLarge();
    }
    bytes += *chunk;
  }
  co_return bytes;
}

// Gives the path only: the file may not exist, and the address is not checked.
QCoro::Task<QString> NetworkImageCache::cachedFilePath(QUrl url) {
  const std::optional<QString> folder = co_await cacheFolder();
  if (!folder) co_return QString();
  co_return QDir(*folder).filePath(fileNameFor(url));
}

// Calls that overlap for one name share a fetch, and so do addresses that differ only in their
// fragment, since fileNameFor gives them the same name.
QCoro::Task<QImage> NetworkImageCache::load(QUrl url) {
  if (!isPictureAddress(url)) throw ImageLoadError(QStringLiteral("not a picture address"));
  const QString name = fileNameFor(url);
  auto joined = state().flights.run(name, [url, name] { return fetch(url, name); });
  const QImage image = co_await joined;
  co_return image;
}

}  // namespace maralen
