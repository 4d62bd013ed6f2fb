/*
 * Builds the request headers for a media stream and finds the address it ends at after redirects.
 * mediaPlaybackHeadersFor obtains a token and passes it to buildMediaPlaybackHeaders, which adds
 * identity only where mayCarryIdentity agrees. resolveMediaPlaybackSource then probes the address
 * hop by hop, passing those headers through headersFor for each request and for the final result.
 * Builder and filter use the same test, so they agree on which addresses get identity.
 */
#include "services/media_playback_headers.h"

#include "config/api_config.h"
#include "services/device_id_service.h"
#include "services/network_region_service.h"
#include "utils/app_error.h"

namespace maralen {
namespace {

const QString kAccept = QStringLiteral("Accept");
const QString kUserAgent = QStringLiteral("User-Agent");
constexpr int kMaxHops = 5;

// NUL counts as a line break here as well.
bool hasLineBreak(const QString& text) {
  return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// Everything outside these two names is treated as identity, so a header newly added to the
// builder is withheld from other servers by default.
bool isIdentityHeader(const QString& name) {
  return name.compare(kAccept, Qt::CaseInsensitive) != 0 && name.compare(kUserAgent, Qt::CaseInsensitive) != 0;
}

bool mayCarryIdentity(const QUrl& url) {
  return ApiConfig::isAppOrigin(url) && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

// What may go to `url` of the headers built for the first address.
HttpHeaders headersFor(const QUrl& url, const HttpHeaders& headers) {
  if (mayCarryIdentity(url)) return headers;
  HttpHeaders plain;
  for (const auto& [name, value] : headers)
    if (!isIdentityHeader(name)) plain.add(name, value);
  return plain;
}

}  // namespace

QString mediaUserAgent(const QString& role) {
  return QString::fromLatin1(kMediaProductToken) + QStringLiteral(" (Qt ") + role + u')';
}

bool areSafeHeaders(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers)
    if (name.trimmed().isEmpty() || hasLineBreak(name) || name.contains(u':') || hasLineBreak(value)) return false;
  return true;
}

QCoro::Task<HttpHeaders> buildMediaPlaybackHeaders(QUrl uri, std::optional<QString> authToken, QString userAgent) {
  if (hasLineBreak(userAgent)) throw FormatError(QStringLiteral("the User-Agent holds a line break"));
  HttpHeaders headers{{kAccept, QStringLiteral("*/*")}, {kUserAgent, userAgent}};
  // Plain http to our own servers gets no identity: it would travel in the clear.
  if (!mayCarryIdentity(uri)) co_return headers;
  // The country needs no token, unlike the device identity below.
  if (const std::optional<QString> country = NetworkRegionService::cachedCountryCode())
    headers.set(QStringLiteral("X-Client-Country"), *country);
  // Trimming comes before the line break check: "abc\n" is sent as "abc", while "ab\nc" raises.
  const QString token = authToken.value_or(QString()).trimmed();
  if (!token.isEmpty()) {
    if (hasLineBreak(token)) throw FormatError(QStringLiteral("the access token holds a line break"));
    headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    const QMap<QString, QString> identity = co_await DeviceIdService::instance().buildIdentityHeaders();
    for (const QString& name : {QStringLiteral("X-Device-ID"), QStringLiteral("X-Install-ID")})
      if (identity.contains(name)) headers.set(name, identity.value(name));
  }
  co_return headers;
}

QCoro::Task<HttpHeaders> mediaPlaybackHeadersFor(QUrl uri, QString userAgent, MediaTokenSource tokens) {
  std::optional<QString> token;
  if (ApiConfig::isAppOrigin(uri) && tokens) token = co_await tokens();
  co_return co_await buildMediaPlaybackHeaders(uri, token, userAgent);
}

QCoro::Task<MediaPlaybackSource> resolveMediaPlaybackSource(std::shared_ptr<HttpClient> client, QUrl uri,
                                                            HttpHeaders headers, qint64 timeoutMs) {
  QUrl at = uri;
  // A redirect we do not follow would still be followed by the engine, with
  // whatever headers it was given: such a stream goes without identity.
  bool redirectsOn = false;
  // Hops 0 to 5 make up to six requests but follow at most five redirects; a redirect in the sixth
  // answer only sets redirectsOn.
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    HttpRequest request(QStringLiteral("GET"), at);
    for (const auto& [name, value] : headersFor(at, headers)) request.headers().set(name, value);
    // Only the status and Location matter, so one byte is asked for and the body is cancelled
    // below.
    request.headers().set(QStringLiteral("Range"), QStringLiteral("bytes=0-0"));
    // The client must not follow redirects itself, or the headers would not be filtered again for
    // each new address.
    request.setFollowRedirects(false);
    request.setHeadersDeadlineMs(timeoutMs);
    std::optional<QUrl> next;
    try {
      StreamedResponse response = co_await client->send(std::move(request));
      response.cancel();
      const int status = response.statusCode();
      const QString location = response.headers().value(QStringLiteral("Location"));
      if (status >= 300 && status < 400 && !location.isEmpty()) {
        // Location may be relative: "c.mp4" seen at "/a/b.mp4" becomes "/a/c.mp4" on the same
        // host.
        const QUrl target = at.resolved(QUrl(location));
        const QString scheme = target.scheme().toLower();
        // A step from https down to http is refused, but a stream already on http may go on to
        // another http address.
        if (hop < kMaxHops && target.isValid() && (scheme == u"https" || (scheme == u"http" && at.scheme() == u"http")))
          next = target;
        else
          redirectsOn = true;
      }
    } catch (const HttpException&) {
      // The engine meets the same failure and names it.
    }
    // No next address means a plain answer, a refused redirect or a failed request; in each case
    // the walk ends at the current hop.
    if (!next) break;
    at = *next;
  }
  // An empty address has no https scheme and so fails mayCarryIdentity, which leaves just Accept
  // and User-Agent even when the last hop was on our own servers.
  co_return MediaPlaybackSource{at, headersFor(redirectsOn ? QUrl() : at, headers)};
}

}  // namespace maralen
