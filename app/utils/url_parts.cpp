/*
 * Parses, compares and rebuilds URLs by value, leaving the arguments unchanged. Scheme tests feed
 * the default port, which feeds the effective port that sameOrigin compares, so a port left out
 * equals the same one written out. The host checks work on plain text and look nothing up.
 */
#include "utils/url_parts.h"

#include <QStringList>

namespace maralen::url {

std::optional<QUrl> parse(const QString& text) {
  QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

QString text(const QUrl& url) {
  return QString::fromUtf8(url.toEncoded());
}

bool isHttp(const QUrl& url) {
  return url.scheme().compare(u"http", Qt::CaseInsensitive) == 0;
}

bool isHttps(const QUrl& url) {
  return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

bool isHttpScheme(const QUrl& url) {
  return isHttp(url) || isHttps(url);
}

int defaultPort(const QUrl& url) {
  if (isHttps(url)) return 443;
  if (isHttp(url)) return 80;
  return -1;
}

int effectivePort(const QUrl& url) {
  return url.port(defaultPort(url));
}

// An https URL without a port matches the same host with :443, but not the http one.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

QUrl withPathOf(const QUrl& base, const QUrl& from) {
  // Scheme, user information, host and port stay those of `base`. The parts are read fully encoded
  // and set in tolerant mode, so an escaped slash, %2F, does not turn into a separator.
  QUrl result = base;
  result.setPath(from.path(QUrl::FullyEncoded), QUrl::TolerantMode);
  // A null text clears the part; an empty one keeps a bare "?" or "#".
  result.setQuery(from.hasQuery() ? from.query(QUrl::FullyEncoded) : QString(), QUrl::TolerantMode);
  result.setFragment(from.hasFragment() ? from.fragment(QUrl::FullyEncoded) : QString(), QUrl::TolerantMode);
  return result;
}

QUrl copy(const QUrl& url, bool clearPort, const std::optional<QString>& scheme, const std::optional<QString>& host,
          std::optional<int> port) {
  QUrl result = url;
  if (scheme) result.setScheme(*scheme);
  if (host) result.setHost(*host);
  // A port of -1 means none is set; clearPort wins even when `port` is given.
  if (clearPort)
    result.setPort(-1);
  else if (port)
    result.setPort(*port);
  return result;
}

QString trimLeadingSlashes(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u'/') ++i;
  return text.mid(i);
}

QString trimTrailingSlashes(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1] == u'/') --end;
  return text.left(end);
}

bool isLoopbackHost(const QString& host) {
  const QString h = host.trimmed().toLower();
  return h == u"localhost" || h == u"127.0.0.1" || h == u"10.0.2.2";
}

bool isIpLiteral(const QString& host) {
  const QString h = host.trimmed();
  if (h.isEmpty()) return false;
  if (h.contains(u':')) return true;
  // Splitting keeps empty parts, so "1..2.3" also yields four, but the empty one fails the number
  // conversion below.
  const QStringList parts = h.split(u'.');
  if (parts.size() != 4) return false;
  for (const QString& part : parts) {
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    if (!ok || value < 0 || value > 255) return false;
  }
  return true;
}

}  // namespace maralen::url
