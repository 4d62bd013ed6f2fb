/*
 * Turns a raw media reference into addresses that can be loaded. The text is first cleaned of
 * quotes, backslashes and placeholder words, then passed to the URL sanitizer, and finally
 * resolved against the primary base URL. Building candidates starts from the normalized form and
 * either returns it alone, retries an absolute address on the primary host, or expands a path into
 * the upload routes. Guesses are collected in one ordered set, so the order of the add calls is
 * the order in which addresses are tried.
 */
#include "documents/media_reference.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace maralen {
namespace {

bool startsWithCI(const QString& text, QStringView prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

// An http(s) candidate must parse with a host; a picture view could load
// nothing else.
bool isLoadable(const QString& candidate) {
  if (!startsWithCI(candidate, u"http:") && !startsWithCI(candidate, u"https:")) return true;
  // StrictMode makes QUrl reject malformed text, such as a raw space, where the default mode would
  // repair it.
  const QUrl url(candidate, QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty();
}

// The ordered set the candidate list is built in.
class OrderedSet {
 public:
  void add(const QString& value) {
    // An empty value is how resolveMediaUrl reports failure, so callers can add its result without
    // testing it. For duplicates the first position is kept.
    if (value.isEmpty() || seen_.contains(value) || !isLoadable(value)) return;
    seen_.insert(value);
    list_ << value;
  }
  // Adds the resolved form of `reference` when there is one.
  void addResolved(const QString& reference) { add(MediaReference::resolveMediaUrl(reference)); }
  QStringList list() const { return list_; }

 private:
  QSet<QString> seen_;
  QStringList list_;
};

// Adds the routes one upload may be served under, the path as given first. Before resolving,
// "uploads/a.png" yields "/uploads/a.png", "/api/uploads/a.png", "/api/Uploads/a.png" and
// "/api/Uploads/image/a.png", while "covers/a.png" yields "/covers/a.png" and
// "/uploads/covers/a.png".
void addUploadVariants(OrderedSet& out, QString path) {
  if (!path.startsWith(u'/')) path.prepend(u'/');
  out.addResolved(path);
  const QString s = path.mid(1);
  const QString lower = s.toLower();
  if (!lower.startsWith(u"uploads/") && !lower.startsWith(u"api/")) out.addResolved(QStringLiteral("/uploads/") + s);
  if (lower.startsWith(u"uploads/")) {
    // The prefix "uploads/" is 8 characters long. It is cut from `s` and not from `lower`, so the
    // file name keeps its letter case.
    const QString rest = s.mid(8);
    out.addResolved(QStringLiteral("/api/") + s);
    out.addResolved(QStringLiteral("/api/Uploads/") + rest);
    out.addResolved(QStringLiteral("/api/Uploads/image/") + rest);
  }
  if (const std::optional<QString> id = MediaReference::extractPotentialMediaId(s))
    out.addResolved(QStringLiteral("/api/MediaFile/") + *id + QStringLiteral("/stream"));
}

}  // namespace

bool MediaReference::isBlank(const QString& raw) {
  for (QChar c : raw) {
    if (!c.isSpace() && c != u'"' && c != u'\'') return false;
  }
  return true;
}

namespace {

// Steps before the sanitizer: quotes, slashes, prefixes and placeholders.
std::optional<QString> cleanReference(const QString& raw) {
  if (MediaReference::isBlank(raw)) return std::nullopt;
  QString value = raw.trimmed();
  if (value.size() >= 2) {
    const QChar first = value.front();
    // Strips one matching outer pair only; a quote at just one end stays in the value.
    if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2).trimmed();
  }
  // Backslashes must go first, because the prefix tests below look for forward slashes. For
  // example ".\wwwroot\a.png" becomes "./wwwroot/a.png", then "wwwroot/a.png", then "/a.png".
  value.replace(u'\\', u'/');
  if (value.startsWith(u"~/")) value.remove(0, 1);
  if (value.startsWith(u"./")) value.remove(0, 2);
  if (startsWithCI(value, u"wwwroot/")) value = u'/' + value.mid(8);
  const QString lower = value.toLower();
  // Tested after the quotes are gone, so a quoted "null" counts as a placeholder too. The value
  // can also have become empty by now, as "./" does.
  if (value.isEmpty() || lower == u"null" || lower == u"undefined" || lower == u"none" || lower == u"n/a" ||
      lower == u"-" || MediaReference::isBlank(value))
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<QString> MediaReference::normalizeMediaPath(const QString& raw) {
  const std::optional<QString> clean = cleanReference(raw);
  if (!clean) return std::nullopt;
  return sanitizeNetworkUrl(*clean);
}

QString MediaReference::resolveMediaUrl(const QString& raw) {
  const std::optional<QString> normalized = normalizeMediaPath(raw);
  if (!normalized || normalized->isEmpty()) return QString();
  return sanitizeNetworkUrl(*normalized, ApiConfig::primaryBaseUrl(), true).value_or(QString());
}

QStringList MediaReference::resolveMediaCandidates(const QString& raw) {
  const std::optional<QString> normalized = normalizeMediaPath(raw);
  if (!normalized || normalized->isEmpty()) return {};
  const QString reference = *normalized;
  // Inline sources and local files have no other place to look.
  if (reference.startsWith(u"data:") || reference.startsWith(u"blob:") || reference.startsWith(u"file://"))
    return {reference};
  // A scheme-relative address: HTTPS, and nothing else to try.
  const QString schemeRelative = reference.startsWith(u"//") ? QStringLiteral("https:") + reference
                                 : cleanReference(raw).value_or(QString()).startsWith(u"//") ? reference
                                                                                             : QString();
  // If the cleaned text began with "//" but the normalized one no longer does, the normalized form
  // is used as it is; "https:" is put in front only while the slashes are still there.
  if (!schemeRelative.isEmpty()) return isLoadable(schemeRelative) ? QStringList{schemeRelative} : QStringList();
  OrderedSet out;
  if (startsWithCI(reference, u"https://") || startsWithCI(reference, u"http://")) {
    out.addResolved(reference);
    const QUrl url(reference);
    const QUrl base(ApiConfig::primaryBaseUrl());
    if (url.isValid() && !url.authority().isEmpty()) {
      // QUrl::port() is -1 when an address names no port, so an explicit port differs from an
      // absent one even on the same host.
      if (base.isValid() && !base.authority().isEmpty() &&
          (url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port() != base.port())) {
        QUrl moved = url;
        moved.setScheme(base.scheme().isEmpty() ? url.scheme() : base.scheme());
        moved.setHost(base.host());
        moved.setPort(base.port() >= 0 ? base.port() : url.port());
        out.addResolved(moved.toString());
      }
      // Only the path is handed on, so these variants resolve against the primary server whatever
      // host the reference named.
      if (url.path().startsWith(u"/uploads/", Qt::CaseInsensitive)) addUploadVariants(out, url.path());
    }
    return out.list();
  }
  addUploadVariants(out, reference);
  return out.list();
}

std::optional<QString> MediaReference::extractPotentialMediaId(const QString& path) {
  // The pattern has no boundaries, so a UUID inside a longer file name is found as well.
  static const QRegularExpression uuid(
      QStringLiteral("([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"));
  const QString trimmed = path.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QRegularExpressionMatch match = uuid.match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

}  // namespace maralen
