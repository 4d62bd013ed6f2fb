/*
 * Keeps the list behind a bookshelf screen filled, ranked and fresh. On start the offline
 * snapshot, the repository's watched lists and a recommendation feed run side by side; a book list
 * is filtered, then ranked, before it lands in shelfBooks_, and the views hear of it through
 * change signals. A network refresh does not hand its books over directly: its result only updates
 * flags and the failure streak, while the books arrive through the repository watcher. Call
 * start() first and firstFrameShown() once the screen is up, since the first refresh waits for
 * that. Coroutines take a Lifetime before their first suspension and test it before touching
 * members again, because the screen may be disposed in between.
 */
#include "controllers/bookshelf/bookshelf_screen_state.h"

#include "config/api_config.h"
#include "platform/app_paths.h"
#include "platform/lifecycle_source.h"
#include "services/book_service.h"
#include "services/error_reporting_service.h"
#include "services/image_cache_manager.h"
#include "services/image_downloader.h"
#include "services/network_region_service.h"
#include "services/offline_snapshot_service.h"
#include "services/reader_journey_service.h"
#include "services/recommendation_service.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace maralen {

namespace {

// Wraps a reference in a shared_ptr whose deleter does nothing, so singletons fit the same seam
// fields as owned objects. The object must outlive each copy of the pointer.
template <typename T>
std::shared_ptr<T> unowned(T& object) {
  return std::shared_ptr<T>(&object, [](T*) {});
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Books with no usable creation time (zero or negative millis) sort as if made at local midnight
// on 1 January 2000, so they fall behind books created later than that instead of getting a date
// of 1970 or earlier.
qint64 sortDateOf(const BookModel& book) {
  const qint64 millis = book.createdDateMillis();
  if (millis >= 1) return millis;
  static const qint64 floor = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
  return floor;
}

}  // namespace

// Only wires things up; no timer runs and no data is asked for until start().
BookshelfScreenState::BookshelfScreenState(BookshelfParams params, BookshelfSeams seams, QObject* parent)
    : ScreenState(parent),
      params_(std::move(params)),
      seams_(std::move(seams)),
      bookService_(std::make_unique<BookService>()),
      regionService_(std::make_unique<NetworkRegionService>()),
      errorReporter_(std::make_unique<ErrorReportingService>()),
      jobWatchTimer_(new PeriodicTimer(this)),
      periodicRefreshTimer_(new PeriodicTimer(this)) {
  // Seams the caller filled stay as they are; only the missing ones fall back to the app-wide
  // services.
  if (!seams_.recommendations) seams_.recommendations = unowned(RecommendationService::instance());
  if (!seams_.journey) seams_.journey = unowned(ReaderJourneyService::instance());
  if (!seams_.supportPath) seams_.supportPath = [] { return getSupportPathOrNull(); };
  connect(jobWatchTimer_, &PeriodicTimer::tick, this,
          [this] { run(BookRepository::instance().markStalledJobs(), QStringLiteral("bookshelf stalled jobs")); });
  connect(periodicRefreshTimer_, &PeriodicTimer::tick, this, [this] {
    // A tick that meets a running refresh or bulk download is dropped, not queued; the next tick
    // tries again.
    if (isDisposed() || isRefreshing_ || isBulkDownloading_) return;
    run(triggerRefresh(), QStringLiteral("bookshelf periodic refresh"));
  });
}

// Disposal has to happen in this destructor: by the time the ScreenState destructor runs, the
// timers, subscriptions and services held here are already gone.
BookshelfScreenState::~BookshelfScreenState() {
  dispose();
}

// Works once per object; later calls return at once, so the lifecycle connection and the watchers
// are never doubled.
void BookshelfScreenState::start() {
  if (started_ || isDisposed()) return;
  started_ = true;
  // Set before the snapshot is read, because hydration fills the categories only when they are
  // still empty.
  shelfCategories_ = params_.initialCategories;
  lifecycleConnection_ =
      connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::Resumed && !isDisposed())
          run(triggerRefresh(), QStringLiteral("bookshelf refresh on resume"));
      });
  armSlowNetworkHint();
  run(hydrateFromOfflineSnapshot(), QStringLiteral("bookshelf snapshot"));
  if (seams_.watchRepository) startWatchers();
  run(refreshBookshelfRecommendations(), QStringLiteral("bookshelf recommendations"));
  periodicRefreshTimer_->start(kPeriodicRefreshMs);
}

