#pragma once

#include "models/article_model.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace maralen::article_lists {

// createdAt, else publishedAt, else updatedAt; an unreadable first present
// text (or none) gives 1 January 2000 (local).
QDateTime articleSortDate(const ArticleModel& article);
// Newest first; articles of one instant keep their order.
void sortArticlesByDate(QList<ArticleModel>& articles);
// One article per trimmed id (later copies of the first list replace,
// those of the second merge in), newest first; articles without an id are
// dropped.
QList<ArticleModel> mergeArticleLists(const QList<ArticleModel>& first, const QList<ArticleModel>& second);

// Lower case, runs of anything but Latin, Cyrillic and Kazakh letters and
// digits turned into one "-", no outer "-".
QString normalizeArticleCategoryToken(const QString& text);
bool looksLikeAuthorCategoryToken(const QString& token);
// Whether the article's category name, or a category's name or slug, marks
// the authors-and-books family.
bool isAuthorCategoryArticle(const ArticleModel& article);

}  // namespace maralen::article_lists
