#include "controllers/home/home_page_state.h"

#include "controllers/home/home_row_rules.h"
#include "services/article_service.h"
#include "services/background_update_service.h"
#include "services/book_continue_reading_service.h"
#include "services/book_repository.h"
#include "services/home_discovery_selection.h"
#include "services/media_book_summary_service.h"
#include "services/official_contact_service.h"
#include "services/reader_journey_service.h"
#include "services/support_notification_service.h"
#include "services/user_service.h"
#include "services/windows_update_installer.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"

#include <QDebug>

#include <utility>

namespace maralen {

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
  QList<ContinueReadingItem> named;
  for (const ContinueReadingItem& item : snapshot.continueReading)
    if (!item.id.trimmed().isEmpty() && !item.title.trimmed().isEmpty()) named << item;
  rows.continueReading = home_rows::filterVisibleContinueReading(named, hidden);
  if (rows.continueReading.size() > home_rows::kContinueReadingItems)
    rows.continueReading.resize(home_rows::kContinueReadingItems);
  return rows;
}

template <typename T>
bool replaced(QList<T>& target, QList<T> value) {
  if (target == value) return false;
  target = std::move(value);
  return true;
}

}  // namespace

HomePageState::HomePageState(QObject* parent)
    : ScreenState(parent),
      users_(std::make_unique<UserService>()),
      articleService_(std::make_unique<ArticleService>()),
      mediaSummaries_(std::make_unique<MediaBookSummaryService>()) {}

HomePageState::~HomePageState() {
  dispose();
}

void HomePageState::setFrameWaiter(FrameWaiter waiter) {
  frameWaiter_ = std::move(waiter);
}

void HomePageState::setPreviewReader(PreviewReader reader) {
  previewReader_ = std::move(reader);
}

// --- Updates ---------------------------------------------------------------------

void HomePageState::setLoading(bool HomeLoadingFlags::*flag, bool value) {
  if (loading_.*flag == value) return;
  loading_.*flag = value;
  mark(kLoading);
}

void HomePageState::flush() {
  const unsigned changes = std::exchange(dirty_, 0u);
  if (!changes || isDisposed()) return;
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
  if (self) emit changed();
}

void HomePageState::setScrolling(bool scrolling) {
  scrolling_ = scrolling;
}

bool HomePageState::hasAnyHomeData() const {
  return !books_.isEmpty() || !categories_.isEmpty() || !articles_.isEmpty() || !banners_.isEmpty() ||
         !continueReading_.isEmpty() || !authorArticles_.isEmpty() || !storyArticles_.isEmpty() ||
         !currentAffairsArticles_.isEmpty();
}

bool HomePageState::isPrimaryLoading() const {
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
  if (!queue_) {
    const QPointer<HomePageState> self(this);
    queue_ = std::make_unique<HomeBackgroundQueue>(
        [self, alive = lifetime()] { return idleGate(self, alive); },
        [self](const QString& name, std::exception_ptr error, const QString& stack) {
          if (self) self->reportTaskFailure(name, error, stack);
        });
    if (isDisposed()) queue_->dispose();
  }
  return *queue_;
}

void HomePageState::reportTaskFailure(const QString& name, std::exception_ptr error, const QString&) {
  qDebug().noquote() << taskFailureLine(name, describeException(error));
}

QCoro::Task<void> HomePageState::runIfShown(Lifetime alive, Work work) {
  if (!alive || !work) co_return;
  QCoro::Task<void> running = work();
  co_await running;
}

Completion<void> HomePageState::queueHomeTask(const QString& name, Work work, int priority) {
  return backgroundQueue().schedule(
      name, [alive = lifetime(), work = std::move(work)] { return runIfShown(alive, work); }, priority);
}

QCoro::Task<void> HomePageState::waitForHomeIdle() {
  return idleGate(QPointer<HomePageState>(this), lifetime());
}

QCoro::Task<void> HomePageState::idleGate(QPointer<HomePageState> self, Lifetime alive) {
  while (alive) {
    co_await sleep(kIdlePollMs);
    if (!alive) co_return;
    if (self->scrolling_ || !self->foreground_) continue;
    QCoro::Task<bool> frame = self->waitForFrameEnd();
    const bool framed = co_await frame;
    if (!alive) co_return;
    // No window to wait on: the poll itself was the pause.
    if (!framed) co_return;
    if (!self->scrolling_ && self->foreground_) co_return;
  }
}