void BookshelfScreenState::firstFrameShown() {
  if (isDisposed()) return;
  run(runInitialBackgroundSync(), QStringLiteral("bookshelf first refresh"));
}

// Cuts off the sources that call back into this object. Coroutines already suspended are not
// cancelled here; they stop by themselves when their Lifetime test fails.
void BookshelfScreenState::onDispose() {
  disconnect(lifecycleConnection_);
  for (const std::shared_ptr<ImageDownloader>& downloader : imageDownloaders_) downloader->dispose();
  imageDownloaders_.clear();
  booksSubscription_.cancel();
  categoriesSubscription_.cancel();
  jobsSubscription_.cancel();
  jobWatchTimer_->stop();
  slowNetworkTimer_.cancel();
  periodicRefreshTimer_->stop();
  errorReporter_->dispose();
  bookService_->dispose();
}

// --- Filling the list ------------------------------------------------------

QList<BookModel> BookshelfScreenState::filtered(QList<BookModel> books) const {
  // Keeps a book that is downloaded or has been started; both must be missing for it to go.
  if (params_.myBooksOnly) {
    books.erase(std::remove_if(books.begin(), books.end(),
                               [](const BookModel& b) { return !b.isDownloaded && !(b.readingProgress > 0); }),
                books.end());
  }
  // An absent set means no category filter, while a present but empty set removes every book.
  // Books without a category never pass this filter.
  if (params_.categoryIds) {
    const QSet<QString>& ids = *params_.categoryIds;
    books.erase(std::remove_if(books.begin(), books.end(),
                               [&ids](const BookModel& b) { return !b.categoryId || !ids.contains(*b.categoryId); }),
                books.end());
  }
  return books;
}

// Shows the stored shelf while the database and network are still on their way. If nothing is left
// after filtering, only the categories are announced and the loading state stays.
QCoro::Task<void> BookshelfScreenState::hydrateFromOfflineSnapshot() {
  const Lifetime alive = lifetime();
  auto reading = OfflineSnapshotService::instance().readBookshelfSnapshot();
  const BookshelfSnapshotData snapshot = co_await reading;
  if (!alive) co_return;
  if (showCategoryFilter() && shelfCategories_.isEmpty()) shelfCategories_ = snapshot.categories;
  const QList<BookModel> books = filtered(snapshot.books);
  if (books.isEmpty()) {
    emit categoriesChanged();
    co_return;
  }
  // The snapshot's own ids are passed only when it has some; std::nullopt makes rankBooks use the
  // ids held in memory.
  const QList<BookModel> ranked = rankBooks(
      books, snapshot.recommendedBookIds.isEmpty() ? std::nullopt : std::optional(snapshot.recommendedBookIds));
  // Ids from a live feed that came back sooner win over the stored ones.
  if (recommendedBookIds_.isEmpty() && !snapshot.recommendedBookIds.isEmpty())
    recommendedBookIds_ = snapshot.recommendedBookIds;
  // A list the database delivered first is never replaced by the snapshot.
  const bool taken = shelfBooks_.isEmpty();
  if (taken) {
    shelfBooks_ = ranked;
    isLoading_ = false;
  }
  emit categoriesChanged();
  if (taken) {
    emit booksChanged();
    emit flagsChanged();
  }
  clearSlowNetworkHint();
}

