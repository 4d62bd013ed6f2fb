#include "services/diagnostic_sanitizer.h"

#include "config/api_config.h"

#include <QRegularExpression>
#include <QUrl>

#include <functional>

namespace maralen {
namespace {

// Match steps allowed at one starting position. Every pattern below is
// linear, so only a fault in a pattern could come near it; reaching it makes
// that search find nothing rather than spin.
constexpr const char* kLimit = "(*LIMIT_MATCH=1000000)";

QRegularExpression compile(const char* pattern, bool ignoreCase) {
  QRegularExpression re(QLatin1String(kLimit) + QString::fromUtf8(pattern),
                        ignoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
  re.optimize();
  Q_ASSERT_X(re.isValid(), "diagnostic_sanitizer", qPrintable(re.errorString()));
  return re;
}

struct Patterns {
  QRegularExpression ipUrl = compile(R"((https?://)(?:\d{1,3}\.){3}\d{1,3}(?::\d{1,5})?)", true);
  QRegularExpression bareIp = compile(
      R"((?<![\d.])(?:25[0-5]|2[0-4]\d|1?\d?\d)(?:\.(?:25[0-5]|2[0-4]\d|1?\d?\d)){3}(?::\d{1,5})?(?![\d.]))", false);
  // A segment may hold further slashes, so one or more "/segment" runs after
  // the root are the same text as one run: written as one, nothing can be
  // split two ways.
  QRegularExpression serverPath =
      compile(R"((?<![A-Za-z0-9])/(?:home|app|var|opt|srv|tmp|usr/local)/[^\s"<>:,;]+)", true);
  QRegularExpression connection = compile(
      R"((?:Server|Data Source|Address|Addr|Network Address)\s*=\s*[^;\r\n]+(?:;[^;\r\n]*(?:Database|Initial Catalog|User Id|Uid|Password|Pwd)\s*=\s*[^;\r\n]+)*)",
      true);
  // A key whose last word names a secret, starting where a key may start.
  QRegularExpression secretKey = compile(
      R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]{0,48}?(?:token|password|passwd|authorization|jwt|secret)(?![A-Za-z0-9_-]))",
      true);
  QRegularExpression bearer = compile(R"(\b(Bearer\s+)[A-Za-z0-9\-._~+/]+=*)", true);
  QRegularExpression jwt = compile(
      R"((?<![A-Za-z0-9_-])(?:eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*|[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,})(?:\.[A-Za-z0-9_-]+)*)",
      false);
  QRegularExpression exceptionPrefix = compile(R"(^Exception:\s*)", false);
  QRegularExpression httpExceptionPrefix = compile(R"(^HttpException:\s*)", false);
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

QString replaceAll(const QString& text, const QRegularExpression& re,
                   const std::function<QString(const QRegularExpressionMatch&)>& replacement) {
  QRegularExpressionMatchIterator it = re.globalMatch(text);
  if (!it.hasNext()) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    out.append(QStringView(text).mid(copied, match.capturedStart() - copied));
    out.append(replacement(match));
    copied = match.capturedEnd();
  }
  out.append(QStringView(text).mid(copied));
  return out;
}

QString replaceAll(const QString& text, const QRegularExpression& re, const QString& literal) {
  return replaceAll(text, re, [&literal](const QRegularExpressionMatch&) { return literal; });
}

// The primary server as scheme, host and (when it has one) port.
QString serverOrigin() {
  const QUrl base(ApiConfig::primaryBaseUrl());
  QString origin = base.scheme() + QStringLiteral("://") + base.host(QUrl::FullyEncoded);
  if (base.port() != -1) origin += u':' + QString::number(base.port());
  return origin;
}

bool isBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

// Where a quoted value that starts at `open` ends (just past its closing
// quote); the end of the line when it is not closed.
qsizetype quotedEnd(const QString& text, qsizetype open) {
  const QChar quote = text.at(open);
  for (qsizetype i = open + 1; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'\\') {
      ++i;
    } else if (c == quote) {
      return i + 1;
    } else if (c == u'\n' || c == u'\r') {
      return i;
    }
  }
  return text.size();
}

bool startsWithWord(QStringView text, QStringView word) {
  return text.size() > word.size() && text.startsWith(word, Qt::CaseInsensitive) && isBlank(text.at(word.size()));
}

