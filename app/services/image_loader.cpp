/*
 * Loads pictures for showing from built-in assets, permitted local files, data URIs and web
 * addresses. A load looks in the memory cache, then joins or starts a fetch for the same
 * candidate; the fetch finds a file or gets bytes, has them decoded and shrunk on a worker, and
 * the result is cached on return. Cache, running fetches, HTTP client and counters share one state
 * in the application context, which is looked up again after a wait because it may be gone by
 * then.
 */
#include "services/image_loader.h"

#include "platform/app_paths.h"
#include "platform/http_client.h"
#include "platform/qt_http_client.h"
#include "services/network_image_cache.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/keyed_single_flight.h"

#include <QCache>
#include <QCoreApplication>
#include <QDir>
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

struct State {
  // Costs in KiB, so the cap fits QCache's int.
  QCache<QString, QImage> memory{int(ImageLoader::kMemoryCacheBytes / 1024)};
  // Keyed by the candidate text, as the memory cache is.
  KeyedSingleFlight<QImage> flights;
  std::shared_ptr<HttpClient> client;
  // cacheBytes is not kept up to date here; stats() works it out when asked.
  ImageLoader::Stats stats;
};

State& state() {
  return AppContext::current().get<State>();
}

// Made on first use and then shared by later downloads.
std::shared_ptr<HttpClient> plainClient() {
  State& s = state();
  if (!s.client) s.client = std::make_shared<QtHttpClient>();
  return s.client;
}

// Expects a path that is already canonical. The added slash keeps "/data/app2/a.png" from counting
// as inside "/data/app", and a folder that does not exist contains nothing.
bool isInside(const QString& canonicalPath, const QString& folder) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return false;
  return canonicalPath.startsWith(QDir::cleanPath(root) + u'/');
}

QCoro::Task<QByteArray> download(QUrl url) {
  // Counted before the request starts, so failed downloads count too.
  ++state().stats.networkFetches;
  // Held by this frame while the answer arrives.
  std::shared_ptr<HttpClient> client = plainClient();
  auto downloading = NetworkImageCache::downloadBytes(std::move(client), std::move(url), ImageLoader::limits().maxBytes,
                                                      ImageLoader::kTimeoutMs);
  const QByteArray bytes = co_await downloading;
  co_return bytes;
}

// Decoding and shrinking, on a worker.
QImage decodeForShowing(const QByteArray& bytes, const QString& path, const std::shared_ptr<std::atomic<bool>>& onUi) {
  // Notes which thread the decoding really ran on; decodeOnWorker turns this into the
  // decodesOnUiThread counter.
  onUi->store(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
  QImage image = path.isEmpty() ? decodeImageBounded(bytes, ImageLoader::limits())
                                : decodeImageFileBounded(path, ImageLoader::limits());
  // Only shrinks: the longer side comes down to kMaxShownSide and smaller pictures keep their
  // size.
  if (image.width() > ImageLoader::kMaxShownSide || image.height() > ImageLoader::kMaxShownSide)
    image = image.scaled(ImageLoader::kMaxShownSide, ImageLoader::kMaxShownSide, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  return image;
}

// Takes either bytes or a path; a non-empty path wins. The job holds its own copies, and the
// counters are touched only after the wait, so the worker never reaches into the shared state.
QCoro::Task<QImage> decodeOnWorker(QByteArray bytes, QString path) {
  auto onUi = std::make_shared<std::atomic<bool>>(false);
  std::function<QImage()> job = [bytes, path, onUi] { return decodeForShowing(bytes, path, onUi); };
  const QImage image = co_await runOnWorker<QImage>(nullptr, std::move(job));
  AppContext* context = AppContext::currentOrNull();
  if (context) {
    ImageLoader::Stats& stats = context->get<State>().stats;
    ++stats.decodes;
    if (onUi->load()) ++stats.decodesOnUiThread;
  }
  co_return image;
}

// Throws on every failure, so load() never reaches its caching step for a candidate that could not
// be fetched.
QCoro::Task<QImage> fetch(QString candidate) {
  if (candidate.startsWith(u"assets/")) {
    const std::optional<QString> file = ImageLoader::assetFile(candidate);
    if (!file) throw ImageLoadError(QStringLiteral("no such built-in picture"));
    const QImage image = co_await decodeOnWorker({}, *file);
    co_return image;
  }
  if (candidate.startsWith(u"file://")) {
    const std::optional<QString> file = ImageLoader::allowedLocalFile(candidate);
    if (!file) throw ImageLoadError(QStringLiteral("the local picture is not one the application may read"));
    const QImage image = co_await decodeOnWorker({}, *file);
    co_return image;
  }
  if (candidate.startsWith(u"data:")) {
    const QByteArray bytes = ImageLoader::decodeDataUri(candidate);
    const QImage image = co_await decodeOnWorker(bytes, {});
    co_return image;
  }
  const QUrl url(candidate, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A relative path such as "uploads/a.png" has no scheme and is refused here; callers must pass a
  // complete address.
  if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
    throw ImageLoadError(QStringLiteral("not a picture address"));
  const QByteArray bytes = co_await download(url);
  const QImage image = co_await decodeOnWorker(bytes, {});
  co_return image;
}

int hexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - '0';
  if (c >= u'a' && c <= u'f') return c.unicode() - 'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - 'A' + 10;
  return -1;
}

}  // namespace

QString ImageLoader::assetsFolder() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
}

