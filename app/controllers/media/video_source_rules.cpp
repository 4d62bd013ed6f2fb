/*
 * Decides which video platform a viewer gets and sorts media addresses by their shape, using only
 * text and configuration and no network calls. The country code picks the platform order. An
 * address is then tested as direct or app-hosted media, or searched for a YouTube id. That id
 * feeds both the playback and the thumbnail address. The remaining functions shorten addresses and
 * event lists for diagnostics and format durations. No function keeps state between calls.
 */
#include "controllers/media/video_source_rules.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "config/video_platform_hosts.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace maralen {
namespace {

// Lower-cased because callers compare it with a lower-cased host. It is empty when the configured
// base address has no host, so callers must rule out an empty host first.
QString primaryHost() {
  return QUrl(ApiConfig::primaryBaseUrl()).host().toLower();
}

// An id is taken only when it is a clean part of the address itself.
std::optional<QString> acceptedId(const QString& candidate, const QString& address) {
  if (candidate.isEmpty()) return std::nullopt;
  for (const QChar c : candidate)
    if (c == u'/' || c == u'?' || c == u'#') return std::nullopt;
  // The candidate comes from a parsed URL, so one that parsing has re-encoded no longer matches
  // the typed text and is refused.
  if (!address.contains(candidate)) return std::nullopt;
  return candidate;
}

// Percent escapes stay encoded, so an escaped slash does not split a segment. Empty parts are
// dropped: "//a/b/" gives "a" and "b".
QStringList pathSegments(const QUrl& url) {
  return url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
}

}  // namespace

const QString VideoSourceRules::kYouTube = QStringLiteral("YouTube");
const QString VideoSourceRules::kTencent = QStringLiteral("Tencent");
const QString VideoSourceRules::kDirect = QStringLiteral("direct");

// The match is exact: "cn" or a missing code counts as outside China and leads to the YouTube
// order.
bool VideoSourceRules::isChinaIp(const std::optional<QString>& countryCode) {
  return countryCode && *countryCode == QLatin1String("CN");
}

bool VideoSourceRules::shouldUseTencentPrimary(const std::optional<QString>& countryCode) {
  return isChinaIp(countryCode);
}

QString VideoSourceRules::primaryPlatformForViewer(const std::optional<QString>& countryCode) {
  return shouldUseTencentPrimary(countryCode) ? kTencent : kYouTube;
}

QStringList VideoSourceRules::automaticPlatformOrder(const std::optional<QString>& countryCode) {
  if (shouldUseTencentPrimary(countryCode)) return {kTencent, kDirect};
  return {kYouTube, kDirect, kTencent};
}

// Unknown and empty names fall back to YouTube, so the result is one of the three constants, which
// buildPlaybackUrl compares exactly.
QString VideoSourceRules::normalizePlatformName(const QString& name) {
  const QString key = name.trimmed().toLower();
  if (key == QLatin1String("tencent")) return kTencent;
  if (key == QLatin1String("direct")) return kDirect;
  return kYouTube;
}

std::optional<QString> VideoSourceRules::normalizeAssetUrl(const std::optional<QString>& url) {
  return sanitizeNetworkUrl(url, ApiConfig::primaryBaseUrl(), true);
}

// Tries the "v" parameter, then the short domain's first path segment, then the segment after
// "shorts". For example, "/watch?v=abc&t=5" splits into "v=abc" and "t=5" and yields "abc".
std::optional<QString> VideoSourceRules::extractYouTubeVideoId(const QString& address) {
  const QString text = address.trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  // The raw parameter, so the id stays a part of the address.
  const QString query = url.query(QUrl::FullyEncoded);
  for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype equals = pair.indexOf(u'=');
    if (equals < 0 || pair.left(equals) != QLatin1String("v")) continue;
    if (auto id = acceptedId(pair.mid(equals + 1), text)) return id;
    // Only the first "v" counts; if its value is refused, the path rules below still get their
    // turn.
    break;
  }
  const QStringList segments = pathSegments(url);
  const QString shortDomain = VideoPlatformHosts::youtubeShortDomain().toLower();
  // Every string contains the empty string, so without the isEmpty check an unset short domain
  // would match every host.
  if (!shortDomain.isEmpty() && url.host().toLower().contains(shortDomain) && !segments.isEmpty())
    return acceptedId(segments.first(), text);
  const qsizetype shorts = segments.indexOf(QStringLiteral("shorts"));
  if (shorts >= 0 && shorts + 1 < segments.size()) return acceptedId(segments[shorts + 1], text);
  return std::nullopt;
}

