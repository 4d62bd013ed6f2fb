/*
 * Loads book covers from local files, built-in assets or http(s), decodes them at a bounded width
 * and keeps the results in a memory cache. A load looks in the cache first, then joins or starts
 * the one flight for its key. That flight picks the source by the candidate's prefix, downloads if
 * needed and decodes on a worker. Cache, flights, network client and counters sit together in one
 * State reached through the current AppContext. The worker job leaves that State alone; the
 * coroutines update it once their awaits return.
 */
#include "services/cover_image_cache.h"

#include "config/api_config.h"
#include "platform/http_client.h"
#include "platform/qt_http_client.h"
#include "services/book_cover_rules.h"
#include "services/image_loader.h"
#include "services/network_image_cache.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/bounded_image.h"
#include "utils/keyed_single_flight.h"

#include <QCache>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace maralen {
namespace {

// One cached picture. The path is kept beside the image because the cache key holds an identity
// chosen by the caller, from which evictFile could not reliably tell the file.
struct Entry {
  QImage image;
  // The local file it was read from; empty for other candidates.
  QString path;
};

struct State {
  // Costs in KiB, so the cap fits QCache's int.
  QCache<QString, Entry> memory{int(CoverImageCache::kMemoryCacheBytes / 1024)};
  KeyedSingleFlight<QImage> flights;
  // Made by the first download, so a run that shows only local or built-in covers creates no
  // client.
  std::shared_ptr<HttpClient> client;
  CoverImageCache::Stats stats;
};

State& state() {
  return AppContext::current().get<State>();
}

// The width is part of the key, so one cover shown at two sizes is two entries: "/a.jpg:s1" at 300
// becomes "/a.jpg:s1", a line break and "@300".
QString keyOf(const QString& identity, int width) {
  return identity + QStringLiteral("\n@") + QString::number(width);
}

// Both load and cached pass widths through here, so their keys agree: 0 becomes 1, and 5000
// becomes 2048, sharing the entry of a 2048 request.
int boundedWidth(int width) {
  return qBound(1, width, CoverImageCache::kMaxDecodeWidth);
}

// Files get the same byte cap as downloads; the other limits keep their defaults.
ImageLimits coverLimits() {
  ImageLimits limits;
  limits.maxBytes = book_covers::kMaxCoverBytes;
  return limits;
}

// Fetches the whole answer into memory, or throws ImageLoadError for a bad status, too many bytes
// or a body that is not a picture. An answer given up early is cancelled before the throw.
QCoro::Task<QByteArray> download(QUrl url, QMap<QString, QString> headers) {
  HttpRequest request(QStringLiteral("GET"), url);
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("image/*,*/*;q=0.8"));
  // Credentials go only to the application's own servers over HTTPS.
  const bool ownServer = url.scheme() == QLatin1String("https") && ApiConfig::isAppOrigin(url);
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    // Header names are case-insensitive, so "authorization" must be held back just as
    // "Authorization" is.
    if (it.key().compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 && !ownServer) continue;
    request.headers().set(it.key(), it.value());
  }
  request.setDeadlineMs(CoverImageCache::kTimeoutMs);
  State& s = state();
  ++s.stats.networkFetches;
  if (!s.client) s.client = std::make_shared<QtHttpClient>();
  // Held by this frame while the answer arrives.
  std::shared_ptr<HttpClient> client = s.client;
  StreamedResponse response = co_await client->send(std::move(request));
  const int status = response.statusCode();
  if (status < 200 || status > 299) {
    response.cancel();
    throw ImageLoadError(QStringLiteral("the cover answered HTTP %1").arg(status), status);
  }
  const qint64 cap = book_covers::kMaxCoverBytes;
  // A declared length over the cap ends the download before any of the body is read. The loop
  // below counts again, because the length may be undeclared or wrong.
  if (response.contentLength() > cap) {
    response.cancel();
    throw ImageLoadError(QStringLiteral("the cover has more than %1 bytes").arg(cap));
  }
  QByteArray bytes;
  for (;;) {
    const std::optional<QByteArray> chunk = co_await response.readChunk();
    if (!chunk) break;
    // Checked before appending, so the buffer itself never grows past the cap.
    if (bytes.size() + chunk->size() > cap) {
      response.cancel();
      throw ImageLoadError(QStringLiteral("the cover has more than %1 bytes").arg(cap));
    }
    bytes += *chunk;
  }
  if (!book_covers::looksLikeImagePayload(response.headers().value(u"Content-Type"), bytes))
    throw ImageLoadError(QStringLiteral("the cover answer is not a picture"));
  co_return bytes;
}

