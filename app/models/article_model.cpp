/*
 * Turns loosely shaped JSON into article records and works out from them which picture addresses
 * to try, which family an article belongs to and which of two copies is better. Reading runs from
 * fromJson through key pickers and media finders into text fields; dates and tags stay text until
 * a getter interprets them. Picture paths pass normalizeMediaPath and then Candidates, which
 * gathers addresses in order of preference. Categories, types and tags become normalized tokens
 * that are matched against fixed signal sets. Merging ranks two copies with the same getters, then
 * fills the gaps of the better one.
 */
#include "models/article_model.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "documents/segment_tag_utils.h"
#include "models/record_date_lenient.h"
#include "utils/app_error.h"
#include "utils/asset_path.h"
#include "utils/bounded_json.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace maralen {
namespace {

using record_values::integerOf;
using record_values::member;
using record_values::textForm;

// The outermost value has depth 0 and a value is refused once its depth exceeds the limit, so a
// path may sit up to six levels down in a media answer. The limit also bounds the recursion.
constexpr int kMaxMediaDepth = 6;
// Article content is searched two levels deeper than a media answer.
constexpr int kMaxContentDepth = 8;

// Flat lookup: the first key whose value, as text (objects and lists as
// compact JSON), is not blank; trimmed. With `skipObjects` an object value
// is left for the nested lookup.
std::optional<QString> pickString(const Json& object, std::initializer_list<std::string_view> keys,
                                  bool skipObjects = false) {
  // The order of the keys is their priority. A key with a blank value does not end the search, so
  // an empty "contentJson" still lets "content" supply the text.
  for (const std::string_view key : keys) {
    const Json* value = member(object, key);
    if (!value) continue;
    if (skipObjects && value->is_object()) continue;
    const std::optional<QString> text = textForm(*value);
    if (!text) continue;
    const QString trimmed = text->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return std::nullopt;
}

// The object's members with their keys in lower case, in order.
std::vector<std::pair<QString, const Json*>> loweredMembers(const Json& object) {
  // The pointers lead into `object`, which has to outlive the result. Keys that differ only in
  // case, such as "Url" and "url", stay two separate entries.
  std::vector<std::pair<QString, const Json*>> out;
  out.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it)
    out.emplace_back(QString::fromStdString(it.key()).toLower(), &it.value());
  return out;
}

// Nested lookup in a category or type object: keys compared without case,
// scalars only.
std::optional<QString> pickNestedString(const Json* value, std::initializer_list<std::string_view> keys) {
  if (!value || !value->is_object()) return std::nullopt;
  const auto members = loweredMembers(*value);
  // The wanted keys form the outer loop, so an earlier key wins wherever it stands in the object:
  // with "name" before "title", a "title" written first by the server is still the second choice.
  for (const std::string_view key : keys) {
    const QString wanted = QString::fromLatin1(key.data(), qsizetype(key.size())).toLower();
    for (const auto& [name, entry] : members) {
      if (name != wanted || entry->is_object() || entry->is_array()) continue;
      const std::optional<QString> text = textForm(*entry);
      if (!text) continue;
      const QString trimmed = text->trimmed();
      if (!trimmed.isEmpty()) return trimmed;
    }
  }
  return std::nullopt;
}

// Numbers count as true unless zero. Texts are compared without case but are not trimmed, so
// "TRUE" and "1" give true, while " true" or "yes" gives the fallback, as do null, lists and
// objects.
bool parseBool(const Json* value, bool fallback) {
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_float()) return value->get<double>() != 0;
  if (value->is_number())
    return !(value->is_number_unsigned() ? value->get<quint64>() == 0 : value->get<qint64>() == 0);
  if (value->is_string()) {
    const QString text = QString::fromStdString(value->get_ref<const std::string&>()).toLower();
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
  }
  return fallback;
}

std::optional<qint64> parseInt(const Json* value) {
  return value ? record_values::truncatedIntegerOf(*value) : std::nullopt;
}

// Unlike pickString this neither trims nor skips blanks, so an empty text comes back as present.
// Code that needs real text has to test it with isBlank or trim it first.
std::optional<QString> textOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? textForm(*value) : std::nullopt;
}

// The comparison is case-sensitive: the caller passes text already in lower case and prefixes
// written the same way.
bool startsWithAny(const QString& text, std::initializer_list<const char16_t*> prefixes) {
  for (const char16_t* prefix : prefixes)
    if (text.startsWith(QStringView(prefix))) return true;
  return false;
}

// One round of the clean-up; normalizeMediaPath repeats it until nothing
// changes, so that a cleaned path reads back as itself.
QString cleanOnce(QString value) {
  // The steps depend on their order. Quotes go first so that prefixes stand at the front, and
  // backslashes are turned before the prefix tests: ".\wwwroot\img\a.png" becomes
  // "./wwwroot/img/a.png", then "wwwroot/img/a.png", then "/img/a.png".
  value = value.trimmed();
  if (value.size() >= 2) {
    const QChar first = value.front();
    // Only a matching pair is removed. The size test above keeps a lone quote character from being
    // taken as both the opening and the closing one.
    if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2).trimmed();
  }
  value.replace(u'\\', u'/');
  // For "~/" only the tilde goes, which leaves a path from the root; for "./" both characters go,
  // which leaves a relative one.
  if (value.startsWith(u"~/")) value.remove(0, 1);
  if (value.startsWith(u"./")) value.remove(0, 2);
  if (value.startsWith(u"wwwroot/", Qt::CaseInsensitive)) value = u'/' + value.mid(8);
  return value;
}

// Servers may spell a missing value as a word. The test runs on the cleaned text, so a quoted
// "null" is recognised as well.
bool isNullLike(const QString& value) {
  const QString lower = value.toLower();
  return lower == u"null" || lower == u"undefined" || lower == u"none" || lower == u"n/a" || lower == u"-";
}

// Expects text already in lower case; ".PNG" would not match.
bool endsWithPictureExtension(QStringView lower) {
  static const std::array<QStringView, 8> kExtensions = {u".png", u".jpg", u".jpeg", u".webp",
                                                         u".gif", u".bmp", u".svg",  u".avif"};
  for (const QStringView extension : kExtensions)
    if (lower.endsWith(extension)) return true;
  return false;
}

