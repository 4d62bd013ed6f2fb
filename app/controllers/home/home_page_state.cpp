/*
 * Fills the home screen's rows in stages and tells the view about each change. startUp()
 * subscribes to the shared services and starts hydration from the stored snapshot; once that has
 * settled and a frame has passed, runInitialBackgroundSync() queues local reads, triggers a
 * refresh and starts the background queue, whose tasks wait for a page that is in the foreground
 * and not scrolling. Loaders change members inside update() and mark what changed, and flush()
 * turns the marks into signals. Coroutines hold a Lifetime and ask it after an await before
 * touching members, and generation counters let newer work overrule older work still in flight.
 */
#include "controllers/home/home_page_state.h"

#include "controllers/home/home_row_rules.h"
#include "controllers/home/home_time_limit.h"
#include "controllers/settings_controller.h"
#include "services/article_service.h"
#include "services/article_thumbnail_cache_service.h"
#include "services/background_update_service.h"
#include "services/book_continue_reading_service.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/error_reporting_service.h"
#include "services/home_discovery_selection.h"
#include "services/home_interest_service.h"
#include "services/media_book_summary_service.h"
#include "services/official_contact_service.h"
#include "services/reader_journey_service.h"
#include "services/recommendation_service.h"
#include "services/slider_service.h"
#include "services/support_notification_service.h"
#include "services/user_service.h"
#include "services/windows_update_installer.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"

#include <QDebug>

#include <utility>

namespace maralen {

using home_limits::Limited;
using home_limits::settledWithin;
using home_limits::within;

namespace {

const QString kGeneralFamily = QString::fromLatin1(ArticleModel::kFamilyGeneral);
const QString kStoryFamily = QString::fromLatin1(ArticleModel::kFamilyStory);
const QString kCurrentAffairsFamily = QString::fromLatin1(ArticleModel::kFamilyCurrentAffairs);

// The snapshot's rows as the home shows them.
struct HydratedRows {
  QList<BookModel> books;
  QList<ArticleModel> general;
  QList<ArticleModel> authors;
  QList<ArticleModel> stories;
  QList<ArticleModel> affairs;
  QList<ContinueReadingItem> continueReading;
};

// Runs on a worker thread, so it works only from its arguments and reads no member of the page.
// The general row comes from snapshot.articles alone, while the author, story and current affairs
// rows are picked out of all the snapshot's articles.
HydratedRows prepareHydratedRows(const HomeSnapshotData& snapshot, const QStringList& ids,
                                 const QSet<QString>& hidden) {
  HydratedRows rows;
  for (const BookModel& book : snapshot.books)
    if (home_rows::bookCoverIsPresentable(book)) rows.books << book;
  rows.books = home_rows::orderBooksForHome(rows.books);
  rows.general = home_rows::filterArticlesByFamily(snapshot.articles, kGeneralFamily, hidden);
  home_rows::sortArticlesByDate(rows.general);
  rows.general = home_rows::orderArticlesForHome(rows.general, ids, hidden);
  const QList<ArticleModel> all = snapshot.allArticles();
  rows.authors = home_rows::orderAuthorArticlesForHome(all, ids, hidden);
  rows.stories = home_rows::orderArticlesForFamily(all, kStoryFamily, ids, hidden);
  rows.affairs = home_rows::orderArticlesForFamily(all, kCurrentAffairsFamily, ids, hidden);
  // Entries with a blank id or title are dropped before the list is cut to length, so they take up
  // none of the kContinueReadingItems places.
  QList<ContinueReadingItem> named;
  for (const ContinueReadingItem& item : snapshot.continueReading)
    if (!item.id.trimmed().isEmpty() && !item.title.trimmed().isEmpty()) named << item;
  rows.continueReading = home_rows::filterVisibleContinueReading(named, hidden);
  // Asked first because resize() on a shorter list would grow it with default-constructed items,
  // which would show as blank entries.
  if (rows.continueReading.size() > home_rows::kContinueReadingItems)
    rows.continueReading.resize(home_rows::kContinueReadingItems);
  return rows;
}

// Takes the vector by value so that the coroutine frame owns it for the whole wait. A failed
// completion counts as finished and its error is dropped here, so done completes after the last
// one whatever happened, and without any wait for an empty vector.
QCoro::Task<void> awaitAll(std::vector<Completion<void>> completions, Completion<void> done) {
  for (const Completion<void>& completion : completions) {
    try {
      co_await completion;
    } catch (...) {
    }
  }
  done.complete();
}

// A missing text and one made only of spaces count the same.
bool trimmedIsEmpty(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

// Returns true only when the list really changed, which lets a caller mark the row's signal on
// that answer alone. An equal list is left in place, so a reload that brings the same rows causes
// no redraw.
template <typename T>
bool replaced(QList<T>& target, QList<T> value) {
  if (target == value) return false;
  target = std::move(value);
  return true;
}

}  // namespace

// Only creates the owned services; loading, timers and subscriptions wait for startUp(), so the
// waiter, reader and opener can be set in between.
HomePageState::HomePageState(QObject* parent)
    : ScreenState(parent),
      users_(std::make_unique<UserService>()),
      articleService_(std::make_unique<ArticleService>()),
      mediaSummaries_(std::make_unique<MediaBookSummaryService>()),
      bookService_(std::make_unique<BookService>()),
      sliders_(std::make_unique<SliderService>()),
      errorReporter_(std::make_unique<ErrorReportingService>()) {}

// Disposal has to begin here, while the members still exist. In a base class destructor they would
// already be gone, and virtual calls would no longer reach this class.
HomePageState::~HomePageState() {
  dispose();
}

// The waiter answers whether there was a frame to wait for. On false, idleGate() lets the task go
// at once, because its own poll has already been a pause.
void HomePageState::setFrameWaiter(FrameWaiter waiter) {
  frameWaiter_ = std::move(waiter);
}

// When set, hydration reads the preview from here instead of from OfflineSnapshotService. Set it
// before startUp() so that the first hydration uses it.
void HomePageState::setPreviewReader(PreviewReader reader) {
  previewReader_ = std::move(reader);
}

// Without an opener, openScreen() logs the request and returns, so the open methods can still be
// called when there is no view.
void HomePageState::setScreenOpener(ScreenOpener opener) {
  screenOpener_ = std::move(opener);
}

// --- Updates ---------------------------------------------------------------------

void HomePageState::setLoading(bool HomeLoadingFlags::*flag, bool value) {
  // An equal value sets no mark, so several loaders may lower the same flag and loadingChanged is
  // still emitted only for a real change.
  if (loading_.*flag == value) return;
  loading_.*flag = value;
  mark(kLoading);
}

// Emits one signal for each marked bit, then changed() once for the whole batch. A row that was
// marked three times since the last flush is announced once.
void HomePageState::flush() {
  // The marks are taken and cleared before anything is emitted. A slot that changes the page again
  // then sets fresh bits for a later flush, where clearing afterwards would lose them.
  const unsigned changes = std::exchange(dirty_, 0u);
  if (!changes || isDisposed()) return;
  // A slot may delete the page while the signals go out. The QPointer then turns null and the
  // remaining emissions are skipped.
  const QPointer<HomePageState> self(this);
  const auto emitIf = [&](unsigned bit, void (HomePageState::*signal)()) {
    if ((changes & bit) && self) (this->*signal)();
  };
  emitIf(kBooks, &HomePageState::booksChanged);
  emitIf(kCategories, &HomePageState::categoriesChanged);
  emitIf(kArticles, &HomePageState::articlesChanged);
  emitIf(kAuthorArticles, &HomePageState::authorArticlesChanged);
  emitIf(kStoryArticles, &HomePageState::storyArticlesChanged);
  emitIf(kCurrentAffairs, &HomePageState::currentAffairsArticlesChanged);
  emitIf(kBanners, &HomePageState::bannersChanged);
  emitIf(kContinueReading, &HomePageState::continueReadingChanged);
  emitIf(kContinueBooks, &HomePageState::continueBooksChanged);
  emitIf(kMediaSummaries, &HomePageState::mediaBookSummariesChanged);
  emitIf(kRecommendations, &HomePageState::recommendationsChanged);
  emitIf(kHidden, &HomePageState::hiddenArticleIdsChanged);
  emitIf(kSnapshotTime, &HomePageState::snapshotTimeChanged);
  emitIf(kUser, &HomePageState::userChanged);
  emitIf(kLoading, &HomePageState::loadingChanged);
  emitIf(kSlowHint, &HomePageState::slowNetworkHintChanged);
  emitIf(kRevision, &HomePageState::homeRevisionChanged);
  emitIf(kUpdate, &HomePageState::updateChanged);
  emitIf(kRefresh, &HomePageState::refreshStateChanged);
  emitIf(kOffline, &HomePageState::offlineStateChanged);
  // Comes last, so a listener to changed() runs after the listeners of the individual rows.
  if (self) emit changed();
}

void HomePageState::setScrolling(bool scrolling) {
  // No signal is sent: idleGate() reads this value on its next poll and holds queued tasks back
  // while it is true.
  scrolling_ = scrolling;
}

bool HomePageState::hasAnyHomeData() const {
  // Decides whether the slow network hint has anything to make up for. Continue books and media
  // summaries are not counted, so a page that holds only those still counts as empty.
  return !books_.isEmpty() || !categories_.isEmpty() || !articles_.isEmpty() || !banners_.isEmpty() ||
         !continueReading_.isEmpty() || !authorArticles_.isEmpty() || !storyArticles_.isEmpty() ||
         !currentAffairsArticles_.isEmpty();
}

bool HomePageState::isStillLoadingForHint() const {
  // A refresh cycle still running counts as loading: its row loaders queue
  // one behind the other, so while a slow answer holds the first of them
  // the others have not yet raised their flags, and the hydration of an
  // empty snapshot has cleared the primary ones.
  return isPrimaryLoading() || refreshRunning_;
}

bool HomePageState::isPrimaryLoading() const {
  // The books, categories, articles and banners flags count whatever their rows hold. The other
  // four rows count only while empty: with authorArticlesLoading set and three author articles on
  // screen, that row is no longer loading. The wait for the first book row stops counting once a
  // book row has been shown.
  const HomeLoadingFlags& f = loading_;
  return f.booksLoading || (!f.bookRowShown && f.awaitingFirstBookRow) || f.categoriesLoading || f.articlesLoading ||
         f.bannersLoading || (f.continueReadingLoading && continueReading_.isEmpty()) ||
         (f.authorArticlesLoading && authorArticles_.isEmpty()) ||
         (f.storyArticlesLoading && storyArticles_.isEmpty()) ||
         (f.currentAffairsLoading && currentAffairsArticles_.isEmpty());
}

QString HomePageState::taskFailureLine(const QString& name, const QString& error) {
  return QStringLiteral("[Home] %1 failed: %2").arg(name, error);
}

// --- The queue -------------------------------------------------------------------

HomeBackgroundQueue& HomePageState::backgroundQueue() {
  // The queue is made on first use, so a task may be queued before start() is called on it.
  if (!queue_) {
    const QPointer<HomePageState> self(this);
    // The callbacks hold a QPointer and a Lifetime and not a bare pointer, because a gate may
    // still be waiting when the page goes away.
    queue_ = std::make_unique<HomeBackgroundQueue>(
        [self, alive = lifetime()] { return idleGate(self, alive); },
        [self](const QString& name, std::exception_ptr error, const QString& stack) {
          if (self) self->reportTaskFailure(name, error, stack);
        });
    // onDispose() can dispose only a queue that exists by then. One first asked for later is
    // disposed on creation, so it does not start work for a page that has ended.
    if (isDisposed()) queue_->dispose();
  }
  return *queue_;
}

// A failed background task is only logged. The reader sees no message for it, and the rows keep
// what they show.
void HomePageState::reportTaskFailure(const QString& name, std::exception_ptr error, const QString&) {
  qDebug().noquote() << taskFailureLine(name, describeException(error));
}

// Checks the page when the task starts and not when it was queued, since the wait between the two
// can be long. A page disposed in the meantime ends the task before work is called, and with it
// any use of the `this` that most of these lambdas capture.
QCoro::Task<void> HomePageState::runIfShown(Lifetime alive, Work work) {
  if (!alive || !work) co_return;
  // work is a by-value parameter and so lives in this coroutine's frame. That matters when it is
  // itself a coroutine lambda: its captures stay in the closure object, which has to outlive the
  // task it returned.
  QCoro::Task<void> running = work();
  co_await running;
}

// The priorities used here run from -1 for local reads to 3 for article bodies. The returned
// completion lets a caller wait for the task, as the thumbnail caching does.
Completion<void> HomePageState::queueHomeTask(const QString& name, Work work, int priority) {
  return backgroundQueue().schedule(
      name, [alive = lifetime(), work = std::move(work)] { return runIfShown(alive, work); }, priority);
}

QCoro::Task<void> HomePageState::waitForHomeIdle() {
  return idleGate(QPointer<HomePageState>(this), lifetime());
}

// Static and fed with a QPointer and a Lifetime, because the page can end during either wait.
// After each await the Lifetime is asked before self is used.
QCoro::Task<void> HomePageState::idleGate(QPointer<HomePageState> self, Lifetime alive) {
  while (alive) {
    // The sleep comes first, so even on an idle page there is a pause of kIdlePollMs before each
    // pass, and a busy page is polled at that pace and not in a tight loop.
    co_await sleep(kIdlePollMs);
    if (!alive) co_return;
    if (self->scrolling_ || !self->foreground_) continue;
    QCoro::Task<bool> frame = self->waitForFrameEnd();
    const bool framed = co_await frame;
    if (!alive) co_return;
    // No window to wait on: the poll itself was the pause.
    if (!framed) co_return;
    // Scrolling may have begun, or the app left the foreground, while the frame was awaited. In
    // that case the gate goes round again.
    if (!self->scrolling_ && self->foreground_) co_return;
  }
}

QCoro::Task<bool> HomePageState::waitForFrameEnd() {
  if (frameWaiter_) {
    // The waiter is copied into the coroutine frame, so a call to setFrameWaiter() during the wait
    // does not destroy the function that is running.
    const FrameWaiter waiter = frameWaiter_;
    QCoro::Task<bool> frame = waiter();
    co_return co_await frame;
  }
  // With no waiter set, one turn of the event loop stands in for a frame. It reports true, so
  // idleGate() still makes its second check.
  co_await yieldToEventLoop();
  co_return true;
}

// --- Start-up --------------------------------------------------------------------

void HomePageState::startUp() {
  // A second call must do nothing, or every subscription below would be doubled and each event
  // handled twice.
  if (started_ || isDisposed()) return;
  started_ = true;

  SupportNotificationService& support = SupportNotificationService::instance();
  support.start();
  ReadingSessionSink::instance().startReminders();

  // Connections to the shared services are kept in subscriptions_ because those services outlive
  // the page. Qt would drop them only when the object is destroyed, while onDispose() can end them
  // earlier.
  subscriptions_ << connect(&support, &SupportNotificationService::readingOpenRequests, this,
                            [this](const QVariantMap& request) {
                              emit readingOpenRequested(request);
                              run(handleReadingOpenRequest(request), QStringLiteral("reading reminder"));
                            });
  subscriptions_ << connect(&support, &SupportNotificationService::openRequests, this, [this](const QString& ownerId) {
    emit supportOpenRequested(ownerId);
    run(handleSupportOpenRequest(ownerId), QStringLiteral("support thread"));
  });
  // Requests raised before the home existed reach it after its first frame.
  run(
      [](QPointer<HomePageState> self, Lifetime alive) -> QCoro::Task<void> {
        // The lambda captures nothing and gets the page through its parameters. Parameters are
        // copied into the coroutine frame, whereas captures would vanish with the temporary
        // closure at the first suspension.
        QCoro::Task<bool> frame = self->waitForFrameEnd();
        co_await frame;
        if (!alive) co_return;
        // Asked for only after both request signals are connected above, so whatever is raised
        // here finds its handler.
        SupportNotificationService::instance().consumePendingReadingOpen();
        SupportNotificationService::instance().flushOpen();
      }(QPointer<HomePageState>(this), lifetime()),
      QStringLiteral("home notification requests"));

  subscriptions_ << connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                            &HomePageState::onLifecycleChanged);
  // Armed before the loading starts, so the time for the hint is counted from start-up and
  // includes the snapshot read.
  armSlowNetworkHint();

