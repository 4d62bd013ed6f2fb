/*
 * Decides which server address a read or a download goes to. readCandidates is the hub: it derives
 * the ordered list of bases, and server selection, recognition of the application's own addresses,
 * download candidates and the release check go through it. The list is rebuilt on each call from
 * the routing state and ServerSettings, so a routing change takes effect at the next call.
 * applyRemoteRoutingSettings checks the whole answer before it writes that state, then drops a
 * selection that left the list. routeReadUri moves a read to the selected server, and
 * regionalReadFallbacks gives the addresses to try after it.
 */
#include "config/api_config.h"

#include "config/network_url_sanitizer.h"
#include "config/server_settings.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/url_parts.h"

namespace maralen {
namespace {

// The routing state, in the application context; unset values fall back to
// the build's.
struct RoutingState {
  // Unset and empty differ in these fields: unset takes the build's value where there is one,
  // while an empty text sent by the server overrides it.
  std::optional<QString> regionalDomain;
  std::optional<QString> regionalHttpsBase;
  std::optional<QString> regionalHttpFallbackBase;
  // Unset means that reads go to the primary server.
  std::optional<QString> selectedReadBase;
};

RoutingState& state() {
  return AppContext::current().get<RoutingState>();
}

void appendUnique(QStringList& list, const QString& value) {
  if (!list.contains(value)) list << value;
}

}  // namespace

// Without trailing slashes, so that apiUrl can join a path with exactly one: "api/x" and "/api/x"
// give the same address.
QString ApiConfig::primaryBaseUrl() {
  return url::trimTrailingSlashes(ServerSettings::current().primaryBaseUrl.trimmed());
}

QString ApiConfig::apiUrl(const QString& path) {
  return primaryBaseUrl() + (path.startsWith(u'/') ? path : u'/' + path);
}

QString ApiConfig::bookContentUploadEndpoint(const QString& bookId) {
  return QStringLiteral("/api/Books/%1/content").arg(bookId);
}

// Migration comes first, as it may replace the whole origin of a legacy address; the slashes are
// trimmed from its result.
QString ApiConfig::normalizeBaseUrl(const QString& url) {
  return url::trimTrailingSlashes(migrateLegacyAppUrl(url));
}

QString ApiConfig::regionalHttpsBase() {
  return state().regionalHttpsBase.value_or(ServerSettings::current().regionalReadBaseUrl);
}

// An empty domain counts as none: applyRemoteRoutingSettings stores an empty text when the server
// names no domain, and the regional HTTPS base then serves.
QString ApiConfig::preferredChinaBaseUrl() {
  const QString domain = state().regionalDomain.value_or(QString());
  if (!domain.isEmpty()) return QStringLiteral("https://") + domain;
  return regionalHttpsBase();
}

// Holds one or two entries, the primary first. Other methods take a size below 2 to mean that
// regional routing is off, which is also the case when the regional base equals the primary.
QStringList ApiConfig::preferredReadCandidates() {
  const QString primary = primaryBaseUrl();
  QStringList list{primary};
  // The regional entry is offered only beside a primary base that is the
  // service's own HTTPS origin. Its port is the one the build configures
  // (443 in every shipped build), so the port is not compared.
  const auto parsed = url::parse(primary);
  const bool primaryIsService =
      parsed && url::isHttps(*parsed) && !parsed->host().isEmpty() && parsed->host() == primaryDomain();
  if (!primaryIsService) return list;
  const QString regional = preferredChinaBaseUrl();
  if (!regional.trimmed().isEmpty()) appendUnique(list, normalizeBaseUrl(regional));
  return list;
}

// The plain HTTP base is given only when it has the same host as the regional HTTPS base, so a
// fallback changes the scheme but not the server. An empty address sent by the server fails the
// scheme test and so turns the fallback off.
std::optional<QUrl> ApiConfig::chinaHttpFallbackBase() {
  // Asks preferredReadCandidates rather than readCandidates, which calls this method and would
  // recurse without end.
  if (preferredReadCandidates().size() < 2) return std::nullopt;
  const QString httpBase = state().regionalHttpFallbackBase.value_or(ServerSettings::current().regionalReadHttpBaseUrl);
  const auto https = url::parse(normalizeBaseUrl(regionalHttpsBase()));
  const auto http = url::parse(normalizeBaseUrl(httpBase));
  if (!https || !http) return std::nullopt;
  if (!url::isHttps(*https) || !url::isHttp(*http)) return std::nullopt;
  if (https->host().isEmpty() || https->host() != http->host()) return std::nullopt;
  for (const QUrl* u : {&*https, &*http})
    if (!u->userInfo().isEmpty() || u->hasQuery() || u->hasFragment()) return std::nullopt;
  return http;
}

// The order is the order of preference: primary, regional domain, regional HTTPS base, HTTP
// fallback. With domain b.example and both regional bases on c.example the list has four entries;
// without a domain the second and third coincide and it has three.
QStringList ApiConfig::readCandidates() {
  QStringList list;
  const QStringList preferred = preferredReadCandidates();
  for (const QString& c : preferred) appendUnique(list, c);
  if (preferred.size() >= 2) {
    const QString https = normalizeBaseUrl(regionalHttpsBase());
    if (!https.isEmpty()) appendUnique(list, https);
  }
  if (const auto fallback = chinaHttpFallbackBase()) appendUnique(list, url::text(*fallback));
  return list;
}

QString ApiConfig::readBaseUrl() {
  return state().selectedReadBase.value_or(primaryBaseUrl());
}

// An address outside the current candidates is not kept: the selection goes back to the primary
// instead of staying on the earlier server.
void ApiConfig::selectReadBaseUrl(const QString& url) {
  const QString normalized = normalizeBaseUrl(url);
  for (const QString& candidate : readCandidates()) {
    if (normalizeBaseUrl(candidate) == normalized) {
      state().selectedReadBase = normalized;
      return;
    }
  }
  state().selectedReadBase = primaryBaseUrl();
}

void ApiConfig::clearReadBaseSelection() {
  state().selectedReadBase.reset();
}

// Compares host and effective port but not the scheme, so an address of another scheme on a
// candidate's host and port matches too. Callers that need HTTP or HTTPS test that themselves, as
// isAppOrigin does.
bool ApiConfig::isAppServerUri(const QUrl& target) {
  for (const QString& candidate : readCandidates()) {
    const auto parsed = url::parse(candidate);
    if (parsed && parsed->host().compare(target.host(), Qt::CaseInsensitive) == 0 &&
        url::effectivePort(*parsed) == url::effectivePort(target))
      return true;
  }
  return false;
}

bool ApiConfig::isAppOrigin(const QUrl& url) {
  return url::isHttpScheme(url) && isAppServerUri(url);
}

QUrl ApiConfig::primaryServerUri(const QUrl& url) {
  if (!isAppOrigin(url)) return url;
  return url::parse(resolvePrimaryDownloadUrl(url::text(url))).value_or(url);
}

QString ApiConfig::resolvePublicDownloadUrlAgainst(const QString& text, const QString& baseText) {
  const QString migrated = migrateLegacyAppUrl(text);
  if (migrated.isEmpty()) return migrated;
  const auto base = url::parse(baseText);
  const auto target = url::parse(migrated);
  if (!base || !target || base->scheme().isEmpty()) return migrated;
  if (target->scheme().isEmpty()) return url::text(base->resolved(*target));
  if (!url::isHttpScheme(*target) || !isAppServerUri(*target)) return migrated;
  return url::text(url::withPathOf(*base, *target));
}

QString ApiConfig::resolvePrimaryDownloadUrl(const QString& url) {
  return resolvePublicDownloadUrlAgainst(url, primaryBaseUrl());
}

QString ApiConfig::resolvePublicDownloadUrl(const QString& url) {
  return resolvePublicDownloadUrlAgainst(url, readBaseUrl());
}

// Gives one address per usable candidate, in candidate order, for a relative text or one of the
// application's own addresses. Another server's address stands alone. With requireHttps an empty
// list is a possible answer; without it the migrated text is the last resort.
QStringList ApiConfig::publicDownloadCandidates(const QString& text, bool requireHttps) {
  const QString migrated = migrateLegacyAppUrl(text);
  const auto target = url::parse(migrated);
  // Text that is no address at all cannot be an HTTPS one.
  if (migrated.isEmpty() || !target) return requireHttps ? QStringList{} : QStringList{migrated};
  if (!target->scheme().isEmpty() && !isAppServerUri(*target)) {
    if (requireHttps && !url::isHttps(*target)) return {};
    return {migrated};
  }
  QStringList list;
  for (const QString& candidate : readCandidates()) {
    if (requireHttps && !candidate.startsWith(u"https://", Qt::CaseInsensitive)) continue;
    const QString resolved = resolvePublicDownloadUrlAgainst(migrated, candidate);
    // "//" and the like resolve to a scheme without a host: no address.
    const auto parsed = url::parse(resolved);
    if (!parsed || parsed->host().isEmpty()) continue;
    // An address of another scheme on the service's host and port comes back
    // as it was given; it is no HTTPS address.
    if (requireHttps && !resolved.startsWith(u"https://", Qt::CaseInsensitive)) continue;
    appendUnique(list, resolved);
  }
  if (list.isEmpty() && !requireHttps) return {migrated};
  return list;
}

// Only addresses on the primary's origin are moved, and only under the read paths below;
// everything else keeps its server. The legacy migration applies even when no routing follows.
QUrl ApiConfig::routeReadUri(const QUrl& input) {
  const QUrl url = migrateLegacyAppUri(input);
  const QString primary = primaryBaseUrl();
  const QString selected = readBaseUrl();
  if (selected == primary) return url;
  if (url.scheme().isEmpty()) return url;
  const auto primaryUrl = url::parse(primary);
  if (!primaryUrl || !url::sameOrigin(url, *primaryUrl)) return url;
  // The exact names and the trailing slashes keep similar paths out: "/api/books" is routed,
  // "/apiary" is not. Case is ignored for this test only; the address keeps its own spelling.
  const QString path = url.path().toLower();
  const bool routable = path == u"/health" || path == u"/api" || path.startsWith(u"/uploads/") ||
                        path.startsWith(u"/downloads/") || path.startsWith(u"/api/");
  if (!routable) return url;
  const auto base = url::parse(selected);
  if (!base) return url;
  return url::withPathOf(*base, url);
}

// Answers only for an address on the regional HTTPS base. One on the regional domain has to be
// moved to that base first, as regionalReadFallbacks does.
std::optional<QUrl> ApiConfig::httpReadFallback(const QUrl& url) {
  const auto fallback = chinaHttpFallbackBase();
  if (!fallback) return std::nullopt;
  const auto https = url::parse(normalizeBaseUrl(regionalHttpsBase()));
  if (!https || !url::sameOrigin(url, *https)) return std::nullopt;
  return url::withPathOf(*fallback, url);
}

QList<QUrl> ApiConfig::regionalReadFallbacks(const QUrl& routed) {
  if (preferredReadCandidates().size() < 2) return {};
  const auto preferred = url::parse(preferredChinaBaseUrl());
  const auto https = url::parse(regionalHttpsBase());
  if (!preferred || !https) return {};
  QList<QUrl> list;
  // The HTTP fallback is derived from this address, which becomes the one on the HTTPS base when
  // the read started at the regional domain.
  QUrl start = routed;
  if (url::sameOrigin(routed, *preferred) && !url::sameOrigin(*preferred, *https)) {
    start = url::withPathOf(*https, routed);
    list << start;
  } else if (!url::sameOrigin(routed, *https)) {
    return {};
  }
  if (const auto http = httpReadFallback(start)) list << *http;
  return list;
}

bool ApiConfig::isLocalServer(const QString& rawHost) {
  const QString host = rawHost.toLower();
  if (host == u"localhost" || host.endsWith(u".localhost") || host.endsWith(u".local")) return true;
  if (host == u"::1" || host == u"::") return true;
  // The colon tells an IPv6 unique local address from a name that merely starts with the same
  // letters, such as "fd-books.example".
  if ((host.startsWith(u"fc") || host.startsWith(u"fd")) && host.contains(u':')) return true;
  if (host.startsWith(u"fe80:") || host.startsWith(u"::ffff:")) return true;
  // Other names and other IPv6 addresses are not local. What goes on is an IPv4 address, and
  // reading two octets below relies on isIpLiteral accepting a host without colons only in dotted
  // form.
  if (!url::isIpLiteral(host) || host.contains(u':')) return false;
  const QStringList octets = host.trimmed().split(u'.');
  const int a = octets[0].toInt(), b = octets[1].toInt();
  if (a == 0 || a == 10 || a == 127 || a >= 224) return true;
  if (a == 169 && b == 254) return true;
  if (a == 172 && b >= 16 && b <= 31) return true;
  return a == 192 && b == 168;
}

QUrl ApiConfig::releaseServerUri(const QString& text) {
  const auto parsed = url::parse(text);
  if (parsed && url::isHttpScheme(*parsed) && !parsed->host().isEmpty() && parsed->userInfo().isEmpty() &&
      !parsed->hasQuery() && !parsed->hasFragment() && !isLocalServer(parsed->host()))
    return *parsed;
  throw StateError(QStringLiteral("Release server must use a public HTTP(S) address."));
}

// The primary is held to more than the candidates: it needs HTTPS and a domain name, while a
// candidate may be plain HTTP or a public IP address, as the regional fallback can be.
void ApiConfig::validateReleaseServerUrls(const QString& primary, const QStringList& candidates) {
  const QUrl primaryUrl = releaseServerUri(primary);
  if (!url::isHttps(primaryUrl) || url::isIpLiteral(primaryUrl.host()))
    throw StateError(QStringLiteral("Release primary server must use an HTTPS domain."));
  for (const QString& candidate : candidates) releaseServerUri(candidate);
}

void ApiConfig::assertSafeReleaseBaseUrl() {
  validateReleaseServerUrls(primaryBaseUrl(), readCandidates());
}

// Adds to the release check that the scheme is the expected one and that there is no path beyond
// "/". A non-public address therefore raises StateError, a wrong scheme or a path FormatError.
QUrl ApiConfig::routingOrigin(const QString& text, const QString& scheme) {
  const QUrl origin = releaseServerUri(text.trimmed());
  const QString path = origin.path();
  if (origin.scheme() != scheme || !(path.isEmpty() || path == u"/"))
    throw FormatError(QStringLiteral("Invalid regional origin"));
  return origin;
}

void ApiConfig::applyRemoteRoutingSettings(const Json& settings) {
  auto isString = [&](const char* key) { return settings.contains(key) && settings[key].is_string(); };
  // The order matters: the object test comes before the key lookups, and each key is known to
  // exist before it is read. "success" must be the boolean true; the text "true" is refused.
  if (!settings.is_object() || !settings.contains("success") || settings["success"] != Json(true) ||
      !isString("chinaDomain") || !isString("chinaHttpsBaseUrl") || !isString("chinaHttpFallbackBaseUrl"))
    throw FormatError(QStringLiteral("Invalid China routing settings"));

  const QString domain = fromStd(settings["chinaDomain"].get<std::string>()).trimmed();
  const QUrl httpsOrigin =
      routingOrigin(fromStd(settings["chinaHttpsBaseUrl"].get<std::string>()), QStringLiteral("https"));
  const QString httpText = fromStd(settings["chinaHttpFallbackBaseUrl"].get<std::string>()).trimmed();
  std::optional<QUrl> httpOrigin;
  // The HTTP address may be empty, meaning no fallback, whereas the HTTPS address is required: an
  // empty one fails in routingOrigin.
  if (!httpText.isEmpty()) httpOrigin = routingOrigin(httpText, QStringLiteral("http"));

  if (!domain.isEmpty()) {
    // Any fault of the domain text (a port, a path, an address) is reported
    // as a bad domain.
    bool valid = false;
    try {
      const QUrl domainUrl = routingOrigin(QStringLiteral("https://") + domain, QStringLiteral("https"));
      // Comparing the encoded authority with the given text accepts only the canonical spelling:
      // "B.example" and "b.example/" parse to b.example and are refused, and a non-ASCII name must
      // come in its ASCII form.
      valid = !url::isIpLiteral(domainUrl.host()) && url::effectivePort(domainUrl) == 443 &&
              domainUrl.authority(QUrl::FullyEncoded) == domain;
    } catch (const AppError&) {
      valid = false;
    }
    if (!valid) throw FormatError(QStringLiteral("Invalid China domain"));
  }
  // chinaHttpFallbackBase would ignore such a pair anyway; here it refuses the whole answer.
  if (httpOrigin && httpOrigin->host() != httpsOrigin.host())
    throw FormatError(QStringLiteral("HTTP backup belongs to another server"));

  // The writes start only after the last check that can refuse the settings, so a refused answer
  // leaves the earlier routing whole.
  RoutingState& s = state();
  s.regionalDomain = domain;
  s.regionalHttpsBase = normalizeBaseUrl(url::text(httpsOrigin));
  // Stored as empty rather than left unset, since an unset value would bring back the build's HTTP
  // address.
  s.regionalHttpFallbackBase = httpOrigin ? normalizeBaseUrl(url::text(*httpOrigin)) : QStringLiteral("");

  // Has to follow the writes, as readCandidates reads them. A selected server that is no longer
  // offered is dropped and reads return to the primary; one still in the list stays selected.
  if (!readCandidates().contains(readBaseUrl())) s.selectedReadBase.reset();
}

}  // namespace maralen
