#pragma once

#include "models/uploaded_media_item.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

// The opener's delete of a watched item: true when the server removed it.
using WatchDeleteAction = std::function<QCoro::Task<bool>()>;

// What the video watch screen is opened with; fixed for its life.
struct VideoWatchInputs {
  QString title;
  std::optional<QString> introduction;
  std::optional<QString> articleId;
  std::optional<QString> articleTitle;
  std::optional<QString> articleSummary;
  std::optional<QString> articleThumbnailUrl;
  std::optional<QString> thumbnailUrl;
  std::optional<QByteArray> thumbnailBytes;
  std::optional<QString> youtubeUrl;
  std::optional<QString> tencentUrl;
  std::optional<QString> fallbackMediaUrl;
  QString subtitle;
  QStringList badges;
  // Administrators: the platform chips and the debug list.
  bool allowPlatformOverride = false;
  bool canDelete = false;
  WatchDeleteAction onDelete;

  // An upload's inputs; the badges are the item's own when none are given.
  static VideoWatchInputs fromUpload(const UploadedMediaItem& item, const QString& subtitle, const QStringList& badges,
                                     bool allowPlatformOverride, bool canDelete, WatchDeleteAction onDelete);
};

// What the audio watch screen is opened with; fixed for its life.
struct AudioWatchInputs {
  QString id;
  QString title;
  QString audioUrl;  // may be empty
  QString subtitle;
  std::optional<QString> introduction;
  std::optional<QString> thumbnailUrl;
  std::optional<QByteArray> thumbnailBytes;
  QStringList badges;
  bool canDelete = false;
  WatchDeleteAction onDelete;

  // An upload's inputs: the audio is the first present of its preview, its
  // own stream, its Tencent and its YouTube address; the badges are the
  // item's own when none are given.
  static AudioWatchInputs fromUpload(const UploadedMediaItem& item, const QString& subtitle, const QStringList& badges,
                                     bool canDelete, WatchDeleteAction onDelete);
};

}  // namespace maralen
