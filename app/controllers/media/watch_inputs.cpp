/*
 * Copies an uploaded media item into the inputs of the video and audio watch screens, together
 * with the caller's subtitle, badges and delete action. The video form keeps the separate platform
 * addresses so that one can be chosen later, while the audio form settles on a single address
 * here.
 */
#include "controllers/media/watch_inputs.h"

namespace maralen {

VideoWatchInputs VideoWatchInputs::fromUpload(const UploadedMediaItem& item, const QString& subtitle,
                                              const QStringList& badges, bool allowPlatformOverride, bool canDelete,
                                              WatchDeleteAction onDelete) {
  VideoWatchInputs inputs;
  inputs.title = item.title;
  inputs.introduction = item.introduction;
  inputs.articleId = item.articleId;
  inputs.articleTitle = item.articleTitle;
  inputs.articleSummary = item.articleSummary;
  inputs.articleThumbnailUrl = item.articleThumbnailUrl;
  inputs.thumbnailUrl = item.thumbnailUrl;
  inputs.thumbnailBytes = item.thumbnailBytes;
  inputs.youtubeUrl = item.youtubeUrl;
  inputs.tencentUrl = item.tencentUrl;
  inputs.fallbackMediaUrl = item.fallbackMediaUrl;
  inputs.subtitle = subtitle;
  // An empty list from the caller means the item's own platform badges, so a caller cannot ask for
  // no badges this way.
  inputs.badges = badges.isEmpty() ? item.platformBadges : badges;
  inputs.allowPlatformOverride = allowPlatformOverride;
  inputs.canDelete = canDelete;
  inputs.onDelete = std::move(onDelete);
  return inputs;
}

AudioWatchInputs AudioWatchInputs::fromUpload(const UploadedMediaItem& item, const QString& subtitle,
                                              const QStringList& badges, bool canDelete, WatchDeleteAction onDelete) {
  AudioWatchInputs inputs;
  inputs.id = item.id;
  inputs.title = item.title;
  // The first address that is present wins, in this order: with no preview but a fallback "a.mp3",
  // audioUrl is "a.mp3". If none is present, audioUrl keeps its default.
  for (const std::optional<QString>* address :
       {&item.previewUrl, &item.fallbackMediaUrl, &item.tencentUrl, &item.youtubeUrl}) {
    if (*address) {
      inputs.audioUrl = **address;
      break;
    }
  }
  inputs.subtitle = subtitle;
  inputs.introduction = item.introduction;
  inputs.thumbnailUrl = item.thumbnailUrl;
  inputs.thumbnailBytes = item.thumbnailBytes;
  inputs.badges = badges.isEmpty() ? item.platformBadges : badges;
  inputs.canDelete = canDelete;
  inputs.onDelete = std::move(onDelete);
  return inputs;
}

}  // namespace maralen
