#pragma once

#include "platform/http_client.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// The offline copies of played audio, by entry key ("audio_watch_<id>",
// "lesson_audio_<course>_<lesson>"), in "media_cache/" under the
// application-support folder. A file is named by the SHA-256 hex of its
// key, so no key reaches a path, and is always written to a temporary file
// renamed into place: a reader never meets half a copy.
class OfflineMediaCache {
 public:
  static constexpr const char* kFolderName = "media_cache";
  // A whole download, on the clock.
  static constexpr qint64 kDownloadTimeoutMs = 600'000;

  // Downloads go through `client`; by default a routing chain of its own.
  explicit OfflineMediaCache(std::shared_ptr<HttpClient> client = nullptr);
  ~OfflineMediaCache();
  OfflineMediaCache(const OfflineMediaCache&) = delete;
  OfflineMediaCache& operator=(const OfflineMediaCache&) = delete;

  static QString folder();
  // The SHA-256 hex of the key's UTF-8 bytes.
  static QString fileNameFor(const QString& key);

  QCoro::Task<bool> hasMedia(QString key);
  // Raises FormatError for an empty key, empty bytes or a web page;
  // AppError when the file cannot be written.
  QCoro::Task<void> saveMedia(QString key, QByteArray bytes);
  // A local file the audio player can open, or none.
  QCoro::Task<std::optional<QString>> localMediaFile(QString key);
  QCoro::Task<void> removeMedia(QString key);

  // Streams `url` into the cache under `key` and gives the file. Refuses
  // (AppError, nothing kept) an answer other than 200, a text/html body
  // and a body shorter than its Content-Length.
  QCoro::Task<QString> download(QString key, QUrl url, HttpHeaders headers);

  // Opens the copy under `key` with `open` (the player's open of a local
  // file). A copy the player cannot open is deleted. True when it opened,
  // false when there was no copy or it was deleted.
  using LocalOpener = std::function<QCoro::Task<void>(QString path)>;
  QCoro::Task<bool> openLocalMedia(QString key, LocalOpener open);

  void close();

 private:
  static QString pathFor(const QString& key);

  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