  // Several changes in a row may start several loads. loadContinueBooks() numbers them, and only
  // the newest one gets to publish.
  subscriptions_ << connect(&BookContinueReadingService::instance().changes(), &ContinueReadingChannel::changed, this,
                            [this] { run(loadContinueBooks(), QStringLiteral("continue books")); });
  subscriptions_ << connect(&UserService::sessionChanges(), &SessionChangeChannel::changed, this,
                            &HomePageState::onSessionChanged);
  subscriptions_ << connect(
      &ReaderJourneyService::instance(), &ReaderJourneyService::localActionsChanged, this,
      [this] { run(refreshHomeArticleVisibilityFromLocalProgress(), QStringLiteral("home article visibility")); });
  subscriptions_ << connect(&ReadingSessionSink::goalChanges(), &ReadingGoalChannel::changed, this,
                            [this] { run(loadDailyReadingProgress(), QStringLiteral("daily reading progress")); });

  // Started after the subscriptions, so a session or reading change that happens during the first
  // load is heard.
  startInitialBackgroundSync();

  // The page is the timer's parent, which frees it. Its connection is not in subscriptions_, so
  // onDispose() stops the timer itself.
  periodicTimer_ = new PeriodicTimer(this);
  connect(periodicTimer_, &PeriodicTimer::tick, this, &HomePageState::onPeriodicTick);
  periodicTimer_->start(kPeriodicRefreshMs);
}

void HomePageState::onSessionChanged() {
  if (isDisposed()) return;
  // Makes a load that is still under way fail its generation check. Otherwise the books of the
  // previous session could come back just after they are cleared below.
  ++continueBooksGeneration_;
  update([&] {
    if (!continueBooks_.isEmpty()) {
      continueBooks_.clear();
      mark(kContinueBooks);
    }
  });
  // The new account is read in the background queue. loadUserStatus() then passes it to
  // applyCurrentUser(), which reloads what depends on the owner.
  queueHomeTask(
      QStringLiteral("profile"), [this] { return loadUserStatus(); }, 0);
}

void HomePageState::onPeriodicTick() {
  // A tick during the first load is skipped whole, update check included, and the next tick tries
  // again.
  if (isDisposed() || isPrimaryLoading()) return;
  triggerRefresh();
  queueHomeTask(
      QStringLiteral("app-update"), [this] { return checkForUpdates(); }, 1);
}

void HomePageState::onLifecycleChanged(AppLifecycleState state) {
  if (isDisposed()) return;
  // Every state other than Resumed counts as background. idleGate() reads this flag, so queued
  // tasks wait until the app is back.
  foreground_ = state == AppLifecycleState::Resumed;
  if (!foreground_) return;
  update([&] {
    ++homeRevision_;
    mark(kRevision);
    // A scroll cut short by leaving the app may not report its end. A flag left at true would keep
    // the idle gate shut and the queue standing still.
    scrolling_ = false;
  });
  queueHomeTask(
      QStringLiteral("app-update"), [this] { return checkForUpdates(); }, 1);
  queueHomeTask(
      QStringLiteral("cached-articles"), [this] { return applyUpdatedArticleRowsFromSnapshot(); }, 0);
  triggerRefresh();
  run(loadDailyReadingProgress(), QStringLiteral("daily reading progress"));
}

void HomePageState::startInitialBackgroundSync() {
  Completion<void> done;
  // Has to be set before the two coroutines start, because the second one waits on hydration_ to
  // learn that the first has finished.
  hydration_ = done;
  run(runHydration(done), QStringLiteral("home snapshot"));
  run(runInitialBackgroundSync(), QStringLiteral("home initial sync"));
}

// Passes the outcome on through done, success or failure, so the waiting sync resumes in both
// cases. The error is logged there and not here.
QCoro::Task<void> HomePageState::runHydration(Completion<void> done) {
  try {
    QCoro::Task<void> hydrate = hydrateFromOfflineSnapshot();
    co_await hydrate;
    done.complete();
  } catch (...) {
    done.fail(std::current_exception());
  }
}

// Shows stored content before the network has answered. It fills only rows that are still empty,
// since fresher data may have arrived while the snapshot was being read and ordered.
QCoro::Task<void> HomePageState::hydrateFromOfflineSnapshot() {
  const Lifetime alive = lifetime();
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
  // Read before the snapshot, because the preparation needs the hidden ids to leave those articles
  // out of the rows.
  const QSet<QString> hidden = co_await hiddenTask;
  if (!alive) co_return;
  const PreviewReader reader = previewReader_;
  QCoro::Task<HomeSnapshotData> read = reader ? reader() : OfflineSnapshotService::instance().readHomePreview();
  const HomeSnapshotData snapshot = co_await read;
  if (!alive) co_return;

  // Prepared on a worker, so the update itself only assigns: a large
  // preview's ordering must not hold up the first frames.
  const QStringList ids =
      snapshot.recommendedArticleIds.isEmpty() ? recommendedArticleIds_ : snapshot.recommendedArticleIds;
  // The snapshot, ids and hidden set are captured by value: the worker must not share data with
  // the page, which goes on changing on its own thread.
  QCoro::Task<HydratedRows> preparing = runOnWorker<HydratedRows>(
      nullptr, [snapshot, ids, hidden] { return prepareHydratedRows(snapshot, ids, hidden); });
  const HydratedRows rows = co_await preparing;
  if (!alive) co_return;
  const QList<BookModel>& preparedBooks = rows.books;
  const QList<ArticleModel>& general = rows.general;
  const QList<ArticleModel>& authors = rows.authors;
  const QList<ArticleModel>& stories = rows.stories;
  const QList<ArticleModel>& affairs = rows.affairs;
  const QList<ContinueReadingItem>& continueItems = rows.continueReading;

  update([&] {
    // These four flags drop even when the snapshot held nothing. From then on a running refresh is
    // what keeps the slow network hint possible.
    setLoading(&HomeLoadingFlags::booksLoading, false);
    setLoading(&HomeLoadingFlags::categoriesLoading, false);
    setLoading(&HomeLoadingFlags::articlesLoading, false);
    setLoading(&HomeLoadingFlags::bannersLoading, false);
    if (snapshotTime_ != snapshot.generatedAt) {
      snapshotTime_ = snapshot.generatedAt;
      mark(kSnapshotTime);
    }
    // From here on each part is adopted only while the page has none of its own. If articles_
    // already holds five fetched articles and the snapshot offers twenty, the five stay and the
    // row is not marked.
    if (recommendedBookIds_.isEmpty() && !snapshot.recommendedBookIds.isEmpty()) {
      recommendedBookIds_ = snapshot.recommendedBookIds;
      mark(kRecommendations);
    }
    if (recommendedArticleIds_.isEmpty() && !snapshot.recommendedArticleIds.isEmpty()) {
      recommendedArticleIds_ = snapshot.recommendedArticleIds;
      mark(kRecommendations);
    }
    if (banners_.isEmpty() && !snapshot.banners.isEmpty()) {
      banners_ = snapshot.banners;
      mark(kBanners);
    }
    if (categories_.isEmpty() && !snapshot.categories.isEmpty()) {
      categories_ = snapshot.categories;
      mark(kCategories);
    }
    if (books_.isEmpty() && !preparedBooks.isEmpty()) {
      books_ = preparedBooks;
      mark(kBooks);
      // Stored books count as the first book row, so the page need not wait for covers to be
      // warmed.
      setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
      setLoading(&HomeLoadingFlags::bookRowShown, true);
    }
    if (articles_.isEmpty() && !general.isEmpty()) {
      articles_ = general;
      mark(kArticles);
    }
    if (authorArticles_.isEmpty() && !authors.isEmpty()) {
      authorArticles_ = authors;
      mark(kAuthorArticles);
      // This flag drops only together with a row filled here, as do the story, current affairs and
      // continue reading flags. A row the snapshot could not fill is left to its later load.
      setLoading(&HomeLoadingFlags::authorArticlesLoading, false);
    }
    if (storyArticles_.isEmpty() && !stories.isEmpty()) {
      storyArticles_ = stories;
      mark(kStoryArticles);
      setLoading(&HomeLoadingFlags::storyArticlesLoading, false);
    }
    if (currentAffairsArticles_.isEmpty() && !affairs.isEmpty()) {
      currentAffairsArticles_ = affairs;
      mark(kCurrentAffairs);
      setLoading(&HomeLoadingFlags::currentAffairsLoading, false);
    }
    if (continueReading_.isEmpty() && !continueItems.isEmpty()) {
      continueReading_ = continueItems;
      mark(kContinueReading);
      setLoading(&HomeLoadingFlags::continueReadingLoading, false);
    }
  });
  // Without stored books the wait for the first row ends here instead. alive is asked again
  // because the update above can emit signals, and a slot may have disposed the page.
  if (preparedBooks.isEmpty() && alive) update([&] { setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false); });
  // The stored banners' pictures, for a start without the network.
  if (alive && !banners_.isEmpty() && banners_ == snapshot.banners) cacheBannerImagesInBackground(banners_);
  resetSlowNetworkHintIfReady();
}