// A text of a media answer as a media path, when it reads as one.
std::optional<QString> mediaPathIn(const Json& text) {
  const std::optional<QString> path =
      ArticleModel::normalizeMediaPath(QString::fromStdString(text.get_ref<const std::string&>()));
  if (path && ArticleModel::looksLikeMediaPath(*path)) return path;
  return std::nullopt;
}

// Searches depth first and stops at the first text that reads as a media path. In an object the
// known keys are tried in the order of kKeys, then members whose key merely contains one of
// kParts. Members matching neither, such as "alt", are not entered, and numbers and booleans give
// nothing.
std::optional<QString> extractMediaString(const Json& value, int depth) {
  if (value.is_null() || depth > kMaxMediaDepth) return std::nullopt;
  if (value.is_string()) return mediaPathIn(value);
  if (value.is_array()) {
    for (const Json& element : value)
      if (std::optional<QString> found = extractMediaString(element, depth + 1)) return found;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  static const std::array<QStringView, 16> kKeys = {u"url",           u"path",         u"src",           u"source",
                                                    u"href",          u"file",         u"fileurl",       u"mediaurl",
                                                    u"mediapath",     u"thumbnailurl", u"thumbnailpath", u"coverurl",
                                                    u"coverimageurl", u"imageurl",     u"imagepath",     u"value"};
  static const std::array<QStringView, 7> kParts = {u"url", u"path", u"image", u"thumb", u"cover", u"banner", u"media"};
  const auto members = loweredMembers(value);
  // Marks members already searched, by position and not by key, so that "URL" and "url" in one
  // object both get their turn and the second pass does not descend into the same subtree again.
  std::vector<bool> tried(members.size(), false);
  for (const QStringView key : kKeys) {
    for (size_t i = 0; i < members.size(); ++i) {
      if (tried[i] || members[i].first != key) continue;
      tried[i] = true;
      if (std::optional<QString> found = extractMediaString(*members[i].second, depth + 1)) return found;
    }
  }
  // An entry already tried gave nothing and would give nothing again.
  for (size_t i = 0; i < members.size(); ++i) {
    if (tried[i]) continue;
    bool wanted = false;
    for (const QStringView part : kParts) wanted = wanted || members[i].first.contains(part);
    if (!wanted) continue;
    if (std::optional<QString> found = extractMediaString(*members[i].second, depth + 1)) return found;
  }
  return std::nullopt;
}

// First the exact keys in order of priority, then a scan of the object's own members by key
// fragment. The scan is shared by both callers: an article with just a "heroImage" gives it as
// thumbnail and as cover, and the thumbnail lookup can come back with a cover.
std::optional<QString> pickMediaString(const Json& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    if (std::optional<QString> found = extractMediaString(*it, 0)) return found;
  }
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = QString::fromStdString(it.key()).toLower();
    if (!key.contains(u"thumb") && !key.contains(u"cover") && !key.contains(u"banner") && !key.contains(u"image"))
      continue;
    if (std::optional<QString> found = extractMediaString(it.value(), 0)) return found;
  }
  return std::nullopt;
}