// The path is resolved before it is compared, so "assets/../x.png" or a link that leads out of the
// folder gives nullopt.
std::optional<QString> ImageLoader::assetFile(const QString& candidate) {
  if (!candidate.startsWith(u"assets/")) return std::nullopt;
  const QFileInfo info(QDir(assetsFolder()).filePath(candidate.mid(7)));
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty() || !QFileInfo(canonical).isFile() || !isInside(canonical, assetsFolder()))
    return std::nullopt;
  return canonical;
}

std::optional<QString> ImageLoader::allowedLocalFile(const QString& candidate) {
  if (!candidate.startsWith(u"file://")) return std::nullopt;
  const QString path = candidate.mid(7);
  if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) return std::nullopt;
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty() || !QFileInfo(canonical).isFile()) return std::nullopt;
  if (!isInside(canonical, AppPaths::applicationSupport()) && !isInside(canonical, AppPaths::documents()))
    return std::nullopt;
  return canonical;
}

QByteArray ImageLoader::decodeDataUri(const QString& uri, qint64 maxBytes) {
  if (!uri.startsWith(u"data:")) throw FormatError(QStringLiteral("not a data URI"));
  const qsizetype comma = uri.indexOf(u',');
  if (comma < 0) throw FormatError(QStringLiteral("a data URI without a comma"));
  // Base64 takes 4 characters for 3 bytes; anything longer cannot fit.
  const qint64 payloadChars = uri.size() - comma - 1;
  const QStringView header = QStringView(uri).mid(5, comma - 5);
  const bool base64 = header.endsWith(u";base64", Qt::CaseInsensitive);
  // A cheap bound before anything is allocated; the exact size is checked at the end. With
  // maxBytes 100, base64 may have 102 / 3 * 4 + 4 = 140 characters, where 136 are needed;
  // otherwise 300, as an escape spends three characters on one byte.
  if (payloadChars > (base64 ? (maxBytes + 2) / 3 * 4 + 4 : maxBytes * 3))
    throw FormatError(QStringLiteral("the inline picture is larger than %1 bytes").arg(maxBytes));
  const QStringView payload = QStringView(uri).mid(comma + 1);
  QByteArray bytes;
  if (base64) {
    QByteArray text;
    text.reserve(payload.size());
    for (QChar c : payload) {
      // Line breaks inside the payload are tolerated, but the strict decoder below would stop at
      // them, so they are dropped first.
      if (c.isSpace()) continue;
      if (c.unicode() > 0x7f) throw FormatError(QStringLiteral("a data URI with a character outside base64"));
      text += char(c.unicode());
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw FormatError(QStringLiteral("a data URI whose base64 does not decode"));
    bytes = *decoded;
  } else {
    for (qsizetype i = 0; i < payload.size(); ++i) {
      const QChar c = payload[i];
      if (c == u'%') {
        // The bounds test covers both digits: low is read only when high was valid, so a trailing
        // "%4" is an error and not a read past the end. "%41" gives 4 * 16 + 1 = 65, the letter A.
        const int high = i + 2 < payload.size() ? hexValue(payload[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(payload[i + 2]) : -1;
        if (low < 0) throw FormatError(QStringLiteral("a data URI with a broken percent escape"));
        bytes += char(high * 16 + low);
        i += 2;
      } else if (c.unicode() > 0x7f) {
        bytes += QString(c).toUtf8();
      } else {
        bytes += char(c.unicode());
      }
      if (bytes.size() > maxBytes) break;
    }
  }
  if (bytes.size() > maxBytes)
    throw FormatError(QStringLiteral("the inline picture is larger than %1 bytes").arg(maxBytes));
  if (bytes.isEmpty()) throw FormatError(QStringLiteral("an empty data URI"));
  return bytes;
}

// Returns a copy, which shares the pixels, because the cache owns its object and may delete it on
// a later insert. A null image means not cached.
QImage ImageLoader::cached(const QString& candidate) {
  const QImage* image = state().memory.object(candidate);
  return image ? *image : QImage();
}

ImageLoader::Stats ImageLoader::stats() {
  State& s = state();
  Stats out = s.stats;
  out.cacheBytes = 0;
  // Adds up the real image sizes, not the rounded KiB costs the cache works with.
  for (const QString& key : s.memory.keys()) {
    if (const QImage* image = s.memory.object(key)) out.cacheBytes += image->sizeInBytes();
  }
  return out;
}

QCoro::Task<QImage> ImageLoader::load(QString candidate) {
  if (const QImage hit = cached(candidate); !hit.isNull()) co_return hit;
  // Callers that join a running fetch each go on to the insert below; a repeated insert just
  // replaces the entry with the same picture.
  auto joined = state().flights.run(candidate, [candidate] { return fetch(candidate); });
  const QImage image = co_await joined;
  AppContext* context = AppContext::currentOrNull();
  if (context && !image.isNull()) {
    // The added 1 rounds up, so even a tiny picture has a cost: 500 bytes cost 1, and 1 MiB costs
    // 1025.
    const int costKb = int(qMin<qint64>(image.sizeInBytes() / 1024 + 1, std::numeric_limits<int>::max()));
    // The cache takes ownership of the new object and deletes it at once if its cost exceeds the
    // whole cap; the caller's image is not affected.
    context->get<State>().memory.insert(candidate, new QImage(image), costKb);
  }
  co_return image;
}

}  // namespace maralen