// Order matters: the snapshot settles first, then a frame passes, and only then are tasks queued.
// The rows from disk can so be painted before network and catalogue work competes for the thread.
QCoro::Task<void> HomePageState::runInitialBackgroundSync() {
  const Lifetime alive = lifetime();
  if (hydration_) {
    const Completion<void> hydrated = *hydration_;
    try {
      // A failed preview does not stop the start. The catch lowers the flags that hydration would
      // have lowered, and the sync goes on with an empty page.
      co_await hydrated;
    } catch (...) {
      qDebug().noquote()
          << QStringLiteral("[Home] local preview failed: %1").arg(describeException(std::current_exception()));
      if (!alive) co_return;
      update([&] {
        setLoading(&HomeLoadingFlags::booksLoading, false);
        setLoading(&HomeLoadingFlags::categoriesLoading, false);
        setLoading(&HomeLoadingFlags::articlesLoading, false);
        setLoading(&HomeLoadingFlags::bannersLoading, false);
        setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
      });
    }
  }
  if (!alive) co_return;
  QCoro::Task<bool> frame = waitForFrameEnd();
  co_await frame;
  if (!alive) co_return;

  queueHomeTask(
      QStringLiteral("local-details"), [this] { return loadLocalDetails(); }, -1);
  queueHomeTask(
      QStringLiteral("local-catalog"), [this] { return loadLocalCatalog(); }, -1);
  triggerRefresh();
  queueHomeTask(
      QStringLiteral("app-update"), [this] { return checkForUpdates(); }, 1);
  queueHomeTask(
      QStringLiteral("contacts"), [this] { return fetchContacts(); }, 1);
  queueHomeTask(
      QStringLiteral("article-index"), [this] { return warmArticleIndex(); }, 2);
  queueHomeTask(
      QStringLiteral("region"), [this] { return maybeEnableChinaDefaultOffline(); }, 1);
  // Called once all the tasks above have been queued, so the first pick can be made by priority
  // and not by which call came first.
  backgroundQueue().start();
}

// The user comes first, because loadContinueBooks() compares the stored sign-in with the ownerKey_
// that applyCurrentUser() sets.
QCoro::Task<void> HomePageState::loadLocalDetails() {
  const Lifetime alive = lifetime();
  QCoro::Task<std::optional<UserModel>> local = users_->loadLocalUserData();
  std::optional<UserModel> user = co_await local;
  if (!alive) co_return;
  applyCurrentUser(std::move(user));
  QCoro::Task<QList<MediaBookSummary>> cached = mediaSummaries_->readCached();
  QList<MediaBookSummary> summaries = co_await cached;
  if (!alive) co_return;
  update([&] {
    if (replaced(mediaBookSummaries_, std::move(summaries))) mark(kMediaSummaries);
    setLoading(&HomeLoadingFlags::mediaSummariesLoading, false);
  });
  // If the owner was new, applyCurrentUser() has already begun such a load. This one takes the
  // next generation number, so an earlier one still running stops without publishing.
  QCoro::Task<void> continueBooks = loadContinueBooks();
  co_await continueBooks;
}

QCoro::Task<void> HomePageState::loadLocalCatalog() {
  const Lifetime alive = lifetime();
  // Finished before the watchers start, so the first lists they deliver can already include the
  // data it put in place.
  QCoro::Task<void> bootstrap = OfflineSnapshotService::instance().bootstrapBookDataIfNeeded();
  co_await bootstrap;
  if (!alive) co_return;
  startWatchers();
}

