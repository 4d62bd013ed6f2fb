#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// The pure rules of the video watch screen: which platform is tried for a
// viewer, which addresses the built-in player can play, how addresses are
// written into debug lines, and the YouTube addresses built from an id.
// Platform names are the exact texts "YouTube", "Tencent" and "direct".
struct VideoSourceRules {
  static const QString kYouTube;
  static const QString kTencent;
  static const QString kDirect;

  static bool isChinaIp(const std::optional<QString>& countryCode);
  static bool shouldUseTencentPrimary(const std::optional<QString>& countryCode);
  static QString primaryPlatformForViewer(const std::optional<QString>& countryCode);
  static QStringList automaticPlatformOrder(const std::optional<QString>& countryCode);
  // "tencent" and "direct" (trimmed, any case) name their platforms;
  // anything else is YouTube.
  static QString normalizePlatformName(const QString& name);

  // Cleaned against the primary server, relative paths prefixed with it.
  static std::optional<QString> normalizeAssetUrl(const std::optional<QString>& url);

  // The video id of a YouTube address: its "v" parameter, the first path
  // segment of a short link, or the segment after "shorts". Never holds
  // "/", "?" or "#", and is always a part of the given text.
  static std::optional<QString> extractYouTubeVideoId(const QString& address);
  // Whether the built-in player can play the address (a media file or the
  // service's own stream) rather than a page only a browser can show.
  static bool looksLikeDirectMedia(const QString& address);
  // One of the service's own stream paths on the primary server's host.
  static bool isAppHostedMediaUrl(const QString& address);
  // The YouTube watch page for the preferred address's id, else the target.
  static std::optional<QString> buildPlaybackUrl(const QString& platform, const std::optional<QString>& preferredUrl,
                                                 const std::optional<QString>& targetUrl);
  // YouTube's "hqdefault" cover of the address's video, if it has an id.
  static std::optional<QString> deriveYouTubeThumbnailUrl(const std::optional<QString>& youtubeUrl);

  // An address as debug lines and error texts show it: "empty", the scheme
  // and host followed by "/...", "internal-stream" for a path, else "set".
  static QString describeMediaUrlForLog(const std::optional<QString>& address);
  // Every address inside `text` replaced by its described form.
  static QString describeUrlsInText(const QString& text);

  // The last `keep` events.
  static QStringList trimDebugEvents(const QStringList& events, int keep = 6);
  // Two-digit parts joined by ":": minutes and seconds under an hour, hours,
  // minutes and seconds from one on; a negative time counts as zero.
  static QString formatDuration(qint64 seconds);
};

}  // namespace maralen
