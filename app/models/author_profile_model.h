#pragma once

#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// How the author page groups an author's writings, in this order.
enum class AuthorMaterialKind { article, essay, memoir, media };

// The tolerant readers of the author records. Every key is looked up in
// camel case, then in Pascal case; the first non-null value wins.
namespace author_values {

// An integer as it is, a real truncated toward zero, null as `fallback`;
// anything else by its text form parsed as a whole decimal number, else
// `fallback` (so "12" is 12, while "7.9", "7 кітап" and true are not
// numbers). Values beyond the range of int are held at its ends.
int toInt(const Json* value, int fallback = 0);
// The trimmed text form; none for null, absent or blank.
std::optional<QString> nullableString(const Json* value);
// The text form of a value: a string as it is, other scalars as JSON writes
// them; none for null.
std::optional<QString> textOf(const Json* value);
// The value under `camel` or its Pascal-case spelling.
const Json* field(const Json& object, std::string_view camel);
// The kind of a writing from its type, then its label, then (only when it
// names a memoir or an essay) its title.
AuthorMaterialKind materialKind(const QString& type, const QString& label, const QString& title);

}  // namespace author_values

// One author in the rotating row or in a profile's related authors.
struct AuthorCircleItem {
  QString name;
  QString initials;
  std::optional<QString> avatarUrl;
  int bookCount = 0;
  int articleCount = 0;

  static AuthorCircleItem fromJson(const Json& object);
  bool operator==(const AuthorCircleItem&) const = default;
};

// One answer for the rotating author row.
struct AuthorCirclesResponse {
  QString category;
  QString displayTitle = QStringLiteral("Танымал авторлар");
  QString subtitle;
  int totalAuthorsInPool = 0;
  int visibleCount = 0;
  int rotationSeed = 1;
  QList<AuthorCircleItem> authors;

  // Entries without a name are dropped; the counts default to the number
  // kept.
  static AuthorCirclesResponse fromJson(const Json& object);
  // The answer when neither the server nor the catalogue may give one.
  static AuthorCirclesResponse empty();
  bool operator==(const AuthorCirclesResponse&) const = default;
};

// One titled block of a biography.
struct AuthorBiographySection {
  QString heading = QStringLiteral("Өмірбаяны");
  QString content;

  static AuthorBiographySection fromJson(const Json& object);
  bool operator==(const AuthorBiographySection&) const = default;
};

// A book by the author, or one about the author.
struct AuthorBookItem {
  QString id;
  QString title;
  QString author;
  std::optional<QString> description;
  std::optional<QString> categoryId;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> coverUrl;

  static AuthorBookItem fromJson(const Json& object);
  bool operator==(const AuthorBookItem&) const = default;
};

// An article or story by or about the author.
struct AuthorArticleItem {
  QString id;
  QString title;
  std::optional<QString> summary;
  std::optional<QString> author;
  std::optional<QString> thumbnailUrl;
  QString articleType = QStringLiteral("general");
  QString articleTypeLabel = QStringLiteral("Мақала");
  int viewCount = 0;

  static AuthorArticleItem fromJson(const Json& object);
  AuthorMaterialKind materialKind() const;
  bool isStory() const;
  bool operator==(const AuthorArticleItem&) const = default;
};

// A link to an outside page about the author.
struct AuthorWebMaterial {
  QString title;
  QString url;
  QString sourceName;
  QString materialType = QStringLiteral("article");
  QString materialTypeLabel = QStringLiteral("Әдеби материал");
  std::optional<QString> snippet;

  static AuthorWebMaterial fromJson(const Json& object);
  AuthorMaterialKind materialKind() const;
  bool operator==(const AuthorWebMaterial&) const = default;
};

// Everything known about one author. An empty name is no profile.
struct AuthorProfileResponse {
  QString name;
  QStringList aliases;
  QString initials;
  std::optional<QString> avatarUrl;
  QString subtitle = QStringLiteral("Жазушы");
  std::optional<QString> birthDeathYears;
  std::optional<QString> biographySummary;
  QList<AuthorBiographySection> biographySections;
  std::optional<QString> wikipediaUrl;
  QList<AuthorBookItem> authoredBooks;
  QList<AuthorArticleItem> authoredStories;
  QList<AuthorBookItem> researchBooksAboutAuthor;
  QList<AuthorArticleItem> articlesAboutAuthor;
  QList<AuthorWebMaterial> webMaterials;
  QList<AuthorCircleItem> relatedAuthors;

  static AuthorProfileResponse fromJson(const Json& object);

  // The author's books and own stories.
  int totalWorksCount() const;
  // The non-story writings of both article lists, each id once, in order of
  // first appearance.
  QList<AuthorArticleItem> materials() const;
  bool operator==(const AuthorProfileResponse&) const = default;
};

}  // namespace maralen