QCoro::Task<void> HomePageState::fetchContacts() {
  // The service lives in the coroutine frame and so lasts until the fetch has ended. The answer
  // itself is not used by the page.
  OfficialContactService contacts;
  QCoro::Task<std::optional<Json>> contact = contacts.fetchContact();
  co_await contact;
}

QCoro::Task<void> HomePageState::warmArticleIndex() {
  QCoro::Task<void> warm = OfflineSnapshotService::instance().warmHomeArticleIndex();
  co_await warm;
}

// --- Watchers --------------------------------------------------------------------

void HomePageState::startWatchers() {
  // The two watches are opened once for the life of the page; a second call would replace handles
  // that are still listening.
  if (watchersStarted_ || isDisposed()) return;
  watchersStarted_ = true;
  BookRepository& repository = BookRepository::instance();
  // The handle is a member so that onDispose() can cancel the watch. The callbacks below go
  // through a QPointer for any emission that arrives after the page is gone.
  homeBooksWatch_ = repository.watchHomeBooks();
  const QPointer<HomePageState> self(this);
  homeBooksWatch_.listen(
      [self](const QList<BookModel>& list) {
        if (self) self->onHomeBooks(list);
      },
      [self](std::exception_ptr error) {
        if (self) self->onHomeBooksError(error);
      });
  categoriesWatch_ = repository.watchCategories();
  categoriesWatch_.listen(
      [self](const QList<BookCategory>& list) {
        if (self) self->onCategories(list);
      },
      [self](std::exception_ptr error) {
        if (self) self->onCategoriesError(error);
      });
}

void HomePageState::onHomeBooks(const QList<BookModel>& list) {
  if (isDisposed()) return;
  // Books without a presentable cover are held back, with the books already shown passed in as
  // well. The result can therefore be empty although the list was not.
  const QList<BookModel> ready = home_rows::orderBooksForHome(
      HomeDiscoverySelection::coverReadyBooks(list, home_rows::bookCoverIsPresentable, books_));
  // An empty emission never wipes a row that is shown.
  if (ready.isEmpty() && !books_.isEmpty()) return;
  update([&] {
    if (replaced(books_, ready)) mark(kBooks);
    // An emission with no presentable book lowers booksLoading but leaves awaitingFirstBookRow as
    // it is. On an empty page the row then still counts as loading, since books may only be
    // waiting for their covers.
    setLoading(&HomeLoadingFlags::booksLoading, false);
    if (!ready.isEmpty()) {
      setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
      setLoading(&HomeLoadingFlags::bookRowShown, true);
    }
  });
  if (!ready.isEmpty()) {
    OfflineSnapshotService& snapshots = OfflineSnapshotService::instance();
    HomeSnapshotUpdate save;
    // Only the books and their recommended ids go into this save; categories are saved by
    // onCategories().
    save.books = ready;
    save.recommendedBookIds = recommendedBookIds_;
    spawn(snapshots.saveHomeSnapshot(std::move(save)), QStringLiteral("home snapshot save"));
    // nullopt stands in the place of the categories, which this emission does not bring.
    // onCategories() does the reverse and passes nullopt for the books.
    spawn(snapshots.saveBookshelfSnapshot(ready, std::nullopt, recommendedBookIds_),
          QStringLiteral("bookshelf snapshot save"));
  }
  resetSlowNetworkHintIfReady();
}

void HomePageState::onHomeBooksError(std::exception_ptr error) {
  if (isDisposed()) return;
  qDebug().noquote() << QStringLiteral("[Home] home books watch failed: %1").arg(describeException(error));
  // Books on the screen stay after an error, and their flags are already down. Only an empty row
  // needs its loading state ended.
  if (!books_.isEmpty()) return;
  update([&] {
    setLoading(&HomeLoadingFlags::booksLoading, false);
    setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
  });
  resetSlowNetworkHintIfReady();
}

void HomePageState::onCategories(const QList<BookCategory>& list) {
  if (isDisposed()) return;
  // As with the books, an empty emission does not clear categories that are shown. On a page
  // without any it goes on and ends the loading state.
  if (list.isEmpty() && !categories_.isEmpty()) return;
  update([&] {
    if (replaced(categories_, list)) mark(kCategories);
    setLoading(&HomeLoadingFlags::categoriesLoading, false);
  });
  if (!list.isEmpty()) {
    OfflineSnapshotService& snapshots = OfflineSnapshotService::instance();
    HomeSnapshotUpdate save;
    save.categories = list;
    spawn(snapshots.saveHomeSnapshot(std::move(save)), QStringLiteral("home snapshot save"));
    spawn(snapshots.saveBookshelfSnapshot(std::nullopt, list), QStringLiteral("bookshelf snapshot save"));
  }
  resetSlowNetworkHintIfReady();
}

void HomePageState::onCategoriesError(std::exception_ptr error) {
  if (isDisposed()) return;
  qDebug().noquote() << QStringLiteral("[Home] categories watch failed: %1").arg(describeException(error));
  // The same rule as for the books: what is shown stays, and only an empty row stops loading.
  if (!categories_.isEmpty()) return;
  update([&] { setLoading(&HomeLoadingFlags::categoriesLoading, false); });
  resetSlowNetworkHintIfReady();
}

// --- Slow network ----------------------------------------------------------------

void HomePageState::armSlowNetworkHint() {
  if (isDisposed()) return;
  const QPointer<HomePageState> self(this);
  slowNetworkTimer_.start(kSlowNetworkHintMs, [self] {
    if (!self || self->isDisposed()) return;
    // Judged when the timer fires and not when it was armed. The hint needs both conditions:
    // something still loading and nothing at all to show.
    if (!self->isStillLoadingForHint() || self->hasAnyHomeData()) return;
    self->update([&] {
      if (!self->showSlowNetworkHint_) {
        self->showSlowNetworkHint_ = true;
        self->mark(kSlowHint);
      }
    });
  });
}

void HomePageState::resetSlowNetworkHintIfReady() {
  if (isDisposed()) return;
  // The opposite of the timer's condition: one banner is enough to remove the hint, even while the
  // articles are still loading.
  if (isStillLoadingForHint() && !hasAnyHomeData()) return;
  // Cancelled as well, so a timer still running cannot raise the hint after the page has become
  // ready.
  slowNetworkTimer_.cancel();
  if (!showSlowNetworkHint_) return;
  update([&] {
    showSlowNetworkHint_ = false;
    mark(kSlowHint);
  });
}

// --- User, updates and local progress -----------------------------------------

QCoro::Task<void> HomePageState::loadUserStatus() {
  const Lifetime alive = lifetime();
  QCoro::Task<std::optional<UserModel>> local = users_->loadLocalUserData();
  std::optional<UserModel> stored = co_await local;
  if (!alive) co_return;
  // The stored user is applied without waiting for the answer below. If nothing is stored the page
  // is not turned into a guest's yet, because that answer may still bring a user.
  if (stored) applyCurrentUser(stored);
  QCoro::Task<std::optional<UserModel>> current = users_->getCurrentUser();
  std::optional<UserModel> user = co_await current;
  if (!alive) co_return;
  // With no current user the stored one is read again and not taken from the first read, since the
  // call above may have changed what is stored.
  if (!user) {
    QCoro::Task<std::optional<UserModel>> again = users_->loadLocalUserData();
    user = co_await again;
    if (!alive) co_return;
  }
  // Worked out before the next line moves user away.
  const bool signedIn = user && user->isLoggedIn();
  applyCurrentUser(std::move(user));
  if (signedIn)
    queueHomeTask(
        QStringLiteral("preferences"), [] { return SettingsController::instance().refreshFromRemotePreferences(); }, 1);
}

// The one place where the page takes on a user, for sign-in, sign-out and plain refreshes alike.
// It hands the user to the shared services, clears what belonged to a previous owner and starts
// the loads that depend on the owner.
void HomePageState::applyCurrentUser(std::optional<UserModel> user) {
  if (isDisposed()) return;
  SupportNotificationService::instance().bindUser(user);
  ReadingSessionSink::instance().bindReminderUser(user);
  // Stays empty for a guest, while HomeInterestService gets the fixed key "guest". isLoggedIn() is
  // relied on to mean that the id is set.
  std::optional<QString> owner;
  if (user && user->isLoggedIn()) owner = user->id->trimmed();
  // Compared before the update overwrites ownerKey_. A refresh of the same account gives false, so
  // only user_ is renewed and the account's rows stay on the screen.
  const bool ownerChanged = owner != ownerKey_;
  HomeInterestService::instance().setOwner(owner.value_or(QStringLiteral("guest")));
  update([&] {
    user_ = user;
    ownerKey_ = owner;
    mark(kUser);
    if (!ownerChanged) return;
    // Nothing of the previous account stays on the screen.
    if (!continueBooks_.isEmpty()) {
      continueBooks_.clear();
      mark(kContinueBooks);
    }
    if (!recommendedBookIds_.isEmpty() || !recommendedArticleIds_.isEmpty() || !recommendedCourseIds_.isEmpty() ||
        !recommendedMediaIds_.isEmpty()) {
      recommendedBookIds_.clear();
      recommendedArticleIds_.clear();
      recommendedCourseIds_.clear();
      recommendedMediaIds_.clear();
      mark(kRecommendations);
    }
  });
  // Reloaded even for an unchanged owner, unlike the continue books and media summaries after the
  // next line.
  run(loadDailyReadingProgress(), QStringLiteral("daily reading progress"));
  // Also ends the round trip with loadContinueBooks(), which calls this method when the owners
  // differ. The load started below then finds equal owners and does not call back.
  if (!ownerChanged) return;
  run(loadContinueBooks(), QStringLiteral("continue books"));
  loadMediaBookSummaries();
}

