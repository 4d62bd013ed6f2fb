#include "services/diagnostic_sanitizer.h"

#include "config/api_config.h"

#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <utility>

namespace maralen {
namespace {

// Match steps allowed at one starting position. Every pattern below is
// linear, so only a fault in a pattern could come near it; reaching it makes
// that search find nothing rather than spin.
constexpr const char* kLimit = "(*LIMIT_MATCH=1000000)";

// Texts are made valid UTF-16 once (validText), so the matcher need not
// check them again for every pattern and every match.
constexpr auto kValidSubject = QRegularExpression::DontCheckSubjectStringMatchOption;

QRegularExpression compile(const QString& pattern, bool ignoreCase) {
  QRegularExpression re(QLatin1String(kLimit) + pattern,
                        ignoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
  re.optimize();
  Q_ASSERT_X(re.isValid(), "diagnostic_sanitizer", qPrintable(re.errorString()));
  return re;
}

QRegularExpression compile(const char* pattern, bool ignoreCase) {
  return compile(QString::fromUtf8(pattern), ignoreCase);
}

// Words looked for in the lower-cased text. The pattern ignores case, so it
// also takes letters that only fold to a word's ("ſ" for "s"); a find
// counts when it lower-cases to one of the words.
struct WordSet {
  QStringList words;
  QRegularExpression pattern;

  explicit WordSet(std::initializer_list<const char16_t*> list) {
    QString alternatives;
    for (const char16_t* word : list) {
      words.append(QString::fromUtf16(word));
      if (!alternatives.isEmpty()) alternatives += u'|';
      alternatives += QRegularExpression::escape(words.back());
    }
    pattern = compile(alternatives, true);
  }

  bool foundIn(const QString& text) const {
    for (qsizetype from = 0; from < text.size();) {
      const QRegularExpressionMatch match = pattern.match(text, from, QRegularExpression::NormalMatch, kValidSubject);
      if (!match.hasMatch()) return false;
      if (words.contains(match.captured().toLower())) return true;
      // A word may start inside a find that was none.
      from = match.capturedStart() + 1;
    }
    return false;
  }
};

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
  // The last word of a secret key; the key's start is found from there.
  QRegularExpression secretWord =
      compile(R"((?:token|password|passwd|authorization|jwt|secret)(?![A-Za-z0-9_-]))", true);
  // "Bearer Bearer x" hides x too. JWT-shaped: three or more base64url parts,
  // the first a JSON header ("eyJ") or all of them long.
  QRegularExpression bearer = compile(R"(\b((?i:Bearer\s+)+)[A-Za-z0-9\-._~+/]+=*)", false);
  QRegularExpression bearerOrJwt = compile(
      R"(\b((?i:Bearer\s+)+)[A-Za-z0-9\-._~+/]+=*)"
      R"(|(?<![A-Za-z0-9_-])(?:eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*|[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,})(?:\.[A-Za-z0-9_-]+)*)",
      false);
  QRegularExpression exceptionPrefix = compile(R"(^Exception:\s*)", false);
  QRegularExpression httpExceptionPrefix = compile(R"(^HttpException:\s*)", false);
  WordSet technicalWords{u"stack trace", u"socketexception", u"connection string", u"server=", u"/home/", u"/app/"};
  WordSet errorWords{u"қате",           u"error",       u"exception", u"failed",       u"сәтсіз",
                     u"мүмкін болмады", u"stack trace", u"server=",   u"сервер қатесі"};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Whether the text is empty after trimming, without making the trimmed copy.
bool isBlankText(QStringView text) {
  for (const QChar c : text)
    if (!c.isSpace()) return false;
  return true;
}

// Room for what the replacements add (a server's base address is longer
// than the address it replaces), so building the result rarely copies it.
qsizetype roomFor(const QString& text) {
  return text.size() + text.size() / 8 + 64;
}

// The text with every lone surrogate replaced by U+FFFD.
QString validText(const QString& text) {
  if (QStringView(text).isValidUtf16()) return text;
  QString out = text;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const QChar c = out.at(i);
    if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      out[i] = QChar::ReplacementCharacter;
    }
  }
  return out;
}

// The working memory of the rewrites of one thread, kept between calls: a
// long text then costs no fresh pages for every pattern. It holds nothing
// between calls but free room, and no more than kKeptRoom of it.
struct Scratch {
  QString buffers[2];
  bool inUse = false;
};
constexpr qsizetype kKeptRoom = qsizetype(1) << 22;

// A text taken through a series of rewrites, the versions taking turns in
// two buffers.
class Rewrite {
 public:
  explicit Rewrite(QString text) : input_(std::move(text)) {
    thread_local Scratch scratch;
    // A rewrite started while another runs on this thread gets buffers of
    // its own.
    if (!scratch.inUse) {
      scratch_ = &scratch;
      scratch_->inUse = true;
    }
  }
  ~Rewrite() {
    if (!scratch_) return;
    for (QString& buffer : scratch_->buffers) {
      if (buffer.capacity() > kKeptRoom) buffer = QString();
      buffer.resize(0);
    }
    scratch_->inUse = false;
  }
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  const QString& text() const { return current_ < 0 ? input_ : buffer(current_); }
  // An empty buffer for the next version, with room for it.
  QString& next() {
    QString& out = buffer(current_ == 0 ? 1 : 0);
    const qsizetype room = roomFor(text());
    // Growing an emptied buffer would copy its old room for nothing.
    if (out.capacity() < room) out = QString();
    out.resize(0);
    out.reserve(room);
    return out;
  }
  // The buffer last given by next() holds the text now.
  void commit() { current_ = current_ == 0 ? 1 : 0; }
  // The result in memory of its own; the buffers stay for the next rewrite.
  QString take() {
    if (current_ < 0) return std::move(input_);
    if (!scratch_) return std::move(own_[current_]);
    const QString& result = buffer(current_);
    return QString(result.constData(), result.size());
  }

