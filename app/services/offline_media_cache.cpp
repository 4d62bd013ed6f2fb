/*
 * Keeps played audio on disk, one file per key, with no index beside the files: a file with at
 * least one byte counts as a copy. The keyed operations turn their key into a path through
 * pathFor, which raises on a blank key. Bytes arrive whole through saveMedia or streamed through
 * download, and both write with QSaveFile, so the final name changes only at commit. close gives
 * up the client, after which download raises StateError while the file operations still work.
 */
#include "services/offline_media_cache.h"

#include "platform/app_paths.h"
#include "services/routing_http_client.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <QCoroFuture>

namespace maralen {
namespace {

// Judges by the first 512 bytes, trimmed and in lower case. The last test catches a page whose
// html tag follows something else, such as an XML declaration.
bool looksLikeWebPage(const QByteArray& head) {
  const QByteArray start = head.left(512).trimmed().toLower();
  return start.startsWith("<!doctype html") || start.startsWith("<html") ||
         (start.startsWith('<') && start.contains("<html"));
}

// Compares the type without its parameters: "Text/HTML; charset=utf-8" becomes "text/html".
bool isHtml(const QString& contentType) {
  const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
  return type == u"text/html" || type == u"application/xhtml+xml";
}

void requireKey(const QString& key) {
  if (key.trimmed().isEmpty()) throw FormatError(QStringLiteral("an offline media key is empty"));
}

// Writes the bytes to a temporary file beside `path` and renames it over.
void writeAtomically(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  // A failed open or a short write skips the commit, and an uncommitted QSaveFile leaves an
  // earlier copy untouched.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw AppError(QStringLiteral("the offline media copy could not be written: ") + file.errorString());
}

}  // namespace

OfflineMediaCache::OfflineMediaCache(std::shared_ptr<HttpClient> client)
    : client_(client ? std::move(client) : RoutingHttpClient::create()) {}

OfflineMediaCache::~OfflineMediaCache() {
  close();
}

// client_ is emptied before the client is closed, so a second call, such as the destructor's, does
// nothing.
void OfflineMediaCache::close() {
  if (const std::shared_ptr<HttpClient> client = std::exchange(client_, nullptr)) client->close();
}

QString OfflineMediaCache::folder() {
  return QDir(AppPaths::applicationSupport()).filePath(QString::fromLatin1(kFolderName));
}

QString OfflineMediaCache::fileNameFor(const QString& key) {
  return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString OfflineMediaCache::pathFor(const QString& key) {
  requireKey(key);
  const QString base = QDir::cleanPath(folder());
  const QString path = QDir::cleanPath(QDir(base).filePath(fileNameFor(key)));
  // The added slash matters: without it a sibling folder such as "media_cache2" would pass as
  // being inside "media_cache".
  if (!path.startsWith(base + u'/')) throw StateError(QStringLiteral("an offline media path left its folder"));
  return path;
}

QCoro::Task<bool> OfflineMediaCache::hasMedia(QString key) {
  const QFileInfo info(pathFor(key));
  co_return info.isFile() && info.size() > 0;
}

QCoro::Task<void> OfflineMediaCache::saveMedia(QString key, QByteArray bytes) {
  const QString path = pathFor(key);
  if (bytes.isEmpty()) throw FormatError(QStringLiteral("an offline media copy has no bytes"));
  if (looksLikeWebPage(bytes)) throw FormatError(QStringLiteral("an offline media copy is a web page, not media"));
  // The job holds its own path and bytes and touches no member, so it does not depend on this
  // object.
  QFuture<void> written = QtConcurrent::run([path, bytes] { writeAtomically(path, bytes); });
  co_await written;
}

QCoro::Task<std::optional<QString>> OfflineMediaCache::localMediaFile(QString key) {
  const QString path = pathFor(key);
  const QFileInfo info(path);
  if (!info.isFile() || info.size() == 0) co_return std::nullopt;
  co_return path;
}

QCoro::Task<void> OfflineMediaCache::removeMedia(QString key) {
  const QString path = pathFor(key);
  QFile::remove(path);
  co_return;
}

QCoro::Task<QString> OfflineMediaCache::download(QString key, QUrl url, HttpHeaders headers) {
  const QString path = pathFor(key);
  // This share keeps the client object alive across the awaits below, even when close empties
  // client_ meanwhile.
  const std::shared_ptr<HttpClient> client = client_;
  if (!client) throw StateError(QStringLiteral("the offline media cache has been closed"));
  HttpRequest request(QStringLiteral("GET"), url);
  for (const auto& [name, value] : headers)
    if (name.compare(u"range", Qt::CaseInsensitive) != 0) request.headers().add(name, value);
  request.setDeadlineMs(kDownloadTimeoutMs);
  StreamedResponse response = co_await client->send(std::move(request));
  if (response.statusCode() != 200) {
    response.cancel();
    throw AppError(QStringLiteral("the media download was refused (HTTP %1)").arg(response.statusCode()));
  }
  if (isHtml(response.headers().value(QStringLiteral("Content-Type")))) {
    response.cancel();
    throw AppError(QStringLiteral("the media download is a web page, not media"));
  }
  const qint64 declared = response.contentLength();
  QDir().mkpath(folder());
  auto file = std::make_unique<QSaveFile>(path);
  if (!file->open(QIODevice::WriteOnly)) {
    response.cancel();
    throw AppError(QStringLiteral("the offline media copy could not be written: ") + file->errorString());
  }
  qint64 received = 0;
  // Gathered across chunks, because the first one may be too short to show how the body begins.
  QByteArray head;
  try {
    while (std::optional<QByteArray> chunk = co_await response.readChunk()) {
      if (head.size() < 512) head += chunk->left(512 - head.size());
      if (file->write(*chunk) != chunk->size())
        throw AppError(QStringLiteral("the offline media copy could not be written: ") + file->errorString());
      received += chunk->size();
    }
  } catch (...) {
    file->cancelWriting();
    throw;
  }
  QString refusal;
  // Judged before the commit, so a refused body does not replace an earlier copy: 600 bytes of a
  // declared 1000 are dropped. A negative declared length skips that comparison.
  if (received == 0)
    refusal = QStringLiteral("the media download is empty");
  else if (declared >= 0 && received < declared)
    refusal = QStringLiteral("the media download ended after %1 of %2 bytes").arg(received).arg(declared);
  else if (looksLikeWebPage(head))
    refusal = QStringLiteral("the media download is a web page, not media");
  if (!refusal.isEmpty()) {
    file->cancelWriting();
    throw AppError(refusal);
  }
  if (!file->commit())
    throw AppError(QStringLiteral("the offline media copy could not be written: ") + file->errorString());
  co_return path;
}

QCoro::Task<bool> OfflineMediaCache::openLocalMedia(QString key, LocalOpener open) {
  const std::optional<QString> path = co_await localMediaFile(key);
  if (!path) co_return false;
  try {
    co_await open(*path);
    co_return true;
  } catch (...) {
    // A copy the player cannot read would fail the same way every time.
  }
  // Reached only after `open` threw, since a success has already returned true.
  QFile::remove(*path);
  co_return false;
}

}  // namespace maralen