// Works like extractMediaString, with one difference: after the known keys it enters all remaining
// members, because content may nest its blocks under arbitrary names. mediaPathIn alone decides
// whether a text counts.
std::optional<QString> extractFirstImageFromDynamic(const Json& value, int depth) {
  if (value.is_null() || depth > kMaxContentDepth) return std::nullopt;
  if (value.is_string()) return mediaPathIn(value);
  if (value.is_array()) {
    for (const Json& element : value)
      if (std::optional<QString> found = extractFirstImageFromDynamic(element, depth + 1)) return found;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  static const std::array<QStringView, 9> kKeys = {
      u"url", u"src", u"path", u"image", u"imageurl", u"imagepath", u"thumbnailurl", u"thumbnailpath", u"coverurl"};
  const auto members = loweredMembers(value);
  std::vector<bool> tried(members.size(), false);
  for (const QStringView key : kKeys) {
    for (size_t i = 0; i < members.size(); ++i) {
      if (tried[i] || members[i].first != key) continue;
      tried[i] = true;
      if (std::optional<QString> found = extractFirstImageFromDynamic(*members[i].second, depth + 1)) return found;
    }
  }
  for (size_t i = 0; i < members.size(); ++i) {
    if (tried[i]) continue;
    if (std::optional<QString> found = extractFirstImageFromDynamic(*members[i].second, depth + 1)) return found;
  }
  return std::nullopt;
}

// Tests presence, not blankness. That is enough for the media finders, since normalizeMediaPath
// turns an empty path into no value.
std::optional<QString> firstPresent(std::initializer_list<const std::optional<QString>*> values) {
  for (const std::optional<QString>* value : values)
    if (*value) return *value;
  return std::nullopt;
}

// --- URL candidates --------------------------------------------------------

struct Candidates {
  // Has to be set before the first add call that resolves a path, as relative paths are resolved
  // against it.
  QString origin;
  // Best candidate first. The order of the add calls is the order of preference, and add keeps the
  // first of equal entries.
  QStringList out;

  void add(const QString& candidate) {
    if (candidate.isEmpty() || out.contains(candidate)) return;
    // Asset paths spelled by servers may name only files inside the assets.
    if (candidate.startsWith(u"assets/") && !isBuiltInAssetPath(candidate)) return;
    out << candidate;
  }
  // Normalizes and sanitizes the text before it may become a candidate; a text that either step
  // turns down adds nothing.
  void addResolved(const QString& text) {
    const std::optional<QString> resolved = sanitizeNetworkUrl(ArticleModel::normalizeMediaPath(text), origin, true);
    if (resolved && !resolved->isEmpty()) add(*resolved);
  }
  void addUploadVariants(const QString& path);
  void addPath(const QString& path);
};

// Fills in the default port, so that an https address with an explicit 443 equals one without a
// port. Other schemes without a port give -1.
int portOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

void Candidates::addUploadVariants(const QString& path) {
  static const QRegularExpression uuid(
      QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
  const QString p = path.startsWith(u'/') ? path : u'/' + path;
  addResolved(p);
  // Without the leading slash, so that the prefix tests work for rooted and relative paths alike;
  // mid(8) below then cuts off "uploads/".
  const QString q = p.mid(1);
  const bool uploads = q.startsWith(u"uploads/", Qt::CaseInsensitive);
  if (!uploads && !q.startsWith(u"api/", Qt::CaseInsensitive)) addResolved(QStringLiteral("/uploads/") + q);
  if (uploads) {
    addResolved(QStringLiteral("/api/") + q);
    addResolved(QStringLiteral("/api/Uploads/") + q.mid(8));
    addResolved(QStringLiteral("/api/Uploads/image/") + q.mid(8));
  }
  // The first UUID anywhere in the path is taken as the id of a media file, so its stream address
  // is added as the last candidate.
  const QRegularExpressionMatch match = uuid.match(q);
  if (match.hasMatch()) addResolved(QStringLiteral("/api/MediaFile/") + match.captured(0) + QStringLiteral("/stream"));
}

// The tests run from the special to the general. "//host/a.png" also begins with "/", so it must
// be caught before the end of the method, where it would be treated as a path on the origin.
void Candidates::addPath(const QString& path) {
  if (path.startsWith(u"assets/")) return add(path);
  if (path.startsWith(u"/assets/")) return add(path.mid(1));
  if (path.startsWith(u"data:") || path.startsWith(u"blob:")) return add(path);
  if (path.startsWith(u"//")) return add(QStringLiteral("https:") + path);
  if (path.startsWith(u"https://") || path.startsWith(u"http://")) {
    add(path);
    addResolved(path);
    const QUrl url(path);
    const QUrl base(origin);
    // A picture on another host or port is also tried at the origin, with the same path. The
    // comparison ignores the case of host names and uses portOf, so a spelled-out default port
    // does not count as a difference.
    if (url.isValid() && base.isValid() && !url.host().isEmpty() && !base.host().isEmpty() &&
        (url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || portOf(url) != portOf(base))) {
      QUrl moved = url;
      moved.setScheme(base.scheme());
      moved.setHost(base.host());
      moved.setPort(base.port() >= 0 ? base.port() : url.port());
      if (moved.isValid()) addResolved(moved.toString(QUrl::FullyEncoded));
    }
    // Only the path goes on to the upload variants, so a query in the address is left out of them.
    if (url.isValid() && url.path().toLower().startsWith(u"/uploads/")) addUploadVariants(url.path());
    return;
  }
  addUploadVariants(path);
}

// --- Tag tokens ------------------------------------------------------------

void collectTokens(const Json& value, QStringList& out);

// Accepts three spellings: markers such as "[!STORY]" or "[STORY!]" anywhere in the text, a JSON
// list written as text, and words between separators. One text may yield a token more than once;
// uniqueTokens removes the repeats.
void collectTokensOfText(const QString& raw, QStringList& out) {
  static const QRegularExpression marker(QStringLiteral("\\[\\s*(?:!([^\\]]*)|([^\\]]*)!)\\s*\\]"));
  const QString text = raw.trimmed();
  if (text.isEmpty()) return;
  if (text.contains(u'[')) {
    for (auto it = marker.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      // The position tells which form matched. Testing for an empty capture would not do, because
      // "[!]" matches the first form with nothing in it.
      const QString body = match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
      const QString token = SegmentTagUtils::normalizeTagToken(body);
      if (!token.isEmpty()) out << token;
    }
    if (text.startsWith(u'[')) {
      try {
        const Json parsed = parseJsonBounded(text, 64);
        if (parsed.is_array()) {
          for (const Json& element : parsed) collectTokens(element, out);
          // Ends here so that the list is not also split at its commas, which would give pieces
          // still carrying brackets and quotes, such as the first half of ["NEWS","STORY"].
          return;
        }
      } catch (const FormatError&) {
        // Not a list: read as separated text below.
      }
    }
  }
  static const QRegularExpression separators(QStringLiteral("[,\\n;|/]"));
  for (const QString& piece : text.split(separators)) {
    const QString token = SegmentTagUtils::normalizeTagToken(piece);
    if (!token.isEmpty()) out << token;
  }
}

// Walks lists and objects to their texts. The keys of objects are ignored, as are numbers,
// booleans and null. A text that itself holds a JSON list is parsed again by collectTokensOfText.
void collectTokens(const Json& value, QStringList& out) {
  if (value.is_array()) {
    for (const Json& element : value) collectTokens(element, out);
  } else if (value.is_object()) {
    for (const Json& element : value) collectTokens(element, out);
  } else if (value.is_string()) {
    collectTokensOfText(QString::fromStdString(value.get_ref<const std::string&>()), out);
  }
}

// Keeps the first occurrence of each token, so the order follows `texts` first and `more` after
// them. Missing texts are skipped.
QStringList uniqueTokens(std::initializer_list<const std::optional<QString>*> texts,
                         const QStringList& more = QStringList()) {
  QStringList tokens;
  for (const std::optional<QString>* text : texts)
    if (*text) collectTokensOfText(**text, tokens);
  for (const QString& text : more) collectTokensOfText(text, tokens);
  tokens.removeDuplicates();
  return tokens;
}

// The words go through the same normalization as the article's tokens, since the sets are compared
// by exact match. A signal may therefore be added in plain spelling.
QSet<QString> tokenSet(std::initializer_list<const char*> words) {
  QSet<QString> set;
  for (const char* word : words) set.insert(SegmentTagUtils::normalizeTagToken(QString::fromUtf8(word)));
  return set;
}

// Checked before the other sets: one of these tokens in a category, type or tag makes the article
// a story, whatever else it carries.
const QSet<QString>& storySignals() {
  static const QSet<QString> set = tokenSet({"STORY", "STORIES", "NARRATIVE", "ANGIME", "ANGIMELER"});
  return set;
}

// Whole tokens are compared, not parts of them, so each combination has its own entry, including
// the spellings with И where Kazakh has І.
const QSet<QString>& generalSignals() {
  static const QSet<QString> set = tokenSet({"GENERAL",
                                             "AUTHOR",
                                             "AUTHORS",
                                             "IDEA",
                                             "IDEAS",
                                             "ИДЕЯ",
                                             "ИДЕИЯ",
                                             "ИДЕЯЛАР",
                                             "ИДЕИЯЛАР",
                                             "AUTHOR_AND_BOOKS",
                                             "AUTHOR_BOOKS",
                                             "AUTHORS_AND_BOOKS",
                                             "AUTHORS_BOOKS",
                                             "AUTHOR_AND_IDEAS",
                                             "AUTHOR_IDEAS",
                                             "AUTHORS_AND_IDEAS",
                                             "AUTHORS_IDEAS",
                                             "АВТОР",
                                             "АВТОРЛАР",
                                             "АВТОР_МЕН_КІТАПТАР",
                                             "АВТОР_МЕН_КИТАПТАР",
                                             "АВТОРЛАР_МЕН_КІТАПТАР",
                                             "АВТОРЛАР_МЕН_КИТАПТАР",
                                             "АВТОР_МЕН_ИДЕЯ",
                                             "АВТОР_МЕН_ИДЕИЯ",
                                             "АВТОР_МЕН_ИДЕЯЛАР",
                                             "АВТОР_МЕН_ИДЕИЯЛАР",
                                             "АВТОРЛАР_МЕН_ИДЕЯ",
                                             "АВТОРЛАР_МЕН_ИДЕИЯ",
                                             "АВТОРЛАР_МЕН_ИДЕЯЛАР",
                                             "АВТОРЛАР_МЕН_ИДЕИЯЛАР"});
  return set;
}

// Signals strong enough to contradict a general one. When both kinds occur, the sources are asked
// one by one.
const QSet<QString>& strictCurrentSignals() {
  static const QSet<QString> set = tokenSet({"CURRENT_AFFAIRS", "CURRENTAFFAIRS", "CURRENT_AFFAIR", "CURRENT",
                                             "АҒЫМДАҒЫ_ІСТЕР", "АҒЫМДАҒЫ_ІС", "NEWS_AND_CURRENT_AFFAIRS"});
  return set;
}

// "NEWS" counts only when neither a general nor a strict signal is found: NEWS alone gives current
// affairs, NEWS with AUTHOR gives the general family.
const QSet<QString>& weakCurrentSignals() {
  static const QSet<QString> set = tokenSet({"NEWS"});
  return set;
}

bool hasSignal(const QStringList& tokens, const QSet<QString>& set) {
  for (const QString& token : tokens)
    if (set.contains(token)) return true;
  return false;
}

// A source with one kind of signal decides; an empty text means it passes.
QString resolveConflictWithinSource(const QStringList& tokens) {
  const bool general = hasSignal(tokens, generalSignals());
  const bool strict = hasSignal(tokens, strictCurrentSignals());
  if (general && !strict) return QString::fromLatin1(ArticleModel::kFamilyGeneral);
  if (strict && !general) return QString::fromLatin1(ArticleModel::kFamilyCurrentAffairs);
  return {};
}

// The caller passes category, type and tag tokens in this order, which is their rank in a
// conflict. With AUTHOR as category and CURRENT as tag, the category decides for general. If the
// category carries both, type and then tags are asked; if no source is clear, current affairs
// wins.
QString resolveArticleFamily(const QStringList& c, const QStringList& t, const QStringList& g) {
  const std::array<const QStringList*, 3> sources = {&c, &t, &g};
  for (const QStringList* source : sources)
    if (hasSignal(*source, storySignals())) return QString::fromLatin1(ArticleModel::kFamilyStory);
  bool general = false;
  bool strict = false;
  bool weak = false;
  for (const QStringList* source : sources) {
    general = general || hasSignal(*source, generalSignals());
    strict = strict || hasSignal(*source, strictCurrentSignals());
    weak = weak || hasSignal(*source, weakCurrentSignals());
  }
  if (general && !strict) return QString::fromLatin1(ArticleModel::kFamilyGeneral);
  if (strict && !general) return QString::fromLatin1(ArticleModel::kFamilyCurrentAffairs);
  if (general && strict) {
    for (const QStringList* source : sources)
      if (QString decided = resolveConflictWithinSource(*source); !decided.isEmpty()) return decided;
    return QString::fromLatin1(ArticleModel::kFamilyCurrentAffairs);
  }
  return QString::fromLatin1(weak ? ArticleModel::kFamilyCurrentAffairs : ArticleModel::kFamilyGeneral);
}

// --- Merging ---------------------------------------------------------------

bool isBlank(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

// The result is trimmed, and two blank texts give no value, so an empty string does not survive a
// merge as if it were data.
std::optional<QString> preferText(const std::optional<QString>& preferred, const std::optional<QString>& other) {
  if (!isBlank(preferred)) return preferred->trimmed();
  if (!isBlank(other)) return other->trimmed();
  return std::nullopt;
}

// Takes the first item that is still a path after normalization, so placeholders such as "null" or
// "-" are passed over.
std::optional<QString> preferMedia(std::initializer_list<std::optional<QString>> items) {
  for (const std::optional<QString>& item : items)
    if (std::optional<QString> path = ArticleModel::normalizeMediaPath(item)) return path;
  return std::nullopt;
}

// The latest kind of change comes first, the reverse of the sort date, which begins with
// createdAt. The reference leads into the article and must not outlive it.
const std::optional<QString>& duplicateStamp(const ArticleModel& article) {
  if (article.updatedAt) return article.updatedAt;
  if (article.publishedAt) return article.publishedAt;
  return article.createdAt;
}

// Unreadable and missing stamps count as the epoch.
qint64 duplicateTimestamp(const ArticleModel& article) {
  const std::optional<QString>& stamp = duplicateStamp(article);
  if (!stamp) return 0;
  const std::optional<RecordDateTime> at = parseLenientDateTime(*stamp);
  return at ? at->microsSinceEpoch : 0;
}

// Weighs how much a copy offers, 15 points at most. A picture found for the thumbnail is found for
// the cover too, as both lists draw on the same three sources, so it brings 3 + 1. A copy with
// just title, picture and content has 1 + 4 + 4 = 9.
int mergeRichnessScore(const ArticleModel& article) {
  int score = 0;
  if (!article.title.trimmed().isEmpty()) score += 1;
  if (!isBlank(article.summary)) score += 1;
  if (!article.getThumbnailUrlCandidates().isEmpty()) score += 3;
  if (!article.getCoverUrlCandidates().isEmpty()) score += 1;
  if (!isBlank(article.author)) score += 1;
  if (article.hasContent()) score += 4;
  if (!article.normalizedTags().isEmpty()) score += 1;
  if (!article.normalizedCategories().isEmpty()) score += 1;
  if (!article.categories.isEmpty()) score += 1;
  if (!isBlank(duplicateStamp(article))) score += 1;
  return score;
}

// Positive: a is the better copy; negative: b is.
int compareDuplicatePriority(const ArticleModel& a, const ArticleModel& b) {
  // The criteria rank strictly: content, then a thumbnail, then the score, then the later stamp. A
  // copy with content thus beats one without it, however rich the other is. Past the first two
  // tests, only the small points can still differ.
  if (a.hasContent() != b.hasContent()) return a.hasContent() ? 1 : -1;
  const bool aThumb = !a.getThumbnailUrlCandidates().isEmpty();
  const bool bThumb = !b.getThumbnailUrlCandidates().isEmpty();
  if (aThumb != bThumb) return aThumb ? 1 : -1;
  const int richness = mergeRichnessScore(a) - mergeRichnessScore(b);
  if (richness != 0) return richness;
  const qint64 aStamp = duplicateTimestamp(a);
  const qint64 bStamp = duplicateTimestamp(b);
  // Compared rather than subtracted, because a difference in microseconds would not fit into the
  // int result.
  return aStamp == bStamp ? 0 : aStamp > bStamp ? 1 : -1;
}

// `p` is the better copy and `o` fills its gaps, field by field. Argument order matters: where
// both have a value, that of `p` stays.
ArticleModel mergedWithFallback(const ArticleModel& p, const ArticleModel& o) {
  ArticleModel merged;
  merged.id = p.id.trimmed().isEmpty() ? o.id : p.id;
  // preferText gives nothing only when both titles are blank; the title is a plain string, so that
  // of `o` then stands in.
  merged.title = preferText(p.title, o.title).value_or(o.title);
  merged.summary = preferText(p.summary, o.summary);
  const std::optional<QString> pImage = ArticleModel::extractFirstImageFromContent(p.contentJson);
  const std::optional<QString> oImage = ArticleModel::extractFirstImageFromContent(o.contentJson);
  // The pictures of `p`, even one found inside its content, come before those of `o`, so a merged
  // article prefers the picture that belongs to its own text.
  merged.thumbnailUrl = preferMedia({p.thumbnailUrl, p.coverImageUrl, pImage, o.thumbnailUrl, o.coverImageUrl, oImage});
  merged.coverImageUrl =
      preferMedia({p.coverImageUrl, p.thumbnailUrl, pImage, o.coverImageUrl, o.thumbnailUrl, oImage});
  merged.author = preferText(p.author, o.author);
  merged.contentJson = preferText(p.contentJson, o.contentJson);
  merged.tags = preferText(p.tags, o.tags);
  merged.contentTags = preferText(p.contentTags, o.contentTags);
  merged.categoryId = preferText(p.categoryId, o.categoryId);
  merged.categoryName = preferText(p.categoryName, o.categoryName);
  merged.articleType = preferText(p.articleType, o.articleType);
  merged.isFeatured = p.isFeatured || o.isFeatured;
  merged.isSpecial = p.isSpecial || o.isSpecial;
  // One inactive copy is enough to make the result inactive, whereas featured and special need
  // just one copy that says so.
  merged.isActive = p.isActive && o.isActive;
  merged.viewCount = qMax(p.viewCount, o.viewCount);
  merged.publishedAt = preferText(p.publishedAt, o.publishedAt);
  merged.createdAt = preferText(p.createdAt, o.createdAt);
  merged.updatedAt = preferText(p.updatedAt, o.updatedAt);
  // The list is taken whole from one copy; categories of the two are not mixed.
  merged.categories = p.categories.isEmpty() ? o.categories : p.categories;
  return merged;
}

Json nullable(const std::optional<QString>& text) {
  return text ? toJson(*text) : Json(nullptr);
}

}  // namespace

// --- ArticleCategorySlimModel ----------------------------------------------

ArticleCategorySlimModel ArticleCategorySlimModel::fromJson(const Json& object) {
  // A wrong shape is an error, but missing fields are not. The id may be a number or text: "12"
  // gives 12, and text that is not a decimal number gives 0.
  if (!object.is_object()) throw FormatError(QStringLiteral("an article category is not an object"));
  ArticleCategorySlimModel category;
  if (const Json* id = member(object, "id")) {
    if (const std::optional<qint64> number = integerOf(*id)) {
      category.id = *number;
    } else if (const std::optional<QString> text = textForm(*id)) {
      category.id = record_values::parseDecimal(text->trimmed()).value_or(0);
    }
  }
  category.name = textOf(object, "name").value_or(QString());
  category.slug = textOf(object, "slug");
  category.icon = textOf(object, "icon");
  category.color = textOf(object, "color");
  return category;
}

Json ArticleCategorySlimModel::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  // The namespace is spelled out because the member toJson hides the free function of that name
  // inside this class.
  out["name"] = maralen::toJson(name);
  // Absent fields are left out here, whereas ArticleModel::toJson writes them as null.
  if (slug) out["slug"] = maralen::toJson(*slug);
  if (icon) out["icon"] = maralen::toJson(*icon);
  if (color) out["color"] = maralen::toJson(*color);
  return out;
}

// --- ArticleModel ----------------------------------------------------------

ArticleModel ArticleModel::fromJson(const Json& object) {
  // Beyond a non-object, only the shape of "categories" is checked strictly below. A missing id or
  // title gives an empty text, so callers have to expect articles without an id.
  if (!object.is_object()) throw FormatError(QStringLiteral("an article is not an object"));
  ArticleModel a;
  a.id = textOf(object, "id").value_or(QString());
  a.title = textOf(object, "title").value_or(QString());
  a.summary = textOf(object, "summary");
  if (!a.summary) a.summary = textOf(object, "description");
  a.author = textOf(object, "author");
  // Structured content is stored as compact JSON text. extractFirstImageFromContent parses that
  // text again when it looks for a picture.
  a.contentJson =
      pickString(object, {"contentJson", "ContentJson", "content_json", "content", "Content", "body", "Body"});
  a.tags = pickString(object, {"tags", "Tags", "tag", "Tag", "labels", "Labels"});
  a.contentTags = pickString(object, {"contentTags", "ContentTags", "content_tags"});

  // "category" may hold an object or a plain text. For {"id": 5, "name": "News"} the nested
  // lookups give "5" and "News"; for the text "News" the flat lookup below gives the name.
  // Skipping objects there keeps their JSON from becoming the name.
  const Json* category =
      record_values::firstMember(object, std::array<std::string_view, 3>{"category", "Category", "articleCategory"});
  a.categoryId = pickString(object, {"categoryId", "CategoryId", "category_id"});
  if (!a.categoryId) a.categoryId = pickNestedString(category, {"id", "categoryId", "category_id"});
  a.categoryName = pickString(object,
                              {"categoryName", "CategoryName", "category_name", "category", "Category",
                               "articleCategoryName", "article_category_name"},
                              true);
  if (!a.categoryName)
    a.categoryName = pickNestedString(category, {"name", "title", "categoryName", "category_name", "label"});
  // Follows the same two steps as the category: a flat text first, then the name or code inside a
  // type object.
  a.articleType = pickString(
      object,
      {"articleType", "ArticleType", "article_type", "type", "Type", "kind", "Kind", "contentType", "ContentType"},
      true);
  if (!a.articleType)
    a.articleType =
        pickNestedString(record_values::firstMember(object, std::array<std::string_view, 2>{"type", "articleTypeMeta"}),
                         {"name", "title", "code", "value"});

  a.isFeatured = parseBool(
      record_values::firstMember(
          object, std::array<std::string_view, 5>{"isFeatured", "featured", "is_featured", "isPinned", "pinned"}),
      false);
  a.isSpecial = parseBool(
      record_values::firstMember(object, std::array<std::string_view, 5>{"isSpecial", "special", "is_special",
                                                                         "specialArticle", "special_article"}),
      false);
  // A missing flag means active, while the two flags above default to false.
  a.isActive = parseBool(member(object, "isActive"), true);
  a.viewCount = parseInt(member(object, "viewCount")).value_or(0);
  // Dates stay as the server wrote them. An unreadable one does not fail the article here; it is
  // dealt with where the date is used.
  a.publishedAt = textOf(object, "publishedAt");
  a.createdAt = textOf(object, "createdAt");
  a.updatedAt = textOf(object, "updatedAt");

  // A value that is not a list fails the whole article, whereas single elements that are not
  // objects are passed over.
  if (const Json* list = member(object, "categories")) {
    if (!list->is_array()) throw FormatError(QStringLiteral("the article's \"categories\" is not a list"));
    for (const Json& element : *list)
      if (element.is_object()) a.categories << ArticleCategorySlimModel::fromJson(element);
  }

  const std::optional<QString> thumbnail =
      pickMediaString(object, {"thumbnailUrl",  "ThumbnailUrl",   "thumbnailURL", "thumbnail_url", "thumbnailPath",
                               "ThumbnailPath", "thumbnail_path", "thumbUrl",     "thumb_url",     "thumbPath",
                               "thumb_path",    "thumbnail",      "Thumbnail",    "imageUrl",      "ImageUrl",
                               "image_url",     "imagePath",      "image_path",   "image",         "Image"});
  const std::optional<QString> cover = pickMediaString(
      object, {"coverImageUrl",   "CoverImageUrl", "cover_image_url", "coverImagePath",  "cover_image_path",
               "coverUrl",        "CoverUrl",      "cover_url",       "coverPath",       "cover_path",
               "cover",           "Cover",         "bannerUrl",       "BannerUrl",       "banner_url",
               "bannerPath",      "banner_path",   "coverMediaUrl",   "cover_media_url", "coverMediaPath",
               "cover_media_path"});
  // The content is searched only when neither key gave a picture.
  const std::optional<QString> content =
      thumbnail || cover ? std::nullopt : extractFirstImageFromContent(a.contentJson);
  // Each picture stands in for the other before the content is asked, so if one field is filled,
  // both are. With only a cover given, the thumbnail shows the cover.
  a.thumbnailUrl = firstPresent({&thumbnail, &cover, &content});
  a.coverImageUrl = firstPresent({&cover, &thumbnail, &content});
  return a;
}

// One malformed article costs only itself: of five elements with two that are not objects, three
// articles come back and `skipped` gets 2. A null `skipped` is allowed. If the value is no list,
// the exception leaves `skipped` untouched.
QList<ArticleModel> ArticleModel::listFromJson(const Json& list, int* skipped) {
  if (!list.is_array()) throw FormatError(QStringLiteral("an article list is not a list"));
  QList<ArticleModel> out;
  out.reserve(qsizetype(list.size()));
  int failed = 0;
  for (const Json& element : list) {
    try {
      out << fromJson(element);
    } catch (const FormatError&) {
      ++failed;
    }
  }
  if (skipped) *skipped = failed;
  return out;
}

// Each key is the first name fromJson looks for, so a written article can be read back. Missing
// texts are written as null, while an empty category list is left out.
Json ArticleModel::toJson() const {
  Json out = Json::object();
  out["id"] = maralen::toJson(id);
  out["title"] = maralen::toJson(title);
  out["summary"] = nullable(summary);
  out["thumbnailUrl"] = nullable(thumbnailUrl);
  out["coverImageUrl"] = nullable(coverImageUrl);
  out["author"] = nullable(author);
  out["contentJson"] = nullable(contentJson);
  out["tags"] = nullable(tags);
  out["contentTags"] = nullable(contentTags);
  out["categoryId"] = nullable(categoryId);
  out["categoryName"] = nullable(categoryName);
  out["articleType"] = nullable(articleType);
  out["isFeatured"] = isFeatured;
  out["isSpecial"] = isSpecial;
  out["isActive"] = isActive;
  out["viewCount"] = viewCount;
  out["publishedAt"] = nullable(publishedAt);
  out["createdAt"] = nullable(createdAt);
  out["updatedAt"] = nullable(updatedAt);
  if (!categories.isEmpty()) {
    Json list = Json::array();
    for (const ArticleCategorySlimModel& category : categories) list.push_back(category.toJson());
    out["categories"] = std::move(list);
  }
  return out;
}

bool ArticleModel::hasContent() const {
  return !isBlank(contentJson);
}

// A title of which nothing remains after the clean-up is shown as "Мақала", the Kazakh word for
// article, so a caller does not get an empty heading.
QString ArticleModel::displayTitle() const {
  const QString clean = SegmentTagUtils::sanitizePreviewText(title);
  return clean.isEmpty() ? QStringLiteral("Мақала") : clean;
}

// No value means there is nothing to show, either because the summary is blank or because the
// clean-up left nothing of it.
std::optional<QString> ArticleModel::displaySummary() const {
  if (isBlank(summary)) return std::nullopt;
  const QString clean = SegmentTagUtils::sanitizePreviewText(summary->trimmed());
  if (clean.isEmpty()) return std::nullopt;
  return clean;
}

// Parses the content on every call, even when the thumbnail field is set, because the arguments
// are built first. Code that needs the list repeatedly should keep the result.
QStringList ArticleModel::getThumbnailUrlCandidates() const {
  return resolveUrlCandidates({thumbnailUrl, coverImageUrl, extractFirstImageFromContent(contentJson)});
}

// Holds the same addresses as the thumbnail list, but those of the cover come first.
QStringList ArticleModel::getCoverUrlCandidates() const {
  return resolveUrlCandidates({coverImageUrl, thumbnailUrl, extractFirstImageFromContent(contentJson)});
}

QString ArticleModel::getValidThumbnailUrl() const {
  const QStringList candidates = getThumbnailUrlCandidates();
  return candidates.isEmpty() ? QString() : candidates.first();
}

QStringList ArticleModel::bundledImageCandidates() const {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) return {};
  QList<std::optional<QString>> paths;
  // The order of the extensions is the order of preference in the result, .jpg first.
  for (const char* extension : {".jpg", ".jpeg", ".png", ".webp"}) {
    // The raw id, not the trimmed one, names the file; one that is not a
    // safe name gives no path at all.
    const QString path = builtInAssetFile(QString::fromLatin1(kBundledImageFolder), id, QString::fromLatin1(extension));
    if (!path.isEmpty()) paths << path;
  }
  return resolveUrlCandidates(paths);
}