QCoro::Task<bool> HomePageState::waitForFrameEnd() {
  if (frameWaiter_) {
    const FrameWaiter waiter = frameWaiter_;
    QCoro::Task<bool> frame = waiter();
    co_return co_await frame;
  }
  co_await yieldToEventLoop();
  co_return true;
}

// --- Start-up --------------------------------------------------------------------

void HomePageState::startUp() {
  if (started_ || isDisposed()) return;
  started_ = true;

  SupportNotificationService& support = SupportNotificationService::instance();
  support.start();
  ReadingSessionSink::instance().startReminders();

  subscriptions_ << connect(&support, &SupportNotificationService::readingOpenRequests, this,
                            [this](const QVariantMap& request) { emit readingOpenRequested(request); });
  subscriptions_ << connect(&support, &SupportNotificationService::openRequests, this,
                            [this](const QString& ownerId) { emit supportOpenRequested(ownerId); });
  // Requests raised before the home existed reach it after its first frame.
  run(
      [](QPointer<HomePageState> self, Lifetime alive) -> QCoro::Task<void> {
        QCoro::Task<bool> frame = self->waitForFrameEnd();
        co_await frame;
        if (!alive) co_return;
        SupportNotificationService::instance().consumePendingReadingOpen();
        SupportNotificationService::instance().flushOpen();
      }(QPointer<HomePageState>(this), lifetime()),
      QStringLiteral("home notification requests"));

  subscriptions_ << connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                            &HomePageState::onLifecycleChanged);
  armSlowNetworkHint();

  subscriptions_ << connect(&BookContinueReadingService::instance().changes(), &ContinueReadingChannel::changed, this,
                            [this] { run(loadContinueBooks(), QStringLiteral("continue books")); });
  subscriptions_ << connect(&UserService::sessionChanges(), &SessionChangeChannel::changed, this,
                            &HomePageState::onSessionChanged);
  subscriptions_ << connect(
      &ReaderJourneyService::instance(), &ReaderJourneyService::localActionsChanged, this,
      [this] { run(refreshHomeArticleVisibilityFromLocalProgress(), QStringLiteral("home article visibility")); });
  subscriptions_ << connect(&ReadingSessionSink::goalChanges(), &ReadingGoalChannel::changed, this,
                            [this] { run(loadDailyReadingProgress(), QStringLiteral("daily reading progress")); });

  startInitialBackgroundSync();

  periodicTimer_ = new PeriodicTimer(this);
  connect(periodicTimer_, &PeriodicTimer::tick, this, &HomePageState::onPeriodicTick);
  periodicTimer_->start(kPeriodicRefreshMs);
}

void HomePageState::onSessionChanged() {
  if (isDisposed()) return;
  ++continueBooksGeneration_;
  update([&] {
    if (!continueBooks_.isEmpty()) {
      continueBooks_.clear();
      mark(kContinueBooks);
    }
  });
  queueHomeTask(
      QStringLiteral("profile"), [this] { return loadUserStatus(); }, 0);
}

void HomePageState::onPeriodicTick() {
  if (isDisposed() || isPrimaryLoading()) return;
  triggerRefresh();
  queueHomeTask(
      QStringLiteral("app-update"), [this] { return checkForUpdates(); }, 1);
}

