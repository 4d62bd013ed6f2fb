/*
 * Fetches a book's pictures into its images folder and judges stored files by their size and first
 * bytes. A download turns the address into a local path, joins a run already under way for that
 * path or starts one, reuses a usable stored file, and otherwise walks the candidate addresses
 * with retries. An attempt streams into a part file that is committed after the size checks, and
 * the finished file is judged once more before its path is returned. Probing walks the same
 * candidates with HEAD requests and writes nothing. Running downloads are held in the application
 * context, computed paths in each downloader.
 */
#include "services/image_downloader.h"

#include "config/api_config.h"
#include "models/download_result.h"
#include "platform/http_client.h"
#include "services/download_manager.h"
#include "services/routing_http_client.h"
#include "services/timed_body_reader.h"
#include "storage/atomic_file.h"
#include "storage/file_system_error.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/bounded_image.h"
#include "utils/clock.h"
#include "utils/keyed_single_flight.h"
#include "utils/safe_file_name.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace maralen {

const QString ImageDownloader::kUserAgent = QStringLiteral("Maralen Reader App");

namespace {

// Pictures larger than what may be decoded are of no use.
constexpr qint64 kMaxPictureBytes = ImageLimits().maxBytes;

void log(const QString& line) {
  qWarning().noquote() << QStringLiteral("[ImageDownloader] ") + line;
}

// Downloads running in this process, by local file: two downloaders of one
// book (the reader's and the bookshelf's) share them too.
struct Flights {
  // Keyed by path and not by address, because the path is what a run writes: two runs on one path
  // would share a single part file.
  KeyedSingleFlight<QString> running;
};

Flights& flights() {
  return AppContext::current().get<Flights>();
}

HttpHeaders pictureHeaders() {
  return {{QStringLiteral("User-Agent"), ImageDownloader::kUserAgent},
          {QStringLiteral("Accept"), QStringLiteral("image/*")}};
}

// Without a separator lastIndexOf gives -1, so the whole text is returned; text ending in a
// separator gives an empty name.
QString lastSegment(const QString& text) {
  const qsizetype at = qMax(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
  return text.mid(at + 1);
}

// A picture's own name kept as it is: safe, and clear of what the downloader
// adds to names in progress.
bool keepsOwnName(const QString& name) {
  // The part file of "a.png" is "a.png.temp", so a picture allowed to keep such a name could
  // collide with another one's download.
  return isSafeFileNameComponent(name) && !name.contains(u'#') && !name.contains(u'?') &&
         !name.endsWith(QStringLiteral(".temp")) && !name.endsWith(QStringLiteral(".part"));
}

// One attempt at one address, through a client chain of its own.
QCoro::Task<void> fetchOnce(QString address, QString path) {
  const std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  std::exception_ptr failure;
  try {
    HttpRequest request(QStringLiteral("GET"), QUrl(address));
    request.headers() = pictureHeaders();
    // Asks caches on the way to revalidate, so a retry is not simply handed the same stored answer
    // again.
    request.headers().set(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    request.setHeadersDeadlineMs(ImageDownloader::kRequestTimeoutMs);
    StreamedResponse response = co_await client->send(std::move(request));
    if (response.statusCode() != 200) {
      const QString status = QStringLiteral("HTTP %1: %2").arg(response.statusCode()).arg(response.reasonPhrase());
      response.cancel();
      throw AppError(status);
    }
    // A response without a content type is let through, since the stored bytes are judged later
    // anyway; "text/html", such as an error page sent with status 200, stops here.
    if (const std::optional<QString> type = response.headers().find(u"content-type");
        type && !type->trimmed().startsWith(QStringLiteral("image/"), Qt::CaseInsensitive)) {
      response.cancel();
      throw AppError(QStringLiteral("Response is not an image type: ") + *type);
    }
    // The declared length refuses an oversized picture before a part file is made. The loop below
    // still counts the bytes that really arrive.
    if (response.contentLength() > kMaxPictureBytes) {
      response.cancel();
      throw AppError(QStringLiteral("the picture has more than %1 bytes").arg(kMaxPictureBytes));
    }
    PartFile part(path, QStringLiteral(".temp"));
    TimedBodyReader reader(response, ImageDownloader::kBodyTimeoutMs);
    for (;;) {
      const std::optional<QByteArray> chunk = co_await reader.next();
      if (!chunk) break;
      // Checked before the write, so the part file never grows past the limit; a picture of
      // exactly kMaxPictureBytes still passes.
      if (part.size() + chunk->size() > kMaxPictureBytes) {
        response.cancel();
        throw AppError(QStringLiteral("the picture has more than %1 bytes").arg(kMaxPictureBytes));
      }
      part.write(*chunk);
    }
    if (part.size() < ImageDownloader::kMinPictureBytes)
      throw AppError(QStringLiteral("Downloaded file too small: %1 bytes").arg(part.size()));
    part.commit();
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
}

// Runs inside the flight for its path. The first check may itself delete an unusable stored file,
// after which the download goes on as if none had been there.
QCoro::Task<QString> fetchPicture(QString bookId, QString address, QString path) {
  if (ImageDownloader::checkStoredPicture(path) == ImageDownloader::StoredPicture::Usable) co_return path;
  std::exception_ptr failure;
  try {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
      throw FileSystemError(QStringLiteral("cannot make the pictures folder"));
    const QStringList candidates = ImageDownloader::buildImageUrlCandidates(bookId, address);
    std::exception_ptr last;
    bool fetched = false;
    for (const QString& candidate : candidates) {
      for (int attempt = 1; attempt <= ImageDownloader::kAttemptsPerCandidate && !fetched; ++attempt) {
        try {
          co_await fetchOnce(candidate, path);
          fetched = true;
        } catch (...) {
          last = std::current_exception();
          log(QStringLiteral("attempt %1 failed: %2").arg(attempt).arg(describeException(last)));
        }
        // The wait stands outside the handler because co_await is not allowed in a catch block. It
        // grows with the attempt: 1 s after the first failure, 2 s after the second, none after
        // the third, when the next candidate starts at once.
        if (!fetched && attempt < ImageDownloader::kAttemptsPerCandidate)
          co_await sleep(qint64(attempt) * ImageDownloader::kRetryPauseUnitMs);
      }
      if (fetched) break;
    }
    if (fetched) {
      // The content type alone does not settle it: a GIF sent as "image/gif" passes fetchOnce, but
      // its first bytes match none of the accepted formats, so it is removed and the download
      // fails. No further candidate is tried in that case.
      if (ImageDownloader::checkStoredPicture(path) == ImageDownloader::StoredPicture::Usable) co_return path;
      throw AppError(QStringLiteral("Downloaded file is invalid or corrupted"));
    }
    if (last) std::rethrow_exception(last);
    throw AppError(QStringLiteral("the picture has no address to try"));
  } catch (...) {
    failure = std::current_exception();
  }
  // Covers what checkStoredPicture leaves in place, such as a file it could not read, so that a
  // failed download does not leave a file behind.
  if (QFileInfo::exists(path) && !QFile::remove(path)) log(QStringLiteral("cannot remove a failed picture"));
  std::rethrow_exception(failure);
}

QCoro::Task<QString> download(QString bookId, QString address, QString path) {
  // The lambda only passes its captures on by value, so the coroutine owns its own copies and does
  // not depend on the lambda's lifetime.
  auto joined = flights().running.run(path, [bookId, address, path] { return fetchPicture(bookId, address, path); });
  const QString stored = co_await joined;
  co_return stored;
}

// Reports a failure in the result instead of throwing. When sending fails, statusCode stays empty;
// success is reset in the handler because a step after the 200 check could still throw.
QCoro::Task<ImageUrlTest> probe(QString address) {
  ImageUrlTest result;
  const std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  try {
    HttpRequest request(QStringLiteral("HEAD"), QUrl(address));
    request.headers() = pictureHeaders();
    request.setDeadlineMs(ImageDownloader::kProbeTimeoutMs);
    StreamedResponse response = co_await client->send(std::move(request));
    result.statusCode = response.statusCode();
    if (response.statusCode() == 200) {
      result.success = true;
      result.contentType = response.headers().find(u"content-type");
      result.contentLength = response.headers().find(u"content-length");
    } else {
      result.error = QStringLiteral("HTTP %1").arg(response.statusCode());
    }
    response.cancel();
  } catch (...) {
    result.success = false;
    result.error = failureTextForm(std::current_exception());
  }
  client->close();
  co_return result;
}

// Gives the first successful result, otherwise that of the last candidate. An address that cannot
// be turned into candidates becomes a result with an error and no status code.
QCoro::Task<ImageUrlTest> probeAll(QString bookId, QString address) {
  QStringList candidates;
  try {
    candidates = ImageDownloader::buildImageUrlCandidates(bookId, address);
  } catch (...) {
    ImageUrlTest refused;
    refused.error = failureTextForm(std::current_exception());
    co_return refused;
  }
  ImageUrlTest last;
  for (const QString& candidate : candidates) {
    last = co_await probe(candidate);
    if (last.success) break;
  }
  co_return last;
}

}  // namespace

ImageDownloader::ImageDownloader(QString bookId, QString baseFolder)
    : bookId_(std::move(bookId)), baseFolder_(std::move(baseFolder)) {}

std::shared_ptr<ImageDownloader> ImageDownloader::forBook(const QString& support, const QString& bookId) {
  requireValidIdentifier(bookId);
  return std::make_shared<ImageDownloader>(bookId, DownloadManager::bookFolder(support, bookId));
}

// The name depends on the address alone, so a path forgotten by dispose() is computed again with
// the same result.
QString ImageDownloader::getLocalImagePath(const QString& address) {
  if (const auto it = paths_.constFind(address); it != paths_.constEnd()) return *it;
  const QString path = QDir(QDir(baseFolder_).filePath(QStringLiteral("images"))).filePath(localImageName(address));
  paths_.insert(address, path);
  return path;
}

QCoro::Task<bool> ImageDownloader::isImageDownloaded(QString address) {
  const QString path = getLocalImagePath(address);
  co_return checkStoredPicture(path) == StoredPicture::Usable;
}

// Not a coroutine itself: the path is worked out and the book id copied before the download
// starts, so the running download never touches this object. The path must be taken before the
// address is moved away.
QCoro::Task<QString> ImageDownloader::downloadImage(QString address) {
  QString path = getLocalImagePath(address);
  return download(bookId_, std::move(address), std::move(path));
}

QCoro::Task<ImageUrlTest> ImageDownloader::testImageUrl(QString address) {
  return probeAll(bookId_, std::move(address));
}

void ImageDownloader::dispose() {
  paths_.clear();
}

// For book "b1", "a.png" and "/images/a.png" both become "/uploads/b1/images/a.png", while
// "/uploads/x/a.png" comes back unchanged and needs no valid id.
QString ImageDownloader::normalizeImageSource(const QString& bookId, const QString& address) {
  if (address.startsWith(u"http://") || address.startsWith(u"https://")) return address;
  QString path = address.startsWith(u'/') ? address.mid(1) : address;
  if (!path.startsWith(u"uploads/")) {
    requireValidIdentifier(bookId);
    // The id is filled in before the path is appended. In the other order arg() would take a "%20"
    // in the path for a place marker.
    path = (path.startsWith(u"images/") ? QStringLiteral("uploads/%1/") : QStringLiteral("uploads/%1/images/"))
               .arg(bookId) +
           path;
  }
  return u'/' + path;
}

QStringList ImageDownloader::buildImageUrlCandidates(const QString& bookId, const QString& address) {
  const QString normalized = normalizeImageSource(bookId, address);
  QStringList candidates;
  const auto add = [&candidates](const QString& url) {
    const QString trimmed = url.trimmed();
    if (!trimmed.isEmpty() && !candidates.contains(trimmed)) candidates.append(trimmed);
  };
  add(ApiConfig::resolvePublicDownloadUrl(normalized));
  for (const QString& url : ApiConfig::publicDownloadCandidates(normalized)) add(url);
  // The bare normalized path is a last resort, used when the configuration yields no address at
  // all.
  if (candidates.isEmpty()) add(normalized);
  return candidates;
}

QString ImageDownloader::localImageName(const QString& address) {
  const QString own = lastSegment(address);
  if (keepsOwnName(own)) return own;
  qsizetype cut = address.size();
  // The earlier of the two marks wins: in "a.png#x?y" they stand at 5 and 7, so the text is cut to
  // "a.png".
  for (const QChar mark : {u'?', u'#'}) {
    const qsizetype at = address.indexOf(mark);
    if (at >= 0) cut = qMin(cut, at);
  }
  const QString plain = lastSegment(address.left(cut));
  if (keepsOwnName(plain)) return plain;
  // Nothing usable of the address's own: a name from its digest, with the
  // extension when there is a plain one.
  static const QRegularExpression kExtension(QStringLiteral("\\.([A-Za-z0-9]{1,8})$"));
  const QRegularExpressionMatch extension = kExtension.match(plain);
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
  const QString suffix = extension.hasMatch() ? extension.captured(1).toLower() : QString();
  // An extension equal to a work-in-progress suffix is dropped, so "a.png.temp" is stored under
  // its bare digest.
  if (suffix.isEmpty() || suffix == u"temp" || suffix == u"part") return digest;
  return digest + u'.' + suffix;
}

// A head of 8 to 11 bytes can still pass as JPEG or PNG, but WEBP needs 12, because its second tag
// fills bytes 8 to 11.
bool ImageDownloader::isUsablePicture(const QByteArray& head, qint64 fileSize) {
  if (fileSize < kMinPictureBytes || head.size() < 8) return false;
  if (head.startsWith("\xFF\xD8")) return true;
  if (head.startsWith("\x89PNG")) return true;
  return fileSize >= 12 && head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

ImageDownloader::StoredPicture ImageDownloader::checkStoredPicture(const QString& path) {
  const QFileInfo info(path);
  // exists() follows links, so a dangling link looks absent; the second test sends it on to
  // Unreadable instead of Missing.
  if (!info.exists() && !info.isSymLink()) return StoredPicture::Missing;
  if (!info.isFile()) return StoredPicture::Unreadable;
  const qint64 size = info.size();
  if (size < kMinPictureBytes) {
    QFile::remove(path);
    return StoredPicture::Removed;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return StoredPicture::Unreadable;
  const QByteArray head = file.read(12);
  file.close();
  // The file has at least 100 bytes by now, so a shorter head means the read failed. The file is
  // kept, as nothing is known about its content.
  if (head.size() < 8) return StoredPicture::Unreadable;
  if (isUsablePicture(head, size)) return StoredPicture::Usable;
  QFile::remove(path);
  return StoredPicture::Removed;
}

}  // namespace maralen