QCoro::Task<void> HomePageState::loadContinueBooks() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  // The newest call wins. If this load holds 4 and a session change raises the counter to 5, the
  // checks after the awaits stop this one before it can publish.
  const int generation = ++continueBooksGeneration_;
  // The owner as known when the load began. It is compared with the stored sign-in now, and with
  // ownerKey_ again after the entries arrive.
  const std::optional<QString> remembered = ownerKey_;
  QCoro::Task<std::optional<UserModel>> local = users_->loadLocalUserData();
  const std::optional<UserModel> loaded = co_await local;
  if (!alive || generation != continueBooksGeneration_) co_return;
  std::optional<QString> loadedId;
  if (loaded && loaded->isLoggedIn()) loadedId = loaded->id->trimmed();
  if (loadedId != remembered) {
    // The stored sign-in changed under the home: start again from it.
    update([&] {
      if (!continueBooks_.isEmpty()) {
        continueBooks_.clear();
        mark(kContinueBooks);
      }
    });
    // Sets the new owner and, through the change, starts a fresh load for it, so this load has
    // nothing more to do.
    applyCurrentUser(loaded);
    co_return;
  }
  if (!remembered || remembered->isEmpty()) {
    // A guest keeps no continue books.
    update([&] {
      if (!continueBooks_.isEmpty()) {
        continueBooks_.clear();
        mark(kContinueBooks);
      }
    });
    co_return;
  }
  QList<BookContinueReadingEntry> entries;
  try {
    QCoro::Task<QList<BookContinueReadingEntry>> load = BookContinueReadingService::instance().load(*remembered);
    entries = co_await load;
  } catch (...) {
    // The entries shown stay.
    qDebug().noquote() << QStringLiteral("[Home] continue books: %1").arg(describeException(std::current_exception()));
    co_return;
  }
  // Besides the generation, the owner must still be the one the entries were read for, or one
  // account's books would appear under another.
  if (!alive || generation != continueBooksGeneration_ || ownerKey_ != remembered) co_return;
  update([&] {
    if (replaced(continueBooks_, std::move(entries))) mark(kContinueBooks);
  });
}

QCoro::Task<void> HomePageState::loadDailyReadingProgress() {
  const Lifetime alive = lifetime();
  QCoro::Task<DailyReadingProgress> today = ReadingSessionSink::instance().loadToday();
  const DailyReadingProgress progress = co_await today;
  if (!alive) co_return;
  // The progress is not kept on the page; it travels only in the signal, so a view that connects
  // later gets it with the next load.
  emit dailyReadingProgressChanged(progress);
}

// Returns the set even when the page ended during the load, so each caller asks its own Lifetime
// afterwards. The member and its signal change only when the set differs.
QCoro::Task<QSet<QString>> HomePageState::loadHiddenHomeArticleIds() {
  const Lifetime alive = lifetime();
  QCoro::Task<QSet<QString>> load = ReaderJourneyService::instance().loadArticleIdsHiddenFromHome();
  QSet<QString> hidden = co_await load;
  if (alive && hidden != hiddenArticleIds_) {
    update([&] {
      hiddenArticleIds_ = hidden;
      mark(kHidden);
    });
  }
  co_return hidden;
}

// Filters what is already in the rows, so it can only take articles away. One that is no longer
// hidden comes back with a later load and not from here.
QCoro::Task<void> HomePageState::refreshHomeArticleVisibilityFromLocalProgress() {
  const Lifetime alive = lifetime();
  QCoro::Task<QSet<QString>> load = loadHiddenHomeArticleIds();
  const QSet<QString> hidden = co_await load;
  if (!alive) co_return;
  update([&] {
    if (replaced(continueReading_, home_rows::filterVisibleContinueReading(continueReading_, hidden)))
      mark(kContinueReading);
    if (replaced(articles_, home_rows::excludeHiddenHomeArticles(articles_, hidden))) mark(kArticles);
    if (replaced(authorArticles_, home_rows::excludeHiddenHomeArticles(authorArticles_, hidden))) mark(kAuthorArticles);
    if (replaced(storyArticles_, home_rows::excludeHiddenHomeArticles(storyArticles_, hidden))) mark(kStoryArticles);
    if (replaced(currentAffairsArticles_, home_rows::excludeHiddenHomeArticles(currentAffairsArticles_, hidden)))
      mark(kCurrentAffairs);
  });
}

