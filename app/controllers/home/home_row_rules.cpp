/*
 * Builds the home's rows from plain lists by filtering, sorting, dropping repeated ids and
 * capping. An article row passes through two stages: a filter picks the articles that belong to it
 * and are not hidden, then one shared routine orders them around a fresh head and the recommended
 * ids. Books are either ordered from scratch or merged into the list already shown. Nothing is
 * remembered between calls, and only the book sort changes the list it is given.
 */
#include "controllers/home/home_row_rules.h"

#include "services/recommendation_service.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace maralen::home_rows {

namespace {

// Stands in for a missing creation date, so that undated books fall behind the books created after
// that day.
QDateTime fallbackDate() {
  return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
}

bool startsWithAsset(const std::optional<QString>& url) {
  return url && url->trimmed().startsWith(QLatin1String("assets/"));
}

// Serves all three article rows. With 15 distinct articles, a fresh head of 2 and a cap of 12, the
// two newest stay in front, the other 13 go through the ranking, and whatever then lies past the
// twelfth place is cut.
QList<ArticleModel> orderRow(const QList<ArticleModel>& filtered, int freshHead, int cap,
                             const QStringList& recommendedIds) {
  if (filtered.isEmpty()) return {};
  QList<ArticleModel> sorted = filtered;
  sortArticlesByDate(sorted);
  // Sorting comes before the duplicate check, so among articles sharing an id the first in date
  // order survives.
  QList<ArticleModel> unique;
  QSet<QString> seen;
  for (const ArticleModel& article : sorted) {
    const QString id = article.id.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    unique << article;
  }
  // A row shorter than its fresh head becomes all head: one article with a head of 2 gives a head
  // of 1 and an empty rest.
  const int head = std::min<int>(freshHead, int(unique.size()));
  QList<ArticleModel> result = unique.mid(0, head);
  QSet<QString> headIds;
  for (const ArticleModel& article : result) headIds.insert(article.id.trimmed());
  QList<ArticleModel> rest;
  for (int i = head; i < unique.size(); ++i)
    if (!headIds.contains(unique[i].id.trimmed())) rest << unique[i];
  result += RecommendationService::rankArticlesByRecommendationIds(rest, recommendedIds);
  // The cut comes after the ranking, so the ranking has a say in which older articles get into the
  // row.
  if (result.size() > cap) result.resize(cap);
  return result;
}

}  // namespace

// The disk is asked at each call, so a stored path whose file has since been deleted does not
// count, nor does a folder.
bool bookCoverIsPresentable(const BookModel& book) {
  const QString local = book.localCoverPath.value_or(QString()).trimmed();
  if (!local.isEmpty()) {
    try {
      if (QFileInfo(local).isFile()) return true;
    } catch (...) {
    }
  }
  return startsWithAsset(book.thumbnailUrl) || startsWithAsset(book.coverUrl);
}

// Zero and negative milliseconds count as having no date.
QDateTime bookSortDate(const BookModel& book) {
  const qint64 ms = book.createdDateMillis();
  if (ms < 1) return fallbackDate();
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Comparing milliseconds lets UTC dates and the local fallback mix. The id as last key keeps the
// order the same however the books arrive.
void sortBooksByDate(QList<BookModel>& books) {
  std::stable_sort(books.begin(), books.end(), [](const BookModel& a, const BookModel& b) {
    const qint64 da = bookSortDate(a).toMSecsSinceEpoch();
    const qint64 db = bookSortDate(b).toMSecsSinceEpoch();
    if (da != db) return da > db;
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    return a.id < b.id;
  });
}

QList<BookModel> orderBooksForHome(const QList<BookModel>& books) {
  if (books.isEmpty()) return {};
  QList<BookModel> sorted = books;
  sortBooksByDate(sorted);
  QList<BookModel> result;
  QSet<QString> seen;
  for (const BookModel& book : sorted) {
    const QString id = book.id.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    result << book;
  }
  return result;
}

// Shown [A, B] and incoming [B2, C], where B2 has B's id, give [A, B2, C]. Nothing is sorted here,
// so known books do not jump about.
QList<BookModel> mergeIncrementalBookLists(const QList<BookModel>& shown, const QList<BookModel>& incoming) {
  QList<BookModel> merged;
  // Index in the merged list for each trimmed id. It stays valid because the list is only appended
  // to or overwritten in place.
  QHash<QString, qsizetype> places;
  for (const BookModel& book : shown) {
    const QString id = book.id.trimmed();
    if (id.isEmpty()) continue;
    const auto place = places.constFind(id);
    if (place != places.constEnd()) {
      merged[*place] = book;
    } else {
      places.insert(id, merged.size());
      merged << book;
    }
  }
  const auto kept = [](const std::optional<QString>& mine, const std::optional<QString>& theirs) {
    return mine && !mine->trimmed().isEmpty() ? mine : theirs;
  };
  for (const BookModel& book : incoming) {
    const QString id = book.id.trimmed();
    if (id.isEmpty()) continue;
    const auto place = places.constFind(id);
    if (place == places.constEnd()) {
      places.insert(id, merged.size());
      merged << book;
      continue;
    }
    const BookModel& current = merged[*place];
    // Starting from the incoming copy means that each field not restored below takes the incoming
    // value.
    BookModel next = book;
    next.localCoverPath = kept(current.localCoverPath, book.localCoverPath);
    next.localFilePath = kept(current.localFilePath, book.localFilePath);
    next.isDownloaded = current.isDownloaded || book.isDownloaded;
    // Shown progress above zero wins even over a larger incoming value: 30 shown and 50 incoming
    // gives 30.
    next.readingProgress = current.readingProgress > 0 ? current.readingProgress : book.readingProgress;
    merged[*place] = std::move(next);
  }
  return merged;
}

// Order matters, and ids are compared untrimmed. A change in another field, such as the progress,
// goes unnoticed unless updatedAt moves with it.
bool bookListsAreEqual(const QList<BookModel>& a, const QList<BookModel>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].updatedAt != b[i].updatedAt) return false;
    if (a[i].localCoverPath.value_or(QString()) != b[i].localCoverPath.value_or(QString())) return false;
  }
  return true;
}