QStringList ArticleModel::normalizedTags() const {
  return uniqueTokens({&contentTags, &tags});
}

QStringList ArticleModel::normalizedCategories() const {
  return uniqueTokens({&categoryId, &categoryName});
}

// Drops words that say nothing about the kind of article. "NEWS" is among them, which is why the
// family is worked out from articleTypeFamilyTokens, where it still counts as a weak signal.
QStringList ArticleModel::normalizedTypes() const {
  QStringList tokens = uniqueTokens({&articleType});
  static const QSet<QString> generic = {QStringLiteral("ARTICLE"), QStringLiteral("POST"), QStringLiteral("CONTENT"),
                                        QStringLiteral("NEWS")};
  tokens.removeIf([](const QString& token) { return generic.contains(token); });
  return tokens;
}

// Goes beyond normalizedCategories by adding slugs and names from the category list, so an article
// whose own category fields are empty can still be placed in a family.
QStringList ArticleModel::articleCategoryFamilyTokens() const {
  QStringList more;
  for (const ArticleCategorySlimModel& category : categories)
    if (category.slug) more << *category.slug;
  for (const ArticleCategorySlimModel& category : categories) more << category.name;
  return uniqueTokens({&categoryId, &categoryName}, more);
}

QStringList ArticleModel::articleTypeFamilyTokens() const {
  return uniqueTokens({&articleType});
}