QCoro::Task<void> HomePageState::checkForUpdates(bool force) {
  const Lifetime alive = lifetime();
  // One check at a time: start-up, the periodic tick and a return to the foreground can all ask
  // for one. The flag goes up before the first await, so a second call finds it set.
  if (!alive || updateCheckRunning_) co_return;
  update([&] {
    updateCheckRunning_ = true;
    mark(kUpdate);
  });
  try {
    // Comes before the new check, so the reader learns of the failed installation even if the
    // check itself then fails.
    if (WindowsUpdateInstaller::consumePreviousFailure() && alive)
      postError(QStringLiteral("Алдыңғы жаңарту орнатылмады. Қайта жаңартып көріңіз."), 4'000);
    QCoro::Task<std::optional<UpdateInfo>> check = BackgroundUpdateService::checkAndDownload(force);
    std::optional<UpdateInfo> found = co_await check;
    if (!alive) co_return;
    update([&] {
      // A check that finds nothing also clears an update found earlier, together with its notice.
      updateInfo_ = found;
      updateNoticeShown_ = found.has_value();
      updateCheckRunning_ = false;
      mark(kUpdate);
    });
  } catch (...) {
    const QString error = describeException(std::current_exception());
    if (!alive) co_return;
    // Only the running flag drops, which lets the next check start. An update found earlier and
    // its notice stay as they were.
    update([&] {
      updateCheckRunning_ = false;
      mark(kUpdate);
    });
    qDebug().noquote() << QStringLiteral("Error checking for updates: %1").arg(error);
  }
}

void HomePageState::dismissUpdateNotification() {
  // A forced update cannot be dismissed, so its notice stays.
  if (isDisposed() || (updateInfo_ && updateInfo_->isForceUpdate)) return;
  if (updateInfo_) spawn(BackgroundUpdateService::dismissUpdate(*updateInfo_), QStringLiteral("update dismissal"));
  update([&] {
    // Only the notice is hidden; updateInfo_ is kept, so the page still knows the update.
    updateNoticeShown_ = false;
    mark(kUpdate);
  });
}

// Used on return to the foreground, when the snapshot may have been renewed. Unlike the hydration
// at start-up it also replaces rows that are filled, but not with empty ones.
QCoro::Task<void> HomePageState::applyUpdatedArticleRowsFromSnapshot() {
  const Lifetime alive = lifetime();
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
  const QSet<QString> hidden = co_await hiddenTask;
  if (!alive) co_return;
  QCoro::Task<HomeSnapshotData> read = OfflineSnapshotService::instance().readHomePreview();
  const HomeSnapshotData preview = co_await read;
  if (!alive) co_return;
  // Applied only if the snapshot is newer than the one shown; an equal time means the same one. If
  // either time is missing they cannot be compared, and the snapshot is taken.
  if (preview.generatedAt && snapshotTime_ && *preview.generatedAt <= *snapshotTime_) co_return;
  const QStringList ids =
      preview.recommendedArticleIds.isEmpty() ? recommendedArticleIds_ : preview.recommendedArticleIds;
  QList<ArticleModel> general = home_rows::filterArticlesByFamily(preview.articles, kGeneralFamily, hidden);
  home_rows::sortArticlesByDate(general);
  general = home_rows::orderArticlesForHome(general, ids, hidden);
  const QList<ArticleModel> authors = home_rows::orderAuthorArticlesForHome(preview.authorArticles, ids, hidden);
  const QList<ArticleModel> stories =
      home_rows::orderArticlesForFamily(preview.storyArticles, kStoryFamily, ids, hidden);
  const QList<ArticleModel> affairs =
      home_rows::orderArticlesForFamily(preview.currentAffairsArticles, kCurrentAffairsFamily, ids, hidden);
  update([&] {
    // The time is adopted even when the snapshot has no article rows to give, so the next call
    // does not go through the same one again.
    if (snapshotTime_ != preview.generatedAt) {
      snapshotTime_ = preview.generatedAt;
      mark(kSnapshotTime);
    }
    if (general.isEmpty() && authors.isEmpty() && stories.isEmpty() && affairs.isEmpty() &&
        preview.recommendedArticleIds.isEmpty())
      return;
    if (!preview.recommendedArticleIds.isEmpty() && recommendedArticleIds_ != preview.recommendedArticleIds) {
      recommendedArticleIds_ = preview.recommendedArticleIds;
      mark(kRecommendations);
    }
    if (!general.isEmpty()) {
      if (replaced(articles_, general)) mark(kArticles);
      setLoading(&HomeLoadingFlags::articlesLoading, false);
    }
    if (!authors.isEmpty()) {
      if (replaced(authorArticles_, authors)) mark(kAuthorArticles);
      setLoading(&HomeLoadingFlags::authorArticlesLoading, false);
    }
    if (!stories.isEmpty()) {
      if (replaced(storyArticles_, stories)) mark(kStoryArticles);
      setLoading(&HomeLoadingFlags::storyArticlesLoading, false);
    }
    if (!affairs.isEmpty()) {
      if (replaced(currentAffairsArticles_, affairs)) mark(kCurrentAffairs);
      setLoading(&HomeLoadingFlags::currentAffairsLoading, false);
    }
  });
}

// --- Article rows ----------------------------------------------------------------

void HomePageState::saveSnapshot(HomeSnapshotUpdate save) {
  spawn(OfflineSnapshotService::instance().saveHomeSnapshot(std::move(save)), QStringLiteral("home snapshot save"));
}

QCoro::Task<void> HomePageState::loadArticles() {
  const Lifetime alive = lifetime();
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
  const QSet<QString> hidden = co_await hiddenTask;
  if (!alive) co_return;
  // The stored preview is started before the fetch and runs beside it, so a slow network does not
  // leave the row empty. Whichever comes later has to cope with the other's result.
  run(hydrateArticlesFromSnapshotIfEmpty(), QStringLiteral("home article preview"));
  try {
    // The time limit keeps a fetch that hangs from holding the row in its loading state for good.
    QCoro::Task<Limited<QList<ArticleModel>>> fetching =
        within(articleService_->fetchArticles(kGeneralFetchCount), kArticlesFetchLimitMs);
    Limited<QList<ArticleModel>> fetched = co_await fetching;
    if (!alive) co_return;
    if (fetched.error) std::rethrow_exception(fetched.error);
    // A timeout is turned into an exception so that it takes the same way out as a failed fetch,
    // with one place that lowers the flag.
    if (fetched.timedOut || !fetched.value) throw TimeoutError(QStringLiteral("the article list took too long"));
    QList<ArticleModel> list = std::move(*fetched.value);
    home_rows::sortArticlesByDate(list);
    // The fetched articles are merged with the general ones on screen and do not replace them, so
    // older articles beyond this fetch keep their place. Hidden ones are filtered from the shown
    // list first.
    const QList<ArticleModel> merged =
        home_rows::mergeArticleLists(home_rows::filterGeneralHomeArticles(articles_, hidden), list);
    const QList<ArticleModel> ordered = home_rows::orderArticlesForHome(merged, recommendedArticleIds_, hidden);
    update([&] {
      if (replaced(articles_, ordered)) mark(kArticles);
      setLoading(&HomeLoadingFlags::articlesLoading, false);
    });
    HomeSnapshotUpdate save;
    save.articles = ordered;
    save.recommendedArticleIds = recommendedArticleIds_;
    saveSnapshot(std::move(save));
    cacheArticleThumbnailsInBackground(ordered);
    prefetchVisibleHomeArticlesInBackground(kGeneralBodyPrefetch, kBodyPrefetchPool);
    resetSlowNetworkHintIfReady();
  } catch (...) {
    qDebug().noquote() << QStringLiteral("[Home] articles: %1").arg(describeException(std::current_exception()));
    if (!alive) co_return;
    // The articles shown stay after a failure; only the loading state ends.
    update([&] { setLoading(&HomeLoadingFlags::articlesLoading, false); });
    resetSlowNetworkHintIfReady();
  }
}

QCoro::Task<void> HomePageState::hydrateArticlesFromSnapshotIfEmpty() {
  const Lifetime alive = lifetime();
  if (!alive || !articles_.isEmpty()) co_return;
  try {
    QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
    const QSet<QString> hidden = co_await hiddenTask;
    if (!alive) co_return;
    const PreviewReader reader = previewReader_;
    QCoro::Task<HomeSnapshotData> read = reader ? reader() : OfflineSnapshotService::instance().readHomePreview();
    const HomeSnapshotData preview = co_await read;
    // The row is checked a second time because loadArticles() fetches meanwhile. If its list came
    // first, the older preview must not overwrite it.
    if (!alive || !articles_.isEmpty() || preview.articles.isEmpty()) co_return;
    QList<ArticleModel> general = home_rows::filterGeneralHomeArticles(preview.articles, hidden);
    home_rows::sortArticlesByDate(general);
    const QStringList ids =
        preview.recommendedArticleIds.isEmpty() ? recommendedArticleIds_ : preview.recommendedArticleIds;
    const QList<ArticleModel> ordered = home_rows::orderArticlesForHome(general, ids, hidden);
    update([&] {
      if (recommendedArticleIds_.isEmpty() && !preview.recommendedArticleIds.isEmpty()) {
        recommendedArticleIds_ = preview.recommendedArticleIds;
        mark(kRecommendations);
      }
      if (replaced(articles_, ordered)) mark(kArticles);
      setLoading(&HomeLoadingFlags::articlesLoading, false);
    });
    resetSlowNetworkHintIfReady();
  } catch (...) {
    // The loading flag is left alone here, because loadArticles() lowers it when its own fetch
    // ends either way.
    qDebug().noquote() << QStringLiteral("[Home] article preview: %1").arg(describeException(std::current_exception()));
  }
}

// Asks twice, once by type and once for the recent articles filtered to the family, and merges
// both. One good answer is enough: if the typed fetch fails and two recent articles belong to the
// family, those two are returned.
QCoro::Task<QList<ArticleModel>> HomePageState::loadFamilyArticlesBucket(QString family) {
  const Lifetime alive = lifetime();
  std::exception_ptr lastError;
  bool anySucceeded = false;
  QList<ArticleModel> typed;
  QList<ArticleModel> recent;
  try {
    ArticleListQuery query;
    query.type = family;
    QCoro::Task<QList<ArticleModel>> fetch = articleService_->fetchArticles(kTypedFetchCount, query);
    typed = co_await fetch;
    anySucceeded = true;
  } catch (...) {
    lastError = std::current_exception();
  }
  // The empty list means nothing here, since the caller finds its own Lifetime ended before it
  // looks at the result.
  if (!alive) co_return {};
  try {
    QCoro::Task<QList<ArticleModel>> fetch = articleService_->fetchArticles(kGeneralFetchCount);
    recent = co_await fetch;
    anySucceeded = true;
  } catch (...) {
    lastError = std::current_exception();
  }
  if (!alive) co_return {};
  const QList<ArticleModel> merged =
      home_rows::mergeArticleLists(typed, home_rows::filterArticlesByFamily(recent, family, hiddenArticleIds_));
  // The error is passed on only when both fetches failed. If one succeeded and found nothing, the
  // empty list is a valid answer and not a failure.
  if (merged.isEmpty() && !anySucceeded && lastError) std::rethrow_exception(lastError);
  co_return merged;
}

// One body serves both the story and the current affairs row. The family picks the member, loading
// flag and change bit, and these three have to stay matched.
QCoro::Task<void> HomePageState::loadFamilyRow(QString family) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const bool story = family == kStoryFamily;
  // A reference into the page that lives across awaits, so it may be used only after alive has
  // been asked.
  QList<ArticleModel>& row = story ? storyArticles_ : currentAffairsArticles_;
  bool HomeLoadingFlags::*flag =
      story ? &HomeLoadingFlags::storyArticlesLoading : &HomeLoadingFlags::currentAffairsLoading;
  const Change change = story ? kStoryArticles : kCurrentAffairs;
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
  const QSet<QString> hidden = co_await hiddenTask;
  if (!alive) co_return;
  // A filled row is refreshed without showing as loading; only an empty one raises the flag.
  update([&] { setLoading(flag, row.isEmpty()); });
  try {
    QCoro::Task<QList<ArticleModel>> bucketTask = loadFamilyArticlesBucket(family);
    const QList<ArticleModel> bucket = co_await bucketTask;
    if (!alive) co_return;
    const QList<ArticleModel> ordered =
        home_rows::orderArticlesForFamily(bucket, family, recommendedArticleIds_, hidden);
    update([&] {
      if (replaced(row, ordered)) mark(change);
      setLoading(flag, false);
    });
    HomeSnapshotUpdate save;
    (story ? save.storyArticles : save.currentAffairsArticles) = ordered;
    saveSnapshot(std::move(save));
    cacheArticleThumbnailsInBackground(ordered);
    prefetchVisibleHomeArticlesInBackground(kRowBodyPrefetch, kBodyPrefetchPool);
  } catch (...) {
    qDebug().noquote()
        << QStringLiteral("[Home] %1 articles: %2").arg(family, describeException(std::current_exception()));
    if (!alive) co_return;
    update([&] { setLoading(flag, false); });
  }
}

QCoro::Task<void> HomePageState::loadStoryArticles() {
  return loadFamilyRow(kStoryFamily);
}

QCoro::Task<void> HomePageState::loadCurrentAffairsArticles() {
  return loadFamilyRow(kCurrentAffairsFamily);
}

// Works like the family rows but finds its articles by category slug, with the recent articles
// filtered to the author category as a second source. Each fetch catches its own error, so the
// second is tried even if the first failed.
QCoro::Task<void> HomePageState::loadAuthorArticles() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
  const QSet<QString> hidden = co_await hiddenTask;
  if (!alive) co_return;
  update([&] { setLoading(&HomeLoadingFlags::authorArticlesLoading, authorArticles_.isEmpty()); });
  bool anySucceeded = false;
  QList<ArticleModel> slugged;
  QList<ArticleModel> recent;
  try {
    ArticleListQuery query;
    query.categorySlug = QStringLiteral("authors-and-books");
    QCoro::Task<QList<ArticleModel>> fetch = articleService_->fetchArticles(kTypedFetchCount, query);
    slugged = co_await fetch;
    anySucceeded = true;
  } catch (...) {
    qDebug().noquote() << QStringLiteral("[Home] author articles: %1").arg(describeException(std::current_exception()));
  }
  if (!alive) co_return;
  try {
    QCoro::Task<QList<ArticleModel>> fetch = articleService_->fetchArticles(kGeneralFetchCount);
    recent = co_await fetch;
    anySucceeded = true;
  } catch (...) {
    qDebug().noquote() << QStringLiteral("[Home] recent articles: %1").arg(describeException(std::current_exception()));
  }
  if (!alive) co_return;
  const QList<ArticleModel> merged =
      home_rows::mergeArticleLists(slugged, home_rows::filterAuthorCategoryArticles(recent, hidden));
  const QList<ArticleModel> ordered = home_rows::orderAuthorArticlesForHome(merged, recommendedArticleIds_, hidden);
  // Both fetches failed, so the shown row and the stored snapshot stay as they are. With at least
  // one answer the result is taken as it comes.
  if (ordered.isEmpty() && !anySucceeded) {
    update([&] { setLoading(&HomeLoadingFlags::authorArticlesLoading, false); });
    co_return;
  }
  update([&] {
    if (replaced(authorArticles_, ordered)) mark(kAuthorArticles);
    setLoading(&HomeLoadingFlags::authorArticlesLoading, false);
  });
  HomeSnapshotUpdate save;
  save.authorArticles = ordered;
  saveSnapshot(std::move(save));
  cacheArticleThumbnailsInBackground(ordered);
  prefetchVisibleHomeArticlesInBackground(kRowBodyPrefetch, kBodyPrefetchPool);
}

