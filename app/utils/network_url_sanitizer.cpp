/*
 * Cleans up addresses found in records so that they can be loaded: it repairs the text, completes
 * relative paths with a base address and moves absolute http(s) addresses to https and, where
 * needed, to the primary server. Text repairs come first because the later prefix checks rely on
 * them; then a value leaves early as an asset, placeholder, inline or relative address, or is
 * split into parts, rewritten and joined again. The primary origin and the legacy domain come from
 * the current server settings and are cached per thread.
 */
#include "utils/network_url_sanitizer.h"

#include "config/server_settings.h"
#include "utils/url_parts.h"

namespace maralen {
namespace {

std::optional<QUrl> tryParseBase(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  auto url = url::parse(trimmed);
  // A base without a host could not replace another host, so it counts as no base.
  if (!url || url->host().isEmpty()) return std::nullopt;
  return migrateLegacyAppUri(*url);
}

bool startsWithCI(const QString& text, QStringView prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

namespace {
struct PrimaryOrigin {
  QString host;
  int port = -1;  // the primary base's explicit port; none in shipped builds
};

const PrimaryOrigin& primaryOrigin() {
  // Parsed once per primary base: this runs for every address of every record.
  thread_local QString cachedBase;
  thread_local PrimaryOrigin cached;
  const QString& base = ServerSettings::current().primaryBaseUrl;
  // Comparing with the setting on each call picks up a changed base. The null test forces the
  // first parse, since a null QString equals an empty one. Being per thread, the cache needs no
  // lock.
  if (base != cachedBase || cachedBase.isNull()) {
    const auto url = url::parse(base.trimmed());
    cached.host = url ? url->host() : QString();
    cached.port = url ? url->port(-1) : -1;
    cachedBase = base;
  }
  return cached;
}
}  // namespace

QString primaryDomain() {
  return primaryOrigin().host;
}

bool isLegacyAppHost(const QString& host) {
  thread_local QString cachedSetting;
  thread_local QString cachedLegacy;
  const QString& setting = ServerSettings::current().legacyDomain;
  if (setting != cachedSetting || cachedSetting.isNull()) {
    cachedLegacy = setting.trimmed().toLower();
    cachedSetting = setting;
  }
  const QString& legacy = cachedLegacy;
  // Without a legacy domain no host is legacy; an empty setting would otherwise equal an empty
  // host.
  if (legacy.isEmpty()) return false;
  const QString h = host.trimmed().toLower();
  // The dot keeps the match on whole labels: with "old.example" as the setting, "cdn.old.example"
  // matches and "bold.example" does not.
  return h == legacy || h.endsWith(u'.' + legacy);
}

QUrl migrateLegacyAppUri(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!isLegacyAppHost(url.host())) return url;
  // Only web addresses move; a scheme such as ftp keeps its host.
  if (!scheme.isEmpty() && scheme != u"http" && scheme != u"https") return url;
  // Onto the primary server's own origin: its domain, and its port when the
  // build gives it one.
  const PrimaryOrigin& primary = primaryOrigin();
  if (primary.port == -1) return url::copy(url, true, QStringLiteral("https"), primary.host);
  return url::copy(url, false, QStringLiteral("https"), primary.host, primary.port);
}

QString migrateLegacyAppUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  const auto url = url::parse(trimmed);
  if (!url) return trimmed;
  const QUrl migrated = migrateLegacyAppUri(*url);
  // An address that did not move comes back as its trimmed text, not written anew, so its spelling
  // stays.
  return migrated == *url ? trimmed : url::text(migrated);
}

std::optional<QString> sanitizeNetworkUrl(const std::optional<QString>& raw, const QString& baseUrl,
                                          bool prependBaseForRelative) {
  if (!raw) return std::nullopt;
  QString value = raw->trimmed();
  if (value.isEmpty()) return std::nullopt;

  if (value.size() >= 2) {
    const QChar first = value.front();
    // Removes one pair of matching quotes. The length check above keeps a lone quote from counting
    // as both ends.
    if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2).trimmed();
  }
  // Must come before the prefix checks, so that "wwwroot\img\a.png" is recognised below and
  // becomes "/img/a.png".
  value.replace(u'\\', u'/');

  if (value.startsWith(u"~/")) value.remove(0, 1);
  if (value.startsWith(u"./")) value.remove(0, 2);
  if (startsWithCI(value, u"wwwroot/")) value = u'/' + value.mid(8);

