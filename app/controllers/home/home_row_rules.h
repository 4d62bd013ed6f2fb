#pragma once

#include "models/article_list_rules.h"
#include "models/article_model.h"
#include "models/book_model.h"
#include "models/continue_reading_item.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace maralen {

// How the home orders and filters its rows: pure rules shared by the
// snapshot hydration, the watchers and the row loaders.
namespace home_rows {

// Fresh-head size and cap of each article row.
inline constexpr int kGeneralFreshHead = 2;
inline constexpr int kGeneralCap = 12;
inline constexpr int kFamilyFreshHead = 0;
inline constexpr int kFamilyCap = 5;
inline constexpr int kAuthorFreshHead = 1;
inline constexpr int kAuthorCap = 5;
inline constexpr int kContinueReadingItems = 10;
// Articles read further than this leave the continue-reading row.
inline constexpr int kFinishedPercent = 90;

// A cover is shown at once: a local file that exists, else a built-in
// asset. Any error of the file test counts as missing.
bool bookCoverIsPresentable(const BookModel& book);

// The book's date: its creation instant, 1 January 2000 (local) without one.
QDateTime bookSortDate(const BookModel& book);
// Newest first, then the larger updatedAt, then the smaller id.
void sortBooksByDate(QList<BookModel>& books);
// Newest first, one book per trimmed id, books without id dropped.
QList<BookModel> orderBooksForHome(const QList<BookModel>& books);
// The shown books (by trimmed id, a repeated id replacing the earlier one
// in its place) with the incoming ones merged in: a fresher server copy
// takes the shown one's place but keeps what only this machine knows (the
// cover file, the downloaded document, the progress); new books follow.
QList<BookModel> mergeIncrementalBookLists(const QList<BookModel>& shown, const QList<BookModel>& incoming);
// Same length and, place by place, the same id, local cover path (none as
// empty) and updatedAt.
bool bookListsAreEqual(const QList<BookModel>& a, const QList<BookModel>& b);

using article_lists::articleSortDate;
using article_lists::mergeArticleLists;
using article_lists::sortArticlesByDate;

bool isHiddenHomeArticleId(const QString& id, const QSet<QString>& hidden);
QList<ArticleModel> excludeHiddenHomeArticles(const QList<ArticleModel>& articles, const QSet<QString>& hidden);
QList<ArticleModel> filterArticlesByFamily(const QList<ArticleModel>& articles, const QString& family,
                                           const QSet<QString>& hidden);

using article_lists::isAuthorCategoryArticle;
using article_lists::looksLikeAuthorCategoryToken;
using article_lists::normalizeArticleCategoryToken;
QList<ArticleModel> filterGeneralHomeArticles(const QList<ArticleModel>& articles, const QSet<QString>& hidden);
QList<ArticleModel> filterAuthorCategoryArticles(const QList<ArticleModel>& articles, const QSet<QString>& hidden);

// The rows: the row's articles newest first, one per id; the fresh head
// keeps its place and the rest follows the recommended ids; capped.
QList<ArticleModel> orderArticlesForHome(const QList<ArticleModel>& articles, const QStringList& recommendedIds,
                                         const QSet<QString>& hidden);
QList<ArticleModel> orderArticlesForFamily(const QList<ArticleModel>& articles, const QString& family,
                                           const QStringList& recommendedIds, const QSet<QString>& hidden);
QList<ArticleModel> orderAuthorArticlesForHome(const QList<ArticleModel>& articles, const QStringList& recommendedIds,
                                               const QSet<QString>& hidden);

// The items the home may show: an id and a title, and a book or an article
// at most 90 % read that is not hidden.
QList<ContinueReadingItem> filterVisibleContinueReading(const QList<ContinueReadingItem>& items,
                                                        const QSet<QString>& hidden);

}  // namespace home_rows
}  // namespace maralen
