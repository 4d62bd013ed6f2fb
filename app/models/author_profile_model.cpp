/*
 * Reads author JSON into plain records and derives a few values from them. Each reader looks a key
 * up through `field`, then turns what it finds into text, a count or a list with the small
 * converters, so a missing key, a null or an odd type ends in a default instead of stopping the
 * read. Larger records build their nested ones by handing the nested reader to `listOf`. The
 * derived values, such as the kind of a material or the works total, are computed on each call
 * from the fields already read.
 */
#include "models/author_profile_model.h"

#include "models/author_catalog_fallback.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace maralen {
namespace author_values {
namespace {

// The bounds are tested before the cast because converting a floating value outside the range of
// int is undefined. NaN would pass both tests, so callers must rule it out first.
int clampToInt(long double value) {
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  if (value <= kMin) return kMin;
  if (value >= kMax) return kMax;
  return int(value);
}

// A whole decimal number with an optional sign and blanks around it.
std::optional<int> parseWhole(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  // At most one sign is consumed, so "+-5" fails at its second sign in the digit loop.
  if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-')) negative = t.at(i++) == u'-';
  // Catches blank text and a lone sign, which would otherwise read as 0.
  if (i >= t.size()) return std::nullopt;
  long double value = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t.at(i).unicode();
    // One foreign character rejects the whole text: "12.5" and "1 000" give no number, not 12 or
    // 1.
    if (c < u'0' || c > u'9') return std::nullopt;
    // Past the range of int the exact value no longer matters.
    if (value < 1e12L) value = value * 10 + (c - u'0');
  }
  return clampToInt(negative ? -value : value);
}

// The kind a text names, if any.
std::optional<AuthorMaterialKind> kindOf(const QString& text) {
  // The words match anywhere in the lower-cased text, and the order of the three tests decides
  // when several occur: "Video essay" is media, not essay.
  static const QRegularExpression media(QStringLiteral("video|audio|media|podcast|видео|аудио|медиа|подкаст"));
  static const QRegularExpression memoir(QStringLiteral("memoir|memory|recollection|естелік|воспоминани"));
  static const QRegularExpression essay(QStringLiteral("essay|эссе|ессе"));
  const QString lower = text.toLower();
  if (media.match(lower).hasMatch()) return AuthorMaterialKind::media;
  if (memoir.match(lower).hasMatch()) return AuthorMaterialKind::memoir;
  if (essay.match(lower).hasMatch()) return AuthorMaterialKind::essay;
  return std::nullopt;
}

}  // namespace

// Integers are clamped, fractions cut toward zero (-2.7 gives -2), and everything else goes
// through its text, so "12" gives 12 while true, an object or "abc" gives the fallback.
int toInt(const Json* value, int fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_number_integer()) {
    // Unsigned values are read as such, since one above the signed 64-bit maximum would turn
    // negative and clamp to the wrong end.
    if (value->is_number_unsigned()) return clampToInt((long double)value->get<std::uint64_t>());
    return clampToInt((long double)value->get<std::int64_t>());
  }
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // NaN has no place in the range; infinities need no test of their own, as the clamp takes them
    // to the nearest bound.
    if (std::isnan(d)) return fallback;
    return clampToInt(std::trunc((long double)d));
  }
  const std::optional<QString> text = textOf(value);
  if (!text) return fallback;
  return parseWhole(*text).value_or(fallback);
}

// Strings come back without JSON quotes and untrimmed; an empty string is still a value here,
// unlike in `nullableString`.
std::optional<QString> textOf(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) return fromStd(value->get_ref<const std::string&>());
  return QString::fromUtf8(dumpJson(*value));
}