 private:
  QString& buffer(int index) { return scratch_ ? scratch_->buffers[index] : own_[index]; }
  const QString& buffer(int index) const { return scratch_ ? scratch_->buffers[index] : own_[index]; }

  QString input_;
  Scratch* scratch_ = nullptr;
  QString own_[2];
  int current_ = -1;
};

void replaceAll(Rewrite& rewrite, const QRegularExpression& re,
                const std::function<QString(const QRegularExpressionMatch&)>& replacement) {
  const QString& text = rewrite.text();
  QRegularExpressionMatchIterator it = re.globalMatch(text, 0, QRegularExpression::NormalMatch, kValidSubject);
  if (!it.hasNext()) return;
  QString& out = rewrite.next();
  qsizetype copied = 0;
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    out.append(QStringView(text).mid(copied, match.capturedStart() - copied));
    out.append(replacement(match));
    copied = match.capturedEnd();
  }
  out.append(QStringView(text).mid(copied));
  rewrite.commit();
}

void replaceAll(Rewrite& rewrite, const QRegularExpression& re, const QString& literal) {
  replaceAll(rewrite, re, [&literal](const QRegularExpressionMatch&) { return literal; });
}

QString replaceAll(const QString& text, const QRegularExpression& re, const QString& literal) {
  Rewrite rewrite(text);
  replaceAll(rewrite, re, literal);
  return rewrite.take();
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

bool isKeyCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

// Keys are short; a run of key characters longer than this is no key.
constexpr qsizetype kMaxKeyPrefix = 48;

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

  if (text.at(p) == u'"' || text.at(p) == u'\'') {
    const qsizetype end = quotedEnd(text, p);
    const qsizetype valueStart = p + 1;
    const qsizetype valueEnd = end > valueStart && text.at(end - 1) == text.at(p) ? end - 1 : end;
    out.append(QStringView(text).mid(copied, valueStart - copied));
    out.append(QStringLiteral("***"));
    copied = valueEnd;
    return end;
  }
  // An authorization scheme stays (even written twice); the credential
  // after it goes.
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (QStringView scheme : {u"Bearer", u"Basic", u"Digest", u"Token"}) {
      if (!startsWithWord(QStringView(text).mid(p), scheme)) continue;
      p += scheme.size();
      while (p < text.size() && isBlank(text.at(p))) ++p;
      skipped = true;
      break;
    }
  }
  const qsizetype valueStart = p;
  while (p < text.size()) {
    const QChar c = text.at(p);
    if (c.isSpace() || (jsonKey && (c == u',' || c == u'}' || c == u']'))) break;
    ++p;
  }
  const qsizetype valueEnd = p;
  if (valueEnd == valueStart) return valueEnd;
  const QStringView value = QStringView(text).mid(valueStart, valueEnd - valueStart);
  if (jsonKey && (value == u"null" || value == u"true" || value == u"false")) return valueEnd;
  out.append(QStringView(text).mid(copied, valueStart - copied));
  out.append(QStringLiteral("***"));
  copied = valueEnd;
  return valueEnd;
}

