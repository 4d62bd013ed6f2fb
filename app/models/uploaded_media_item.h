#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// The outside video platforms, in this order.
enum class MediaVideoPlatform { youtube, tencent };
// An upload's publish state on one platform, in this order.
enum class MediaVideoPublishStatus { pending, inProgress, succeeded, failed };

// The publish result of an upload on one outside platform.
struct MediaVideoPlatformResult {
  MediaVideoPlatform platform = MediaVideoPlatform::youtube;
  MediaVideoPublishStatus status = MediaVideoPublishStatus::pending;
  std::optional<QString> message;

  // Enumeration values travel as their names.
  static QString platformName(MediaVideoPlatform platform);
  static QString statusName(MediaVideoPublishStatus status);

  // {"platform": name, "status": name, "message": text or null}.
  Json toJson() const;

  bool operator==(const MediaVideoPlatformResult&) const = default;
};

// One audio or video that staff uploaded. Two JSON forms: a row of the
// server's media list (fromServerJson) and the written form of the local
// caches (toJson), read back by the more tolerant fromJson.
struct UploadedMediaItem {
  QString id;
  QString mediaType = QStringLiteral("video");  // exactly "audio" or "video"
  QString title;
  RecordDateTime uploadedAt;
  std::optional<QString> topic;
  std::optional<QString> introduction;
  std::optional<QString> articleId;
  std::optional<QString> articleTitle;
  std::optional<QString> articleSummary;
  std::optional<QString> articleThumbnailUrl;
  std::optional<QString> courseId;
  std::optional<qint64> mediaCategoryId;
  std::optional<QString> mediaCategoryName;
  std::optional<QString> thumbnailUrl;
  // A cover picked on this machine at upload; never empty when present.
  std::optional<QByteArray> thumbnailBytes;
  std::optional<QString> youtubeUrl;
  std::optional<QString> tencentUrl;
  std::optional<QString> fallbackMediaUrl;  // the service's own direct stream
  std::optional<QString> previewUrl;        // for audio, the stream played
  std::optional<QString> previewKind;
  QStringList platformBadges;
  QList<MediaVideoPlatformResult> platformResults;
  std::optional<QString> serverStatus;
  std::optional<QString> errorMessage;

  // Server rows never fail on a scalar: unreadable dates fall back to now,
  // integers to none. Raises FormatError only for a value that is not an
  // object.
  static UploadedMediaItem fromServerJson(const Json& object);
  // The cached form; also raises FormatError when "platformResults" or
  // "platformBadges" is present but not a list.
  static UploadedMediaItem fromJson(const Json& object);
  // The written form, in its fixed key order; absent values as null.
  Json toJson() const;

  // The values copyWith may replace; an absent one keeps the old value.
  // The empty text clears a text field.
  struct Changes {
    std::optional<QString> mediaType;
    std::optional<QString> title;
    std::optional<QString> topic;
    std::optional<QString> introduction;
    std::optional<QString> articleId;
    std::optional<QString> articleTitle;
    std::optional<QString> articleSummary;
    std::optional<QString> articleThumbnailUrl;
    std::optional<QString> courseId;
    std::optional<qint64> mediaCategoryId;
    std::optional<QString> mediaCategoryName;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> youtubeUrl;
    std::optional<QString> tencentUrl;
    std::optional<QString> fallbackMediaUrl;
    std::optional<QString> previewUrl;
    std::optional<QString> previewKind;
    std::optional<QList<MediaVideoPlatformResult>> platformResults;
    std::optional<QString> serverStatus;
    std::optional<QString> errorMessage;
  };
  // The id, the upload time, the picked cover and the badges always stay.
  UploadedMediaItem copyWith(const Changes& changes) const;

  // The first usable of "courseId", "CourseId", "course_id",
  // "courseContentId" and "CourseContentId": trimmed, and neither "0",
  // "null" in any case, nor made of zeros and hyphens only.
  static std::optional<QString> readCourseId(const Json& object);
  // An optional integer: integers as they are, reals rounded half away from
  // zero, anything else parsed as decimal text (blanks around allowed).
  static std::optional<qint64> parseNullableInt(const Json* value);
  // A platform address, or none when it merely duplicates the service's own
  // stream: equal to the fallback after legacy-host migration, or a
  // media-file stream path on the primary host.
  static std::optional<QString> normalizeCachedPlatformUrl(const std::optional<QString>& url,
                                                           const std::optional<QString>& fallback);
  // Cleaned against the primary server, relative paths prefixed with it.
  static std::optional<QString> cleanUrl(const std::optional<QString>& value);

  bool isAudio() const { return mediaType == QLatin1String("audio"); }
  bool belongsToCourse() const;
  bool hasAnyServerStatus() const;
  bool hasAnyPlayableSource() const;
  // A missing country counts as one other than "CN".
  bool isPlayableForCountry(const std::optional<QString>& countryCode) const;
  bool shouldAppearForCountry(const std::optional<QString>& countryCode) const;

  bool operator==(const UploadedMediaItem&) const = default;
};

}  // namespace maralen