// Tokenizes the texts anew on each call, so a change to the fields shows at once.
QString ArticleModel::articleFamily() const {
  return resolveArticleFamily(articleCategoryFamilyTokens(), articleTypeFamilyTokens(), normalizedTags());
}

// The wanted family is normalized first, so a caller may pass a signal word instead of the exact
// key. An empty text asks for the general family.
bool ArticleModel::belongsToArticleFamily(const QString& family) const {
  return articleFamily() == normalizeArticleFamilyKey(family);
}

bool ArticleModel::isSameArticleFamily(const ArticleModel& other) const {
  return articleFamily() == other.articleFamily();
}

bool ArticleModel::isStoryArticle() const {
  return articleFamily() == QLatin1String(kFamilyStory);
}

bool ArticleModel::isSpecialArticle() const {
  if (isSpecial || isFeatured) return true;
  // These words are not passed through normalizeTagToken, unlike the signal sets, so a new one
  // must be written in normalized form. Only tags are compared, not categories or types.
  static const QSet<QString> marks = {QStringLiteral("SPECIAL"),   QStringLiteral("FEATURED"),
                                      QStringLiteral("STORY"),     QStringLiteral("FACT"),
                                      QStringLiteral("IMPORTANT"), QStringLiteral("EDITOR_PICK"),
                                      QStringLiteral("TOP"),       QStringLiteral("RECOMMENDED")};
  for (const QString& token : normalizedTags())
    if (marks.contains(token)) return true;
  return false;
}

