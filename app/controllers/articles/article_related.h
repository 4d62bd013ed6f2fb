#pragma once

#include "models/article_model.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace maralen {

// Which articles the reader offers below an article: the server's
// recommendations of the same family first, topped up from a local ranking
// of candidates by how much they share with the article.
class ArticleRelated {
 public:
  ArticleRelated() = delete;

  static constexpr int kLimit = 3;
  static constexpr int kCandidateCount = 120;

  static QList<ArticleModel> filterArticlesToSameFamily(const ArticleModel& article, const QList<ArticleModel>& list);
  // Up to three active candidates of the article's family, best score
  // first, then newest, then most viewed; those scoring 0 only when too few
  // score more.
  static QList<ArticleModel> selectRelatedArticles(const ArticleModel& current, const QList<ArticleModel>& candidates);
  // Up to three articles, the primary ones first, without the current one
  // and without repeats.
  static QList<ArticleModel> mergeRelatedArticles(const QString& id, const QList<ArticleModel>& selected,
                                                  const QList<ArticleModel>& primary);
  static int scoreArticleSimilarity(const ArticleModel& current, const ArticleModel& candidate);
  // How many of the candidate's tokens (repeats counted) the current
  // article's tokens hold.
  static int countSharedTokens(const QStringList& first, const QStringList& second);
  // publishedAt, else createdAt, else updatedAt, read leniently; the epoch
  // for none and for an unreadable first one.
  static qint64 candidateDateMs(const ArticleModel& article);
};

}  // namespace maralen