std::optional<QString> nullableString(const Json* value) {
  const std::optional<QString> text = textOf(value);
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// Tries the key as given, then with a capital first letter: "bookCount", then "BookCount". A null
// under the first spelling doesn't hide a value under the second. The result points into `object`,
// so it must not outlive it.
const Json* field(const Json& object, std::string_view camel) {
  if (!object.is_object() || camel.empty()) return nullptr;
  for (int spelling = 0; spelling < 2; ++spelling) {
    std::string key(camel);
    if (spelling == 1) {
      if (key[0] < 'a' || key[0] > 'z') break;
      key[0] = char(key[0] - 'a' + 'A');
    }
    const auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

// The type decides before the label, and the label before the title.
AuthorMaterialKind materialKind(const QString& type, const QString& label, const QString& title) {
  if (const auto kind = kindOf(type)) return *kind;
  if (const auto kind = kindOf(label)) return *kind;
  static const QRegularExpression namesWriting(QStringLiteral("естелік|эссе|ессе"),
                                               QRegularExpression::CaseInsensitiveOption);
  // A title counts only if it holds one of these narrower words, so one that merely mentions
  // "видео" stays an article. Once it does, the full order applies: "Видео эссе" becomes media.
  if (namesWriting.match(title).hasMatch())
    if (const auto kind = kindOf(title)) return *kind;
  return AuthorMaterialKind::article;
}

}  // namespace author_values

namespace {

using namespace author_values;

// The fallback stands in only for a missing or null value; an empty string from the JSON is kept
// as it is.
QString text(const Json& object, std::string_view key, const QString& fallback = QString()) {
  return textOf(field(object, key)).value_or(fallback);
}

QString trimmedText(const Json& object, std::string_view key, const QString& fallback = QString()) {
  const std::optional<QString> value = textOf(field(object, key));
  return value ? value->trimmed() : fallback;
}

std::optional<QString> optionalText(const Json& object, std::string_view key) {
  return nullableString(field(object, key));
}

// Counts never go below zero, whatever the server sends.
int count(const Json& object, std::string_view key, int fallback = 0) {
  return std::max(0, toInt(field(object, key), fallback));
}

// The objects of an array, each read by `read`; nothing for a non-array.
template <typename T>
QList<T> listOf(const Json& object, std::string_view key, const std::function<T(const Json&)>& read) {
  // Elements that aren't objects are dropped, so the result may be shorter than the array.
  QList<T> out;
  const Json* value = field(object, key);
  if (!value || !value->is_array()) return out;
  for (const Json& element : *value)
    if (element.is_object()) out.append(read(element));
  return out;
}

// Callers pass trimmed initials, so blank ones count as missing. The built ones come from the
// canonical name: "Абай" becomes "Абай Құнанбайұлы" and gives "АҚ".
QString initialsOr(const QString& given, const QString& name) {
  return given.isEmpty() ? AuthorCatalogFallback::buildInitials(name) : given;
}

}  // namespace

AuthorCircleItem AuthorCircleItem::fromJson(const Json& object) {
  AuthorCircleItem item;
  item.name = trimmedText(object, "name");
  item.initials = initialsOr(trimmedText(object, "initials"), item.name);
  item.avatarUrl = optionalText(object, "avatarUrl");
  item.bookCount = count(object, "bookCount");
  item.articleCount = count(object, "articleCount");
  return item;
}

AuthorCirclesResponse AuthorCirclesResponse::fromJson(const Json& object) {
  AuthorCirclesResponse response;
  response.category = text(object, "category");
  response.displayTitle = text(object, "displayTitle", response.displayTitle);
  response.subtitle = text(object, "subtitle");
  for (AuthorCircleItem& item : listOf<AuthorCircleItem>(object, "authors", &AuthorCircleItem::fromJson))
    if (!item.name.isEmpty()) response.authors.append(std::move(item));
  // Taken after nameless entries are dropped: five authors sent, one without a name, gives 4 for
  // both totals when the JSON lacks them.
  const int kept = int(response.authors.size());
  response.totalAuthorsInPool = count(object, "totalAuthorsInPool", kept);
  response.visibleCount = count(object, "visibleCount", kept);
  // Read with `toInt` rather than `count`, so a negative seed survives.
  response.rotationSeed = toInt(field(object, "rotationSeed"), 1);
  return response;
}

AuthorCirclesResponse AuthorCirclesResponse::empty() {
  return AuthorCirclesResponse{};
}

AuthorBiographySection AuthorBiographySection::fromJson(const Json& object) {
  AuthorBiographySection section;
  const Json* heading = field(object, "heading");
  // `contains` must come first, because indexing a const object with a missing key is undefined.
  // An empty "heading" is still a value and keeps "title" from being used.
  if (!heading && object.contains("title") && !object["title"].is_null()) heading = &object["title"];
  if (const std::optional<QString> value = textOf(heading)) section.heading = value->trimmed();
  section.content = trimmedText(object, "content");
  return section;
}

AuthorBookItem AuthorBookItem::fromJson(const Json& object) {
  AuthorBookItem item;
  item.id = text(object, "id");
  item.title = text(object, "title");
  item.author = text(object, "author");
  item.description = optionalText(object, "description");
  item.categoryId = optionalText(object, "categoryId");
  item.thumbnailUrl = optionalText(object, "thumbnailUrl");
  item.coverUrl = optionalText(object, "coverUrl");
  return item;
}

AuthorArticleItem AuthorArticleItem::fromJson(const Json& object) {
  AuthorArticleItem item;
  item.id = text(object, "id");
  item.title = text(object, "title");
  item.summary = optionalText(object, "summary");
  item.author = optionalText(object, "author");
  item.thumbnailUrl = optionalText(object, "thumbnailUrl");
  // The member's own initial value is passed as the fallback, so the default is stated only in the
  // type.
  item.articleType = text(object, "articleType", item.articleType);
  item.articleTypeLabel = text(object, "articleTypeLabel", item.articleTypeLabel);
  item.viewCount = count(object, "viewCount");
  return item;
}

AuthorMaterialKind AuthorArticleItem::materialKind() const {
  return author_values::materialKind(articleType, articleTypeLabel, title);
}

bool AuthorArticleItem::isStory() const {
  // Case is ignored but blanks aren't, and the label plays no part.
  return articleType.toLower() == u"story";
}

AuthorWebMaterial AuthorWebMaterial::fromJson(const Json& object) {
  AuthorWebMaterial material;
  material.title = text(object, "title");
  material.url = text(object, "url");
  material.sourceName = text(object, "sourceName");
  material.materialType = text(object, "materialType", material.materialType);
  material.materialTypeLabel = text(object, "materialTypeLabel", material.materialTypeLabel);
  material.snippet = optionalText(object, "snippet");
  return material;
}

AuthorMaterialKind AuthorWebMaterial::materialKind() const {
  return author_values::materialKind(materialType, materialTypeLabel, title);
}

AuthorProfileResponse AuthorProfileResponse::fromJson(const Json& object) {
  AuthorProfileResponse profile;
  profile.name = trimmedText(object, "name");
  if (const Json* aliases = field(object, "aliases"); aliases && aliases->is_array()) {
    for (const Json& alias : *aliases) {
      const std::optional<QString> value = textOf(&alias);
      // Aliases are kept untrimmed and in order, repeats included; only null and empty ones are
      // left out.
      if (value && !value->isEmpty()) profile.aliases << *value;
    }
  }
  profile.initials = initialsOr(trimmedText(object, "initials"), profile.name);
  profile.avatarUrl = optionalText(object, "avatarUrl");
  profile.subtitle = text(object, "subtitle", profile.subtitle);
  profile.birthDeathYears = optionalText(object, "birthDeathYears");
  profile.biographySummary = optionalText(object, "biographySummary");
  profile.biographySections =
      listOf<AuthorBiographySection>(object, "biographySections", &AuthorBiographySection::fromJson);
  profile.wikipediaUrl = optionalText(object, "wikipediaUrl");
  profile.authoredBooks = listOf<AuthorBookItem>(object, "authoredBooks", &AuthorBookItem::fromJson);
  profile.authoredStories = listOf<AuthorArticleItem>(object, "authoredStories", &AuthorArticleItem::fromJson);
  profile.researchBooksAboutAuthor =
      listOf<AuthorBookItem>(object, "researchBooksAboutAuthor", &AuthorBookItem::fromJson);
  profile.articlesAboutAuthor = listOf<AuthorArticleItem>(object, "articlesAboutAuthor", &AuthorArticleItem::fromJson);
  profile.webMaterials = listOf<AuthorWebMaterial>(object, "webMaterials", &AuthorWebMaterial::fromJson);
  profile.relatedAuthors = listOf<AuthorCircleItem>(object, "relatedAuthors", &AuthorCircleItem::fromJson);
  return profile;
}

// Every authored book counts, but from the authored stories only entries of type "story"; the
// others there are left to `materials`.
int AuthorProfileResponse::totalWorksCount() const {
  int stories = 0;
  for (const AuthorArticleItem& item : authoredStories)
    if (item.isStory()) ++stories;
  return int(authoredBooks.size()) + stories;
}

// Authored entries come before those about the author, so on a shared id the authored copy stays.
// With authored 1 (a story) and 2 (an essay), and 2 and 3 about the author, the result is 2, 3.
QList<AuthorArticleItem> AuthorProfileResponse::materials() const {
  QList<AuthorArticleItem> out;
  QSet<QString> seen;
  for (const QList<AuthorArticleItem>* list : {&authoredStories, &articlesAboutAuthor}) {
    for (const AuthorArticleItem& item : *list) {
      if (item.isStory() || seen.contains(item.id)) continue;
      seen.insert(item.id);
      out.append(item);
    }
  }
  return out;
}

}  // namespace maralen
