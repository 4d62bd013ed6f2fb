#include "config/network_url_sanitizer.h"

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

bool startsWithCI(const QString& text, QStringView prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

struct UrlParts {
  QString scheme, userInfo, host, rest;
  int port = -1;
};

bool isAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Whether the host label text[from, to) reads as a number, decimal or
// "0x" hexadecimal: the URL parser then may read the host as an IPv4
// address in a short form ("127.1", "2130706433", "0x7f.1").
bool isNumericLabel(const QString& text, qsizetype from, qsizetype to) {
  if (to - from >= 2 && text[from] == u'0' && (text[from + 1] == u'x' || text[from + 1] == u'X')) return true;
  for (qsizetype k = from; k < to; ++k)
    if (text[k] < u'0' || text[k] > u'9') return false;
  return true;
}

// A label of the dotted form a.b.c.d that the URL parser keeps as it is:
// 0 to 255 without leading zeros.
bool isPlainOctet(const QString& text, qsizetype from, qsizetype to) {
  if (to - from < 1 || to - from > 3 || (to - from > 1 && text[from] == u'0')) return false;
  int value = 0;
  for (qsizetype k = from; k < to; ++k) value = value * 10 + (text[k].unicode() - u'0');
  return value <= 255;
}

// The longest host label a name may have; the URL parser refuses longer.
constexpr qsizetype kMaxHostLabel = 63;

// Whether the host of an http(s) address text has a label longer than a
// name may have. Such a text names no host that can exist; the URL parser
// here refuses it, but other parsers take it as it stands, so it must not
// pass as an address, nor as plain text that looks like one. Labels are
// measured as they go on the wire: percent escapes decoded, non-ASCII ones
// in their ASCII form.
bool hasOverlongHostLabel(const QString& value) {
  qsizetype at = value.indexOf(u':') + 1;
  while (at < value.size() && value[at] == u'/') ++at;
  qsizetype end = at;
  while (end < value.size() && value[end] != u'/' && value[end] != u'?' && value[end] != u'#') ++end;
  QStringView host = QStringView(value).sliced(at, end - at);
  if (const qsizetype user = host.lastIndexOf(u'@'); user >= 0) host = host.sliced(user + 1);
  if (host.startsWith(u'[')) return false;
  if (const qsizetype colon = host.lastIndexOf(u':'); colon >= 0) host = host.first(colon);
  const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(host.toUtf8()));
  for (const QStringView label : QStringView(name).split(u'.')) {
    qsizetype length = label.size();
    for (const QChar c : label) {
      if (c.unicode() < 0x80) continue;
      const QByteArray ace = QUrl::toAce(label.toString());
      // A label without an ASCII form is the parser's to refuse.
      length = ace.isEmpty() ? 0 : ace.size();
      break;
    }
    if (length > kMaxHostLabel) return true;
  }
  return false;
}

// Splits the common shape of record addresses, "http(s)://host[:port]/path",
// without the URL parser. Only texts whose every character QUrl keeps as it
// is are taken; anything else (user information, brackets, percent signs,
// non-ASCII, unusual host labels, numeric hosts other than a plain a.b.c.d)
// answers nullopt and goes through QUrl.
std::optional<UrlParts> splitSimpleHttpUrl(const QString& text) {
  UrlParts parts;
  qsizetype i;
  if (startsWithCI(text, u"https://")) {
    parts.scheme = QStringLiteral("https");
    i = 8;
  } else if (startsWithCI(text, u"http://")) {
    parts.scheme = QStringLiteral("http");
    i = 7;
  } else {
    return std::nullopt;
  }
  const qsizetype hostStart = i;
  qsizetype labelStart = i;
  int labels = 0, numericLabels = 0, plainOctets = 0;
  auto endLabel = [&](qsizetype end) {
    ++labels;
    if (isNumericLabel(text, labelStart, end)) ++numericLabels;
    if (isPlainOctet(text, labelStart, end)) ++plainOctets;
    return end - labelStart <= kMaxHostLabel;
  };
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'.') {
      if (i == labelStart || text[i - 1] == u'-' || !endLabel(i)) return std::nullopt;
      labelStart = i + 1;
    } else if (c == u'-') {
      if (i == labelStart) return std::nullopt;
    } else if (!isAsciiAlnum(c)) {
      break;
    }
  }
  if (i == hostStart || i == labelStart || text[i - 1] == u'-' || !endLabel(i)) return std::nullopt;
  // A host with a numeric label is left to the parser unless it is a plain
  // a.b.c.d, which the parser keeps as it stands.
  if (numericLabels > 0 && !(labels == 4 && plainOctets == 4)) return std::nullopt;
  parts.host = text.mid(hostStart, i - hostStart).toLower();
  if (i < text.size() && text[i] == u':') {
    const qsizetype portStart = ++i;
    int port = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - portStart < 5)
      port = port * 10 + (text[i++].unicode() - u'0');
    if (i == portStart || port > 65535) return std::nullopt;
    parts.port = port;
  }
  if (i < text.size() && text[i] != u'/' && text[i] != u'?' && text[i] != u'#') return std::nullopt;
  bool fragment = false;
  for (qsizetype j = i; j < text.size(); ++j) {
    const char16_t c = text[j].unicode();
    if (isAsciiAlnum(c)) continue;
    switch (c) {
      case u'-':
      case u'.':
      case u'_':
      case u'~':
      case u'/':
      case u'?':
      case u'=':
      case u'&':
      case u'+':
      case u':':
      case u',':
      case u';': continue;
      case u'#':
        if (fragment) return std::nullopt;
        fragment = true;
        continue;
      default: return std::nullopt;
    }
  }
  parts.rest = text.mid(i);
  return parts;
}