  // Asset paths leave here without a leading slash and never get the base address.
  if (value.startsWith(u"assets/")) return value;
  if (value.startsWith(u"/assets/")) return value.mid(1);

  const QString lower = value.toLower();
  if (lower == u"null" || lower == u"undefined" || lower == u"none" || lower == u"n/a" || lower == u"-")
    return std::nullopt;
  // Asked again because the steps above can use up the whole text, as with "./" or a pair of
  // quotes around nothing.
  if (value.isEmpty()) return std::nullopt;

  if (value.startsWith(u"data:") || value.startsWith(u"blob:") || value.startsWith(u"file://")) return value;
  // An address without a scheme gets https here, so that the check below sends it to the parser
  // and not to the relative paths.
  if (value.startsWith(u"//")) value.prepend(u"https:");

  // Only a text that starts with an http(s) scheme can parse as one; the
  // rest (most record values are relative paths) skip the parser.
  const bool httpLike = startsWithCI(value, u"http:") || startsWithCI(value, u"https:");
  const auto parsed = httpLike ? url::parse(value) : std::nullopt;
  const QString scheme = parsed ? parsed->scheme().toLower() : QString();
  if (!parsed || (scheme != u"http" && scheme != u"https")) {
    if (!prependBaseForRelative) return value;
    // The slash separates path and base: "img/a.png" is joined as "/img/a.png". With an empty base
    // that path is the result.
    if (!value.startsWith(u'/')) value = u'/' + url::trimLeadingSlashes(value);
    const QString base = baseUrl.trimmed();
    if (base.isEmpty()) return value;
    return url::trimTrailingSlashes(migrateLegacyAppUrl(base)) + value;
  }

  // From here on the address is rebuilt from its parts: QUrl's setters
  // re-validate the host each time, which dominates the cost of a record.
  struct Parts {
    QString scheme, userInfo, host, rest;
    int port;
  } parts{parsed->scheme().toLower(), parsed->userInfo(QUrl::FullyEncoded), parsed->host(QUrl::FullyEncoded), QString(),
          parsed->port(-1)};
  if (parts.host.isEmpty()) return value;
  // Path, query and fragment stay percent-encoded, so an encoded "?" or "#" is not taken for a
  // separator when the parts are joined.
  parts.rest = parsed->path(QUrl::FullyEncoded);
  if (parsed->hasQuery()) parts.rest += u'?' + parsed->query(QUrl::FullyEncoded);
  if (parsed->hasFragment()) parts.rest += u'#' + parsed->fragment(QUrl::FullyEncoded);

  if (url::isLoopbackHost(parts.host)) {
    if (const auto base = tryParseBase(baseUrl)) {
      if (!base->scheme().isEmpty()) parts.scheme = base->scheme().toLower();
      parts.host = base->host(QUrl::FullyEncoded);
      parts.port = base->port(-1);
    }
  }

  // At most one branch of this chain applies. An IP address gives way to the primary domain over
  // https, without its port; path, query and fragment are kept.
  if (url::isIpLiteral(parts.host)) {
    parts.scheme = QStringLiteral("https");
    parts.host = primaryDomain();
    parts.port = -1;
  } else if (isLegacyAppHost(parts.host)) {
    if (parts.scheme == u"http" || parts.scheme == u"https") {
      parts.scheme = QStringLiteral("https");
      parts.host = primaryOrigin().host;
      parts.port = primaryOrigin().port;
    }
  } else if (parts.scheme == u"https" && parts.port == 5008) {
    parts.port = -1;
  } else if (parts.scheme == u"http") {
    parts.scheme = QStringLiteral("https");
    if (parts.port == 80 || parts.port == 443) parts.port = -1;
  }

  QString out;
  // The 16 leaves room for "://", brackets and a port of up to five digits.
  out.reserve(parts.scheme.size() + parts.host.size() + parts.rest.size() + 16);
  out += parts.scheme;
  out += QLatin1String("://");
  if (!parts.userInfo.isEmpty()) out += parts.userInfo + u'@';
  // QUrl gives an IPv6 host without brackets; they must return, or its colons would read as the
  // start of a port.
  out += parts.host.contains(u':') ? u'[' + parts.host + u']' : parts.host;
  if (parts.port != -1) out += u':' + QString::number(parts.port);
  out += parts.rest;
  return out;
}

}  // namespace maralen
