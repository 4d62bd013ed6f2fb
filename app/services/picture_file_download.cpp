/*
 * Fetches one picture over HTTP into memory and vets the addresses and disk paths around such a
 * download. Nothing is shared between calls: imageHeaders prepares the headers for an address,
 * fetch takes them and hands back either bytes or a failure text, and the remaining functions are
 * plain checks on texts, URLs and files. Only inspect changes the disk, by deleting a corrupt
 * file.
 */
#include "services/picture_file_download.h"

#include "config/api_config.h"
#include "services/book_cover_rules.h"
#include "storage/token_store.h"
#include "utils/url_parts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace maralen::picture_files {

QCoro::Task<Fetched> fetch(std::shared_ptr<HttpClient> client, QUrl url, HttpHeaders headers, qint64 deadlineMs,
                           QString timeoutMessage) {
  Fetched out;
  try {
    HttpRequest request(QStringLiteral("GET"), url);
    request.headers() = std::move(headers);
    request.setDeadlineMs(deadlineMs);
    StreamedResponse response = co_await client->send(std::move(request));
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
      response.cancel();
      out.failure = QStringLiteral("HTTP %1").arg(status);
      co_return out;
    }
    // The announced length merely spares a useless read. A missing or wrong one is caught by the
    // loop, which counts the bytes that really arrive.
    if (response.contentLength() > kMaxPictureBytes) {
      response.cancel();
      out.failure = QStringLiteral("too large");
      co_return out;
    }
    QByteArray body;
    for (;;) {
      std::optional<QByteArray> chunk = co_await response.readChunk();
      if (!chunk) break;
      // Tested before appending, so the body never grows past the bound; a body of exactly
      // kMaxPictureBytes still passes.
      if (body.size() + chunk->size() > kMaxPictureBytes) {
        response.cancel();
        out.failure = QStringLiteral("too large");
        co_return out;
      }
      body += *chunk;
    }
    if (body.isEmpty()) {
      out.failure = QStringLiteral("empty body");
      co_return out;
    }
    if (!book_covers::looksLikeImagePayload(response.headers().value(u"Content-Type"), body)) {
      out.failure = QStringLiteral("not a picture");
      co_return out;
    }
    out.bytes = std::move(body);
  } catch (const HttpException& error) {
    out.failure = error.isTimeout() ? timeoutMessage : error.message();
  } catch (const std::exception& error) {
    out.failure = QString::fromUtf8(error.what());
  }
  co_return out;
}

QCoro::Task<HttpHeaders> imageHeaders(QUrl url) {
  HttpHeaders headers;
  headers.set(QStringLiteral("Accept"), QStringLiteral("image/*,*/*;q=0.8"));
  // The token never travels in the clear, nor to anyone but the service.
  if (!url::isHttps(url) || !ApiConfig::isAppOrigin(url)) co_return headers;
  try {
    std::shared_ptr<TokenStore> store = co_await TokenStore::getInstance();
    const std::optional<QString> token = co_await store->readToken();
    // A missing token and a blank one end alike, so a bare "Bearer " is never sent.
    const QString trimmed = token.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + trimmed);
  } catch (...) {
    // Without a token the picture is asked for without one.
  }
  co_return headers;
}

std::optional<QUrl> httpUrl(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  // A relative text such as "uploads/a.png" can be a valid QUrl, hence the separate tests for
  // scheme and host.
  if (!url.isValid() || !url::isHttpScheme(url) || url.host().isEmpty()) return std::nullopt;
  return url;
}

bool hasOtherScheme(const QString& text) {
  // One letter is enough for a scheme, so "C:\a.png" yields "c" and counts as foreign. So does
  // "host:8080/a.png", while "a/b:c" does not match because of the slash.
  static const QRegularExpression kScheme(QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9+.-]*):"));
  const QRegularExpressionMatch match = kScheme.match(text);
  if (!match.hasMatch()) return false;
  const QString scheme = match.captured(1).toLower();
  return scheme != u"http" && scheme != u"https";
}

bool embedsOtherScheme(const QUrl& url) {
  // Decoding comes before splitting, so "/uploads/file%3A/a.png" gives the segment "file:" and is
  // caught.
  for (const QString& segment : url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts))
    if (hasOtherScheme(segment)) return true;
  return false;
}

QString sha1Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool isWritableEntryOf(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  const QFileInfo entry(path);
  const QString name = entry.fileName();
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  // The parent must equal the folder itself: "folder/sub/a.png" is refused. This compares path
  // texts without resolving links, which is why links are tested separately below.
  if (QDir::cleanPath(entry.absolutePath()) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) return false;
  const QFileInfo folderInfo(folder);
  if (folderInfo.isSymLink() || (folderInfo.exists() && !folderInfo.isDir())) return false;
  return !entry.isSymLink() && !entry.isDir();
}

StoredFile inspect(const QString& path) {
  const QFileInfo info(path);
  // exists() follows links and is false for a dangling one; the second test keeps such a link from
  // passing as Missing.
  if (!info.exists() && !info.isSymLink()) return StoredFile::Missing;
  if (!book_covers::isCorruptedCoverFile(path)) return StoredFile::Sound;
  return QFile::remove(path) ? StoredFile::Removed : StoredFile::Stuck;
}

}  // namespace maralen::picture_files