void BookshelfScreenState::startWatchers() {
  BookRepository& repository = BookRepository::instance();
  if (showCategoryFilter()) {
    categoriesSubscription_ = repository.watchCategories();
    categoriesSubscription_.listen([this](const QList<BookCategory>& categories) {
      if (isDisposed()) return;
      // An empty answer does not wipe categories that are already shown.
      if (categories.isEmpty() && !shelfCategories_.isEmpty()) return;
      shelfCategories_ = categories;
      if (selectedCategoryId_) {
        const QList<BookCategory> catalog = catalogCategories();
        const bool present = std::any_of(catalog.begin(), catalog.end(),
                                         [this](const BookCategory& c) { return c.id == *selectedCategoryId_; });
        // If the selected category has left the catalog, the selection is dropped and the whole
        // shelf shows again. Otherwise visibleBooks() would go on filtering by an id the user can
        // no longer see or deselect.
        if (!present) selectedCategoryId_.reset();
      }
      emit categoriesChanged();
    });
  }
  booksSubscription_ = repository.watchBooks();
  booksSubscription_.listen([this](const QList<BookModel>& books) { onBooks(books); },
                            [this](std::exception_ptr) { onBooksError(); });
  jobsSubscription_ = repository.watchJobs();
  jobsSubscription_.listen(
      [this](const QList<TransferJob>& jobs) {
        if (isDisposed()) return;
        shelfJobs_ = jobs;
        emit jobsChanged();
      },
      [this](std::exception_ptr) {
        if (isDisposed()) return;
        // On a failed job stream the list is emptied, so no job stays on display with a state that
        // is no longer updated.
        shelfJobs_.clear();
        emit jobsChanged();
      });
  jobWatchTimer_->start(kJobSweepMs);
}

// Receives each list the database emits and decides between ignoring it, showing it now, or
// showing it after its first covers are warmed.
void BookshelfScreenState::onBooks(const QList<BookModel>& books) {
  if (isDisposed()) return;
  QList<BookModel> ranked = rankBooks(filtered(books));
  // An empty answer before any refresh is the database not knowing yet.
  if (ranked.isEmpty() && !shelfBooks_.isEmpty() && !lastRefreshPerformed_) return;
  // Waiting for covers is only worth it when a shelf is already on screen. The very first list
  // goes straight through, even without covers.
  if (!ranked.isEmpty() && !shelfBooks_.isEmpty() && !visibleBooksAppearReady(ranked)) {
    // The new list is known at this point, so the loading and refreshing flags end here and not
    // after the cover wait.
    isLoading_ = false;
    isRefreshing_ = false;
    emit flagsChanged();
    run(applyDeferredBookUpdate(std::move(ranked)), QStringLiteral("bookshelf deferred list"));
    clearSlowNetworkHint();
    return;
  }
  // Caps the number of covers asked for: the smaller of kCoverBackfillLimit and the list length,
  // with zero skipping the call.
  const int backfill = int(qMin<qsizetype>(kCoverBackfillLimit, ranked.size()));
  if (backfill > 0)
    run(BookRepository::instance().cacheMissingCovers(ranked, backfill), QStringLiteral("bookshelf cover backfill"));
  takeList(std::move(ranked));
}

// The single place where a database list becomes the shown one. Members are set before the signals
// go out, so slots that read back see the new state.
void BookshelfScreenState::takeList(QList<BookModel> ranked) {
  shelfBooks_ = std::move(ranked);
  isLoading_ = false;
  isRefreshing_ = false;
  emit booksChanged();
  emit flagsChanged();
  if (!shelfBooks_.isEmpty()) saveSnapshot();
  clearSlowNetworkHint();
  triggerAutoBulkDownloadIfNeeded();
}

void BookshelfScreenState::onBooksError() {
  if (isDisposed()) return;
  // Before any refresh was performed, a failed stream leaves the shown books alone, the same way
  // onBooks treats an early empty list. After one, the shelf is cleared.
  if (!shelfBooks_.isEmpty() && !lastRefreshPerformed_) return;
  shelfBooks_.clear();
  isLoading_ = false;
  isRefreshing_ = false;
  emit booksChanged();
  emit flagsChanged();
  clearSlowNetworkHint();
}

