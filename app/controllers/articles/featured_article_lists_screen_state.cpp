/*
 * Fills and refreshes a list of articles of one family from a seed or a stored snapshot and then
 * from the network. Each refresh takes a new generation number, loads a first page and, if that
 * page was full, continues with background pages. After every network await the loaders compare
 * their lifetime and generation and drop out when superseded. Results pass through mergeById and
 * store, which keeps the date-ordered and the displayed list in step, and changed() announces each
 * new state.
 */
#include "controllers/articles/featured_article_lists_screen_state.h"

#include "documents/segment_tag_utils.h"
#include "services/article_service.h"
#include "services/offline_snapshot_service.h"
#include "utils/async.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

namespace maralen {

const QString SpecialArticlesScreenState::kTitle = QStringLiteral("Мақалалар");
const QString SpecialArticlesScreenState::kEmptyText = QStringLiteral("Мақала табылмады");
const QString SpecialArticlesScreenState::kErrorText = QStringLiteral("Мақалаларды жүктеу кезінде қате пайда болды");
const QString SpecialArticlesScreenState::kRetryText = QStringLiteral("Қайта жүктеу");
const QString SpecialArticlesScreenState::kUntitled = QStringLiteral("Мақала");

// With a seed the list is readable at once and the network only updates it. Without one, the
// snapshot read and the first page run side by side, and the snapshot is used only if the list is
// still empty when it arrives.
SpecialArticlesScreenState::SpecialArticlesScreenState(QList<ArticleModel> seed, QString family, QObject* parent)
    : ScreenState(parent),
      family_(ArticleModel::normalizeArticleFamilyKey(family)),
      service_(std::make_shared<ArticleService>()) {
  if (!seed.isEmpty()) {
    articlesByDate_ = sortByDate(filterByFamily(seed, family_));
    shownArticles_ = sortForDisplay(articlesByDate_);
    loading_ = false;
    prefetch(8, 100);
    // The server refreshes the seed; the progress shows only while nothing
    // of the family is there to read.
    refresh(shownArticles_.isEmpty());
    return;
  }
  run(hydrateFromOfflineSnapshot(lifetime()), QStringLiteral("article list: snapshot"));
  refresh(true);
}

SpecialArticlesScreenState::~SpecialArticlesScreenState() {
  dispose();
}

void SpecialArticlesScreenState::onDispose() {
  // Makes the generation held by any running load stale, so its result is discarded when it
  // returns.
  ++loadGeneration_;
  service_->dispose();
}

void SpecialArticlesScreenState::prefetch(int count, int pageSize) {
  spawn(service_->prefetchNewArticlesInBackground(count, shownArticles_, pageSize),
        QStringLiteral("article list: prefetch"));
}

// Both lists are replaced together, the shown one derived from the dated one. Filtering here means
// that kCap counts only articles of this family.
void SpecialArticlesScreenState::store(QList<ArticleModel> merged) {
  articlesByDate_ = sortByDate(filterByFamily(merged, family_));
  shownArticles_ = sortForDisplay(articlesByDate_);
}

QCoro::Task<void> SpecialArticlesScreenState::hydrateFromOfflineSnapshot(Lifetime alive) {
  if (!shownArticles_.isEmpty()) co_return;
  try {
    const HomeSnapshotData snapshot = co_await OfflineSnapshotService::instance().readHomeSnapshot();
    // Tested again after the read, because the first network page may have arrived meanwhile and
    // must not be overwritten by older data.
    if (!alive || !shownArticles_.isEmpty()) co_return;
    const QList<ArticleModel> all = snapshot.allArticles();
    if (all.isEmpty()) co_return;
    store(all);
    loading_ = false;
    error_.reset();
    emit changed();
    prefetch(8, 100);
  } catch (const std::exception& error) {
    // Only logged: the network load started beside this one reports its own outcome to the screen.
    qInfo().noquote() << "article list: the snapshot was not read:" << failureTextForm(error);
  }
}

void SpecialArticlesScreenState::refresh(bool showProgress) {
  if (isDisposed()) return;
  const int generation = ++loadGeneration_;
  if (showProgress) loading_ = true;
  // A superseded background load returns without clearing this flag, so the new load has to do it.
  loadingMore_ = false;
  error_.reset();
  emit changed();
  run(loadFromNetwork(lifetime(), generation, showProgress), QStringLiteral("article list: first page"));
}

QCoro::Task<void> SpecialArticlesScreenState::loadFromNetwork(Lifetime alive, int generation, bool) {
  // This shared pointer keeps the service alive across the co_await even if the screen state is
  // destroyed meanwhile.
  const std::shared_ptr<ArticleService> service = service_;
  try {
    ArticleListQuery query;
    query.includeContent = true;
    const QList<ArticleModel> fetched = co_await service->fetchArticles(kFirstPage, query);
    if (!alive || generation != loadGeneration_) co_return;
    store(mergeById(articlesByDate_, fetched, false));
    loading_ = false;
    loadingMore_ = false;
    error_.reset();
    emit changed();
    prefetch(10, 120);
    // A short first page means the server has no more. The offset passed on is the number of rows
    // fetched, not the number kept.
    if (fetched.size() >= kFirstPage && articlesByDate_.size() < kCap)
      run(loadRemainingInBackground(alive, int(fetched.size()), generation),
          QStringLiteral("article list: further pages"));
  } catch (const std::exception& error) {
    qInfo().noquote() << "article list: the first page did not load:" << failureTextForm(error);
    if (!alive || generation != loadGeneration_) co_return;
    loading_ = false;
    loadingMore_ = false;
    // The lists stay as they are, so articles already loaded remain readable beside the error.
    error_ = kErrorText;
    emit changed();
  }
}

// Loads page after page until the cap, an empty or short page, a page without new ids, or a
// failure. `offset` counts fetched rows, since the family filter may drop some: 16 fetched and 10
// kept still means skipping 16.
QCoro::Task<void> SpecialArticlesScreenState::loadRemainingInBackground(Lifetime alive, int offset, int generation) {
  if (!alive || generation != loadGeneration_) co_return;
  const std::shared_ptr<ArticleService> service = service_;
  loadingMore_ = true;
  emit changed();
  while (alive && generation == loadGeneration_) {
    if (articlesByDate_.size() >= kCap) break;
    // Asks for no more than the cap has room for: with 190 held the page is 10 rather than 40.
    const int page = std::min(kBackgroundPage, kCap - int(articlesByDate_.size()));
    if (page <= 0) break;
    QList<ArticleModel> fetched;
    try {
      ArticleListQuery query;
      query.skip = offset;
      query.includeContent = true;
      fetched = co_await service->fetchArticles(page, query);
    } catch (const std::exception& error) {
      qInfo().noquote() << "article list: a further page did not load:" << failureTextForm(error);
      if (!alive || generation != loadGeneration_) co_return;
      // A failed further page ends the loading quietly; what is already listed stays, and the flag
      // is cleared below.
      break;
    }
    if (!alive || generation != loadGeneration_) co_return;
    if (fetched.isEmpty()) break;
    int added = 0;
    QList<ArticleModel> merged = mergeById(articlesByDate_, fetched, true, &added);
    // `added` is counted before the family filter, so a page of new articles from another family
    // does not stop the loop, while a page of known ids does.
    if (added == 0) break;
    store(std::move(merged));
    emit changed();
    offset += int(fetched.size());
    if (fetched.size() < page) break;
  }
  // A newer load owns the flag by now, so a superseded one must leave it alone.
  if (!alive || generation != loadGeneration_) co_return;
  loadingMore_ = false;
  emit changed();
}

// Held order is kept and new articles are appended: [A, B] with fetched [B, C, C] gives A, merged
// B, merged C, and `added` is 1. A repeat within `held` is dropped, whereas a repeat within
// `fetched` is merged.
QList<ArticleModel> SpecialArticlesScreenState::mergeById(const QList<ArticleModel>& held,
                                                          const QList<ArticleModel>& fetched, bool trimIds,
                                                          int* added) {
  const auto keyOf = [trimIds](const ArticleModel& article) { return trimIds ? article.id.trimmed() : article.id; };
  QList<ArticleModel> out;
  QHash<QString, qsizetype> at;
  for (const ArticleModel& article : held) {
    const QString key = keyOf(article);
    if (key.trimmed().isEmpty() || at.contains(key)) continue;
    // The size before the append is the index the article is about to get, so this has to come
    // first.
    at.insert(key, out.size());
    out.append(article);
  }
  int fresh = 0;
  for (const ArticleModel& article : fetched) {
    const QString key = keyOf(article);
    if (key.trimmed().isEmpty()) continue;
    if (const auto it = at.constFind(key); it != at.constEnd()) {
      out[*it] = ArticleModel::mergeDuplicates(out.at(*it), article);
      continue;
    }
    at.insert(key, out.size());
    out.append(article);
    ++fresh;
  }
  if (added) *added = fresh;
  return out;
}

QList<ArticleModel> SpecialArticlesScreenState::filterByFamily(const QList<ArticleModel>& articles,
                                                               const QString& family) {
  QList<ArticleModel> out;
  for (const ArticleModel& article : articles)
    if (article.belongsToArticleFamily(family)) out.append(article);
  return out;
}

QList<ArticleModel> SpecialArticlesScreenState::sortByDate(QList<ArticleModel> articles) {
  // Sorting pairs of date and index computes each date once and moves no article during the sort.
  // Equal dates keep their input order.
  std::vector<std::pair<qint64, qsizetype>> keyed;
  keyed.reserve(std::size_t(articles.size()));
  for (qsizetype i = 0; i < articles.size(); ++i) keyed.push_back({ArticleService::articleDateMs(articles.at(i)), i});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QList<ArticleModel> out;
  out.reserve(articles.size());
  // Each index occurs once in `keyed`, so no article is read again after being moved out.
  for (const auto& [date, index] : keyed) out.append(std::move(articles[index]));
  return out;
}

QList<ArticleModel> SpecialArticlesScreenState::sortForDisplay(const QList<ArticleModel>& byDate) {
  QList<ArticleModel> out;
  out.reserve(byDate.size());
  // Two passes over the dated list put the special articles first and keep the date order within
  // both groups.
  for (const bool special : {true, false})
    for (const ArticleModel& article : byDate)
      if (article.isSpecialArticle() == special) out.append(article);
  return out;
}

QString SpecialArticlesScreenState::cardTitle(const ArticleModel& article) {
  const QString title = SegmentTagUtils::sanitizePreviewText(article.title);
  // The test follows the sanitizing, so a title that cleans down to nothing also gets the
  // fallback.
  return title.isEmpty() ? kUntitled : title;
}

}  // namespace maralen
