/*
 * Returns platform domain and host names fixed at compile time: each function wraps one
 * build-settings macro in a QString, so a changed name needs a rebuild. QStringLiteral requires
 * the macros to expand to string literals.
 */
#include "config/video_platform_hosts.h"

#include "config/build_settings.h"

namespace maralen {

QString VideoPlatformHosts::youtubeDomain() {
  return QStringLiteral(MARALEN_YOUTUBE_DOMAIN);
}

QString VideoPlatformHosts::youtubeShortDomain() {
  return QStringLiteral(MARALEN_YOUTUBE_SHORT_DOMAIN);
}

QString VideoPlatformHosts::youtubeWebHost() {
  return QStringLiteral(MARALEN_YOUTUBE_WEB_HOST);
}

QString VideoPlatformHosts::youtubeImageHost() {
  return QStringLiteral(MARALEN_YOUTUBE_IMAGE_HOST);
}

QString VideoPlatformHosts::tencentDomain() {
  return QStringLiteral(MARALEN_TENCENT_VIDEO_DOMAIN);
}

QString VideoPlatformHosts::messagingDomain() {
  return QStringLiteral(MARALEN_MESSAGING_DOMAIN);
}

}  // namespace maralen