// Reading (for a file) and decoding, on a worker.
QCoro::Task<QImage> decodeOnWorker(QByteArray bytes, QString path, int width) {
  // Shared with the job, which sets it on whichever thread it runs; it is read back only after the
  // await, for the counters.
  auto onUi = std::make_shared<std::atomic<bool>>(false);
  std::function<QImage()> job = [bytes, path, width, onUi] {
    onUi->store(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    const ImageLimits limits = coverLimits();
    QByteArray data = bytes;
    if (!path.isEmpty()) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        throw ImageLoadError(QStringLiteral("cannot read the cover file: ") + file.errorString());
      // One byte more than the limit is read, so that an oversized file arrives over the limit
      // instead of looking like one that just fits.
      data = file.read(limits.maxBytes + 1);
    }
    return decodeImageBoundedToWidth(data, width, limits);
  };
  const QImage image = co_await runOnWorker<QImage>(nullptr, std::move(job));
  // The context can be gone when the worker finishes. The counters are then skipped and the
  // picture is still returned.
  if (AppContext* context = AppContext::currentOrNull()) {
    CoverImageCache::Stats& stats = context->get<State>().stats;
    ++stats.decodes;
    if (onUi->load()) ++stats.decodesOnUiThread;
    stats.widestDecoded = qMax(stats.widestDecoded, image.width());
  }
  co_return image;
}

// Request and width are taken by value and live in the coroutine's frame, so the candidate
// reference below stays valid across the awaits.
QCoro::Task<QImage> fetch(CoverImageCache::Request request, int width) {
  const QString& candidate = request.candidate;
  if (candidate.startsWith(u"assets/")) {
    const std::optional<QString> file = ImageLoader::assetFile(candidate);
    if (!file) throw ImageLoadError(QStringLiteral("no such built-in cover"));
    const QImage image = co_await decodeOnWorker({}, *file, width);
    co_return image;
  }
  if (candidate.startsWith(u"file://")) {
    const std::optional<QString> file = ImageLoader::allowedLocalFile(candidate);
    if (!file) throw ImageLoadError(QStringLiteral("the cover file is not one the application may read"));
    const QImage image = co_await decodeOnWorker({}, *file, width);
    co_return image;
  }
  // Strict parsing refuses a malformed address instead of repairing it; what passes must also be
  // http or https and name a host.
  const QUrl url(candidate, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
    throw ImageLoadError(QStringLiteral("not a cover address"));
  const QByteArray bytes = co_await download(url, request.headers);
  const QImage image = co_await decodeOnWorker(bytes, {}, width);
  co_return image;
}

}  // namespace

QString CoverImageCache::fileIdentity(const QString& path, const QString& signature) {
  return path + u':' + signature;
}

// Returns a copy that shares its pixels, so the caller's picture outlives a later eviction of the
// entry.
QImage CoverImageCache::cached(const QString& identity, int decodeWidth) {
  const Entry* entry = state().memory.object(keyOf(identity, boundedWidth(decodeWidth)));
  return entry ? entry->image : QImage();
}

int CoverImageCache::evictFile(const QString& path) {
  State& s = state();
  int dropped = 0;
  // keys() is a snapshot, so removing entries inside the loop does not disturb the iteration.
  for (const QString& key : s.memory.keys()) {
    const Entry* entry = s.memory.object(key);
    // Network and built-in entries have an empty path; without the isEmpty test an empty argument
    // would drop them all.
    if (entry && !path.isEmpty() && entry->path == path) {
      s.memory.remove(key);
      ++dropped;
    }
  }
  // Counts explicit drops only, not the entries QCache discards to make room.
  s.stats.evictions += dropped;
  return dropped;
}

// The byte total is summed from the live entries at each call, while the other counters are
// running totals.
CoverImageCache::Stats CoverImageCache::stats() {
  State& s = state();
  Stats out = s.stats;
  out.cacheBytes = 0;
  for (const QString& key : s.memory.keys())
    if (const Entry* entry = s.memory.object(key)) out.cacheBytes += entry->image.sizeInBytes();
  return out;
}

QCoro::Task<QImage> CoverImageCache::load(Request request) {
  if (request.identity.isEmpty()) request.identity = request.candidate;
  const int width = boundedWidth(request.decodeWidth);
  const QString key = keyOf(request.identity, width);
  if (const QImage hit = cached(request.identity, width); !hit.isNull()) co_return hit;
  // The lambda copies the request, since the flight may serve other callers besides the one that
  // started it.
  auto joined = state().flights.run(key, [request, width] { return fetch(request, width); });
  const QImage image = co_await joined;
  AppContext* context = AppContext::currentOrNull();
  if (context && !image.isNull()) {
    // Rounded up so that even a tiny picture costs something. A 2048 by 3072 picture at 4 bytes a
    // pixel costs 24577 of the 49152 KiB, so a second one pushes the first out.
    const int costKb = int(qMin<qint64>(image.sizeInBytes() / 1024 + 1, std::numeric_limits<int>::max()));
    const QString path = request.candidate.startsWith(u"file://") ? request.candidate.mid(7) : QString();
    // Every caller that joined the flight gets here, and inserting the same key again replaces the
    // entry. QCache owns the new Entry and deletes it at once if it costs more than the whole
    // cache; the caller still gets its image.
    context->get<State>().memory.insert(key, new Entry{image, path}, costKb);
  }
  co_return image;
}

}  // namespace maralen