bool VideoSourceRules::looksLikeDirectMedia(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString path = url.isValid() ? url.path().toLower() : address.toLower();
  const QString host = url.isValid() ? url.host().toLower() : QString();
  // Path patterns are tested before the host, so a matching path counts as direct media on any
  // host. For a valid URL the path excludes the query, so "/a.mp4?t=1" still ends in ".mp4".
  if (path.contains(QLatin1String("/api/mediafile/")) || path.endsWith(QLatin1String("/stream")) ||
      path.contains(QLatin1String("/uploads/video")) || path.contains(QLatin1String("/video/stream")))
    return true;
  for (const char* extension : {".mp4", ".m3u8", ".mov", ".webm"})
    if (path.endsWith(QLatin1String(extension))) return true;
  if (!host.isEmpty()) {
    for (const QString& outside : {VideoPlatformHosts::youtubeDomain(), VideoPlatformHosts::youtubeShortDomain(),
                                   VideoPlatformHosts::tencentDomain(), VideoPlatformHosts::messagingDomain()}) {
      const QString domain = outside.toLower();
      // A platform domain wins over the final comparison, even if the primary host itself contains
      // it.
      if (!domain.isEmpty() && host.contains(domain)) return false;
    }
  }
  return !host.isEmpty() && host == primaryHost();
}

// Stricter than looksLikeDirectMedia: the host must equal the primary host and the path must match
// too. A relative address has no host and is refused, and a file extension alone is not enough.
bool VideoSourceRules::isAppHostedMediaUrl(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.host().toLower() != primaryHost()) return false;
  const QString path = url.path().toLower();
  return path.contains(QLatin1String("/api/mediafile/")) || path.endsWith(QLatin1String("/stream")) ||
         path.contains(QLatin1String("/uploads/media/")) || path.contains(QLatin1String("/uploads/video")) ||
         path.contains(QLatin1String("/video/stream"));
}

// A target is required even for YouTube, although the id is read from the preferred address. When
// no id is found, the target is returned unchanged.
std::optional<QString> VideoSourceRules::buildPlaybackUrl(const QString& platform,
                                                          const std::optional<QString>& preferredUrl,
                                                          const std::optional<QString>& targetUrl) {
  if (!targetUrl || targetUrl->isEmpty()) return std::nullopt;
  if (platform == kYouTube && preferredUrl && !preferredUrl->isEmpty()) {
    if (const auto id = extractYouTubeVideoId(*preferredUrl)) {
      QUrl watch;
      watch.setScheme(QStringLiteral("https"));
      watch.setHost(VideoPlatformHosts::youtubeWebHost());
      watch.setPath(QStringLiteral("/watch"));
      QUrlQuery query;
      query.addQueryItem(QStringLiteral("v"), *id);
      query.addQueryItem(QStringLiteral("app"), QStringLiteral("desktop"));
      query.addQueryItem(QStringLiteral("persist_app"), QStringLiteral("1"));
      watch.setQuery(query);
      return watch.toString(QUrl::FullyEncoded);
    }
  }
  return targetUrl;
}

std::optional<QString> VideoSourceRules::deriveYouTubeThumbnailUrl(const std::optional<QString>& youtubeUrl) {
  if (!youtubeUrl) return std::nullopt;
  const auto id = extractYouTubeVideoId(*youtubeUrl);
  if (!id) return std::nullopt;
  QUrl cover;
  cover.setScheme(QStringLiteral("https"));
  cover.setHost(VideoPlatformHosts::youtubeImageHost());
  cover.setPath(QStringLiteral("/vi/") + *id + QStringLiteral("/hqdefault.jpg"));
  return cover.toString(QUrl::FullyEncoded);
}

// Keeps only the scheme and host, so the path, query, port and user info stay out of the log.
QString VideoSourceRules::describeMediaUrlForLog(const std::optional<QString>& address) {
  if (!address || address->trimmed().isEmpty()) return QStringLiteral("empty");
  const QString text = address->trimmed();
  const QUrl url(text, QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QStringLiteral("/...");
  if (text.startsWith(u'/')) return QStringLiteral("internal-stream");
  return QStringLiteral("set");
}

// Copies the text between matches unchanged and replaces each match with its short form; "from"
// marks the end of the last match. Whitespace, quotes and angle brackets end an address.
QString VideoSourceRules::describeUrlsInText(const QString& text) {
  static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
  QString out;
  qsizetype from = 0;
  for (auto it = address.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += text.mid(from, match.capturedStart() - from);
    out += describeMediaUrlForLog(match.captured());
    from = match.capturedEnd();
  }
  out += text.mid(from);
  return out;
}

QStringList VideoSourceRules::trimDebugEvents(const QStringList& events, int keep) {
  if (events.size() <= keep) return events;
  // Keeps the newest events, in order: with 5 events and keep 3, mid(2) drops the first two.
  return events.mid(events.size() - keep);
}

// Negative input counts as zero. 65 gives "01:05", and 3725 gives "01:02:05" (1 hour, 2 minutes, 5
// seconds). Two digits is a minimum width, so 100 hours prints three.
QString VideoSourceRules::formatDuration(qint64 seconds) {
  const qint64 total = qMax<qint64>(0, seconds);
  const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  const qint64 hours = total / 3600;
  const qint64 minutes = (total % 3600) / 60;
  const qint64 secs = total % 60;
  if (hours == 0) return two(minutes) + u':' + two(secs);
  return two(hours) + u':' + two(minutes) + u':' + two(secs);
}

}  // namespace maralen
