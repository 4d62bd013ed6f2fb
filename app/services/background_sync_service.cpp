/*
 * Brings the offline data up to date in one run: catalogue, covers, article rows, banners and the
 * saved home and bookshelf snapshots. A scheduled task enters through runScheduledTask, which
 * tries an update check and then calls runSharedSync. That applies the minimum interval, starts
 * five loaders side by side and awaits mainSequence, which works through catalogue, feed and
 * covers in turn and takes in the loaders' results once all have finished. The start time is
 * stored before the work and the completion time only after a run that did not throw, so a failed
 * run does not hold back the next one.
 */
#include "services/background_sync_service.h"

#include "models/article_list_rules.h"
#include "models/book_category.h"
#include "models/book_model.h"
#include "services/article_service.h"
#include "services/article_thumbnail_cache_service.h"
#include "services/background_update_service.h"
#include "services/book_local_db.h"
#include "services/book_repository.h"
#include "services/diagnostic_sanitizer.h"
#include "services/offline_snapshot_service.h"
#include "services/profile_service.h"
#include "services/recommendation_service.h"
#include "services/slider_service.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <memory>

namespace maralen {

// Colours handed to banners by position in applySyncPalette. The list must not become empty,
// because its size is the divisor there.
const QStringList BackgroundSyncService::kBannerPalette = {"#1c63b7", "#177e73", "#5e6ad2", "#e6a23c", "#43c8bc"};

namespace {

// State kept per application context: whether initialize() ran, and the callback a scheduler would
// call, which is empty until backgroundSyncDispatcher() sets it.
struct Flag {
  bool initialized = false;
  BackgroundSyncService::TaskCallback callback;
};

Flag& flag() {
  return AppContext::current().get<Flag>();
}

// Log lines never carry a token, whatever an error or a task name holds.
void syncLine(const QString& what) {
  // Secrets are masked first and the result is sanitized, so both passes cover the whole message,
  // including error text from other services.
  qDebug().noquote() << QStringLiteral("[BackgroundSync] ") + sanitizeDiagnosticText(maskSecrets(what));
}

// Runs `task` to its end, its value kept for whoever awaits the completion
// later; the task must not fail.
template <typename T>
QCoro::Task<void> fill(QCoro::Task<T> task, Completion<T> done) {
  done.complete(co_await task);
}

// Starts `task` in the background and returns the completion its value will arrive in. The task
// returned by fill is dropped on purpose: a QCoro task starts at once and goes on running without
// its handle, which is what lets the loaders work beside the main sequence.
template <typename T>
Completion<T> launch(QCoro::Task<T> task) {
  Completion<T> done;
  fill(std::move(task), done);
  return done;
}

// The outcome of a task given a time limit: none when it failed or ran out.
template <typename T>
struct LimitRace {
  // Completed by whichever comes first, the task's end or the time limit.
  Completion<std::optional<T>> done;
  SingleShotTimer limit;
};

// Awaits the task and turns a standard exception into an empty result, so the waiting side sees a
// failure and a time-out alike. Holding `race` by shared pointer keeps the timer and the
// completion alive for as long as the task runs, even after the limit has passed; the task itself
// is not cancelled.
template <typename T>
QCoro::Task<void> runLimited(QCoro::Task<T> task, std::shared_ptr<LimitRace<T>> race) {
  std::optional<T> value;
  try {
    value = co_await task;
  } catch (const std::exception& error) {
    syncLine(QStringLiteral("a list failed: %1").arg(QString::fromUtf8(error.what())));
  }
  // The timer is stopped before the result is handed over, so the limit does not fire for a list
  // that has already ended.
  race->limit.cancel();
  race->done.complete(std::move(value));
}

// Gives the task's value, or none when it fails or `ms` milliseconds pass first. The timer and
// runLimited both complete the same race, and this coroutine waits for the first of them.
template <typename T>
QCoro::Task<std::optional<T>> within(QCoro::Task<T> task, qint64 ms) {
  auto race = std::make_shared<LimitRace<T>>();
  // The timer belongs to the race, so a strong pointer in its callback would make the race own
  // itself and never be freed.
  const std::weak_ptr<LimitRace<T>> weak = race;
  race->limit.start(ms, [weak] {
    if (const std::shared_ptr<LimitRace<T>> running = weak.lock()) {
      // The time-out is logged only if this call was the one that completed the race.
      if (running->done.complete(std::nullopt)) syncLine(QStringLiteral("a list ran out of time"));
    }
  });
  // Copied out first, because the next line moves `race` away and leaves it null.
  const Completion<std::optional<T>> done = race->done;
  runLimited(std::move(task), std::move(race));
  co_return co_await done;
}

// Turns an empty list into no value. In a snapshot update that means "leave the stored row", so an
// empty read from the local database does not wipe what was saved before.
template <typename T>
std::optional<QList<T>> nonEmpty(const QList<T>& list) {
  return list.isEmpty() ? std::nullopt : std::optional<QList<T>>(list);
}

std::optional<QStringList> nonEmpty(const QStringList& list) {
  return list.isEmpty() ? std::nullopt : std::optional<QStringList>(list);
}

QCoro::Task<QList<BookModel>> readBooks() {
  return BookLocalDb::instance().getBooks(BookListQuery{});
}

// The services of one run; released whatever the run's end.
struct RunServices {
  // Created anew for each run. Nothing disposes them when the struct goes out of scope, so every
  // way out of a run must call release().
  std::shared_ptr<ArticleService> articles = std::make_shared<ArticleService>();
  std::shared_ptr<ProfileService> profile = std::make_shared<ProfileService>();
  std::shared_ptr<RecommendationService> recommendations = std::make_shared<RecommendationService>();
  std::shared_ptr<SliderService> sliders = std::make_shared<SliderService>();