QString maskSecretValues(const QString& text) {
  if (!text.contains(u'=') && !text.contains(u':')) return text;
  QString out;
  qsizetype copied = 0;
  bool reserved = false;
  qsizetype resumeAt = 0;
  QRegularExpressionMatchIterator it =
      patterns().secretWord.globalMatch(text, 0, QRegularExpression::NormalMatch, kValidSubject);
  while (it.hasNext()) {
    const QRegularExpressionMatch word = it.next();
    // Inside a value masked already.
    if (word.capturedStart() < resumeAt) continue;
    qsizetype keyStart = word.capturedStart();
    while (keyStart > 0 && isKeyCharacter(text.at(keyStart - 1)) && word.capturedStart() - keyStart <= kMaxKeyPrefix)
      --keyStart;
    if (word.capturedStart() - keyStart > kMaxKeyPrefix) continue;
    if (!reserved) {
      out.reserve(text.size());
      reserved = true;
    }
    resumeAt = maskValueAfter(text, keyStart, word.capturedEnd(), out, copied);
  }
  if (copied == 0) return text;
  out.append(QStringView(text).mid(copied));
  return out;
}

void maskValid(Rewrite& rewrite) {
  // A credential after "Bearer " keeps the word; a JWT-shaped run goes
  // whole. Neither can overlap the other, so one pass finds both; without
  // a dot there is no JWT to look for.
  const Patterns& p = patterns();
  replaceAll(rewrite, rewrite.text().contains(u'.') ? p.bearerOrJwt : p.bearer, [](const QRegularExpressionMatch& m) {
    return m.capturedLength(1) ? m.captured(1) + QStringLiteral("***") : QStringLiteral("***");
  });
}

QString maskValid(const QString& text) {
  Rewrite rewrite(maskSecretValues(text));
  maskValid(rewrite);
  return rewrite.take();
}

QString sanitizeValid(const QString& text) {
  if (isBlankText(text)) return text;
  const Patterns& p = patterns();
  // Secrets first: what masking leaves next to an address or a path is
  // then hidden as well.
  Rewrite rewrite(maskSecretValues(text));
  maskValid(rewrite);
  if (rewrite.text().contains(u"://")) replaceAll(rewrite, p.ipUrl, serverOrigin());
  if (rewrite.text().contains(u'.')) replaceAll(rewrite, p.bareIp, QStringLiteral("[server]"));
  if (rewrite.text().contains(u'/')) replaceAll(rewrite, p.serverPath, QStringLiteral("[server path]"));
  if (rewrite.text().contains(u'=')) replaceAll(rewrite, p.connection, QStringLiteral("[server connection]"));
  return rewrite.take();
}

QString userVisibleValid(const QString& text, const QString& fallback) {
  const Patterns& p = patterns();
  QString raw = replaceAll(text, p.exceptionPrefix, QString());
  raw = replaceAll(raw, p.httpExceptionPrefix, QString()).trimmed();
  if (raw.isEmpty()) return fallback;
  const QString clean = sanitizeValid(raw).trimmed();
  if (clean.size() > 320) return fallback;
  if (clean.contains(u"[server]") || clean.contains(u"[server path]") || clean.contains(u"[server connection]"))
    return fallback;
  if (p.technicalWords.foundIn(raw)) return fallback;
  return clean;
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
  return maskValid(validText(text));
}

QString sanitizeDiagnosticText(const std::optional<QString>& text) {
  if (!text) return QString();
  if (isBlankText(*text)) return *text;
  return sanitizeValid(validText(*text));
}

QString sanitizeUserVisibleError(const QString& text, const QString& fallback) {
  return userVisibleValid(validText(text), fallback);
}

QString sanitizePotentialUserVisibleText(const QString& text) {
  const QString valid = validText(text);
  if (!patterns().errorWords.foundIn(valid)) return text;
  return userVisibleValid(valid, defaultUserVisibleErrorFallback());
}

}  // namespace maralen
