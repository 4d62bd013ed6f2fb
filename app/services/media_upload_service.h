#pragma once

#include "platform/http_client.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// One media category that administrators configured.
struct MediaCategoryOption {
  qint64 id = 0;
  QString name;
  QString mediaType = QStringLiteral("video");
  std::optional<QString> slug;
  std::optional<qint64> sortOrder;

  // Never fails: unreadable values fall back as the server's forms allow.
  static MediaCategoryOption fromJson(const Json& object);

  bool operator==(const MediaCategoryOption&) const = default;
};

// One report of an upload's progress.
struct MediaVideoUploadProgress {
  double progress = 0;  // 0..1
  QString message;

  MediaVideoUploadProgress(double value, QString text);
};

// What the server stored for one upload.
struct MediaVideoUploadResult {
  QString mediaUrl;  // empty when the server gave none
  std::optional<QString> id;
  std::optional<QString> title;
  std::optional<QString> mediaType;
  std::optional<QString> topic;
  std::optional<QString> introduction;
  std::optional<QString> articleId;
  std::optional<QString> articleTitle;
  std::optional<QString> articleSummary;
  std::optional<QString> articleThumbnailUrl;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> previewUrl;
  std::optional<QString> previewKind;
  std::optional<QString> youtubeUrl;
  std::optional<QString> tencentUrl;
  std::optional<qint64> mediaCategoryId;
  std::optional<QString> mediaCategoryName;

  bool operator==(const MediaVideoUploadResult&) const = default;
};

// One upload: the media from a file (sent as it is read, never held in
// memory) or from bytes, an optional cover and the descriptive fields.
struct MediaUploadRequest {
  // The file to send; when empty, `mediaBytes` are sent.
  QString mediaPath;
  QByteArray mediaBytes;
  std::optional<QString> fileName;
  QString mediaType = QStringLiteral("video");
  std::optional<QByteArray> coverBytes;
  std::optional<QString> coverFileName;
  std::optional<QString> title;
  std::optional<QString> topic;
  std::optional<QString> introduction;
  std::optional<QString> articleId;
  std::optional<QString> youtubeUrl;
  std::optional<qint64> mediaCategoryId;
  QString authToken;
};

// The client of the server's media endpoints, for staff: uploads with
// staged progress, the configured categories, and deletion. Each user
// makes its own; the chain is a routing client (6 s a try, the upload
// itself unlimited) over a non-raising account check.
class MediaUploadService {
 public:
  using ProgressCallback = std::function<void(const MediaVideoUploadProgress&)>;

  MediaUploadService();
  explicit MediaUploadService(std::shared_ptr<HttpClient> client);
  ~MediaUploadService();
  MediaUploadService(const MediaUploadService&) = delete;
  MediaUploadService& operator=(const MediaUploadService&) = delete;

  // Fails with AuthRequiredException on a blank token (nothing sent, no
  // progress) and on 401 or 403; with a PlainException naming the status
  // and the start of the body on any other failed status. Progress goes
  // 0.08, 0.24, 0.92, 1.0 and stops at the last stage reached.
  QCoro::Task<MediaVideoUploadResult> uploadMedia(MediaUploadRequest request, ProgressCallback onProgress = {});
  // The configured categories of "audio" or "video", in the server's order.
  QCoro::Task<QList<MediaCategoryOption>> fetchCategories(QString mediaType);
  // The stored token when `authToken` is none.
  QCoro::Task<void> deleteMediaUpload(QString mediaId, std::optional<QString> authToken = std::nullopt);

  // Releases the chain; nothing is sent after.
  void close();

  // --- Readers without I/O ------------------------------------------------
  // "audio" or "video".
  static QString normalizeMediaType(const QString& mediaType);
  // The answer body as one object (see the upload's answer forms).
  static Json decodeResponse(const QString& body);
  // The value under `key`, exactly, else under the first key equal to it
  // in lower case; nullptr when none.
  static const Json* readCaseInsensitive(const Json& object, const QString& key);
  static std::optional<QString> pickString(const Json& object, const QStringList& keys);
  static MediaVideoUploadResult resultFromPayload(const Json& decoded, const QString& uploadedType,
                                                  const std::optional<QString>& uploadedYoutubeUrl);
  static QString normalizeMediaUrl(const QString& url);
  static std::optional<QString> sanitizePlatformUrl(const std::optional<QString>& url);
  // The categories of an answer body; FormatError when it is not JSON.
  static QList<MediaCategoryOption> readCategories(const QByteArray& body);
  // A file name that cannot break the multipart framing: quotes, CR, LF and
  // every other control character removed, trimmed.
  static QString safePartFileName(const QString& name);
  // "<what><status> <the first 300 characters of the body>".
  static QString failureText(const QString& what, int status, const QString& body);

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