// Only the article's id is trimmed, so the set must hold trimmed ids. A blank id is never hidden.
bool isHiddenHomeArticleId(const QString& id, const QSet<QString>& hidden) {
  const QString trimmed = id.trimmed();
  return !trimmed.isEmpty() && hidden.contains(trimmed);
}

QList<ArticleModel> excludeHiddenHomeArticles(const QList<ArticleModel>& articles, const QSet<QString>& hidden) {
  if (hidden.isEmpty()) return articles;
  QList<ArticleModel> kept;
  for (const ArticleModel& article : articles)
    if (!isHiddenHomeArticleId(article.id, hidden)) kept << article;
  return kept;
}

QList<ArticleModel> filterArticlesByFamily(const QList<ArticleModel>& articles, const QString& family,
                                           const QSet<QString>& hidden) {
  const QString key = ArticleModel::normalizeArticleFamilyKey(family);
  QList<ArticleModel> kept;
  for (const ArticleModel& article : articles)
    if (!isHiddenHomeArticleId(article.id, hidden) && article.belongsToArticleFamily(key)) kept << article;
  return kept;
}

// Author-category articles are left out even when they belong to the general family, so the
// general row does not repeat the author row.
QList<ArticleModel> filterGeneralHomeArticles(const QList<ArticleModel>& articles, const QSet<QString>& hidden) {
  QList<ArticleModel> kept;
  for (const ArticleModel& article :
       filterArticlesByFamily(articles, QString::fromLatin1(ArticleModel::kFamilyGeneral), hidden))
    if (!isAuthorCategoryArticle(article)) kept << article;
  return kept;
}

QList<ArticleModel> filterAuthorCategoryArticles(const QList<ArticleModel>& articles, const QSet<QString>& hidden) {
  QList<ArticleModel> kept;
  for (const ArticleModel& article : articles)
    if (!isHiddenHomeArticleId(article.id, hidden) && isAuthorCategoryArticle(article)) kept << article;
  return kept;
}

QList<ArticleModel> orderArticlesForHome(const QList<ArticleModel>& articles, const QStringList& recommendedIds,
                                         const QSet<QString>& hidden) {
  return orderRow(filterGeneralHomeArticles(articles, hidden), kGeneralFreshHead, kGeneralCap, recommendedIds);
}

// With a fresh head of 0 even the newest article has no reserved place.
QList<ArticleModel> orderArticlesForFamily(const QList<ArticleModel>& articles, const QString& family,
                                           const QStringList& recommendedIds, const QSet<QString>& hidden) {
  return orderRow(filterArticlesByFamily(articles, family, hidden), kFamilyFreshHead, kFamilyCap, recommendedIds);
}

QList<ArticleModel> orderAuthorArticlesForHome(const QList<ArticleModel>& articles, const QStringList& recommendedIds,
                                               const QSet<QString>& hidden) {
  return orderRow(filterAuthorCategoryArticles(articles, hidden), kAuthorFreshHead, kAuthorCap, recommendedIds);
}

// Books skip both the progress and the hidden test: a finished book stays, an article at 90 stays
// and one at 91 goes. The order is kept.
QList<ContinueReadingItem> filterVisibleContinueReading(const QList<ContinueReadingItem>& items,
                                                        const QSet<QString>& hidden) {
  QList<ContinueReadingItem> kept;
  for (const ContinueReadingItem& item : items) {
    if (item.id.trimmed().isEmpty() || item.title.trimmed().isEmpty()) continue;
    if (item.isBook || (item.progressPercent <= kFinishedPercent && !isHiddenHomeArticleId(item.id, hidden)))
      kept << item;
  }
  return kept;
}

}  // namespace maralen::home_rows