// Applies the ranking of resolveArticleFamily to a single text: "CURRENT, AUTHOR" gives current
// affairs, as no further source can settle the conflict, while "NEWS, AUTHOR" gives general. Empty
// or unknown text gives general too.
QString ArticleModel::normalizeArticleFamilyKey(const QString& text) {
  const std::optional<QString> value = text;
  const QStringList tokens = uniqueTokens({&value});
  if (tokens.isEmpty()) return QString::fromLatin1(kFamilyGeneral);
  if (hasSignal(tokens, storySignals())) return QString::fromLatin1(kFamilyStory);
  if (hasSignal(tokens, strictCurrentSignals())) return QString::fromLatin1(kFamilyCurrentAffairs);
  if (hasSignal(tokens, weakCurrentSignals()) && !hasSignal(tokens, generalSignals()))
    return QString::fromLatin1(kFamilyCurrentAffairs);
  return QString::fromLatin1(kFamilyGeneral);
}

ArticleModel ArticleModel::mergeDuplicates(const ArticleModel& a, const ArticleModel& b) {
  const QString aId = a.id.trimmed();
  const QString bId = b.id.trimmed();
  // A copy without an id gives way to the other one unchanged, without any comparison. If both
  // lack an id, `b` is returned.
  if (aId.isEmpty()) return b;
  if (bId.isEmpty()) return a;
  const bool bWins = compareDuplicatePriority(a, b) < 0;
  // Different ids mean different articles, so their fields are not mixed and the better one is
  // returned whole. On a tie `a` wins, here and in the merge below.
  if (aId != bId) return bWins ? b : a;
  return bWins ? mergedWithFallback(b, a) : mergedWithFallback(a, b);
}

