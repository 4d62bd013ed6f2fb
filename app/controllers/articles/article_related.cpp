/*
 * Scores candidate articles against a current one and merges the best of them with a preferred
 * list. selectRelatedArticles drops unsuitable candidates, works out score and date once for each
 * of the others, sorts them and takes up to kLimit; mergeRelatedArticles can then use that pick to
 * fill the places the primary list leaves open. Both compare ids trimmed and skip blank ones. The
 * functions work from their arguments alone and share no state.
 */
#include "controllers/articles/article_related.h"

#include "models/record_date_lenient.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace maralen {
namespace {

// Absent and blank values both become an empty key, which the scoring treats as no match, so two
// articles without a category do not count as alike.
QString keyOf(const std::optional<QString>& value) {
  return value ? value->trimmed().toUpper() : QString();
}

}  // namespace

QList<ArticleModel> ArticleRelated::filterArticlesToSameFamily(const ArticleModel& article,
                                                               const QList<ArticleModel>& list) {
  QList<ArticleModel> out;
  for (const ArticleModel& candidate : list)
    if (article.isSameArticleFamily(candidate)) out.append(candidate);
  return out;
}

qint64 ArticleRelated::candidateDateMs(const ArticleModel& article) {
  const std::optional<QString>& text =
      article.publishedAt ? article.publishedAt : (article.createdAt ? article.createdAt : article.updatedAt);
  if (!text) return 0;
  const std::optional<RecordDateTime> parsed = parseLenientDateTime(*text);
  return parsed ? parsed->millisSinceEpoch() : 0;
}

int ArticleRelated::countSharedTokens(const QStringList& first, const QStringList& second) {
  if (first.isEmpty() || second.isEmpty()) return 0;
  // Repeats in `first` collapse in the set while repeats in `second` each count: [a, a] against
  // [a, a, b] gives 2.
  const QSet<QString> held(first.begin(), first.end());
  int shared = 0;
  for (const QString& token : second)
    if (held.contains(token)) ++shared;
  return shared;
}

// Same category (14), one shared category token (10), two shared tags (6) and equal special flags
// (1) make 31. As equal flags alone give 1, a score of 0 needs differing flags besides nothing in
// common.
int ArticleRelated::scoreArticleSimilarity(const ArticleModel& current, const ArticleModel& candidate) {
  int score = 0;
  const QString category = keyOf(current.categoryId);
  if (!category.isEmpty() && category == keyOf(candidate.categoryId)) score += 14;
  score += 10 * countSharedTokens(current.normalizedCategories(), candidate.normalizedCategories());
  const QString type = keyOf(current.articleType);
  if (!type.isEmpty() && type == keyOf(candidate.articleType)) score += 8;
  score += 7 * countSharedTokens(current.normalizedTypes(), candidate.normalizedTypes());
  score += 3 * countSharedTokens(current.normalizedTags(), candidate.normalizedTags());
  if (current.isSpecialArticle() == candidate.isSpecialArticle()) score += 1;
  return score;
}

QList<ArticleModel> ArticleRelated::selectRelatedArticles(const ArticleModel& current,
                                                          const QList<ArticleModel>& candidates) {
  // `article` points into `candidates`, which must stay unchanged while the ranking is in use.
  // Date and score are kept here so that the comparator need not compute them again.
  struct Ranked {
    const ArticleModel* article;
    QString id;
    qint64 date;
    int score;
  };
  const QString currentId = current.id.trimmed();
  const QString family = current.articleFamily();
  std::vector<Ranked> ranked;
  for (const ArticleModel& candidate : candidates) {
    const QString id = candidate.id.trimmed();
    if (id.isEmpty() || id == currentId || !candidate.isActive || candidate.articleFamily() != family) continue;
    ranked.push_back({&candidate, id, candidateDateMs(candidate), scoreArticleSimilarity(current, candidate)});
  }
  // The sort is stable, so candidates equal in score, date and views keep their input order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.date != b.date) return a.date > b.date;
    return a.article->viewCount > b.article->viewCount;
  });
  QList<ArticleModel> out;
  QSet<QString> taken;
  // The first pass takes scores above 0, the second fills up with the rest; `taken` stops the
  // second from repeating the first and also drops duplicate ids. The break leaves only the inner
  // loop, but a full list ends the second pass at its first entry.
  for (const bool scoredOnly : {true, false})
    for (const Ranked& entry : ranked) {
      if (out.size() >= kLimit) break;
      if ((scoredOnly && entry.score <= 0) || taken.contains(entry.id)) continue;
      taken.insert(entry.id);
      out.append(*entry.article);
    }
  return out;
}

QList<ArticleModel> ArticleRelated::mergeRelatedArticles(const QString& id, const QList<ArticleModel>& selected,
                                                         const QList<ArticleModel>& primary) {
  QList<ArticleModel> out;
  // Starting with the current article's id excludes it by the same test that removes repeats.
  QSet<QString> seen{id.trimmed()};
  // Primary comes first, so its copy wins when both lists hold an id. Two primary articles leave
  // room for just one selected.
  for (const QList<ArticleModel>* list : {&primary, &selected})
    for (const ArticleModel& article : *list) {
      if (out.size() >= kLimit) return out;
      const QString key = article.id.trimmed();
      if (key.isEmpty() || seen.contains(key)) continue;
      seen.insert(key);
      out.append(article);
    }
  return out;
}

}  // namespace maralen
