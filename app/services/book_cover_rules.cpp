/*
 * Decides from bytes, file facts and addresses whether a picture may serve as a book cover, where
 * it may come from and which extension it is kept under. coverSourceCandidates lists the sources
 * in order of preference; a fetched body is then judged by its leading bytes together with its
 * declared type. The same signature and HTML tests judge a file already on disk. Nothing is
 * remembered between calls, and missing or malformed input gets a fixed answer instead of an
 * exception.
 */
#include "services/book_cover_rules.h"

#include "config/network_url_sanitizer.h"
#include "utils/bounded_json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <algorithm>

namespace maralen::book_covers {
namespace {

// The length is compared first, so a body too short for the pattern is a plain mismatch: "WEBP" at
// 8 needs at least 12 bytes.
bool startsWith(const QByteArray& bytes, qsizetype at, const QByteArray& pattern) {
  return bytes.size() >= at + pattern.size() && bytes.mid(at, pattern.size()) == pattern;
}

const QStringList& pictureExtensions() {
  static const QStringList extensions = {QStringLiteral(".png"),  QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                         QStringLiteral(".webp"), QStringLiteral(".gif"), QStringLiteral(".bmp"),
                                         QStringLiteral(".avif")};
  return extensions;
}

// Looks at the last path segment alone, so a dot in a folder name does not count: "v1.2/cover"
// gives an empty string, "a.b.PNG" gives ".png".
QString extensionOf(const QString& path) {
  const QString name = path.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return QString();
  const QString extension = name.mid(dot).toLower();
  return pictureExtensions().contains(extension) ? extension : QString();
}

}  // namespace

bool hasKnownImageSignature(const QByteArray& bytes) {
  // In WebP four size bytes sit between "RIFF" and "WEBP", and in AVIF the four bytes of the box
  // length precede "ftypavif", hence the offsets 8 and 4.
  return startsWith(bytes, 0, QByteArray("\xFF\xD8\xFF", 3)) ||
         startsWith(bytes, 0, QByteArray("\x89PNG\r\n\x1A\n", 8)) || startsWith(bytes, 0, "GIF8") ||
         (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) || startsWith(bytes, 0, "BM") ||
         startsWith(bytes, 4, "ftypavif");
}

bool looksLikeHtml(const QByteArray& bytes) {
  if (bytes.isEmpty()) return false;
  const QByteArray head = bytes.left(220).toLower();
  return head.contains("<html") || head.contains("<!doctype html") || head.contains("<body");
}

bool looksLikeImagePayload(const QString& contentType, const QByteArray& body) {
  if (body.isEmpty()) return false;
  const QString type = contentType.trimmed().toLower();
  const bool signature = hasKnownImageSignature(body);
  const bool html = looksLikeHtml(body);
  // An error page typed as a picture is still an error page: it never
  // becomes a cover file.
  if (type.startsWith(QStringLiteral("image/"))) return signature || !html;
  // An octet stream with a signature passes even when "<html" occurs in its first 220 bytes; under
  // another type, such as "text/plain", the same body is refused.
  if (type.contains(QStringLiteral("application/octet-stream")) && signature) return true;
  return !html && signature;
}

bool isCorruptedCoverFile(const QString& path) {
  // Only a regular file is read: a pipe or device would block the reader.
  const QFileInfo info(path);
  if (!info.isFile()) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;
  if (file.size() <= kCorruptedAtMost) return true;
  const QByteArray head = file.read(64);
  if (head.size() <= 0) return true;
  if (hasKnownImageSignature(head)) return false;
  // Unknown bytes count as corrupted just when they look like HTML, so a picture in an unlisted
  // format is kept. The test sees at most the 64 bytes read above, not its usual 220.
  return looksLikeHtml(head);
}

bool isInsideCoverFolder(const QString& path, const QString& supportFolder) {
  if (path.isEmpty() || supportFolder.isEmpty()) return false;
  const QFileInfo folder(QDir(supportFolder).filePath(QString::fromLatin1(kFolderName)));
  if (folder.isSymLink() || !folder.isDir()) return false;
  const QFileInfo file(path);
  if (file.isSymLink()) return false;
  // Canonical paths have links and ".." resolved, so real locations are compared and a link higher
  // up changes both sides alike. For a file that does not exist the path is empty, which gives
  // false.
  const QString root = folder.canonicalFilePath();
  const QString canonical = file.canonicalFilePath();
  if (root.isEmpty() || canonical.isEmpty()) return false;
  // Directly in the folder: a cover is never in a subfolder.
  return QFileInfo(canonical).absolutePath() == root;
}

bool isCoverStale(const QString& path, qint64 bookUpdatedAtMs) {
  if (bookUpdatedAtMs <= 0) return false;
  const QFileInfo info(path);
  if (!info.exists()) return true;
  const QDateTime modified = info.lastModified().toUTC();
  if (!modified.isValid()) return true;
  // Strictly older: a file written at 1000 ms is stale for a book changed at 1001, but not for one
  // changed at 1000.
  return modified.toMSecsSinceEpoch() < bookUpdatedAtMs;
}

QString resolveCoverExtension(const QString& source) {
  QString path;
  if (source.startsWith(QStringLiteral("assets/"))) {
    path = source;
  } else {
    const QUrl url(source);
    if (!url.isValid()) return QStringLiteral(".jpg");
    path = url.path();
  }
  const QString extension = extensionOf(path);
  return extension.isEmpty() ? QStringLiteral(".jpg") : extension;
}

QStringList coverSourceCandidates(const BookModel& book, const QSet<QString>& bundled, const QString& baseUrl) {
  QStringList out;
  auto add = [&](const std::optional<QString>& raw) {
    if (!raw) return;
    // An address the sanitizer gives nothing for goes on as it was written, and the prefix test
    // below decides whether it stays.
    QString value = sanitizeNetworkUrl(raw, baseUrl, true).value_or(*raw).trimmed();
    if (value.isEmpty()) return;
    if (value.startsWith(QStringLiteral("/assets/"))) value.remove(0, 1);
    if (!value.startsWith(QStringLiteral("assets/")) && !value.startsWith(QStringLiteral("http://")) &&
        !value.startsWith(QStringLiteral("https://")))
      return;
    if (!out.contains(value)) out << value;
  };
  const QString id = book.id.trimmed();
  if (!id.isEmpty()) {
    add(baseUrl + QStringLiteral("/uploads/") + id + QStringLiteral("/cover.png"));
    add(baseUrl + QStringLiteral("/uploads/") + id + QStringLiteral("/cover.jpg"));
  }
  add(book.getValidThumbnailUrl());
  add(book.coverUrl);
  add(book.thumbnailUrl);
  if (bundled.contains(id)) {
    for (const char* extension : {".png", ".jpg", ".jpeg", ".webp"})
      add(QStringLiteral("assets/offline/images/books/") + id + QString::fromLatin1(extension));
  }
  return out;
}

QList<BookModel> prioritize(const QList<BookModel>& books) {
  QList<BookModel> unique;
  QHash<QString, qsizetype> at;
  for (const BookModel& book : books) {
    const QString id = book.id.trimmed();
    if (id.isEmpty()) continue;
    // The later record takes the earlier one's place: A(old), B, A(new) becomes A(new), B before
    // sorting, so the positions held in the hash stay right.
    if (const auto it = at.constFind(id); it != at.constEnd()) {
      unique[*it] = book;
      continue;
    }
    at.insert(id, unique.size());
    unique << book;
  }
  auto sortTime = [](const BookModel& book) { return std::max<qint64>(book.createdDateMillis(), 0); };
  std::stable_sort(unique.begin(), unique.end(), [&](const BookModel& a, const BookModel& b) {
    const qint64 ta = sortTime(a);
    const qint64 tb = sortTime(b);
    if (ta != tb) return ta > tb;
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    // Trimmed ids are unique by now, so this settles the remaining ties and the order of the input
    // no longer matters.
    return a.id.trimmed() < b.id.trimmed();
  });
  return unique;
}

QSet<QString> snapshotBookIds(const QByteArray& snapshotJson) {
  QSet<QString> ids;
  try {
    const Json snapshot = parseJsonBounded(snapshotJson);
    if (!snapshot.is_object()) return ids;
    const auto books = snapshot.find("books");
    if (books == snapshot.end() || !books->is_array()) return ids;
    for (const Json& book : *books) {
      if (!book.is_object()) continue;
      const auto id = book.find("id");
      if (id == book.end()) continue;
      const QString text = json::asString(*id).value_or(QString()).trimmed();
      if (!text.isEmpty()) ids.insert(text);
    }
  } catch (const std::exception&) {
    // A failure midway drops the ids gathered so far, so a half-read snapshot is not passed on as
    // a whole one.
    ids.clear();
  }
  return ids;
}

}  // namespace maralen::book_covers
