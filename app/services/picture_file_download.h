#pragma once

#include "platform/http_client.h"
#include "services/book_cover_rules.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// What the banner and article picture caches share: one picture fetched
// into memory under an overall deadline, judged by its bytes, and the
// checks that keep their files inside their folders. The payload and file
// judgements are the cover cache's (book_cover_rules.h).
namespace picture_files {

// The cover cache's bound: a larger body is refused as it arrives.
inline constexpr qint64 kMaxPictureBytes = book_covers::kMaxCoverBytes;

struct Fetched {
  // The picture's bytes, when the answer was one.
  std::optional<QByteArray> bytes;
  // Why there are none: "HTTP <status>", "empty body", "not a picture",
  // "too large", `timeoutMessage` or the failure's text.
  QString failure;
};

// GETs `url` through `client` with `headers`, the whole exchange within
// `deadlineMs` on the current clock. An answer outside 200..299, an empty or
// oversized body and one that does not pass the payload test give no
// bytes. Never raises.
QCoro::Task<Fetched> fetch(std::shared_ptr<HttpClient> client, QUrl url, HttpHeaders headers, qint64 deadlineMs,
                           QString timeoutMessage);

// "Accept: image/*,*/*;q=0.8", and the stored access token as a bearer
// only for HTTPS addresses of the service's own servers. A token that
// cannot be read only drops that header.
QCoro::Task<HttpHeaders> imageHeaders(QUrl url);

// The text parses as an http or https address with a host.
std::optional<QUrl> httpUrl(const QString& text);

// Whether the text begins with a scheme other than http or https
// ("ftp:", "file:", "data:", "javascript:", a drive letter): such a source is
// never downloaded, even though the cleaner would read it as a path.
bool hasOtherScheme(const QString& text);
// Whether a segment of the address's path begins with such a scheme: what a
// local or foreign address becomes once it is read as a server path
// ("https://<server>/uploads/file:///tmp/a.png").
bool embedsOtherScheme(const QUrl& url);

// Lower-case hex SHA-1 of the text's UTF-8 bytes (40 digits).
QString sha1Hex(const QString& text);

// Whether `path` names an entry directly inside `folder` that may be
// written or deleted: neither the folder (when it exists) nor the entry is a
// link, and the entry is not a folder.
bool isWritableEntryOf(const QString& path, const QString& folder);

// The outcome of looking at an existing picture file before a download.
enum class StoredFile {
  Missing,
  // Sound by the corruption test.
  Sound,
  // Corrupt, and deleted.
  Removed,
  // Corrupt, and could not be deleted.
  Stuck,
};
// Looks at the file at `path` (at most 64 bytes are read) and deletes a
// corrupt one. Runs on the calling thread: call it from a worker.
StoredFile inspect(const QString& path);

}  // namespace picture_files
}  // namespace maralen