QCoro::Task<void> BookshelfScreenState::applyDeferredBookUpdate(QList<BookModel> books) {
  const Lifetime alive = lifetime();
  // Numbers this update so that a newer one can overtake it. If list A gets 1 and list B gets 2
  // while A is still warming, A wakes up, finds 2 and gives way.
  const int generation = ++deferredUpdateGeneration_;
  const int n = int(qMin<qsizetype>(kReadyCheckCount, books.size()));
  if (n > 0) {
    const auto warm = [](QList<BookModel> list, int limit) -> QCoro::Task<std::optional<int>> {
      auto warming = BookRepository::instance().warmCoverCache(std::move(list), limit);
      co_return co_await warming;
    };
    // The time limit has the same result type as the warming task so that both fit into one
    // vector. Its -1 is never read, as the winner's value is dropped.
    const auto limit = []() -> QCoro::Task<std::optional<int>> {
      co_await sleep(kCoverWarmLimitMs);
      co_return -1;
    };
    std::vector<QCoro::Task<std::optional<int>>> race;
    race.push_back(warm(books, n));
    race.push_back(limit());
    auto first = firstValueOf(std::move(race));
    co_await first;
  }
  // The Lifetime comes first in the test because reading the generation touches a member, which is
  // only allowed while the object lives.
  if (!alive || generation != deferredUpdateGeneration_) co_return;
  takeList(std::move(books));
}

bool BookshelfScreenState::bookHasReadyPreviewSource(const BookModel& book) {
  if (!book.localCoverPath.value_or(QString()).trimmed().isEmpty()) return true;
  const auto local = [](const QString& text) {
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("assets/")) || t.startsWith(QLatin1String("file://"));
  };
  return local(book.thumbnailUrl.value_or(QString())) || local(book.coverUrl.value_or(QString())) ||
         local(book.getValidThumbnailUrl());
}

// Looks at no more than the first kReadyCheckCount books; covers further down do not hold the list
// back. An empty list counts as ready.
bool BookshelfScreenState::visibleBooksAppearReady(const QList<BookModel>& books) {
  const qsizetype n = qMin<qsizetype>(kReadyCheckCount, books.size());
  for (qsizetype i = 0; i < n; ++i)
    if (!bookHasReadyPreviewSource(books.at(i))) return false;
  return true;
}

QList<BookModel> BookshelfScreenState::rankBooks(const QList<BookModel>& books,
                                                 const std::optional<QStringList>& overrideIds) const {
  // An override that is present but empty means ranking without recommendations; it does not fall
  // back to recommendedBookIds_.
  return rankBooksWith(books, overrideIds.value_or(recommendedBookIds_));
}

// Orders by date, removes duplicates, then lets recommendations reorder within fixed bands only.
// With, say, 3 pinned and a head of 10, 25 books would split into 3, 7 and 15: the first 3 stay in
// date order, and a recommended book from the last 15 cannot climb into the head.
QList<BookModel> BookshelfScreenState::rankBooksWith(const QList<BookModel>& books, const QStringList& ids) {
  if (books.isEmpty()) return {};
  QList<BookModel> sorted = books;
  // Newest first. The sort is stable, so books with equal dates, such as undated ones, keep their
  // incoming order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const BookModel& a, const BookModel& b) { return sortDateOf(a) > sortDateOf(b); });
  QList<BookModel> unique;
  QSet<QString> seen;
  for (const BookModel& book : sorted) {
    const QString id = book.id.trimmed();
    // Since sorting came first, the copy that survives among equal ids is the newest. Ids are
    // compared trimmed, and books with a blank id are left out.
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    unique << book;
  }
  // Both counts are clamped to what is there, so a short shelf simply gets an empty middle or
  // tail.
  const qsizetype headCount = qMin<qsizetype>(kHeadSize, unique.size());
  const qsizetype pinnedCount = qMin<qsizetype>(kPinnedSize, headCount);
  const QList<BookModel> pinned = unique.mid(0, pinnedCount);
  const QList<BookModel> middle = unique.mid(pinnedCount, headCount - pinnedCount);
  const QList<BookModel> tail = unique.mid(headCount);
  QList<BookModel> out = pinned;
  out << RecommendationService::rankBooksByRecommendationIds(middle, ids);
  out << RecommendationService::rankBooksByRecommendationIds(tail, ids);
  return out;
}

