#include "utils/network_url_sanitizer.h"

#include "config/server_settings.h"
#include "utils/url_parts.h"

namespace maralen {
namespace {

std::optional<QUrl> tryParseBase(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  auto url = url::parse(trimmed);
  if (!url || url->host().isEmpty()) return std::nullopt;
  return migrateLegacyAppUri(*url);
}

QUrl applyBase(const QUrl& target, const QUrl& base) {
  QUrl result = target;
  if (!base.scheme().isEmpty()) result.setScheme(base.scheme());
  result.setHost(base.host());
  result.setPort(base.port(-1));
  return result;
}

bool startsWithCI(const QString& text, QStringView prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

QString primaryDomain() {
  const auto url = url::parse(ServerSettings::current().primaryBaseUrl.trimmed());
  return url ? url->host() : QString();
}

bool isLegacyAppHost(const QString& host) {
  const QString legacy = ServerSettings::current().legacyDomain.trimmed().toLower();
  if (legacy.isEmpty()) return false;
  const QString h = host.trimmed().toLower();
  return h == legacy || h.endsWith(u'.' + legacy);
}

QUrl migrateLegacyAppUri(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!isLegacyAppHost(url.host())) return url;
  if (!scheme.isEmpty() && scheme != u"http" && scheme != u"https") return url;
  return url::copy(url, true, QStringLiteral("https"), primaryDomain());
}

QString migrateLegacyAppUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  const auto url = url::parse(trimmed);
  if (!url) return trimmed;
  const QUrl migrated = migrateLegacyAppUri(*url);
  return migrated == *url ? trimmed : url::text(migrated);
}

std::optional<QString> sanitizeNetworkUrl(const std::optional<QString>& raw, const QString& baseUrl,
                                          bool prependBaseForRelative) {
  if (!raw) return std::nullopt;
  QString value = raw->trimmed();
  if (value.isEmpty()) return std::nullopt;

  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2).trimmed();
  }
  value.replace(u'\\', u'/');

  if (value.startsWith(u"~/")) value.remove(0, 1);
  if (value.startsWith(u"./")) value.remove(0, 2);
  if (startsWithCI(value, u"wwwroot/")) value = u'/' + value.mid(8);

  if (value.startsWith(u"assets/")) return value;
  if (value.startsWith(u"/assets/")) return value.mid(1);

  const QString lower = value.toLower();
  if (lower == u"null" || lower == u"undefined" || lower == u"none" || lower == u"n/a" || lower == u"-")
    return std::nullopt;
  if (value.isEmpty()) return std::nullopt;

  if (value.startsWith(u"data:") || value.startsWith(u"blob:") || value.startsWith(u"file://")) return value;
  if (value.startsWith(u"//")) value.prepend(u"https:");

  const auto parsed = url::parse(value);
  const QString scheme = parsed ? parsed->scheme().toLower() : QString();
  if (!parsed || (scheme != u"http" && scheme != u"https")) {
    if (!prependBaseForRelative) return value;
    if (!value.startsWith(u'/')) value = u'/' + url::trimLeadingSlashes(value);
    const QString base = baseUrl.trimmed();
    if (base.isEmpty()) return value;
    return url::trimTrailingSlashes(migrateLegacyAppUrl(base)) + value;
  }

  QUrl result = *parsed;
  if (result.host().isEmpty()) return value;

  if (url::isLoopbackHost(result.host())) {
    if (const auto base = tryParseBase(baseUrl)) result = applyBase(result, *base);
  }

  if (url::isIpLiteral(result.host())) {
    result = url::copy(result, true, QStringLiteral("https"), primaryDomain());
  } else if (isLegacyAppHost(result.host())) {
    result = migrateLegacyAppUri(result);
  } else if (result.scheme().toLower() == u"https" && result.port(-1) == 5008) {
    result.setPort(-1);
  } else if (result.scheme().toLower() == u"http") {
    const int port = result.port(-1);
    result.setScheme(QStringLiteral("https"));
    if (port == 80 || port == 443) result.setPort(-1);
  }
  return url::text(result);
}

}  // namespace maralen
