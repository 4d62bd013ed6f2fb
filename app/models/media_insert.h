#pragma once

#include "models/uploaded_media_item.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace maralen {

// What the media-insert dialog inserts, in this order: the article's
// thumbnail, a picture inside the text, or a video (in audio mode, the audio
// file). Callers map the position to a segment type, so the order matters.
enum class MediaInsertType { thumbnail, inlineImage, video };

// The dialog's result. An image carries its type, address and file name;
// an upload also carries what the server stored, field for field.
struct MediaInsertResult {
  MediaInsertType type = MediaInsertType::thumbnail;
  QString url;
  QString mediaType = QStringLiteral("video");
  std::optional<QString> title;
  std::optional<QString> topic;
  std::optional<QString> introduction;
  std::optional<QString> articleId;
  std::optional<QString> articleTitle;
  std::optional<QString> articleSummary;
  std::optional<QString> articleThumbnailUrl;
  std::optional<QString> thumbnailUrl;
  // The cover picked in the dialog.
  std::optional<QByteArray> thumbnailBytes;
  std::optional<QString> youtubeUrl;
  std::optional<QString> tencentUrl;
  // The id of the stored media file.
  std::optional<QString> mediaFileId;
  std::optional<qint64> mediaCategoryId;
  std::optional<QString> mediaCategoryName;
  std::optional<QString> previewUrl;
  std::optional<QString> previewKind;
  std::optional<QString> fileName;
  bool isClosed = false;
  bool canAccess = true;
  QList<MediaVideoPlatformResult> platformResults;
};

}  // namespace maralen
