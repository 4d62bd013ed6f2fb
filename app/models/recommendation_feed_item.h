#pragma once

#include "models/article_model.h"
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// One entry of the recommendation feed. Field names are its JSON keys.
struct RecommendationFeedItem {
  // "article", "book", "course", "video", "audio", "song", "media", or ""
  // for anything else.
  QString contentType;
  // As the server sent it, untrimmed.
  QString contentId;
  QString title;
  std::optional<QString> summary;
  std::optional<QString> imageUrl;
  std::optional<QString> author;
  std::optional<QString> categoryId;
  std::optional<QString> categoryName;
  std::optional<QString> articleType;
  QList<ArticleCategorySlimModel> categories;
  std::optional<QString> language;
  std::optional<QString> difficulty;
  std::optional<QString> intent;
  std::optional<QString> format;
  std::optional<qint64> readingTimeMin;

  // The seven content types, in their fixed order.
  static const QStringList& contentTypes();
  // The server's type trimmed and lower-cased, "songs" read as "song"; ""
  // for anything else.
  static QString normalizeContentType(const QString& value);

  // Each field from its camel-case key, else its Pascal-case key; scalars
  // turned into text. Never raises: anything but an object gives the empty
  // item.
  static RecommendationFeedItem fromJson(const Json& object);
  // Every field under its key in field order, absent values as null.
  Json toJson() const;

  // A course, video, audio, song or media item.
  bool isMedia() const;
  // Whether it names a category, a type or categories the article families
  // can be told by.
  bool hasArticleFamilySignals() const;
  // The article the item stands for; fields the item lacks stay absent.
  ArticleModel toArticleModel() const;

  bool operator==(const RecommendationFeedItem&) const = default;
};

// The feed: its items in server order and the recommended ids per kind.
struct RecommendationFeedResult {
  QList<RecommendationFeedItem> items;
  QStringList recommendedArticleIds;
  QStringList recommendedBookIds;
  QStringList recommendedCourseIds;
  QStringList recommendedMediaIds;

  // The ids trimmed, empty ones dropped, each kept at its first place.
  static QStringList cleanIds(const QStringList& ids);
  // The feed of `items`, its id lists built from them: articles, books and
  // courses by type, and every media item's id (a course's id is in both
  // the course and the media list).
  static RecommendationFeedResult fromItems(QList<RecommendationFeedItem> items);

  // The article items (type exactly "article") that name a family signal,
  // as articles, in feed order.
  QList<ArticleModel> articleItemsAsModels() const;

  bool operator==(const RecommendationFeedResult&) const = default;
};

}  // namespace maralen