// Tries three readings in turn: JSON, a src attribute in markup, and a key with a quoted value.
// JSON without a picture also goes on to the text searches, so markup inside a JSON string, with
// src='/img/a.png', still yields that path.
std::optional<QString> ArticleModel::extractFirstImageFromContent(const std::optional<QString>& content) {
  if (isBlank(content)) return std::nullopt;
  const QString text = content->trimmed();
  try {
    const Json parsed = parseJsonBounded(text);
    if (std::optional<QString> found = extractFirstImageFromDynamic(parsed, 0)) return found;
  } catch (const FormatError&) {
    // Not JSON: the text is searched as markup below.
  }
  static const QRegularExpression src(QStringLiteral("src\\s*=\\s*(?:\"([^\"']*)\"|'([^\"']*)')"),
                                      QRegularExpression::CaseInsensitiveOption);
  // Only the first src is looked at. If it is empty or no media path, the search goes on with the
  // quoted pairs, not with the next src.
  if (const QRegularExpressionMatch match = src.match(text); match.hasMatch()) {
    const QString value = match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
    const std::optional<QString> path = normalizeMediaPath(value);
    if (path && looksLikeMediaPath(*path)) return path;
  }
  // Helps with text that resembles JSON but does not parse: from a cut-off {"url": "/img/a.png" it
  // still reads /img/a.png.
  static const QRegularExpression pair(QStringLiteral("\"(?:url|src|image|imageUrl|path)\"\\s*:\\s*\"([^\"]*)\""),
                                       QRegularExpression::CaseInsensitiveOption);
  if (const QRegularExpressionMatch match = pair.match(text); match.hasMatch()) {
    const std::optional<QString> path = normalizeMediaPath(match.captured(1));
    if (path && looksLikeMediaPath(*path)) return path;
  }
  return std::nullopt;
}