// Masks the value after a secret key that ends at `keyEnd`; answers where
// the search goes on.
qsizetype maskValueAfter(const QString& text, qsizetype keyStart, qsizetype keyEnd, QString& out, qsizetype& copied) {
  qsizetype p = keyEnd;
  // "key": the JSON form, whose bare values end at a delimiter.
  bool jsonKey = false;
  if (keyStart > 0 && p < text.size() && (text.at(keyStart - 1) == u'"' || text.at(keyStart - 1) == u'\'') &&
      text.at(p) == text.at(keyStart - 1)) {
    jsonKey = true;
    ++p;
  }
  while (p < text.size() && isBlank(text.at(p))) ++p;
  if (p >= text.size() || (text.at(p) != u'=' && text.at(p) != u':')) return keyEnd;
  ++p;
  while (p < text.size() && isBlank(text.at(p))) ++p;
  if (p >= text.size()) return p;

  qsizetype valueStart = p;
  qsizetype valueEnd = p;
  if (text.at(p) == u'"' || text.at(p) == u'\'') {
    const qsizetype end = quotedEnd(text, p);
    valueStart = p + 1;
    valueEnd = end > valueStart && text.at(end - 1) == text.at(p) ? end - 1 : end;
    out.append(QStringView(text).mid(copied, valueStart - copied));
    out.append(QStringLiteral("***"));
    copied = valueEnd;
    return end;
  }
  // An authorization scheme stays; the credential after it goes.
  for (QStringView scheme : {u"Bearer", u"Basic", u"Digest", u"Token"}) {
    if (!startsWithWord(QStringView(text).mid(p), scheme)) continue;
    p += scheme.size();
    while (p < text.size() && isBlank(text.at(p))) ++p;
    break;
  }
  valueStart = p;
  while (p < text.size()) {
    const QChar c = text.at(p);
    if (c.isSpace() || (jsonKey && (c == u',' || c == u'}' || c == u']'))) break;
    ++p;
  }
  valueEnd = p;
  if (valueEnd == valueStart) return valueEnd;
  const QStringView value = QStringView(text).mid(valueStart, valueEnd - valueStart);
  if (jsonKey && (value == u"null" || value == u"true" || value == u"false")) return valueEnd;
  out.append(QStringView(text).mid(copied, valueStart - copied));
  out.append(QStringLiteral("***"));
  copied = valueEnd;
  return valueEnd;
}

QString maskSecretValues(const QString& text) {
  const QRegularExpression& re = patterns().secretKey;
  QString out;
  qsizetype copied = 0;
  qsizetype from = 0;
  while (from < text.size()) {
    const QRegularExpressionMatch match = re.match(text, from);
    if (!match.hasMatch()) break;
    from = maskValueAfter(text, match.capturedStart(), match.capturedEnd(), out, copied);
    if (from <= match.capturedStart()) from = match.capturedEnd();
  }
  if (copied == 0) return text;
  out.append(QStringView(text).mid(copied));
  return out;
}

}  // namespace

QString defaultUserVisibleErrorFallback() {
  return QStringLiteral("Қате пайда болды. Сәлден кейін қайта көріңіз.");
}

bool isSecretName(QStringView key) {
  const QString lower = key.toString().toLower();
  const qsizetype cut = qMax(lower.lastIndexOf(u'-'), lower.lastIndexOf(u'_'));
  const QStringView last = QStringView(lower).mid(cut + 1);
  for (QStringView word : {u"token", u"password", u"passwd", u"authorization", u"jwt", u"secret"})
    if (last.endsWith(word)) return true;
  return false;
}

QString maskSecrets(const QString& text) {
  const Patterns& p = patterns();
  QString out = maskSecretValues(text);
  out =
      replaceAll(out, p.bearer, [](const QRegularExpressionMatch& m) { return m.captured(1) + QStringLiteral("***"); });
  return replaceAll(out, p.jwt, QStringLiteral("***"));
}

QString sanitizeDiagnosticText(const std::optional<QString>& text) {
  if (!text) return QString();
  if (text->trimmed().isEmpty()) return *text;
  const Patterns& p = patterns();
  QString out = replaceAll(*text, p.ipUrl, serverOrigin());
  out = replaceAll(out, p.bareIp, QStringLiteral("[server]"));
  out = replaceAll(out, p.serverPath, QStringLiteral("[server path]"));
  out = replaceAll(out, p.connection, QStringLiteral("[server connection]"));
  return maskSecrets(out);
}

QString sanitizeUserVisibleError(const QString& text, const QString& fallback) {
  const Patterns& p = patterns();
  QString raw = replaceAll(text, p.exceptionPrefix, QString());
  raw = replaceAll(raw, p.httpExceptionPrefix, QString()).trimmed();
  if (raw.isEmpty()) return fallback;
  const QString clean = sanitizeDiagnosticText(raw).trimmed();
  if (clean.size() > 320) return fallback;
  if (clean.contains(u"[server]") || clean.contains(u"[server path]") || clean.contains(u"[server connection]"))
    return fallback;
  const QString lower = raw.toLower();
  for (QStringView marker : {u"stack trace", u"socketexception", u"connection string", u"server=", u"/home/", u"/app/"})
    if (lower.contains(marker)) return fallback;
  return clean;
}

QString sanitizePotentialUserVisibleText(const QString& text) {
  const QString lower = text.toLower();
  for (QStringView marker : {u"қате", u"error", u"exception", u"failed", u"сәтсіз", u"мүмкін болмады", u"stack trace",
                             u"server=", u"сервер қатесі"})
    if (lower.contains(marker)) return sanitizeUserVisibleError(text);
  return text;
}

}  // namespace maralen
