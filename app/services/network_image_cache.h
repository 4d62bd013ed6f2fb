#pragma once

#include "utils/app_error.h"
#include "utils/bounded_image.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class HttpClient;

// A picture address that gave no picture: not an HTTP(S) address, an answer
// other than 200 (its status is kept), or more bytes than a picture may have.
class ImageLoadError : public AppError {
 public:
  explicit ImageLoadError(const QString& message, std::optional<int> statusCode = std::nullopt)
      : AppError(message), statusCode_(statusCode) {}
  std::optional<int> statusCode() const { return statusCode_; }

 private:
  std::optional<int> statusCode_;
};

// Pictures from the network, kept as files in the image cache folder so that
// a later view, or a later run, shows them without the network. The file of
// an address is named by the SHA-256 of the address, so nothing of the
// address reaches a path. A download goes through the shared client chain,
// is read up to the byte limit, and is decoded on a worker within the image
// limits; only bytes that decode are stored, through a temporary file and a
// rename. A stored file that no longer decodes is dropped and fetched again.
// Loads of one address at the same time share one download. The size of the
// folder is the image cache manager's business.
class NetworkImageCache {
 public:
  NetworkImageCache() = delete;

  static constexpr qint64 kTimeoutMs = 30'000;

  // The picture at `url`. Raises ImageLoadError, HttpException or
  // FormatError (bytes that are no picture, or too large a one).
  static QCoro::Task<QImage> load(QUrl url);

  // "<64 hex digits>.img".
  static QString fileNameFor(const QUrl& url);
  // The stored file of `url`, or an empty text when the cache has no folder.
  static QCoro::Task<QString> cachedFilePath(QUrl url);

  static ImageLimits limits() { return {}; }

  // The body of a picture answer from `client`, asking for images only and
  // read up to `maxBytes` (a declared or actual larger body is refused
  // without reading the rest). Raises ImageLoadError for any answer but 200.
  static QCoro::Task<QByteArray> downloadBytes(std::shared_ptr<HttpClient> client, QUrl url, qint64 maxBytes,
                                               qint64 timeoutMs);
};

}  // namespace maralen