void HomePageState::onLifecycleChanged(AppLifecycleState state) {
  if (isDisposed()) return;
  foreground_ = state == AppLifecycleState::Resumed;
  if (!foreground_) return;
  update([&] {
    ++homeRevision_;
    mark(kRevision);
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
  hydration_ = done;
  run(runHydration(done), QStringLiteral("home snapshot"));
  run(runInitialBackgroundSync(), QStringLiteral("home initial sync"));
}

QCoro::Task<void> HomePageState::runHydration(Completion<void> done) {
  try {
    QCoro::Task<void> hydrate = hydrateFromOfflineSnapshot();
    co_await hydrate;
    done.complete();
  } catch (...) {
    done.fail(std::current_exception());
  }
}

QCoro::Task<void> HomePageState::hydrateFromOfflineSnapshot() {
  const Lifetime alive = lifetime();
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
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
    setLoading(&HomeLoadingFlags::booksLoading, false);
    setLoading(&HomeLoadingFlags::categoriesLoading, false);
    setLoading(&HomeLoadingFlags::articlesLoading, false);
    setLoading(&HomeLoadingFlags::bannersLoading, false);
    if (snapshotTime_ != snapshot.generatedAt) {
      snapshotTime_ = snapshot.generatedAt;
      mark(kSnapshotTime);
    }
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
  if (preparedBooks.isEmpty() && alive) update([&] { setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false); });
  resetSlowNetworkHintIfReady();
}

QCoro::Task<void> HomePageState::runInitialBackgroundSync() {
  const Lifetime alive = lifetime();
  if (hydration_) {
    const Completion<void> hydrated = *hydration_;
    try {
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
  backgroundQueue().start();
}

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
  QCoro::Task<void> continueBooks = loadContinueBooks();
  co_await continueBooks;
}

QCoro::Task<void> HomePageState::loadLocalCatalog() {
  const Lifetime alive = lifetime();
  QCoro::Task<void> bootstrap = OfflineSnapshotService::instance().bootstrapBookDataIfNeeded();
  co_await bootstrap;
  if (!alive) co_return;
  startWatchers();
}

QCoro::Task<void> HomePageState::fetchContacts() {
  OfficialContactService contacts;
  QCoro::Task<std::optional<Json>> contact = contacts.fetchContact();
  co_await contact;
}

QCoro::Task<void> HomePageState::warmArticleIndex() {
  QCoro::Task<void> warm = OfflineSnapshotService::instance().warmHomeArticleIndex();
  co_await warm;
}

QCoro::Task<void> HomePageState::maybeEnableChinaDefaultOffline() {
  // Once in the life of the home; the offline preparation it may start
  // joins with the offline bundle.
  regionCheckDone_ = true;
  co_return;
}

// --- Watchers --------------------------------------------------------------------

void HomePageState::startWatchers() {
  if (watchersStarted_ || isDisposed()) return;
  watchersStarted_ = true;
  BookRepository& repository = BookRepository::instance();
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
  const QList<BookModel> ready = home_rows::orderBooksForHome(
      HomeDiscoverySelection::coverReadyBooks(list, home_rows::bookCoverIsPresentable, books_));
  // An empty emission never wipes a row that is shown.
  if (ready.isEmpty() && !books_.isEmpty()) return;
  update([&] {
    if (replaced(books_, ready)) mark(kBooks);
    setLoading(&HomeLoadingFlags::booksLoading, false);
    if (!ready.isEmpty()) {
      setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
      setLoading(&HomeLoadingFlags::bookRowShown, true);
    }
  });
  if (!ready.isEmpty()) {
    OfflineSnapshotService& snapshots = OfflineSnapshotService::instance();
    HomeSnapshotUpdate save;
    save.books = ready;
    save.recommendedBookIds = recommendedBookIds_;
    spawn(snapshots.saveHomeSnapshot(std::move(save)), QStringLiteral("home snapshot save"));
    spawn(snapshots.saveBookshelfSnapshot(ready, std::nullopt, recommendedBookIds_),
          QStringLiteral("bookshelf snapshot save"));
  }
  resetSlowNetworkHintIfReady();
}

void HomePageState::onHomeBooksError(std::exception_ptr error) {
  if (isDisposed()) return;
  qDebug().noquote() << QStringLiteral("[Home] home books watch failed: %1").arg(describeException(error));
  if (!books_.isEmpty()) return;
  update([&] {
    setLoading(&HomeLoadingFlags::booksLoading, false);
    setLoading(&HomeLoadingFlags::awaitingFirstBookRow, false);
  });
  resetSlowNetworkHintIfReady();
}

void HomePageState::onCategories(const QList<BookCategory>& list) {
  if (isDisposed()) return;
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
    if (!self->isPrimaryLoading() || self->hasAnyHomeData()) return;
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
  if (isPrimaryLoading() && !hasAnyHomeData()) return;
  slowNetworkTimer_.cancel();
  if (!showSlowNetworkHint_) return;
  update([&] {
    showSlowNetworkHint_ = false;
    mark(kSlowHint);
  });
}

void HomePageState::triggerRefresh() {
  if (isDisposed()) return;
  ++refreshCycles_;
  armSlowNetworkHint();
  if (showSlowNetworkHint_) {
    update([&] {
      showSlowNetworkHint_ = false;
      mark(kSlowHint);
    });
  }
}

// --- User, updates and local progress -----------------------------------------

QCoro::Task<void> HomePageState::loadUserStatus() {
  const Lifetime alive = lifetime();
  QCoro::Task<std::optional<UserModel>> local = users_->loadLocalUserData();
  std::optional<UserModel> stored = co_await local;
  if (!alive) co_return;
  if (stored) applyCurrentUser(stored);
  QCoro::Task<std::optional<UserModel>> current = users_->getCurrentUser();
  std::optional<UserModel> user = co_await current;
  if (!alive) co_return;
  applyCurrentUser(std::move(user));
}

void HomePageState::applyCurrentUser(std::optional<UserModel> user) {
  if (isDisposed()) return;
  std::optional<QString> owner;
  if (user && user->isLoggedIn()) owner = user->id->trimmed();
  const bool ownerChanged = owner != ownerKey_;
  update([&] {
    user_ = user;
    ownerKey_ = owner;
    mark(kUser);
  });
  SupportNotificationService::instance().bindUser(user);
  ReadingSessionSink::instance().bindReminderUser(user);
  run(loadDailyReadingProgress(), QStringLiteral("daily reading progress"));
  if (ownerChanged) run(loadContinueBooks(), QStringLiteral("continue books"));
}

QCoro::Task<void> HomePageState::loadContinueBooks() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const int generation = ++continueBooksGeneration_;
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
    applyCurrentUser(loaded);
    co_return;
  }
  const QString owner = remembered.value_or(QString::fromLatin1(BookContinueReadingService::kGuestOwner));
  QCoro::Task<QList<BookContinueReadingEntry>> load = BookContinueReadingService::instance().load(owner);
  QList<BookContinueReadingEntry> entries = co_await load;
  if (!alive || generation != continueBooksGeneration_) co_return;
  update([&] {
    if (replaced(continueBooks_, std::move(entries))) mark(kContinueBooks);
  });
}