  void release() {
    articles->dispose();
    profile->dispose();
    recommendations->dispose();
    sliders->dispose();
  }
};

using ArticleRow = std::optional<QList<ArticleModel>>;

// The results of the five loaders started by runSharedSync. It is filled there by position, and
// four fields share one type, so changing the order here without changing it there would still
// compile and put rows in the wrong place.
struct Loaders {
  Completion<std::optional<QList<BannerItem>>> banners;
  Completion<ArticleRow> general;
  Completion<ArticleRow> authors;
  Completion<ArticleRow> stories;
  Completion<ArticleRow> currentAffairs;

  // Waits until all five have ended. They are already running, so awaiting them one after another
  // takes about as long as the slowest. The values stay readable afterwards: mainSequence awaits
  // the same completions again to fetch them.
  QCoro::Task<void> settle() const {
    co_await banners;
    co_await general;
    co_await authors;
    co_await stories;
    co_await currentAffairs;
  }
};

// Each loader holds the services it uses, so none outlives them.
QCoro::Task<std::optional<QList<BannerItem>>> bannersOf(std::shared_ptr<SliderService> sliders) {
  auto pending1 = BackgroundSyncService::loadBannersForSnapshot(*sliders);
  co_return co_await pending1;
}

QCoro::Task<ArticleRow> generalOf(std::shared_ptr<ArticleService> articles) {
  auto fetching = BackgroundSyncService::tryFetchArticles(
      [articles] { return articles->fetchArticles(BackgroundSyncService::kArticleTake); });
  co_return co_await fetching;
}

QCoro::Task<ArticleRow> authorsOf(std::shared_ptr<ArticleService> articles) {
  auto pending2 = BackgroundSyncService::loadAuthorArticlesForSnapshot(*articles);
  co_return co_await pending2;
}

QCoro::Task<ArticleRow> familyOf(std::shared_ptr<ArticleService> articles, QString family) {
  auto pending3 = BackgroundSyncService::loadFamilyArticlesForSnapshot(*articles, family);
  co_return co_await pending3;
}

// Runs the numbered steps strictly in turn. Both references point into the caller's frame, so the
// caller has to await this to its end. Apart from the profile overview, an exception from a step
// ends the sequence; snapshots saved by then remain.
QCoro::Task<void> mainSequence(const RunServices& services, const Loaders& loaders) {
  BookRepository& repository = BookRepository::instance();
  BookLocalDb& db = BookLocalDb::instance();
  OfflineSnapshotService& snapshots = OfflineSnapshotService::instance();

  // 1. The quick catalogue refresh, and the snapshots saved with it at once.
  auto pending4 = repository.refreshPreview();
  const RefreshResult preview = co_await pending4;
  // Saving here gives the offline views fresh books early, before the full refresh and the network
  // lists, and keeps them even if a later step throws.
  if (preview.hasData()) {
    auto pending5 = readBooks();
    QList<BookModel> books = co_await pending5;
    auto pending6 = db.getCategories();
    const QList<BookCategory> categories = co_await pending6;
    auto pending7 = repository.warmCoverCache(books, BackgroundSyncService::kCoverCount);
    co_await pending7;
    // Read again so that the snapshot is built from the rows as they stand after the cover step.
    auto pending8 = readBooks();
    books = co_await pending8;
    HomeSnapshotUpdate quick;
    quick.categories = nonEmpty(categories);
    quick.books = nonEmpty(books);
    auto pending9 = snapshots.saveHomeSnapshot(quick);
    co_await pending9;
    auto pending10 = snapshots.saveBookshelfSnapshot(nonEmpty(books), nonEmpty(categories));
    co_await pending10;
  }
  // 2. The full catalogue refresh reports its own failure in its result.
  auto pending11 = repository.refreshAll();
  // The result is not examined: the steps below work from whatever the local database holds,
  // whether or not the refresh succeeded.
  co_await pending11;

  // 3. The feed: nothing for a guest.
  QStringList bookIds;
  QStringList articleIds;
  // True only when the feed names articles. A feed with book ids alone leaves it false, and the
  // prefetch below then uses its smaller number.
  bool hasFeed = false;
  auto feeding = services.recommendations->fetchFeed(BackgroundSyncService::kFeedTake);
  // Without a feed both id lists stay empty, so nonEmpty() leaves the recommended ids out of the
  // updates below.
  if (const std::optional<RecommendationFeedResult> feed = co_await feeding) {
    bookIds = feed->recommendedBookIds;
    articleIds = feed->recommendedArticleIds;
    hasFeed = !articleIds.isEmpty();
  }

  // 4. and 5. Covers, then the snapshots with the ids.
  auto pending12 = readBooks();
  QList<BookModel> books = co_await pending12;
  auto pending13 = db.getCategories();
  QList<BookCategory> categories = co_await pending13;
  auto pending14 = repository.warmCoverCache(books, BackgroundSyncService::kCoverCount);
  co_await pending14;
  auto pending15 = readBooks();
  books = co_await pending15;
  auto pending16 = repository.cacheMissingCovers(books, BackgroundSyncService::kCoverCount);
  co_await pending16;
  {
    HomeSnapshotUpdate update;
    update.categories = nonEmpty(categories);
    update.books = nonEmpty(books);
    update.recommendedBookIds = nonEmpty(bookIds);
    update.recommendedArticleIds = nonEmpty(articleIds);
    auto pending17 = snapshots.saveHomeSnapshot(update);
    co_await pending17;
    auto pending18 = snapshots.saveBookshelfSnapshot(nonEmpty(books), nonEmpty(categories), nonEmpty(bookIds));
    co_await pending18;
  }

  // 6. to 11. The rows, the article cache and the thumbnails.
  auto settling = loaders.settle();
  // From here on every loader has ended, so the five awaits below just pick up stored values.
  co_await settling;
  const std::optional<QList<BannerItem>> banners = co_await loaders.banners;
  const ArticleRow general = co_await loaders.general;
  const ArticleRow authors = co_await loaders.authors;
  const ArticleRow stories = co_await loaders.stories;
  const ArticleRow currentAffairs = co_await loaders.currentAffairs;
  auto pending19 = services.articles->cleanupExpiredOfflineArticles(true);
  co_await pending19;
  // The pool is merged from the back: stories with current affairs, then authors in front of that,
  // then the general list in front of all. A row that failed to load counts as empty here, while
  // its optional stays unset for the snapshot.
  QList<ArticleModel> pool = BackgroundSyncService::mergeArticleLists(stories.value_or(QList<ArticleModel>{}),
                                                                      currentAffairs.value_or(QList<ArticleModel>{}));
  pool = BackgroundSyncService::mergeArticleLists(authors.value_or(QList<ArticleModel>{}), pool);
  pool = BackgroundSyncService::mergeArticleLists(general.value_or(QList<ArticleModel>{}), pool);
  // The prefetch is given the pool gathered above and told not to discover more; the recommended
  // ids go along with it, and each detail request gets its own time limit.
  ArticlePrefetchOptions options;
  options.detailTimeout = std::chrono::milliseconds(BackgroundSyncService::kBodyDetailTimeoutMs);
  options.discoverAdditional = false;
  options.recommendedArticleIds = articleIds;
  // The first argument is 8 when the feed named articles and 4 otherwise.
  auto prefetching = services.articles->prefetchNewArticlesInBackground(hasFeed ? 8 : 4, pool,
                                                                        BackgroundSyncService::kArticleTake, options);
  co_await prefetching;
  auto pending20 = repository.warmCoverCache(books, BackgroundSyncService::kCoverCount);
  co_await pending20;
  auto pending21 =
      ArticleThumbnailCacheService::instance().cacheMissingThumbnails(pool, BackgroundSyncService::kThumbnailCount);
  co_await pending21;
  // Read once more so that the final snapshots reflect the database after the last cover step.
  auto pending22 = readBooks();
  books = co_await pending22;

  // 13. Everything into the snapshots; a loader that gave nothing leaves its
  // row as stored.
  HomeSnapshotUpdate full;
  // The loaders' rows go in without nonEmpty(): a list that loaded but is empty is still a value,
  // unlike categories, books and ids, where empty counts as absent.
  full.banners = banners;
  full.articles = general;
  full.authorArticles = authors;
  full.storyArticles = stories;
  full.currentAffairsArticles = currentAffairs;
  full.categories = nonEmpty(categories);
  full.books = nonEmpty(books);
  full.recommendedBookIds = nonEmpty(bookIds);
  full.recommendedArticleIds = nonEmpty(articleIds);
  auto pending23 = snapshots.saveHomeSnapshot(full);
  co_await pending23;
  auto pending24 = snapshots.saveBookshelfSnapshot(nonEmpty(books), nonEmpty(categories), nonEmpty(bookIds));
  co_await pending24;

  // 14. The profile overview only warms its caches.
  try {
    // Comes last and inside its own try block: the snapshots are saved by now, and a standard
    // exception here is logged without making the run count as failed.
    auto pending25 = services.profile->fetchOverview();
    co_await pending25;
  } catch (const std::exception& error) {
    syncLine(QStringLiteral("the profile overview failed: %1").arg(QString::fromUtf8(error.what())));
  }
}

}  // namespace

// --- Entry points --------------------------------------------------------------------

QCoro::Task<void> BackgroundSyncService::initialize() {
  // Only records that it was called; no sync is started or scheduled here.
  flag().initialized = true;
  co_return;
}

bool BackgroundSyncService::isInitialized() {
  return flag().initialized;
}

// Empty until backgroundSyncDispatcher() has run in the current application context, so test it
// before calling.
BackgroundSyncService::TaskCallback BackgroundSyncService::dispatchedCallback() {
  return flag().callback;
}

// Registers the entry point for scheduled tasks in the current application context. Calling it
// again simply replaces the callback with an equal one.
void backgroundSyncDispatcher() {
  flag().callback = [](QString taskName, QVariantMap input) {
    return BackgroundSyncService::runScheduledTask(std::move(taskName), std::move(input));
  };
}

// Runs one scheduled task and tells whether the sync went through. A standard exception from the
// update check is logged and the sync still follows; a failed sync gives false instead of raising.
QCoro::Task<bool> BackgroundSyncService::runScheduledTask(QString taskName, QVariantMap input) {
  Q_UNUSED(input);
  // The desktop's toolkit is already up in the process that runs this.
  try {
    auto pending26 = BackgroundUpdateService::checkAndDownload(false);
    co_await pending26;
  } catch (const std::exception& error) {
    syncLine(QStringLiteral("the update check failed: %1").arg(QString::fromUtf8(error.what())));
  }
  try {
    // An interval of 0 means a scheduled task is not held back by the time of the last run. The
    // stored reason is the scheduler tag, a colon and the task name.
    auto pending27 = runSharedSync(0, QString::fromLatin1(kSchedulerTag) + u':' + taskName);
    co_await pending27;
  } catch (const std::exception& error) {
    syncLine(QStringLiteral("the sync failed: %1").arg(QString::fromUtf8(error.what())));
    co_return false;
  } catch (...) {
    syncLine(QStringLiteral("the sync failed"));
    co_return false;
  }
  co_return true;
}

// True when a run may start: no interval is set, no completed run is recorded (`lastMs` below 1),
// or enough time has passed. With an interval of 60000 and a last run at 100000, 150000 is refused
// and 160000 is allowed, since the limit itself counts as enough.
bool BackgroundSyncService::intervalAllows(qint64 nowMs, qint64 lastMs, qint64 minIntervalMs) {
  return minIntervalMs <= 0 || lastMs < 1 || nowMs - lastMs >= minIntervalMs;
}

// Does one run unless the last completed one is less than `minIntervalMs` ago. A skipped run
// returns normally and writes nothing, so callers cannot tell it from a finished one. A failure in
// the main sequence is passed on after the clean-up.
QCoro::Task<void> BackgroundSyncService::runSharedSync(qint64 minIntervalMs, QString reason) {
  auto pending28 = createStore();
  co_await pending28;
  auto pending29 = PrefsStore::getInstance();
  PrefsStore prefs = co_await pending29;
  const qint64 now = Clock::current().nowMs();
  const qint64 last = prefs.getInt(QString::fromLatin1(kLastCompletedKey)).value_or(0);
  if (!intervalAllows(now, last, minIntervalMs)) co_return;
  auto pending30 = prefs.setInt(QString::fromLatin1(kLastStartedKey), now);
  co_await pending30;
  // A task name is the scheduler's text: whatever secret it might carry is
  // masked before it is kept.
  auto pending31 = prefs.setString(QString::fromLatin1(kLastReasonKey), maskSecrets(reason));
  co_await pending31;

  RunServices services;
  // All five loaders start here, before the main sequence, so their network time overlaps with the
  // catalogue refresh. The order must match the fields of Loaders.
  Loaders loaders{launch(bannersOf(services.sliders)), launch(generalOf(services.articles)),
                  launch(authorsOf(services.articles)),
                  launch(familyOf(services.articles, QString::fromLatin1(ArticleModel::kFamilyStory))),
                  launch(familyOf(services.articles, QString::fromLatin1(ArticleModel::kFamilyCurrentAffairs)))};
  // The exception is kept and dealt with after the try block because C++ does not allow co_await
  // inside a catch handler, and the clean-up has to await the loaders.
  std::exception_ptr failure;
  try {
    auto pending32 = mainSequence(services, loaders);
    co_await pending32;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The loaders end on their own limits; they use the services, so those
    // are released only after them.
    auto settling = loaders.settle();
    co_await settling;
    services.release();
    syncLine(QStringLiteral("a run ended early: %1").arg(describeException(failure)));
    std::rethrow_exception(failure);
  }
  // On this path mainSequence has already waited for the loaders, so no second settle is needed
  // before the release.
  services.release();
  // The clock is read again, so the interval is measured from the end of the run and not from
  // `now`, taken at its start.
  auto pending33 = prefs.setInt(QString::fromLatin1(kLastCompletedKey), Clock::current().nowMs());
  co_await pending33;
}

// --- Loaders ---------------------------------------------------------------------------

QCoro::Task<std::optional<QList<BannerItem>>> BackgroundSyncService::loadBannersForSnapshot(SliderService& sliders) {
  std::optional<QList<BannerItem>> banners;
  try {
    auto pending34 = sliders.fetchActiveSliders();
    banners = co_await pending34;
  } catch (const std::exception& error) {
    syncLine(QStringLiteral("the banners failed: %1").arg(QString::fromUtf8(error.what())));
  }
  // No value means the load failed or gave none; an empty list passes through as a value.
  if (!banners) co_return std::nullopt;
  co_return applySyncPalette(std::move(*banners));
}

// Overwrites each banner's colour by its position, going round the palette of five: banner 0 gets
// the first colour, banner 5 the first again and banner 7 the third.
QList<BannerItem> BackgroundSyncService::applySyncPalette(QList<BannerItem> banners) {
  for (qsizetype i = 0; i < banners.size(); ++i) banners[i].color = kBannerPalette[i % kBannerPalette.size()];
  return banners;
}

// Gives the fetched list sorted by date, or none when the fetch failed or ran past
// kArticleFetchLimitMs. It takes a function and not a started task, so that an exception thrown
// while the request is being set up is caught here as well.
QCoro::Task<std::optional<QList<ArticleModel>>> BackgroundSyncService::tryFetchArticles(ArticleFetch fetch) {
  std::optional<QList<ArticleModel>> list;
  try {
    auto pending35 = within(fetch(), kArticleFetchLimitMs);
    list = co_await pending35;
  } catch (const std::exception& error) {
    syncLine(QStringLiteral("a list failed: %1").arg(QString::fromUtf8(error.what())));
  }
  if (list) sortArticlesByDate(*list);
  co_return list;
}

// Builds one family's row from two sources, the list fetched by type and the matching part of the
// general list. The fetches run one after the other, each with its own limit, so this can take up
// to twice that limit. `articles` is captured by reference and must stay alive until the end,
// which familyOf ensures by holding the service.
QCoro::Task<std::optional<QList<ArticleModel>>> BackgroundSyncService::loadFamilyArticlesForSnapshot(
    ArticleService& articles, QString family) {
  auto typedFetch = tryFetchArticles([&articles, family] { return articles.fetchArticlesByType(family); });
  const std::optional<QList<ArticleModel>> typed = co_await typedFetch;
  auto generalFetch = tryFetchArticles([&articles] { return articles.fetchArticles(kRowGeneralTake); });
  const std::optional<QList<ArticleModel>> general = co_await generalFetch;
  // One answer is enough for a row. None is returned only when both failed; if the general list
  // loads but nothing in it matches, the row can be empty yet present.
  if (!typed && !general) co_return std::nullopt;
  const QList<ArticleModel> merged = mergeArticleLists(
      typed.value_or(QList<ArticleModel>{}), filterArticlesByFamily(general.value_or(QList<ArticleModel>{}), family));
  // Shorter lists come back whole, as mid() stops at the end.
  co_return merged.mid(0, kRowCap);
}

// Works like the family loader, but asks for a category slug and applies the author-category test
// to the general list. The typed list is taken as the server gave it.
QCoro::Task<std::optional<QList<ArticleModel>>> BackgroundSyncService::loadAuthorArticlesForSnapshot(
    ArticleService& articles) {
  auto typedFetch = tryFetchArticles([&articles] {
    ArticleListQuery query;
    query.categorySlug = QStringLiteral("authors-and-books");
    return articles.fetchArticles(kRowTypedTake, query);
  });
  const std::optional<QList<ArticleModel>> typed = co_await typedFetch;
  auto generalFetch = tryFetchArticles([&articles] { return articles.fetchArticles(kRowGeneralTake); });
  const std::optional<QList<ArticleModel>> general = co_await generalFetch;
  if (!typed && !general) co_return std::nullopt;
  const QList<ArticleModel> merged = mergeArticleLists(
      typed.value_or(QList<ArticleModel>{}), filterAuthorCategoryArticles(general.value_or(QList<ArticleModel>{})));
  co_return merged.mid(0, kRowCap);
}

// --- List rules --------------------------------------------------------------------------

QList<ArticleModel> BackgroundSyncService::filterArticlesByFamily(const QList<ArticleModel>& articles,
                                                                  const QString& family) {
  // The family name is normalized once, before the loop, and each article is tested against that
  // key; the order of the articles is kept.
  const QString key = ArticleModel::normalizeArticleFamilyKey(family);
  QList<ArticleModel> kept;
  for (const ArticleModel& article : articles)
    if (article.belongsToArticleFamily(key)) kept << article;
  return kept;
}

QList<ArticleModel> BackgroundSyncService::filterAuthorCategoryArticles(const QList<ArticleModel>& articles) {
  QList<ArticleModel> kept;
  for (const ArticleModel& article : articles)
    if (article_lists::isAuthorCategoryArticle(article)) kept << article;
  return kept;
}

// This and the three functions below only pass on to article_lists, so a change to the rules
// belongs there and affects its other users too.
QList<ArticleModel> BackgroundSyncService::mergeArticleLists(const QList<ArticleModel>& first,
                                                             const QList<ArticleModel>& second) {
  return article_lists::mergeArticleLists(first, second);
}

void BackgroundSyncService::sortArticlesByDate(QList<ArticleModel>& articles) {
  article_lists::sortArticlesByDate(articles);
}

QString BackgroundSyncService::normalizeArticleCategoryToken(const QString& text) {
  return article_lists::normalizeArticleCategoryToken(text);
}

bool BackgroundSyncService::looksLikeAuthorCategoryToken(const QString& token) {
  return article_lists::looksLikeAuthorCategoryToken(token);
}

}  // namespace maralen
