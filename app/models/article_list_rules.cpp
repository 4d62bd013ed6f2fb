/*
 * Orders and merges article lists and recognises articles about authors and books.
 * mergeArticleLists joins two lists by id and finishes with sortArticlesByDate, which takes its
 * keys from articleSortDate. The category check stands apart from these: it normalises names and
 * slugs to tokens and tests those.
 */
#include "models/article_list_rules.h"

#include "models/record_date_lenient.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace maralen::article_lists {

namespace {

QDateTime fallbackDate() {
  return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
}

}  // namespace

// The first date field that is set decides alone: a createdAt that does not parse gives the
// fallback of 2000 even when publishedAt could be read.
QDateTime articleSortDate(const ArticleModel& article) {
  for (const std::optional<QString>* field : {&article.createdAt, &article.publishedAt, &article.updatedAt}) {
    if (!field->has_value()) continue;
    const std::optional<RecordDateTime> parsed = parseLenientDateTime(field->value());
    return parsed ? QDateTime::fromMSecsSinceEpoch(parsed->millisSinceEpoch(), Qt::UTC) : fallbackDate();
  }
  return fallbackDate();
}

void sortArticlesByDate(QList<ArticleModel>& articles) {
  QList<std::pair<qint64, ArticleModel>> keyed;
  keyed.reserve(articles.size());
  // Keys are computed once, before sorting, so comparisons parse no dates. Articles with equal
  // dates keep their order.
  for (ArticleModel& article : articles)
    keyed.append({articleSortDate(article).toMSecsSinceEpoch(), std::move(article)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (qsizetype i = 0; i < keyed.size(); ++i) articles[i] = std::move(keyed[i].second);
}

// `places` maps a trimmed id to its index in `merged`, which stays valid because entries are only
// appended until the final sort. Within `first` a later duplicate replaces the earlier one in its
// place; one from `second` is merged with it. Articles with a blank id are dropped.
QList<ArticleModel> mergeArticleLists(const QList<ArticleModel>& first, const QList<ArticleModel>& second) {
  QList<ArticleModel> merged;
  QHash<QString, qsizetype> places;
  const auto add = [&](const ArticleModel& article, bool mergeIn) {
    const QString id = article.id.trimmed();
    if (id.isEmpty()) return;
    const auto place = places.constFind(id);
    if (place == places.constEnd()) {
      places.insert(id, merged.size());
      merged << article;
    } else if (mergeIn) {
      merged[*place] = ArticleModel::mergeDuplicates(merged[*place], article);
    } else {
      merged[*place] = article;
    }
  };
  for (const ArticleModel& article : first) add(article, false);
  for (const ArticleModel& article : second) add(article, true);
  sortArticlesByDate(merged);
  return merged;
}

QString normalizeArticleCategoryToken(const QString& text) {
  // The letter ё and the Kazakh letters lie outside а-я and are listed singly; without і, "кітап"
  // would become "к-тап" and miss the author test.
  static const QRegularExpression other(QStringLiteral("[^a-z0-9а-яёәіңғүұқөһ]+"));
  static const QRegularExpression dashes(QStringLiteral("-+"));
  static const QRegularExpression outer(QStringLiteral("^-|-$"));
  QString token = text.trimmed().toLower();
  if (token.isEmpty()) return {};
  token.replace(other, QStringLiteral("-"));
  token.replace(dashes, QStringLiteral("-"));
  token.remove(outer);
  return token;
}

bool looksLikeAuthorCategoryToken(const QString& token) {
  if (token.isEmpty()) return false;
  if (token == u"authors-and-books") return true;
  // "Authors & Books" arrives here as "authors-books" and passes.
  if (token.contains(u"authors") && token.contains(u"book")) return true;
  return token.contains(u"автор") && (token.contains(u"кітап") || token.contains(u"китап"));
}

bool isAuthorCategoryArticle(const ArticleModel& article) {
  const auto marks = [](const QString& text) {
    return looksLikeAuthorCategoryToken(normalizeArticleCategoryToken(text));
  };
  if (marks(article.categoryName.value_or(QString()))) return true;
  for (const ArticleCategorySlimModel& category : article.categories)
    if (marks(category.name) || marks(category.slug.value_or(QString()))) return true;
  return false;
}

}  // namespace maralen::article_lists