QCoro::Task<void> HomePageState::loadDailyReadingProgress() {
  const Lifetime alive = lifetime();
  QCoro::Task<DailyReadingProgress> today = ReadingSessionSink::instance().loadToday();
  const DailyReadingProgress progress = co_await today;
  if (!alive) co_return;
  emit dailyReadingProgressChanged(progress);
}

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
  if (!alive || updateCheckRunning_) co_return;
  update([&] {
    updateCheckRunning_ = true;
    mark(kUpdate);
  });
  try {
    if (WindowsUpdateInstaller::consumePreviousFailure() && alive)
      postError(QStringLiteral("Алдыңғы жаңарту орнатылмады. Қайта жаңартып көріңіз."), 4'000);
    QCoro::Task<std::optional<UpdateInfo>> check = BackgroundUpdateService::checkAndDownload(force);
    std::optional<UpdateInfo> found = co_await check;
    if (!alive) co_return;
    update([&] {
      updateInfo_ = found;
      updateNoticeShown_ = found.has_value();
      updateCheckRunning_ = false;
      mark(kUpdate);
    });
  } catch (...) {
    const QString error = describeException(std::current_exception());
    if (!alive) co_return;
    update([&] {
      updateCheckRunning_ = false;
      mark(kUpdate);
    });
    qDebug().noquote() << QStringLiteral("Error checking for updates: %1").arg(error);
  }
}

void HomePageState::dismissUpdateNotification() {
  if (isDisposed() || (updateInfo_ && updateInfo_->isForceUpdate)) return;
  update([&] {
    updateNoticeShown_ = false;
    mark(kUpdate);
  });
}

QCoro::Task<void> HomePageState::applyUpdatedArticleRowsFromSnapshot() {
  const Lifetime alive = lifetime();
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
  const QSet<QString> hidden = co_await hiddenTask;
  if (!alive) co_return;
  QCoro::Task<HomeSnapshotData> read = OfflineSnapshotService::instance().readHomePreview();
  const HomeSnapshotData preview = co_await read;
  if (!alive) co_return;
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

// --- Disposal --------------------------------------------------------------------

void HomePageState::onDispose() {
  for (const QMetaObject::Connection& connection : std::as_const(subscriptions_)) disconnect(connection);
  subscriptions_.clear();
  if (queue_) queue_->dispose();
  ++newBooksGeneration_;
  homeBooksWatch_.cancel();
  categoriesWatch_.cancel();
  slowNetworkTimer_.cancel();
  if (periodicTimer_) periodicTimer_->stop();
  articleService_->dispose();
  users_->dispose();
  mediaSummaries_->dispose();
}

}  // namespace maralen