UrlParts splitWithParser(const QUrl& url) {
  UrlParts parts{url.scheme().toLower(), url.userInfo(QUrl::FullyEncoded), url.host(QUrl::FullyEncoded), QString(),
                 url.port(-1)};
  parts.rest = url.path(QUrl::FullyEncoded);
  if (url.hasQuery()) parts.rest += u'?' + url.query(QUrl::FullyEncoded);
  if (url.hasFragment()) parts.rest += u'#' + url.fragment(QUrl::FullyEncoded);
  return parts;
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
  if (legacy.isEmpty()) return false;
  const QString h = host.trimmed().toLower();
  return h == legacy || h.endsWith(u'.' + legacy);
}

QUrl migrateLegacyAppUri(const QUrl& url) {
  if (!isLegacyAppHost(url.host())) return url;
  if (!url.scheme().isEmpty() && !url::isHttpScheme(url)) return url;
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
  return migrated == *url ? trimmed : url::text(migrated);
}

std::optional<QString> sanitizeNetworkUrl(const std::optional<QString>& raw, const QString& baseUrl,
                                          bool prependBaseForRelative) {
  return detail::sanitizeNetworkUrl(raw, baseUrl, prependBaseForRelative, true);
}

namespace detail {
std::optional<QString> sanitizeNetworkUrl(const std::optional<QString>& raw, const QString& baseUrl,
                                          bool prependBaseForRelative, bool allowFastPath) {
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

  // Only a text that starts with an http(s) scheme can parse as one; the
  // rest (most record values are relative paths) skip the parser.
  const bool httpLike = startsWithCI(value, u"http:") || startsWithCI(value, u"https:");
  if (httpLike && hasOverlongHostLabel(value)) return std::nullopt;
  std::optional<UrlParts> split = allowFastPath ? splitSimpleHttpUrl(value) : std::nullopt;
  if (!split) {
    const auto parsed = httpLike ? url::parse(value) : std::nullopt;
    if (!parsed || !url::isHttpScheme(*parsed)) {
      if (!prependBaseForRelative) return value;
      if (!value.startsWith(u'/')) value = u'/' + url::trimLeadingSlashes(value);
      const QString base = baseUrl.trimmed();
      if (base.isEmpty()) return value;
      return url::trimTrailingSlashes(migrateLegacyAppUrl(base)) + value;
    }
    split = splitWithParser(*parsed);
  }

  // From here on the address is rebuilt from its parts: QUrl's setters
  // re-validate the host each time, which dominates the cost of a record.
  UrlParts& parts = *split;
  if (parts.host.isEmpty()) return value;

  if (url::isLoopbackHost(parts.host)) {
    if (const auto base = tryParseBase(baseUrl)) {
      if (!base->scheme().isEmpty()) parts.scheme = base->scheme().toLower();
      parts.host = base->host(QUrl::FullyEncoded);
      parts.port = base->port(-1);
    }
  }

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
  out.reserve(parts.scheme.size() + parts.host.size() + parts.rest.size() + 16);
  out += parts.scheme;
  out += QLatin1String("://");
  if (!parts.userInfo.isEmpty()) out += parts.userInfo + u'@';
  out += parts.host.contains(u':') ? u'[' + parts.host + u']' : parts.host;
  if (parts.port != -1) out += u':' + QString::number(parts.port);
  out += parts.rest;
  return out;
}

}  // namespace detail

}  // namespace maralen
