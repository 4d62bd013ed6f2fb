/*
 * Reads recommendation items from loosely shaped JSON, writes them back in one fixed shape and
 * groups them for display. fromJson normalizes the content type first, because the later sorting
 * compares it exactly with lower-case names. fromItems then derives the per-type id lists from the
 * finished items, and articleItemsAsModels turns suitable articles into article models. The id
 * lists are computed once, so changing `items` afterwards does not update them.
 */
#include "models/recommendation_feed_item.h"

#include "models/record_values.h"

#include <QSet>

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace maralen {
namespace {

using record_values::firstMember;
using record_values::textForm;

// The camel-case key, else its Pascal-case spelling.
const Json* field(const Json& object, std::string_view camel) {
  std::string pascal(camel);
  if (!pascal.empty()) pascal.front() = char(std::toupper(static_cast<unsigned char>(pascal.front())));
  const std::array<std::string_view, 2> keys{camel, pascal};
  return firstMember(object, keys);
}

std::optional<QString> textField(const Json& object, std::string_view camel) {
  const Json* value = field(object, camel);
  // An absent key and a value without a text form both end as unset, so callers need not tell them
  // apart.
  return value ? textForm(*value) : std::nullopt;
}

Json nullable(const std::optional<QString>& text) {
  return text ? maralen::toJson(*text) : Json(nullptr);
}

bool isBlank(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

}  // namespace

// The accepted types, against which normalizeContentType checks. isMedia spells out its own five
// names, so a new media type has to be added in both places.
const QStringList& RecommendationFeedItem::contentTypes() {
  static const QStringList types = {QStringLiteral("article"), QStringLiteral("book"),  QStringLiteral("course"),
                                    QStringLiteral("video"),   QStringLiteral("audio"), QStringLiteral("song"),
                                    QStringLiteral("media")};
  return types;
}

QString RecommendationFeedItem::normalizeContentType(const QString& value) {
  const QString lowered = value.trimmed().toLower();
  // This is the one plural accepted: " Songs " becomes "song", while "books" is not in the list
  // and gives an empty text.
  if (lowered == u"songs") return QStringLiteral("song");
  return contentTypes().contains(lowered) ? lowered : QString();
}

RecommendationFeedItem RecommendationFeedItem::fromJson(const Json& object) {
  RecommendationFeedItem item;
  // Anything but an object gives a default item rather than an error, so the caller still gets one
  // item per call.
  if (!object.is_object()) return item;
  item.contentType = normalizeContentType(textField(object, "contentType").value_or(QString()));
  item.contentId = textField(object, "contentId").value_or(QString());
  item.title = textField(object, "title").value_or(QString());
  item.summary = textField(object, "summary");
  item.imageUrl = textField(object, "imageUrl");
  item.author = textField(object, "author");
  item.categoryId = textField(object, "categoryId");
  item.categoryName = textField(object, "categoryName");
  item.articleType = textField(object, "articleType");
  // Elements that are not objects are passed over singly: a list of one object and the number 5
  // yields one category. A value that is no array leaves the list empty.
  if (const auto list = object.find("categories"); list != object.end() && list->is_array())
    for (const Json& element : *list)
      if (element.is_object()) item.categories << ArticleCategorySlimModel::fromJson(element);
  item.language = textField(object, "language");
  item.difficulty = textField(object, "difficulty");
  item.intent = textField(object, "intent");
  item.format = textField(object, "format");
  if (const Json* minutes = field(object, "readingTimeMin"))
    item.readingTimeMin = record_values::truncatedIntegerOf(*minutes);
  return item;
}

// Writes the full set of keys whatever is set: unset texts and minutes become null, and categories
// is an empty array when there are none.
Json RecommendationFeedItem::toJson() const {
  Json out = Json::object();
  out["contentType"] = maralen::toJson(contentType);
  out["contentId"] = maralen::toJson(contentId);
  out["title"] = maralen::toJson(title);
  out["summary"] = nullable(summary);
  out["imageUrl"] = nullable(imageUrl);
  out["author"] = nullable(author);
  out["categoryId"] = nullable(categoryId);
  out["categoryName"] = nullable(categoryName);
  out["articleType"] = nullable(articleType);
  Json list = Json::array();
  for (const ArticleCategorySlimModel& category : categories) list.push_back(category.toJson());
  out["categories"] = std::move(list);
  out["language"] = nullable(language);
  out["difficulty"] = nullable(difficulty);
  out["intent"] = nullable(intent);
  out["format"] = nullable(format);
  out["readingTimeMin"] = readingTimeMin ? Json(*readingTimeMin) : Json(nullptr);
  return out;
}

bool RecommendationFeedItem::isMedia() const {
  return contentType == u"course" || contentType == u"video" || contentType == u"audio" || contentType == u"song" ||
         contentType == u"media";
}

// One non-blank category field, article type or listed category is enough. Texts of spaces alone
// do not count.
bool RecommendationFeedItem::hasArticleFamilySignals() const {
  return !isBlank(categoryId) || !isBlank(categoryName) || !isBlank(articleType) || !categories.isEmpty();
}

// Does not look at the content type; articleItemsAsModels makes that choice before calling.
// Language, difficulty, intent, format and reading time are not carried over.
ArticleModel RecommendationFeedItem::toArticleModel() const {
  ArticleModel article;
  article.id = contentId;
  article.title = title;
  article.summary = summary;
  article.author = author;
  // The item has a single image, so it serves as both thumbnail and cover.
  article.thumbnailUrl = imageUrl;
  article.coverImageUrl = imageUrl;
  article.categoryId = categoryId;
  article.categoryName = categoryName;
  article.articleType = articleType;
  article.categories = categories;
  article.isFeatured = false;
  article.isSpecial = false;
  article.isActive = true;
  article.viewCount = 0;
  return article;
}

// Trims, drops empties and keeps the first of equal ids in their original order: " a", "b", "a ",
// "" becomes "a", "b". The comparison is case-sensitive, so "A" would stay beside "a".
QStringList RecommendationFeedResult::cleanIds(const QStringList& ids) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& raw : ids) {
    const QString id = raw.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    out << id;
  }
  return out;
}

RecommendationFeedResult RecommendationFeedResult::fromItems(QList<RecommendationFeedItem> items) {
  RecommendationFeedResult feed;
  QStringList articles, books, courses, media;
  for (const RecommendationFeedItem& item : items) {
    if (item.contentType == u"article") articles << item.contentId;
    if (item.contentType == u"book") books << item.contentId;
    // A course is also media, so its id goes into both the course and the media list. An item with
    // an empty type goes into none but stays in `items`.
    if (item.contentType == u"course") courses << item.contentId;
    if (item.isMedia()) media << item.contentId;
  }
  // The move has to follow the loop, which still reads the items. Duplicates remain here, as
  // cleanIds filters just the id lists.
  feed.items = std::move(items);
  feed.recommendedArticleIds = cleanIds(articles);
  feed.recommendedBookIds = cleanIds(books);
  feed.recommendedCourseIds = cleanIds(courses);
  feed.recommendedMediaIds = cleanIds(media);
  return feed;
}

// An article without category or type signals is left out here, though its id can still be in
// recommendedArticleIds, so the two lists may differ in length.
QList<ArticleModel> RecommendationFeedResult::articleItemsAsModels() const {
  QList<ArticleModel> articles;
  for (const RecommendationFeedItem& item : items)
    if (item.contentType == u"article" && item.hasArticleFamilySignals()) articles << item.toArticleModel();
  return articles;
}

}  // namespace maralen
