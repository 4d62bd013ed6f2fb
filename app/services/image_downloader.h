#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// The outcome of probing a picture's addresses with HEAD requests.
struct ImageUrlTest {
  bool success = false;
  std::optional<int> statusCode;
  std::optional<QString> contentType;    // on success
  std::optional<QString> contentLength;  // on success
  // "HTTP <status>", or the failure's text form.
  std::optional<QString> error;

  bool operator==(const ImageUrlTest&) const = default;
};

// Fetches the pictures of one book into "<base folder>/images/" and answers
// whether a picture is already stored and usable: at least 100 bytes that
// begin like a JPEG, PNG or WEBP file. A picture address from the book's
// document is a full URL or a path on the service's servers; it is tried at
// each of its candidate addresses, three times each, and written through
// "<file>.temp", which takes the file's name only when complete. Downloads
// of one picture at the same time (from any downloader of the process) make
// one request; every caller gets its outcome.
//
// A picture's file is named by the address's last path segment when that is
// already a safe file name, so pictures stored earlier still match; any
// other address gets a name of its own that cannot leave the folder.
class ImageDownloader {
 public:
  static constexpr qint64 kRequestTimeoutMs = 30'000;
  static constexpr qint64 kBodyTimeoutMs = 20'000;
  static constexpr qint64 kProbeTimeoutMs = 15'000;
  static constexpr int kAttemptsPerCandidate = 3;
  static constexpr qint64 kRetryPauseUnitMs = 1'000;
  static constexpr qint64 kMinPictureBytes = 100;
  static const QString kUserAgent;  // "Maralen Reader App"

  // `bookId` completes relative picture paths; `baseFolder` is the book's
  // folder. Nothing is touched on disk.
  ImageDownloader(QString bookId, QString baseFolder);
  // The downloader of book `bookId` under the support folder `support`.
  // Raises BookDocumentSecurityException for an invalid id before any path
  // is built from it.
  static std::shared_ptr<ImageDownloader> forBook(const QString& support, const QString& bookId);

  // "<base folder>/images/<name>", the first one computed for the address.
  QString getLocalImagePath(const QString& address);
  // A stored file that is not a usable picture is deleted.
  QCoro::Task<bool> isImageDownloaded(QString address);
  // The stored picture, downloaded when needed. Raises the last attempt's
  // failure, or AppError "Downloaded file is invalid or corrupted"; no file
  // is left at the local path then.
  QCoro::Task<QString> downloadImage(QString address);
  // Probes the candidates with HEAD requests until one answers 200.
  QCoro::Task<ImageUrlTest> testImageUrl(QString address);
  // Forgets the remembered paths; running downloads finish on their own.
  void dispose();

  const QString& bookId() const { return bookId_; }

  // "/uploads/<book id>/images/<path>" for a bare path, "/uploads/<book id>/
  // <path>" for "images/...", "/<path>" for "uploads/..."; a full URL
  // unchanged. Raises BookDocumentSecurityException when a relative path
  // needs an invalid book id.
  static QString normalizeImageSource(const QString& bookId, const QString& address);
  // The public download address first, then the read candidates; trimmed,
  // without repeats.
  static QStringList buildImageUrlCandidates(const QString& bookId, const QString& address);
  // One safe file name for the picture at `address`.
  static QString localImageName(const QString& address);
  // Whether bytes beginning with `head` in a file of `fileSize` bytes are a
  // usable picture.
  static bool isUsablePicture(const QByteArray& head, qint64 fileSize);

  enum class StoredPicture { Missing, Usable, Removed, Unreadable };
  // Looks at a stored picture; removes it when it is not usable.
  static StoredPicture checkStoredPicture(const QString& path);

 private:
  QString bookId_;
  QString baseFolder_;
  QHash<QString, QString> paths_;
};

}  // namespace maralen