// Queues one task per article, so the idle gate can step in between two pictures. The returned
// completion ends when all of them have, including those that failed.
Completion<void> HomePageState::cacheArticleThumbnailsInBackground(const QList<ArticleModel>& articles,
                                                                   std::optional<int> limit) {
  // The limit is held to the list's bounds: with three articles a limit of 5 gives 3 and one of -1
  // gives 0. No limit takes the whole list.
  const qsizetype count = limit ? std::clamp<qsizetype>(*limit, 0, articles.size()) : articles.size();
  std::vector<Completion<void>> scheduled;
  const QPointer<HomePageState> self(this);
  for (qsizetype i = 0; i < count; ++i) {
    // Copied because the task runs later, when the caller's list may be gone.
    const ArticleModel article = articles[i];
    scheduled.push_back(queueHomeTask(
        QStringLiteral("article-cover:") + article.id,
        [self, article]() -> QCoro::Task<void> {
          QCoro::Task<bool> caching = ArticleThumbnailCacheService::instance().cacheThumbnailForArticle(article);
          const bool cached = co_await caching;
          // The picture is on disk now: the rows redraw with it.
          if (cached && self && !self->isDisposed()) emit self->changed();
        },
        2));
  }
  Completion<void> done;
  spawn(awaitAll(std::move(scheduled), done), QStringLiteral("article thumbnails"));
  return done;
}

QList<ArticleModel> HomePageState::visibleHomeArticleSeeds() const {
  return home_rows::mergeArticleLists(
      articles_, home_rows::mergeArticleLists(authorArticles_,
                                              home_rows::mergeArticleLists(storyArticles_, currentAffairsArticles_)));
}

// The articles are collected when the task runs and not when it is queued, so rows filled in the
// meantime are included.
Completion<void> HomePageState::prefetchVisibleHomeArticlesInBackground(int limit, int poolSize) {
  const QPointer<HomePageState> self(this);
  return queueHomeTask(
      QStringLiteral("article-bodies"),
      [self, limit, poolSize]() -> QCoro::Task<void> {
        if (!self) co_return;
        const QList<ArticleModel> seeds = self->visibleHomeArticleSeeds();
        if (seeds.isEmpty()) co_return;
        ArticlePrefetchOptions options;
        options.recommendedArticleIds = self->recommendedArticleIds_;
        options.discoverAdditional = false;
        options.detailTimeout = std::chrono::milliseconds(kBodyDetailTimeoutMs);
        QCoro::Task<int> prefetch =
            self->articleService_->prefetchNewArticlesInBackground(limit, seeds, poolSize, std::move(options));
        co_await prefetch;
      },
      3);
}

// --- Book rows -------------------------------------------------------------------

bool HomePageState::isBookAlreadyShownWithCover(const BookModel& book) const {
  const QString id = book.id.trimmed();
  // A blank id counts as shown so that the sync passes the book over: without an id no cover can
  // be looked up.
  if (id.isEmpty()) return true;
  for (const BookModel& shown : books_) {
    if (shown.id.trimmed() != id) continue;
    // A picture under "assets/" ships with the app and needs no download. A network address alone
    // does not count, so a shown book that has only that still becomes a candidate for a cover
    // task.
    const auto asset = [](const std::optional<QString>& url) {
      return url && url->trimmed().startsWith(QLatin1String("assets/"));
    };
    return !trimmedIsEmpty(shown.localCoverPath) || asset(shown.thumbnailUrl) || asset(shown.coverUrl);
  }
  return false;
}

// Returns a copy of the book with its local cover path, or nothing when the id is blank, the
// attempts run out or the page ends.
QCoro::Task<std::optional<BookModel>> HomePageState::ensureBookCoverReady(BookModel book) {
  const Lifetime alive = lifetime();
  const QString id = book.id.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  BookRepository& repository = BookRepository::instance();
  for (int attempt = 1; attempt <= kCoverAttempts && alive; ++attempt) {
    QCoro::Task<bool> caching = settledWithin(repository.cacheCoverForBook(book, false), kCoverAttemptLimitMs);
    // A failed or slow attempt is only logged. The stored path is looked up all the same, since a
    // cover may be on disk from an earlier time.
    if (!co_await caching)
      qDebug().noquote() << QStringLiteral("[Home] cover of %1: attempt %2 gave nothing").arg(id).arg(attempt);
    if (!alive) co_return std::nullopt;
    std::optional<QString> path;
    try {
      QCoro::Task<std::optional<QString>> stored = repository.localCoverPathForBook(id);
      path = co_await stored;
    } catch (...) {
      qDebug().noquote()
          << QStringLiteral("[Home] cover path of %1: %2").arg(id, describeException(std::current_exception()));
    }
    if (path && !path->trimmed().isEmpty()) {
      BookChanges changes;
      changes.localCoverPath = *path;
      co_return book.copyWith(changes);
    }
    // The pause grows with the attempt, once kCoverRetryPauseMs after the first and twice after
    // the second, and is left out after the last, where it would only delay the answer.
    if (attempt < kCoverAttempts) co_await sleep(attempt * kCoverRetryPauseMs);
  }
  co_return std::nullopt;
}

// Merges a group of books that now have covers into the row and saves the result.
void HomePageState::publishReadyBookRow(const QList<BookModel>& ready) {
  if (ready.isEmpty() || isDisposed()) return;
  const QList<BookModel> next = home_rows::orderBooksForHome(home_rows::mergeIncrementalBookLists(books_, ready));
  // An unchanged row ends here, which spares a redraw and two snapshot saves.
  if (home_rows::bookListsAreEqual(next, books_)) {
    qDebug().noquote() << QStringLiteral("[Home] new books: nothing changed in the rows");
    return;
  }
  update([&] {
    books_ = next;
    mark(kBooks);
    setLoading(&HomeLoadingFlags::booksLoading, false);
    setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
    setLoading(&HomeLoadingFlags::bookRowShown, true);
    // Raised to the starting budget at least, but not lowered if scrolling has already enlarged
    // it.
    coverBudget_ = std::max(coverBudget_, kInitialCoverBudget);
  });
  HomeSnapshotUpdate save;
  save.books = next;
  save.recommendedBookIds = recommendedBookIds_;
  saveSnapshot(std::move(save));
  spawn(OfflineSnapshotService::instance().saveBookshelfSnapshot(next, std::nullopt, recommendedBookIds_),
        QStringLiteral("bookshelf snapshot save"));
  resetSlowNetworkHintIfReady();
}

// Fetches the newest books, stores them in the repository and queues one cover task for each book
// not yet shown with a cover. The books reach the row only through those tasks, in groups, once
// their covers are on disk.
QCoro::Task<void> HomePageState::runIncrementalNewBooksSync() {
  const Lifetime alive = lifetime();
  if (!alive || newBooksSyncRunning_) co_return;
  newBooksSyncRunning_ = true;
  // Also retires the cover tasks an earlier run left in the queue: they see a newer number and
  // stop. Their books are not lost, as those still without a shown cover become candidates again
  // if this fetch returns them.
  const int generation = ++newBooksGeneration_;
  const auto current = [&] { return alive && generation == newBooksGeneration_; };
  try {
    BookRepository& repository = BookRepository::instance();
    QCoro::Task<QList<BookModel>> fetching = repository.fetchNewestBooks();
    QList<BookModel> sorted = co_await fetching;
    if (!current()) {
      // The flag has to drop on this early way out too, or no later sync could start. On an ended
      // page no member is touched.
      if (alive) newBooksSyncRunning_ = false;
      co_return;
    }
    home_rows::sortBooksByDate(sorted);
    QCoro::Task<void> merging = repository.mergeIncomingBooks(sorted);
    co_await merging;
    if (!current()) {
      if (alive) newBooksSyncRunning_ = false;
      co_return;
    }
    QList<BookModel> candidates;
    for (const BookModel& book : std::as_const(sorted)) {
      if (isBookAlreadyShownWithCover(book)) continue;
      // The id names the cover file: one that cannot is never given a task.
      if (!validIdentifier(book.id)) continue;
      candidates << book;
    }
    // Shared by all cover tasks of this run, which collect their finished books in it. It lives
    // until the last task lets go of it.
    auto pending = std::make_shared<QList<BookModel>>();
    for (qsizetype i = 0; i < candidates.size(); ++i) {
      const BookModel book = candidates[i];
      const bool last = i == candidates.size() - 1;
      queueHomeTask(
          QStringLiteral("book-cover:%1:%2").arg(generation).arg(book.id),
          [this, book, generation, last, pending] { return runBookCoverTask(book, generation, last, pending); }, 2);
    }
    // Reported once the tasks are queued, without waiting for covers. The second value tells
    // whether the fetch brought any books, not whether the row changed.
    applyRefreshResult(RefreshResult(true, !sorted.isEmpty()));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    qDebug().noquote() << QStringLiteral("[Home] new books: %1").arg(describeException(error));
    if (alive) {
      newBooksSyncRunning_ = false;
      applyRefreshResult(RefreshResult(true, false, error));
    }
    co_return;
  }
  if (alive) newBooksSyncRunning_ = false;
}