// Each path adds its variants before the next path is looked at, so callers list their best source
// first and try the result from the front. Equal addresses from different paths appear once.
QStringList ArticleModel::resolveUrlCandidates(const QList<std::optional<QString>>& paths) {
  Candidates candidates;
  candidates.origin = publicWebOrigin();
  for (const std::optional<QString>& raw : paths)
    if (const std::optional<QString> path = normalizeMediaPath(raw)) candidates.addPath(*path);
  return candidates.out;
}

std::optional<QString> ArticleModel::normalizeMediaPath(const std::optional<QString>& raw) {
  if (!raw) return std::nullopt;
  // Each round that changes the text shortens it (or only turns backslashes
  // once), so this ends.
  QString value = cleanOnce(*raw);
  // One round is not enough for nested wrappings: a name inside double quotes inside single quotes
  // loses one pair per round, and "././a.png" one "./" per round.
  for (QString next = cleanOnce(value); next != value; next = cleanOnce(value)) value = next;
  if (value.isEmpty() || isNullLike(value)) return std::nullopt;
  return value;
}

// Broad on purpose of reach: rooted paths and web addresses count without an extension, as streams
// have none. Other text needs an uploads folder or a picture extension, so "cover photo" fails and
// "cover.png" passes.
bool ArticleModel::looksLikeMediaPath(const QString& path) {
  const QString lower = path.toLower();
  if (startsWithAny(lower,
                    {u"data:image/", u"blob:", u"https://", u"http://", u"//", u"/", u"./", u"../", u"wwwroot/"}))
    return true;
  if (lower.contains(u"uploads/") || lower.contains(u"\\uploads\\")) return true;
  if (endsWithPictureExtension(lower)) return true;
  // The extension may also stand right before a question mark, as in "a.png?v=1". Each question
  // mark is tried, since a file name may contain one itself.
  for (qsizetype at = lower.indexOf(u'?'); at >= 0; at = lower.indexOf(u'?', at + 1))
    if (endsWithPictureExtension(QStringView(lower).first(at))) return true;
  return false;
}

// The caller's list is loaded first, so new variants are appended after its entries and checked
// against them for duplicates.
void ArticleModel::addUploadVariants(const QString& path, QStringList& out) {
  Candidates candidates;
  candidates.origin = publicWebOrigin();
  candidates.out = out;
  candidates.addUploadVariants(path);
  out = candidates.out;
}

// Keeps scheme, host and port of the base address, because upload paths start at the root of the
// server and not below the path of the API. A base that does not parse or has no host is returned
// as it is.
QString ArticleModel::publicWebOrigin() {
  const QUrl base(ApiConfig::primaryBaseUrl());
  if (!base.isValid() || base.host().isEmpty()) return ApiConfig::primaryBaseUrl();
  return base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString(QUrl::FullyEncoded);
}

// Takes a snapshot of results that the getters compute anew on each call. Later changes to the
// article do not reach it, so it has to be built again after them.
ArticleFacts ArticleFacts::of(const ArticleModel& article) {
  ArticleFacts facts;
  facts.family = article.articleFamily();
  facts.thumbnailCandidates = article.getThumbnailUrlCandidates();
  facts.special = article.isSpecialArticle();
  return facts;
}

}  // namespace maralen