void BookshelfScreenState::saveSnapshot() {
  if (shelfBooks_.isEmpty()) return;
  // Saved from a turn of its own: preparing the snapshot's books is work
  // the turn that shows them can do without. Saves keep their order.
  run(
      [](QList<BookModel> books, QStringList ids) -> QCoro::Task<void> {
        // The books and ids come in as parameters and not as captures: the temporary lambda is
        // destroyed with its statement, whereas parameters live on in the coroutine frame across
        // this suspension.
        co_await yieldToEventLoop();
        auto saving = OfflineSnapshotService::instance().saveBookshelfSnapshot(books, std::nullopt, ids);
        co_await saving;
      }(shelfBooks_, recommendedBookIds_),
      QStringLiteral("bookshelf snapshot save"));
}

// --- Refreshing --------------------------------------------------------------

QCoro::Task<void> BookshelfScreenState::triggerRefresh(bool awaitResult) {
  if (isDisposed()) co_return;
  if (!awaitResult) {
    run(runRefresh(false), QStringLiteral("bookshelf refresh"));
    co_return;
  }
  auto running = runRefresh(true);
  co_await running;
}

QCoro::Task<void> BookshelfScreenState::pullToRefresh() {
  if (isDisposed() || pullRefreshing_ || isRefreshing_) co_return;
  const Lifetime alive = lifetime();
  pullRefreshing_ = true;
  emit flagsChanged();
  // The exception is held back so that pullRefreshing_ can be cleared and announced first, then
  // rethrown to the caller. If the screen has gone meanwhile, it is dropped.
  std::exception_ptr failure;
  try {
    auto refreshing = triggerRefresh(true);
    co_await refreshing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  pullRefreshing_ = false;
  emit flagsChanged();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> BookshelfScreenState::runRefresh(bool awaitResult) {
  const Lifetime alive = lifetime();
  isRefreshing_ = true;
  showSlowNetworkHint_ = false;
  emit flagsChanged();
  // The hint was just hidden, so it returns only if a whole new kSlowNetworkMs passes with the
  // shelf still empty and loading.
  armSlowNetworkHint();
  // QCoro tasks start when called, not when awaited, so the books and the recommendations are
  // fetched at the same time in both branches.
  auto books = refreshBooksWithPreview();
  if (awaitResult) {
    auto recommendations = refreshBookshelfRecommendations();
    const RefreshResult result = co_await books;
    // An awaiting caller gets both: the book result is applied only after the recommendations have
    // settled too.
    co_await recommendations;
    if (alive) applyRefreshResult(result);
    co_return;
  }
  run(refreshBookshelfRecommendations(), QStringLiteral("bookshelf recommendations"));
  const RefreshResult result = co_await books;
  if (alive) applyRefreshResult(result);
}

// Two passes: a preview whose result is applied as soon as it brings data, then the full refresh,
// whose result the caller applies. A preview without data is passed over and so does not count
// towards the empty streak.
QCoro::Task<RefreshResult> BookshelfScreenState::refreshBooksWithPreview() {
  const Lifetime alive = lifetime();
  BookRepository& repository = BookRepository::instance();
  auto preview = repository.refreshPreview();
  const RefreshResult quick = co_await preview;
  if (quick.hasData() && alive) applyRefreshResult(quick);
  auto full = repository.refreshAll();
  co_return co_await full;
}

void BookshelfScreenState::applyRefreshResult(const RefreshResult& result) {
  if (isDisposed()) return;
  // onBooks and onBooksError read this flag to tell an early empty answer from a real one.
  lastRefreshPerformed_ = result.performed();
  lastRefreshHadData_ = result.hasData();
  isRefreshing_ = false;
  if (result.performed()) isLoading_ = false;
  emit flagsChanged();
  // A refresh counts against the streak only if it was performed, the shelf is still empty, and it
  // brought no data or came with an error. Two in a row, going 0, 1, 2, start the repair; any
  // other outcome sets the count back to 0.
  const bool clean = !result.performed() || !shelfBooks_.isEmpty() || (result.hasData() && !result.error());
  if (clean) {
    emptyResultStreak_ = 0;
  } else if (++emptyResultStreak_ >= 2) {
    // An empty shelf twice in a row with nothing usable: the stored data is
    // suspected, and reset once.
    const QString reason =
        result.hasData() ? QStringLiteral("refresh_error_no_data") : QStringLiteral("offline_no_data");
    if (!autoRepairAttempted_) run(autoRepairStorageAndRetry(reason), QStringLiteral("bookshelf recovery"));
  }
  // While the shelf is still empty and loading, the timer is left running so the hint can still
  // appear.
  if (!(isLoading_ && shelfBooks_.isEmpty())) clearSlowNetworkHint();
}

void BookshelfScreenState::armSlowNetworkHint() {
  slowNetworkTimer_.cancel();
  if (isDisposed()) return;
  slowNetworkTimer_.start(kSlowNetworkMs, [this, alive = lifetime()] {
    if (!alive) return;
    // Checked again when the timer fires, because books may have arrived by another route in the
    // meantime.
    if (isLoading_ && shelfBooks_.isEmpty()) {
      showSlowNetworkHint_ = true;
      emit flagsChanged();
    }
  });
}

void BookshelfScreenState::clearSlowNetworkHint() {
  slowNetworkTimer_.cancel();
  if (showSlowNetworkHint_) {
    showSlowNetworkHint_ = false;
    emit flagsChanged();
  }
}

QCoro::Task<void> BookshelfScreenState::autoRepairStorageAndRetry(QString reason) {
  const Lifetime alive = lifetime();
  if (autoRepairAttempted_ || isDisposed()) co_return;
  // Set before the first suspension, so a second call cannot slip in. It also stops a loop: the
  // refresh at the end can fail and raise the streak again, but no second reset follows.
  autoRepairAttempted_ = true;
  try {
    postInfo(QStringLiteral("Ескі storage/cache автоматты тазалануда..."));
    auto reset = BookRepository::instance().resetOfflineStorage();
    co_await reset;
    auto clear = ImageCacheManager::clearAllCache();
    co_await clear;
    Json info = Json::object();
    info["source"] = "auto_storage_cleanup";
    info["reason"] = toStd(reason);
    info["baseUrl"] = toStd(ApiConfig::primaryBaseUrl());
    // The cleanup runs to its end even if the screen closes meanwhile, so from here on each use of
    // a member asks the Lifetime first.
    info["booksCount"] = toStd(QString::number(alive ? shelfBooks_.size() : 0));
    info["activeJobs"] = toStd(QString::number(alive ? shelfJobs_.size() : 0));
    ErrorReportOptions options;
    options.screen = QStringLiteral("BookshelfScreen");
    options.additionalInfo = info;
    options.forceSend = true;
    if (alive) {
      auto report = errorReporter_->reportError(QStringLiteral("Automatic storage/cache reset executed"),
                                                QStringLiteral("Network"), options);
      co_await report;
    }
    if (!alive) co_return;
    postInfo(QStringLiteral("Кэш тазаланды. Қайта жүктелуде..."));
    auto again = triggerRefresh(true);
    co_await again;
  } catch (...) {
    const QString text = describeException(std::current_exception());
    if (alive) postError(QStringLiteral("Авто тазалау қатесі: ") + text);
  }
}

QCoro::Task<void> BookshelfScreenState::refreshBookshelfRecommendations() {
  const Lifetime alive = lifetime();
  // A local copy of the pointer keeps an owned service alive through the fetch, even if the screen
  // is destroyed during it.
  const std::shared_ptr<RecommendationService> service = seams_.recommendations;
  auto fetching = service->fetchFeed(kRecommendedItems);
  const std::optional<RecommendationFeedResult> feed = co_await fetching;
  // A missing or empty feed keeps the previous ids and order instead of wiping them.
  if (!alive || !feed || feed->recommendedBookIds.isEmpty()) co_return;
  recommendedBookIds_ = feed->recommendedBookIds;
  // Ranking starts over from the dates, so the already ranked list can be fed back in.
  if (!shelfBooks_.isEmpty()) shelfBooks_ = rankBooks(shelfBooks_);
  emit booksChanged();
  if (!shelfBooks_.isEmpty()) saveSnapshot();
}

QCoro::Task<void> BookshelfScreenState::runInitialBackgroundSync() {
  const Lifetime alive = lifetime();
  // Holds the first network refresh back by kStartDelayMs after the first frame; a screen closed
  // within that time never starts it.
  co_await sleep(kStartDelayMs);
  if (!alive) co_return;
  run(triggerRefresh(), QStringLiteral("bookshelf refresh"));
  run(maybeEnableChinaDefaultOffline(), QStringLiteral("bookshelf region check"));
}

QCoro::Task<void> BookshelfScreenState::maybeEnableChinaDefaultOffline() {
  const Lifetime alive = lifetime();
  if (regionChecked_) co_return;
  // Marked before asking, so the lookup happens once per screen object. A failed lookup counts as
  // "not China" and is not repeated.
  regionChecked_ = true;
  bool china = false;
  try {
    auto asking = regionService_->isChinaIp();
    china = co_await asking;
  } catch (...) {
    china = false;
  }
  if (!china || !alive) co_return;
  // Only sets the flag and tells the user; no download is started here.
  regionOfflineMode_ = true;
  emit flagsChanged();
  postInfo(QStringLiteral("Қытай IP анықталды. Тұрақты оқу үшін қажет кітапты офлайн жүктей аласыз."));
}

QCoro::Task<void> BookshelfScreenState::reportIssue(QString source) {
  const Lifetime alive = lifetime();
  if (isReportingIssue_ || isDisposed()) co_return;
  isReportingIssue_ = true;
  emit flagsChanged();
  QStringList lines;
  // The per-book download states travel as text lines in the report's stack trace field.
  for (auto it = downloadStatus_.cbegin(); it != downloadStatus_.cend(); ++it)
    lines << it.key() + QStringLiteral(": ") + it.value();
  Json info = Json::object();
  info["source"] = toStd(source);
  info["baseUrl"] = toStd(ApiConfig::primaryBaseUrl());
  info["readBaseUrl"] = toStd(ApiConfig::readBaseUrl());
  info["categoryId"] = "";
  info["categoryName"] = toStd(params_.title.value_or(QString()));
  // Flags and counts are sent as strings, so "true" and "12" rather than JSON booleans and
  // numbers.
  info["refreshAttempted"] = toStd(boolText(lastRefreshPerformed_));
  info["lastRefreshOnline"] = toStd(boolText(lastRefreshHadData_));
  info["chinaDefaultOfflineEnabled"] = toStd(boolText(regionOfflineMode_));
  info["showSlowNetworkHint"] = toStd(boolText(showSlowNetworkHint_));
  info["booksCount"] = toStd(QString::number(shelfBooks_.size()));
  info["activeJobs"] = toStd(QString::number(shelfJobs_.size()));
  info["downloadingBooks"] = toStd(QString::number(downloadProgress_.size()));
  info["time"] = toStd(Clock::current().nowLocal().toString(Qt::ISODateWithMs));
  ErrorReportOptions options;
  options.stackTrace = lines.join(QLatin1Char('\n'));
  options.screen = QStringLiteral("BookshelfScreen");
  options.additionalInfo = info;
  options.forceSend = true;
  // The wording follows whether the last applied refresh had data, not the current state of the
  // connection.
  const QString message = lastRefreshHadData_ ? QStringLiteral("Bookshelf China issue reported manually")
                                              : QStringLiteral("Bookshelf offline/connection issue reported manually");
  auto report = errorReporter_->reportError(message, QStringLiteral("Network"), options);
  const bool sent = co_await report;
  if (!alive) co_return;
  isReportingIssue_ = false;
  emit flagsChanged();
  if (sent)
    postSuccess(QStringLiteral("قاتەلىك مالىمدەۋ جىبەرىلدى"));
  else
    postError(QStringLiteral("قاتەلىك مالىمدەۋ جىبەرىلمىدى"));
}

// --- What the views read -------------------------------------------------------

QList<BookCategory> BookshelfScreenState::catalogCategories() const {
  QList<BookCategory> out;
  QSet<QString> seen;
  for (const BookCategory& category : shelfCategories_) {
    if (category.deleted || category.id.isEmpty() || category.name.trimmed().isEmpty()) continue;
    if (seen.contains(category.id)) continue;
    seen.insert(category.id);
    out << category;
  }
  // Ties in displayOrder go by name: C with 1, A with 2 and B with 1 come out as B, C, A.
  std::stable_sort(out.begin(), out.end(), [](const BookCategory& a, const BookCategory& b) {
    if (a.displayOrder != b.displayOrder) return a.displayOrder < b.displayOrder;
    return a.name < b.name;
  });
  return out;
}

QList<BookModel> BookshelfScreenState::visibleBooks() const {
  if (!selectedCategoryId_) return shelfBooks_;
  QList<BookModel> out;
  for (const BookModel& book : shelfBooks_)
    if (book.categoryId == selectedCategoryId_) out << book;
  return out;
}

// With nothing selected the scope is the trimmed screen title, or none if that is blank. With a
// selection it is the category's name, searched in the unfiltered list, and the raw id if no name
// is found.
std::optional<QString> BookshelfScreenState::activeAuthorCategoryScope() const {
  if (!selectedCategoryId_ || selectedCategoryId_->isEmpty()) {
    const QString title = params_.title.value_or(QString()).trimmed();
    return title.isEmpty() ? std::nullopt : std::optional(title);
  }
  for (const BookCategory& category : shelfCategories_)
    if (category.id == *selectedCategoryId_ && !category.name.trimmed().isEmpty()) return category.name.trimmed();
  return selectedCategoryId_;
}

// Returns whether anything changed. visibleBooks() depends on the selection too, yet only
// categoriesChanged is emitted, so views showing books must listen to it as well.
bool BookshelfScreenState::selectCategory(const std::optional<QString>& categoryId) {
  if (categoryId == selectedCategoryId_) return false;
  selectedCategoryId_ = categoryId;
  emit categoriesChanged();
  return true;
}

void BookshelfScreenState::setSavingScreenshot(bool saving) {
  if (saving == isSavingScreenshot_) return;
  isSavingScreenshot_ = saving;
  emit flagsChanged();
}

// Tones other than Warning and Error take the success colour. A default-constructed QColor is
// invalid and yields std::nullopt, which leaves the notice without a background of its own.
std::optional<QColor> BookshelfScreenState::barColor(const BookshelfBarColors& colors, ScreenNotice::Kind tone) {
  const QColor color = tone == ScreenNotice::Kind::Warning ? colors.warning
                       : tone == ScreenNotice::Kind::Error ? colors.error
                                                           : colors.success;
  if (!color.isValid()) return std::nullopt;
  return color;
}

void BookshelfScreenState::postBar(ScreenNotice::Kind tone, const QString& text) {
  ScreenNotice notice;
  notice.kind = tone;
  notice.text = text;
  notice.background = barColor(seams_.barColors, tone);
  notice.durationMs = kBarDurationMs;
  post(std::move(notice));
}

void BookshelfScreenState::startFrom(const QPointer<BookshelfScreenState>& self, QCoro::Task<void> task,
                                     const QString& name) {
  // The screen may be gone by now; the task then still runs, but detached through spawn() instead
  // of under the screen's run().
  if (self)
    self->run(std::move(task), name);
  else
    spawn(std::move(task), name);
}

QCoro::Task<std::optional<QString>> BookshelfScreenState::supportPath() const {
  // Copied into a local so the callable outlives the wait even if the screen and its seams do not.
  const auto source = seams_.supportPath;
  auto asking = source();
  co_return co_await asking;
}

}  // namespace maralen