QCoro::Task<void> HomePageState::runBookCoverTask(BookModel book, int generation, bool last,
                                                  std::shared_ptr<QList<BookModel>> pending) {
  const Lifetime alive = lifetime();
  if (!alive || generation != newBooksGeneration_) co_return;
  QCoro::Task<std::optional<BookModel>> readying = ensureBookCoverReady(std::move(book));
  const std::optional<BookModel> ready = co_await readying;
  if (!alive || generation != newBooksGeneration_) co_return;
  // A book whose cover could not be had is left out, and the other books of the run go on without
  // it.
  if (ready) pending->append(*ready);
  // Books go out in groups so that the row is not redrawn for every cover. With a group size of 3
  // and tasks run in order, seven ready books are published as 3, 3 and 1. The last task sends the
  // remainder even when its own cover failed.
  if (pending->size() >= kPublishGroupSize || (last && !pending->isEmpty())) {
    // Emptied before publishing, so the next task starts a new group and no book is sent twice.
    const QList<BookModel> group = std::exchange(*pending, {});
    publishReadyBookRow(group);
  }
}

// --- Opening ---------------------------------------------------------------------

QString HomePageState::bookOpenSource(const BookModel& book, const std::optional<QString>& recommendationSource) {
  // A source given by the caller wins; otherwise it tells whether the book was opened from disk or
  // had to be downloaded first.
  if (recommendationSource) return *recommendationSource;
  return book.isDownloaded ? QStringLiteral("home_open") : QStringLiteral("home_download_open");
}

// Errors from the opener end here, so callers carry on with their own work after the screen, such
// as the reload in openBook().
QCoro::Task<void> HomePageState::openScreen(HomeScreenRequest request) {
  const ScreenOpener opener = screenOpener_;
  if (!opener) {
    qDebug().noquote() << QStringLiteral("[Home] no view to open a screen on");
    co_return;
  }
  try {
    QCoro::Task<void> opening = opener(std::move(request));
    co_await opening;
  } catch (...) {
    qDebug().noquote()
        << QStringLiteral("[Home] opening a screen: %1").arg(describeException(std::current_exception()));
  }
}

QCoro::Task<void> HomePageState::openBook(BookModel book, std::optional<QString> recommendationSource) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  (recommendations_ ? *recommendations_ : RecommendationService::instance())
      .trackBookOpen(book, bookOpenSource(book, recommendationSource));
  HomeScreenRequest request;
  request.kind = book.isDownloaded ? HomeScreenRequest::Kind::Reader : HomeScreenRequest::Kind::BookDownload;
  // Moves the book away, so the tracking call and the kind above have to read it first.
  request.book = std::make_shared<BookModel>(std::move(book));
  // Noted now because request is moved into openScreen() on the next line.
  const bool reader = request.kind == HomeScreenRequest::Kind::Reader;
  QCoro::Task<void> opening = openScreen(std::move(request));
  co_await opening;
  if (!alive) co_return;
  // Only reading can have changed the continue books; after a download screen the general refresh
  // is enough.
  if (reader) run(loadContinueBooks(), QStringLiteral("continue books"));
  triggerRefresh();
}

QCoro::Task<void> HomePageState::openArticle(ArticleModel article) {
  // An article without an id cannot be looked up, so the request is dropped before a screen opens.
  if (isDisposed() || article.id.trimmed().isEmpty()) co_return;
  HomeScreenRequest request;
  request.kind = HomeScreenRequest::Kind::Article;
  request.article = std::move(article);
  QCoro::Task<void> opening = openScreen(std::move(request));
  co_await opening;
}

// Opens the book a reminder points to, but only for the account it was made for and only if the
// book is among that account's continue books. Otherwise it ends quietly.
QCoro::Task<void> HomePageState::handleReadingOpenRequest(QVariantMap request) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const QString owner = request.value(QStringLiteral("ownerId")).toString().trimmed();
  const QString bookId = request.value(QStringLiteral("bookId")).toString().trimmed();
  const auto idOf = [](const std::optional<UserModel>& user) {
    return user && user->id ? user->id->trimmed() : QString();
  };
  QCoro::Task<std::optional<UserModel>> asking = users_->getCurrentUser();
  const std::optional<UserModel> user = co_await asking;
  if (!alive) co_return;
  // The blank owner is refused first: a guest's id also comes out blank here, and the two would
  // count as equal.
  if (owner.isEmpty() || idOf(user) != owner) co_return;
  QCoro::Task<QList<BookContinueReadingEntry>> loading = BookContinueReadingService::instance().load(owner);
  const QList<BookContinueReadingEntry> entries = co_await loading;
  if (!alive) co_return;
  // Asked a second time because the account may have changed while the entries were loading.
  QCoro::Task<std::optional<UserModel>> again = users_->getCurrentUser();
  const std::optional<UserModel> still = co_await again;
  if (!alive || idOf(still) != owner) co_return;
  for (const BookContinueReadingEntry& entry : entries) {
    if (entry.book.id.trimmed() != bookId) continue;
    QCoro::Task<void> opening = openBook(entry.book);
    co_await opening;
    co_return;
  }
}

QCoro::Task<void> HomePageState::handleSupportOpenRequest(QString ownerId) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  QCoro::Task<std::optional<UserModel>> asking = users_->getCurrentUser();
  const std::optional<UserModel> user = co_await asking;
  if (!alive || !user || !user->id || user->id->trimmed().isEmpty()) co_return;
  const QString owner = ownerId.trimmed();
  HomeScreenRequest request;
  // An admin with no owner given gets the inbox, and with one gets that owner's thread. Anyone
  // else gets their own chat, and the ownerId in the request is not passed on.
  if (user->isAdmin() && owner.isEmpty()) {
    request.kind = HomeScreenRequest::Kind::SupportInbox;
  } else {
    request.kind = HomeScreenRequest::Kind::SupportChat;
    if (user->isAdmin()) request.ownerId = owner;
  }
  QCoro::Task<void> opening = openScreen(std::move(request));
  co_await opening;
}

// --- Scrolling and covers --------------------------------------------------------

void HomePageState::onHomeScroll(double maxScrollExtent, double offset) {
  if (isDisposed()) return;
  // Compares the distance left below the view with the limit: an extent of 2000 and an offset of
  // 1500 leave 500. Further from the end, nothing is loaded ahead.
  if (maxScrollExtent - offset > kCoverBudgetNearEndPx) return;
  if (coverBudget_ >= books_.size()) return;
  update([&] {
    // Held to the number of books. With 30 books, a budget of 24 and a step of 12, it becomes 30
    // and not 36, and the check above then ends further growth.
    coverBudget_ = int(std::min<qsizetype>(books_.size(), coverBudget_ + kCoverBudgetStep));
    // The budget has no signal of its own, so its change is announced with loadingChanged.
    mark(kLoading);
  });
  run(ensureVisibleBookCoversReady(books_), QStringLiteral("home book covers"));
}

// Warms the covers within the budget, then lets the book row show. Scrolling can start several of
// these, and only the newest may set the flags.
QCoro::Task<void> HomePageState::ensureVisibleBookCoversReady(QList<BookModel> books) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const int generation = ++coverWarmingGeneration_;
  const int n = int(std::min<qsizetype>(coverBudget_, books.size()));
  if (!books.isEmpty() && n > 0) {
    QCoro::Task<bool> warming =
        settledWithin(BookRepository::instance().warmCoverCache(books.mid(0, n), n), kCoverWarmLimitMs);
    // The answer is not looked at: when the time limit is up the row is shown anyway, so one slow
    // cover cannot keep it hidden.
    co_await warming;
    if (!alive || generation != coverWarmingGeneration_) co_return;
    update([&] {
      setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
      setLoading(&HomeLoadingFlags::bookRowShown, true);
    });
    co_return;
  }
  if (!alive || generation != coverWarmingGeneration_) co_return;
  // Reached with no books or no budget. The wait ends, but bookRowShown is left alone because no
  // row has been shown.
  update([&] { setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false); });
}

// --- Disposal --------------------------------------------------------------------

void HomePageState::onDispose() {
  // Stops what can start new work first: subscriptions, then queue, running sync, watches and
  // timers. The owned services end last, since tasks and handlers use them.
  for (const QMetaObject::Connection& connection : std::as_const(subscriptions_)) disconnect(connection);
  subscriptions_.clear();
  if (queue_) queue_->dispose();
  // Makes a book sync or cover task still waiting on an answer fail its generation check.
  ++newBooksGeneration_;
  homeBooksWatch_.cancel();
  categoriesWatch_.cancel();
  slowNetworkTimer_.cancel();
  if (periodicTimer_) periodicTimer_->stop();
  // The owned services, in this order; the region and contact services are
  // made where they are used and end there.
  const auto end = [this](auto& service, const char* name) {
    // Ends the service but keeps the object, which its unique_ptr frees with the page. The
    // observer hears of each one after its disposal, in the order of the calls below.
    service->dispose();
    if (disposalObserver_) disposalObserver_(QString::fromLatin1(name));
  };
  end(errorReporter_, "error reporter");
  end(articleService_, "article service");
  end(mediaSummaries_, "media book-summary service");
  end(bookService_, "book service");
  end(sliders_, "banner client");
  end(users_, "user service");
}

}  // namespace maralen
