#pragma once

#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// The small category entry an article carries in its "categories" list.
struct ArticleCategorySlimModel {
  qint64 id = 0;
  QString name;
  std::optional<QString> slug;
  std::optional<QString> icon;
  std::optional<QString> color;

  // An integer id as it is, any other value parsed from its trimmed text
  // (0 when that fails); texts from any scalar. Never raises for an object.
  static ArticleCategorySlimModel fromJson(const Json& object);
  // "id" and "name", then "slug", "icon" and "color" when set.
  Json toJson() const;

  bool operator==(const ArticleCategorySlimModel&) const = default;
};

// The one article record: read from the server's many JSON shapes, stored
// by the offline caches as its own JSON. A value: every derived value
// (pictures, family, tag tokens, display texts) is computed again on each
// call, so callers that need one often keep it themselves.
struct ArticleModel {
  QString id;
  QString title;
  std::optional<QString> summary;
  // Cleaned media paths: relative, "assets/", "data:" or absolute addresses.
  std::optional<QString> thumbnailUrl;
  std::optional<QString> coverImageUrl;
  std::optional<QString> author;
  std::optional<QString> contentJson;
  // Free text: a comma- or slash-separated list, bracket markers or the
  // JSON text of a list.
  std::optional<QString> tags;
  std::optional<QString> contentTags;
  std::optional<QString> categoryId;
  std::optional<QString> categoryName;
  std::optional<QString> articleType;
  bool isFeatured = false;
  bool isSpecial = false;
  bool isActive = true;
  qint64 viewCount = 0;
  // The server's texts as received; read as dates only where needed.
  std::optional<QString> publishedAt;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  QList<ArticleCategorySlimModel> categories;

  static constexpr const char* kFamilyGeneral = "general";
  static constexpr const char* kFamilyStory = "story";
  static constexpr const char* kFamilyCurrentAffairs = "current_affairs";
  static constexpr const char* kBundledImageFolder = "assets/offline/images/articles";

  // Tolerant field by field; raises FormatError only for a value that is not
  // an object and for a "categories" value that is not a list.
  static ArticleModel fromJson(const Json& object);
  // The elements of a JSON list that read as articles, in order: an element
  // that fails (not an object, a bad "categories") is skipped and counted in
  // `skipped`; the rest are kept. Raises FormatError when `list` is not a
  // list.
  static QList<ArticleModel> listFromJson(const Json& list, int* skipped = nullptr);
  // The 19 keys in field order (absent values as null), then "categories"
  // when there are any.
  Json toJson() const;

  bool hasContent() const;
  // The cleaned title, "Мақала" when nothing is left.
  QString displayTitle() const;
  std::optional<QString> displaySummary() const;

  // Where the card picture may come from, in order, without repeats: http(s)
  // addresses, "assets/" paths inside the assets folder and "data:"/"blob:"
  // texts.
  QStringList getThumbnailUrlCandidates() const;
  QStringList getCoverUrlCandidates() const;
  QString getValidThumbnailUrl() const;
  // The built-in pictures named after the id; none for a blank id or an id
  // that is not one safe file name.
  QStringList bundledImageCandidates() const;

  QStringList normalizedTags() const;
  QStringList normalizedCategories() const;
  QStringList normalizedTypes() const;
  QStringList articleCategoryFamilyTokens() const;
  QStringList articleTypeFamilyTokens() const;

  // "general", "story" or "current_affairs".
  QString articleFamily() const;
  bool belongsToArticleFamily(const QString& family) const;
  bool isSameArticleFamily(const ArticleModel& other) const;
  bool isStoryArticle() const;
  bool isSpecialArticle() const;

  // A family name, a category slug or a type to a family key.
  static QString normalizeArticleFamilyKey(const QString& text);
  // Of two copies, the one to keep; completed from the other when both
  // have the same id.
  static ArticleModel mergeDuplicates(const ArticleModel& a, const ArticleModel& b);

  // Shared with screens that collect the pictures of many articles.
  static std::optional<QString> extractFirstImageFromContent(const std::optional<QString>& content);
  static QStringList resolveUrlCandidates(const QList<std::optional<QString>>& paths);
  // The clean form of a media path; none for blank and placeholder texts.
  static std::optional<QString> normalizeMediaPath(const std::optional<QString>& raw);
  static bool looksLikeMediaPath(const QString& path);
  // Appends the server's upload spellings of `path`, resolved, to `out`
  // (skipping those already there).
  static void addUploadVariants(const QString& path, QStringList& out);
  // The origin the relative media paths are resolved against: the primary
  // server's scheme, host and port.
  static QString publicWebOrigin();

  bool operator==(const ArticleModel&) const = default;
};

// The derived values a list of articles is ordered and drawn by, computed
// once per record; re-ordering a home row then costs no parsing.
struct ArticleFacts {
  QString family;
  QStringList thumbnailCandidates;
  bool special = false;

  static ArticleFacts of(const ArticleModel& article);
};

}  // namespace maralen
