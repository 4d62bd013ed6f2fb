/*
 * Holds what the profile tab shows and does: the user, reading statistics, the AI article job, the
 * book and article sheets, and the account actions. start() loads the version and the user;
 * loadUserData shows the stored user first and the server's next, and a signed-in result starts a
 * statistics sync and the refresh timer. syncUserStats is the one path that fills the lists, and
 * it drops a call that arrives while another runs. Coroutines that touch members after a wait
 * first test a lifetime token. onDispose stops timers and signals before it disposes the services.
 */
#include "controllers/profile/profile_screen_state.h"

#include "controllers/courses/course_detail_state.h"
#include "documents/segment_tag_utils.h"
#include "platform/clipboard.h"
#include "platform/platform_info.h"
#include "services/article_ai_service.h"
#include "services/auth_required_exception.h"
#include "services/background_update_service.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/course_service.h"
#include "services/diagnostic_sanitizer.h"
#include "services/download_manager.h"
#include "services/media_progress_service.h"
#include "services/profile_service.h"
#include "services/reader_journey_service.h"
#include "services/user_service.h"
#include "storage/prefs_store.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

// The debug log only; the release build drops it.
void debugLine(const QString& prefix, std::exception_ptr error) {
  qDebug().noquote() << prefix + describeException(error);
}

// The downloaded rows whose document is on disk, with their progress
// normalised, in the list's order. The file checks, the copies and the sort
// run on a worker, so a long shelf never holds up the window.
QCoro::Task<QList<BookModel>> downloadedOnDisk(QList<BookModel> rows, QHash<QString, double> stored) {
  // The folder is resolved before the worker starts. Without one no document can be located, so
  // the shelf comes out empty.
  const std::optional<QString> support = co_await DownloadManager::supportFolder();
  if (!support) co_return QList<BookModel>();
  auto input = std::make_shared<QList<BookModel>>(std::move(rows));
  // Handed back whole, so the list is not copied out of the future here.
  QFuture<std::shared_ptr<QList<BookModel>>> checking =
      QtConcurrent::run([folder = *support, input = std::move(input), stored = std::move(stored)] {
        auto books = std::make_shared<QList<BookModel>>();
        for (BookModel& row : *input) {
          // The id is checked before it becomes part of a file path. A file at either of the two
          // paths below keeps the row; a row flagged as downloaded with a file at neither is left
          // off the shelf.
          if (!row.isDownloaded || !DownloadManager::validIdentifier(row.id)) continue;
          if (!QFileInfo::exists(DownloadManager::documentPath(folder, row.id)) &&
              !QFileInfo::exists(DownloadManager::legacyDocumentPath(folder, row.id)))
            continue;
          // The stored value comes first and the row's progressPercentage is the fallback: a
          // stored 0.3 gives 0.3, while 0 with a percentage of 45 gives 0.45. A value is passed
          // even when nothing is stored, so the row's earlier readingProgress plays no part here.
          row.readingProgress = ProfileScreenState::resolveNormalizedBookProgress(row, stored.value(row.id, 0.0));
          row.isDownloaded = true;
          books->append(std::move(row));
        }
        // The input still holds the skipped rows and the emptied shells of the moved ones.
        // Swapping them out frees them here on the worker.
        QList<BookModel>().swap(*input);
        ProfileScreenState::sortReadingBooks(*books);
        return books;
      });
  const std::shared_ptr<QList<BookModel>> books = co_await checking;
  co_return std::move(*books);
}

// The failure's own text, with what a user must not see taken out.
QString failureText(std::exception_ptr error) {
  // The handlers are tried in order, so an AppError gives its message() before the general what()
  // is considered. Whichever branch supplied the text, it passes through sanitizeUserVisibleError
  // at the end.
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const AppError& e) {
    text = e.message();
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = describeException(error);
  }
  return sanitizeUserVisibleError(text);
}

// Goes through UTC milliseconds, so the moment stays the same and only its wall-clock reading
// changes: 20:00 UTC reads 01:00 of the next day in a zone five hours ahead. The zone is taken
// from the current Clock.
QDateTime localOf(const RecordDateTime& when) {
  return QDateTime::fromMSecsSinceEpoch(when.millisSinceEpoch(), QTimeZone::utc())
      .toTimeZone(Clock::current().timeZone());
}

// Removes every entry of `list` with the article id.
template <class Entry>
void dropArticle(QList<Entry>& list, const QString& id) {
  list.removeIf([&id](const Entry& e) { return e.articleId == id; });
}

}  // namespace

// The list is built on the first call and shared afterwards, so the returned reference stays valid
// until the program ends.
const QList<ProfileScreenState::MenuRow>& ProfileScreenState::menuRows() {
  static const QList<MenuRow> rows = {
      {MenuAction::Purchases, QStringLiteral("Сатып алғандарым"), QStringLiteral("Сатып алған курстар мен кітаптар")},
      {MenuAction::Saved, QStringLiteral("Сақтағандарым"), QStringLiteral("Сақталған мазмұндар")},
      {MenuAction::Liked, QStringLiteral("Ұнатқандарым"), QStringLiteral("Ұнатқан мазмұндар")},
      {MenuAction::Settings, QStringLiteral("Баптаулар"), QStringLiteral("Аккаунт баптаулары")},
      {MenuAction::DeleteAccount, QStringLiteral("Аккаунтты жою"),
       QStringLiteral("Сервердегі есептік жазбаны толық өшіру")},
      {MenuAction::Logout, QStringLiteral("Шығу"), QStringLiteral("Жүйеден шығу")},
  };
  return rows;
}

ProfileScreenState::Question ProfileScreenState::logoutQuestion() {
  return {QStringLiteral("Шығу"), QStringLiteral("Шығуды растау"), QStringLiteral("Шығу"), QStringLiteral("Болдырмау")};
}

ProfileScreenState::Question ProfileScreenState::deleteAccountQuestion() {
  return {QStringLiteral("Аккаунтты жою"),
          QStringLiteral("Аккаунт жойылғаннан кейін профиль мен сервердегі жеке деректерді қалпына келтіру мүмкін "
                         "болмауы мүмкін. Жалғастырасыз ба?"),
          QStringLiteral("Толық жою"), QStringLiteral("Болдырмау")};
}

// Two kinds of service live here. Those behind shared pointers belong to this state, and
// coroutines copy the pointer so that the object survives a wait. The three instance() pointers
// refer to shared objects that this state neither owns nor disposes.
ProfileScreenState::ProfileScreenState(QObject* parent)
    : ScreenState(parent),
      userService_(std::make_shared<UserService>()),
      profileService_(std::make_shared<ProfileService>()),
      articleAiService_(std::make_shared<ArticleAiService>()),
      bookLocalDb_(&BookLocalDb::instance()),
      bookService_(std::make_shared<BookService>()),
      courseService_(std::make_shared<CourseService>()),
      mediaProgressService_(&MediaProgressService::instance()),
      readerJourneyService_(&ReaderJourneyService::instance()) {}

// dispose() runs here because the object is still a ProfileScreenState at this point. Inside the
// base destructor a virtual call would no longer reach this class.
ProfileScreenState::~ProfileScreenState() {
  dispose();
}

// A second call does nothing, so no signal is connected twice. The three connections are kept
// because onDispose has to cut them by handle.
void ProfileScreenState::start() {
  if (started_ || isDisposed()) return;
  started_ = true;
  lifecycleSubscription_ = connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                                   &ProfileScreenState::onLifecycleStateChanged);
  journeySubscription_ = connect(readerJourneyService_, &ReaderJourneyService::localActionsChanged, this,
                                 &ProfileScreenState::onLocalChange);
  mediaProgressSubscription_ =
      connect(mediaProgressService_, &MediaProgressService::changes, this, &ProfileScreenState::onLocalChange);
  run(loadAppVersionInfo(false), QStringLiteral("profile version"));
  run(loadUserData(), QStringLiteral("profile user"));
}

// Only 10, 5 and 1 are accepted; another number is ignored without a message. Choosing the held
// count again causes no rebuild.
void ProfileScreenState::setAiArticleCount(int count) {
  if (count != 10 && count != 5 && count != 1) return;
  if (count == aiArticleCount_) return;
  aiArticleCount_ = count;
  rebuild();
}

bool ProfileScreenState::isSignedIn() const {
  return currentUser_ && currentUser_->isLoggedIn();
}

bool ProfileScreenState::canUseAiArticleGeneration() const {
  return currentUser_ && (currentUser_->isAdmin() || currentUser_->isEditor());
}

bool ProfileScreenState::showsUsageCard() const {
  return overview_ && (overview_->deepSeekRemaining || overview_->deepSeekLimit);
}

// A local change needs only the local sources, so the sync is not a full one and asks the server
// for nothing. For a guest the change is ignored.
void ProfileScreenState::onLocalChange() {
  if (isDisposed() || !isSignedIn()) return;
  run(syncUserStats(false), QStringLiteral("profile local statistics"));
}

// Loads the user in two phases so that the page is usable before the server answers. An exception
// in the first phase does not prevent the second, and an exception in the second leaves the user
// shown by the first in place.
QCoro::Task<void> ProfileScreenState::loadUserData() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const std::shared_ptr<UserService> users = userService_;
  isLoading_ = true;
  rebuild();

  // Phase one: the stored user, shown at once.
  try {
    std::optional<UserModel> stored = co_await users->loadLocalUserData();
    // Only a stored user who counts as logged in ends the loading state early. Otherwise the page
    // keeps loading until the second phase has settled who the user is.
    if (alive && stored && stored->isLoggedIn()) {
      currentUser_ = std::move(stored);
      isLoading_ = false;
      rebuild();
      startStatsAutoRefresh();
      run(syncUserStats(false), QStringLiteral("profile local statistics"));
    }
  } catch (...) {
    // The server's user follows whatever happened here.
  }
  if (!alive) co_return;

  // Phase two: the server's user.
  try {
    std::optional<UserModel> user = co_await users->getCurrentUser();
    if (!alive) co_return;
    // When the server call returns no user without throwing, the stored record is read again and
    // decides the result. It may have changed since the first phase read it.
    if (!user) {
      user = co_await users->loadLocalUserData();
      if (!alive) co_return;
    }
    // A record without an id is no user.
    if (user && !user->isLoggedIn()) user.reset();
    currentUser_ = std::move(user);
    isLoading_ = false;
    rebuild();
    // The server's record can bring a different role than the stored one. A user who may not
    // generate articles must not keep a poll timer or an old job on the page.
    if (!canUseAiArticleGeneration()) {
      stopAiStatusPolling();
      clearAiJobState();
      rebuild();
    }
    if (isSignedIn()) {
      startStatsAutoRefresh();
      run(syncUserStats(true), QStringLiteral("profile statistics"));
    } else {
      stopStatsAutoRefresh();
      clearStatistics();
      rebuild();
    }
  } catch (...) {
    if (!alive) co_return;
    isLoading_ = false;
    rebuild();
  }
}

// Polls compare the generation they started with against aiJobGeneration_, so raising it is what
// discards them. The timer is not touched here; callers stop it through stopAiStatusPolling.
void ProfileScreenState::clearAiJobState() {
  // Polls of the job still under way are dropped when they return.
  ++aiJobGeneration_;
  aiJobId_.reset();
  aiJobStatus_.reset();
  aiError_.reset();
  aiStatusUpdatedAt_.reset();
  aiNotifiedCount_ = 0;
  notifiedAiArticleKeys_.clear();
}

void ProfileScreenState::clearStatistics() {
  readingBooksCount_ = 0;
  likedCount_ = 0;
  readerInsight_.reset();
  leaderboard_.reset();
  actionSnapshot_ = ArticleActionSnapshot();
  downloadedReadingBooks_.clear();
  likedArticles_.clear();
  savedArticles_.clear();
  continueWatching_.clear();
  mediaProgressSummary_ = MediaProgressSummary();
}

// A local sync (full is false) refreshes the lists and counts kept on the device. A full one also
// shows cached server figures and then replaces them with fresh ones. A call made during a running
// sync returns at once and is not queued; later ticks, resumes and local changes start new ones.
QCoro::Task<void> ProfileScreenState::syncUserStats(bool full) {
  if (isSyncingStats_ || isDisposed()) co_return;
  const Lifetime alive = lifetime();
  // Clears the flag however the sync ends, while the state is there.
  struct Flag {
    QPointer<ProfileScreenState> state;
    ~Flag() {
      if (state) state->isSyncingStats_ = false;
    }
  } flag{this};
  isSyncingStats_ = true;
  if (full) {
    isStatsLoading_ = true;
    rebuild();
  }
  // The references and the shared pointer are taken before the first wait, so the code below can
  // reach the services without going through members of a state that may be gone.
  const std::shared_ptr<ProfileService> profiles = profileService_;
  ReaderJourneyService& journey = *readerJourneyService_;
  MediaProgressService& media = *mediaProgressService_;
  try {
    // Every source starts before the first wait.
    QCoro::Task<ArticleActionSnapshot> snapshotTask = journey.loadActionSnapshot();
    QCoro::Task<QList<BookModel>> booksTask = collectDownloadedReadingBooks();
    QCoro::Task<QList<LikedArticleEntry>> likedTask = journey.loadLikedArticles();
    QCoro::Task<QList<SavedArticleEntry>> savedTask = journey.loadSavedArticles();
    QCoro::Task<QList<MediaProgressEntry>> watchingTask = media.loadContinueWatching();
    QCoro::Task<MediaProgressSummary> summaryTask = media.loadSummary();
    // Held in optionals because a QCoro task begins its work when it is created. In a local sync
    // none of these six may start.
    std::optional<QCoro::Task<std::optional<ProfileOverview>>> cachedOverviewTask;
    std::optional<QCoro::Task<std::optional<ReaderInsight>>> cachedInsightTask;
    std::optional<QCoro::Task<std::optional<ReaderLeaderboard>>> cachedBoardTask;
    std::optional<QCoro::Task<ProfileOverview>> overviewTask;
    std::optional<QCoro::Task<std::optional<ReaderInsight>>> insightTask;
    std::optional<QCoro::Task<std::optional<ReaderLeaderboard>>> boardTask;
    if (full) {
      cachedOverviewTask.emplace(profiles->loadCachedOverview());
      cachedInsightTask.emplace(journey.loadCachedInsight());
      cachedBoardTask.emplace(journey.loadCachedLeaderboard());
      overviewTask.emplace(profiles->fetchOverview());
      insightTask.emplace(journey.fetchInsights());
      boardTask.emplace(journey.fetchLeaderboard());
    }

    ArticleActionSnapshot snapshot = co_await snapshotTask;
    QList<BookModel> books = co_await booksTask;
    QList<LikedArticleEntry> liked = co_await likedTask;
    QList<SavedArticleEntry> saved = co_await savedTask;
    QList<MediaProgressEntry> watching = co_await watchingTask;
    MediaProgressSummary summary = co_await summaryTask;
    std::optional<ProfileOverview> cachedOverview;
    std::optional<ReaderInsight> cachedInsight;
    std::optional<ReaderLeaderboard> cachedBoard;
    if (full) {
      cachedOverview = co_await *cachedOverviewTask;
      cachedInsight = co_await *cachedInsightTask;
      cachedBoard = co_await *cachedBoardTask;
    }
    if (!alive) co_return;

    // Cached figures go up together with the local lists, so the page has something to show while
    // the three server calls are still out. A missing cache entry leaves the held value alone.
    if (cachedOverview) applyOverview(*cachedOverview);
    if (cachedInsight) readerInsight_ = std::move(cachedInsight);
    if (cachedBoard) leaderboard_ = std::move(cachedBoard);
    actionSnapshot_ = std::move(snapshot);
    // The list it replaces is let go on a worker: a long shelf of records
    // takes a while to free.
    QList<BookModel> replaced = std::exchange(downloadedReadingBooks_, std::move(books));
    if (replaced.size() > kReleaseOnWorkerFrom) {
      QFuture<void> released = QtConcurrent::run([old = std::move(replaced)]() mutable { old.clear(); });
      // Dropping the future is fine here: unlike the one from std::async, a QFuture does not wait
      // for its work when it is destroyed.
      Q_UNUSED(released);
    }
    likedArticles_ = std::move(liked);
    savedArticles_ = std::move(saved);
    continueWatching_ = std::move(watching);
    mediaProgressSummary_ = summary;
    rebuild();
    if (!full) co_return;

    // From here on only the server's answers are awaited. An exception in one of them goes to the
    // handler below, and the lists and cached figures applied above stay on the page.
    ProfileOverview overview = co_await *overviewTask;
    std::optional<ReaderInsight> insight = co_await *insightTask;
    std::optional<ReaderLeaderboard> board = co_await *boardTask;
    if (!alive) co_return;
    applyOverview(overview);
    // An empty answer does not erase what the cache supplied; the cached insight or leaderboard
    // stays visible.
    if (insight) readerInsight_ = std::move(insight);
    if (board) leaderboard_ = std::move(board);
    // Stamped only after all three server answers have arrived. A failed full sync leaves the old
    // stamp, so nextTickIsFull does not take the failed attempt for a fresh one.
    lastRemoteStatsSyncAt_ = Clock::current().nowLocal();
    isStatsLoading_ = false;
    rebuild();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // Only a full sync raised the loading flag, so only a full sync lowers it again. The error
    // goes to the debug log and no notice is posted, since syncs also run unasked from timers and
    // signals.
    if (full && alive) {
      isStatsLoading_ = false;
      rebuild();
    }
    debugLine(QStringLiteral("Статистиканы жүктеу қатесі: "), error);
  }
}

QCoro::Task<void> ProfileScreenState::loadUserStats() {
  return syncUserStats(true);
}

void ProfileScreenState::applyOverview(const ProfileOverview& overview) {
  overview_ = overview;
  readingBooksCount_ = overview.readingBookCount;
  likedCount_ = overview.likedCount;
}

// Stops a running timer first. loadUserData can call this in both of its phases, and without the
// stop two timers would tick side by side; as it is, the second call restarts the interval.
void ProfileScreenState::startStatsAutoRefresh() {
  stopStatsAutoRefresh();
  if (isDisposed()) return;
  statsRefreshTimer_ = new PeriodicTimer(this);
  connect(statsRefreshTimer_, &PeriodicTimer::tick, this, &ProfileScreenState::onStatsTick);
  statsRefreshTimer_->start(kStatsRefreshIntervalMs);
}

// The pointer is cleared at once while the object itself goes later through the event loop, so
// isStatsAutoRefreshRunning reports false straight away and a repeated stop is harmless.
void ProfileScreenState::stopStatsAutoRefresh() {
  if (!statsRefreshTimer_) return;
  statsRefreshTimer_->stop();
  statsRefreshTimer_->deleteLater();
  statsRefreshTimer_ = nullptr;
}

bool ProfileScreenState::isStatsAutoRefreshRunning() const {
  return statsRefreshTimer_ && statsRefreshTimer_->isActive();
}

// The timer ticks at one interval while server figures are allowed a separate maximum age. Ticks
// below that age sync locally, and the first tick at or above it goes to the server. With no
// successful full sync yet, every tick is full.
bool ProfileScreenState::nextTickIsFull() const {
  if (!lastRemoteStatsSyncAt_) return true;
  return lastRemoteStatsSyncAt_->msecsTo(Clock::current().nowLocal()) >= kRemoteStatsMaxAgeMs;
}

void ProfileScreenState::onStatsTick() {
  if (isDisposed() || !isSignedIn()) return;
  run(syncUserStats(nextTickIsFull()), QStringLiteral("profile statistics tick"));
}

// After the first wait this coroutine uses no member of the state, which is why it takes no
// lifetime token. A failure is logged and gives an empty shelf instead of an exception, so the
// other sources of the same sync still load.
QCoro::Task<QList<BookModel>> ProfileScreenState::collectDownloadedReadingBooks() {
  try {
    BookListQuery query;
    query.includeInactive = true;
    QList<BookModel> rows = co_await bookLocalDb_->getBooksOnWorker(query);
    if (rows.isEmpty()) co_return QList<BookModel>();
    // The stored progress of each downloaded row ("reading_progress_<id>",
    // 0 when absent), read here: the preferences belong to this thread.
    const PrefsStore prefs = co_await PrefsStore::getInstance();
    // A long shelf lets the window's events in between.
    QHash<QString, double> stored;
    stored.reserve(rows.size());
    int read = 0;
    for (const BookModel& row : rows) {
      // Rows that are not downloaded get no entry and do not count towards the turn.
      // downloadedOnDisk drops them later, so reading a preference for them would be wasted work.
      if (!row.isDownloaded) continue;
      stored.insert(row.id, prefs.getDouble(BookService::kReadingProgressPrefix + row.id).value_or(0.0));
      if (++read % kProgressReadsPerTurn == 0) co_await yieldToEventLoop();
    }
    co_return co_await downloadedOnDisk(std::move(rows), std::move(stored));
  } catch (...) {
    debugLine(QStringLiteral("Жүктелген кітаптарды оқу қатесі: "), std::current_exception());
    co_return QList<BookModel>();
  }
}

// Returns a share from 0 to 1. A given local value replaces the book's readingProgress, NaN and
// infinity become 0, and a value that is not positive falls back to progressPercentage. So 0 with
// a percentage of 45 gives 0.45, and 1.7 is held at 1.
double ProfileScreenState::resolveNormalizedBookProgress(const BookModel& book,
                                                         std::optional<double> fromLocalProgress) {
  double value = fromLocalProgress.value_or(book.readingProgress);
  if (!std::isfinite(value)) value = 0;
  if (value <= 0 && book.progressPercentage > 0) value = double(book.progressPercentage) / 100.0;
  return std::clamp(value, 0.0, 1.0);
}

// Puts the books with the most progress first and orders equal progress by title without regard to
// case. Books equal in both keep their incoming order, because the sort is stable.
void ProfileScreenState::sortReadingBooks(QList<BookModel>& books) {
  // The lower-cased titles once, not at every comparison.
  QHash<QString, QString> folded;
  folded.reserve(books.size());
  for (const BookModel& book : books) folded.insert(book.title, book.title.toLower());
  std::stable_sort(books.begin(), books.end(), [&folded](const BookModel& a, const BookModel& b) {
    const double pa = resolveNormalizedBookProgress(a, std::nullopt);
    const double pb = resolveNormalizedBookProgress(b, std::nullopt);
    if (pa != pb) return pa > pb;
    return folded.value(a.title) < folded.value(b.title);
  });
}

// Returns the tab to its guest state after a logout or an account deletion. The callers stop both
// timers first and rebuild afterwards. Clearing lastRemoteStatsSyncAt_ keeps the next user from
// inheriting the freshness of the previous user's figures.
void ProfileScreenState::resetSessionState() {
  currentUser_.reset();
  isLoading_ = false;
  isStatsLoading_ = false;
  readerInsight_.reset();
  leaderboard_.reset();
  actionSnapshot_ = ArticleActionSnapshot();
  downloadedReadingBooks_.clear();
  likedArticles_.clear();
  savedArticles_.clear();
  continueWatching_.clear();
  mediaProgressSummary_ = MediaProgressSummary();
  clearAiJobState();
  lastRemoteStatsSyncAt_.reset();
  isSyncingStats_ = false;
  readingBooksCount_ = 0;
  likedCount_ = 0;
  overview_.reset();
}

// Month and day are padded to two digits, the year is not: 5 March 2024 gives 2024-03-05.
// formatDateTime builds on this form.
QString ProfileScreenState::formatDate(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Only the return to the foreground matters. The server figures may have aged in the meantime, so
// the sync is full whatever their recorded age.
void ProfileScreenState::onLifecycleStateChanged(AppLifecycleState state) {
  if (isDisposed() || state != AppLifecycleState::Resumed || !isSignedIn()) return;
  run(syncUserStats(true), QStringLiteral("profile statistics on resume"));
}

// The version strings are set on every call, before the guard, while the update check itself runs
// once at a time. A call made during a check returns without waiting for that check's answer.
QCoro::Task<void> ProfileScreenState::loadAppVersionInfo(bool forceUpdateCheck) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  appVersion_ = PlatformInfo::appVersion().trimmed();
  appBuildNumber_ = PlatformInfo::buildNumber().trimmed();
  rebuild();
  if (isCheckingUpdate_) co_return;
  isCheckingUpdate_ = true;
  rebuild();
  std::optional<UpdateInfo> found;
  try {
    found = co_await BackgroundUpdateService::checkForUpdates(forceUpdateCheck, true);
  } catch (...) {
    debugLine(QStringLiteral("Жаңартуды тексеру қатесі: "), std::current_exception());
  }
  if (!alive) co_return;
  // Assigned even when nothing was found or the check threw, so an update offered by an earlier
  // check disappears with this result.
  availableUpdate_ = std::move(found);
  isCheckingUpdate_ = false;
  rebuild();
}

// Both loads begin when their tasks are created, so they overlap, and the two waits only collect
// them. The statistics sync that loadUserData starts is not awaited: a refresh can end while the
// figures are still loading.
QCoro::Task<void> ProfileScreenState::refresh() {
  QCoro::Task<void> user = loadUserData();
  QCoro::Task<void> version = loadAppVersionInfo(true);
  co_await user;
  co_await version;
}

void ProfileScreenState::copyUserId(const QString& id) {
  if (isDisposed()) return;
  Clipboard::current().setText(id);
  postSuccess(QStringLiteral("ID көшірілді"), kCopiedMessageMs);
}

void ProfileScreenState::signInScreenClosed(bool signedIn) {
  if (!signedIn || isDisposed()) return;
  run(loadUserData(), QStringLiteral("profile user after sign-in"));
}

// The page turns guest even when the service throws. Both timers stop before the state is cleared,
// and the reset raises the AI job generation, so a poll still on its way cannot bring the old job
// back.
QCoro::Task<void> ProfileScreenState::logout() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const std::shared_ptr<UserService> users = userService_;
  try {
    co_await users->logout();
  } catch (...) {
    // The session is marked ended before anything can fail; the tab still
    // turns guest.
    debugLine(QStringLiteral("Шығу қатесі: "), std::current_exception());
  }
  if (!alive) co_return;
  stopStatsAutoRefresh();
  stopAiStatusPolling();
  resetSessionState();
  rebuild();
  postInfo(QStringLiteral("Жүйеден шықтыңыз"), kMessageMs);
}

QString ProfileScreenState::deletionFailureText(const QString& failure) {
  return QStringLiteral("Аккаунтты жою мүмкін болмады: ") + sanitizeUserVisibleError(failure);
}

QCoro::Task<void> ProfileScreenState::deleteAccount() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const std::shared_ptr<UserService> users = userService_;
  postInfo(QStringLiteral("Аккаунт жойылуда..."), kMessageMs);
  QString failure;
  try {
    co_await users->deleteAccount();
  } catch (const AppError& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = describeException(std::current_exception());
  }
  if (failure.isEmpty()) {
    if (!alive) co_return;
    stopStatsAutoRefresh();
    stopAiStatusPolling();
    resetSessionState();
    rebuild();
    postSuccess(QStringLiteral("Аккаунт толық жойылды"), kMessageMs);
    co_return;
  }
  if (!alive) co_return;
  // The notice is assembled by hand because it carries its own background colour in addition to
  // the text and duration.
  ScreenNotice notice;
  notice.kind = ScreenNotice::Kind::Error;
  notice.text = deletionFailureText(failure);
  notice.durationMs = kMessageMs;
  notice.background = QColor::fromRgb(kDeletionFailureRed);
  post(std::move(notice));
}

// --- Statistics tiles -------------------------------------------------------------

bool ProfileScreenState::hasLocalActionSignal() const {
  const ArticleActionSnapshot& a = actionSnapshot_;
  return a.likedCount > 0 || a.savedCount > 0 || a.readCount > 0 || !a.recentActions.isEmpty();
}

bool ProfileScreenState::hasSavedContentLocalSignal() const {
  return !downloadedReadingBooks_.isEmpty() || !savedArticles_.isEmpty();
}

qint64 ProfileScreenState::effectiveReadingBooksCount() const {
  return downloadedReadingBooks_.size();
}

// Takes the first source that has something to say: the local snapshot, then the insight, the
// overview and the user record. A single local action of whatever kind makes the snapshot decide,
// so with 3 reads and no likes on the device the result is 0 even if the insight says 12.
qint64 ProfileScreenState::effectiveLikedCount() const {
  if (hasLocalActionSignal()) return actionSnapshot_.likedCount;
  if (readerInsight_) return readerInsight_->likesCount;
  if (overview_) return overview_->likedCount;
  return currentUser_ ? currentUser_->likedCount : 0;
}

// Downloaded books and saved articles add up: 2 books and 3 articles give 5. The insight's figure
// is used only while both lists are empty, and it is not added to them.
qint64 ProfileScreenState::effectiveSavedCount() const {
  if (hasSavedContentLocalSignal()) return downloadedReadingBooks_.size() + savedArticles_.size();
  return readerInsight_ ? readerInsight_->savedCount : 0;
}

// A tile counts as loading only for a signed-in user, during a full sync, and while no server
// count is held. The tiles below add that local data ends the loading look as well.
bool ProfileScreenState::statLoading(const std::optional<qint64>& serverCount) const {
  return isSignedIn() && isStatsLoading_ && !serverCount;
}

ProfileScreenState::StatTile ProfileScreenState::readingBooksTile() const {
  return {effectiveReadingBooksCount(), statLoading(readingBooksCount_) && downloadedReadingBooks_.isEmpty()};
}

ProfileScreenState::StatTile ProfileScreenState::likedTile() const {
  return {effectiveLikedCount(), statLoading(likedCount_) && !hasLocalActionSignal()};
}

// Loading ends as soon as either of the two sources of effectiveSavedCount is there: local saved
// content or the insight.
ProfileScreenState::StatTile ProfileScreenState::savedTile() const {
  return {effectiveSavedCount(), isSignedIn() && isStatsLoading_ && !hasSavedContentLocalSignal() && !readerInsight_};
}

// --- Reader activity ------------------------------------------------------------------

qint64 ProfileScreenState::readerReadCount() const {
  // The larger of the two read counts is taken, not their sum. With 4 local reads, 9 in the
  // insight, 2 downloaded books and 1 completed media item, the result is 9 + 2 + 1 = 12.
  const qint64 reads =
      std::max(actionSnapshot_.readCount, readerInsight_ ? readerInsight_->fullReadsLast30Days : qint64(0));
  return reads + effectiveReadingBooksCount() + mediaProgressSummary_.completedCount;
}

std::optional<double> ProfileScreenState::readerPercentile() const {
  return resolveReaderPercentile(readerInsight_, leaderboard_, readerReadCount());
}

// Works down from the leaderboard rank to the insight's own percentile and then to a percentage
// found in the insight's message text. An empty result means that there is no figure to show,
// which percentileSentence words differently from 0.
std::optional<double> ProfileScreenState::resolveReaderPercentile(const std::optional<ReaderInsight>& insight,
                                                                  const std::optional<ReaderLeaderboard>& board,
                                                                  qint64 readCount) {
  // A real rank is the best source; its 0 stands.
  if (board) {
    if (const std::optional<double> share = resolvePercentileFromLeaderboard(*board)) return share;
  }
  if (!insight) return std::nullopt;
  std::optional<double> p;
  // The message is searched only when the insight carries no percentile field. A field that is
  // present but 0 does not fall through to the text.
  if (insight->hasPercentileMoreThanReaders) {
    p = normalizePercentile(insight->percentileMoreThanReaders);
  } else if (const std::optional<double> fromMessage = extractPercentFromMessage(insight->motivationMessage)) {
    p = normalizePercentile(*fromMessage);
  }
  if (!p) return std::nullopt;
  // A 0 for a reader who has read something is no measurement.
  if (*p > 0 || readCount < 1) return p;
  return std::nullopt;
}

// The share of participants placed below the user: rank 3 of 10 leaves 7 below and gives 70, and
// the last rank gives 0. A rank beyond the total, such as 12 of 10, is held at 0. Without an own
// row, or with a rank or total below 1, there is no result.
std::optional<double> ProfileScreenState::resolvePercentileFromLeaderboard(const ReaderLeaderboard& board) {
  if (!board.me || board.totalParticipants <= 0 || board.me->rank <= 0) return std::nullopt;
  const qint64 total = board.totalParticipants;
  // The formula below would give a lone participant 0, so this case is answered before it.
  if (total == 1) return 100.0;
  const qint64 ahead = std::max<qint64>(0, std::min(total - board.me->rank, total));
  return double(ahead) * 100.0 / double(total);
}

// Takes the first number that is followed by a percent sign, with or without a space between, and
// accepts a comma or a point as the decimal mark: "72,5 %" gives 72.5. The number is returned as
// written; bringing it into range is left to normalizePercentile.
std::optional<double> ProfileScreenState::extractPercentFromMessage(const QString& message) {
  const QString text = message.trimmed();
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression number(QStringLiteral(R"((\d+(?:[.,]\d+)?)\s*%)"));
  const QRegularExpressionMatch match = number.match(text);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = match.captured(1).replace(u',', u'.').toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

double ProfileScreenState::normalizePercentile(double value) {
  if (!std::isfinite(value)) return 0;
  if (value > 0 && value <= 1)
    value *= 100;
  else if (value > 100 && value <= 10000)
    value /= 100;
  return std::clamp(value, 0.0, 100.0);
}

// Whole numbers are written without decimals and others with one: 70 gives 70% and 72.46 gives
// 72.5%.
QString ProfileScreenState::formatPercentileValue(double percent) {
  const bool whole = std::floor(percent) == percent;
  return (whole ? QString::number(qint64(percent)) : QString::number(percent, 'f', 1)) + u'%';
}

// Rank 3 of 120 gives #3/120, and without a usable total the rank stands alone as #3. A missing
// own row or a rank below 1 gives no text, so a caller can choose other wording.
std::optional<QString> ProfileScreenState::leaderboardSummary(const std::optional<ReaderLeaderboard>& board) {
  if (!board || !board->me || board->me->rank <= 0) return std::nullopt;
  const QString rank = QStringLiteral("#") + QString::number(board->me->rank);
  if (board->totalParticipants < 1) return rank;
  return rank + u'/' + QString::number(board->totalParticipants);
}

// Falls back step by step: the percentage if known, then the bare rank, then a sentence saying
// that the figure is still being worked out.
QString ProfileScreenState::percentileSentence(const std::optional<double>& percent,
                                               const std::optional<ReaderLeaderboard>& board) {
  if (percent)
    return QStringLiteral("Сіз Maralen оқырмандарының ") + formatPercentileValue(*percent) +
           QStringLiteral(" бөлігінен алдасыз.");
  if (const std::optional<QString> summary = leaderboardSummary(board)) return QStringLiteral("Рейтинг: ") + *summary;
  return QStringLiteral("Есептелуде: пайыз тек нақты дерек келгенде көрсетіледі.");
}

// An interval that is zero or negative is replaced by the default before it is shown. The next
// refresh time is held in UTC and converted through localOf.
QString ProfileScreenState::leaderboardRefreshLabel(const ReaderLeaderboard& board) {
  const qint64 hours = board.refreshEveryHours > 0 ? board.refreshEveryHours : ReaderLeaderboard::kDefaultRefreshHours;
  return QStringLiteral("Рейтинг әр %1 сағат сайын жаңарады • Келесі жаңару: ").arg(hours) +
         formatDateTime(localOf(board.effectiveNextRefreshAtUtc()));
}

std::optional<QString> ProfileScreenState::medalLabel(const QString& medal) {
  const QString key = medal.trimmed().toLower();
  if (key == u"gold") return QStringLiteral("Алтын");
  if (key == u"silver") return QStringLiteral("Күміс");
  if (key == u"bronze") return QStringLiteral("Қола");
  return std::nullopt;
}

// The sum comes first and its parts follow only when they are above zero. With 3 articles and 2
// books the row shows 5, then 3, then 2; with neither it shows a single 0.
QString ProfileScreenState::leaderboardDetails(const ReaderLeaderboardItem& row) {
  QStringList parts{QStringLiteral("Оқығаны ") + QString::number(row.booksDownloaded + row.articlesRead)};
  if (row.articlesRead > 0) parts << QStringLiteral("Мақала ") + QString::number(row.articlesRead);
  if (row.booksDownloaded > 0) parts << QStringLiteral("Кітап ") + QString::number(row.booksDownloaded);
  return parts.join(QStringLiteral(" • "));
}

// An empty own id matches nothing. Without that test every row with a blank user id would be
// marked as the user's own.
bool ProfileScreenState::isOwnRow(const ReaderLeaderboard& board, const ReaderLeaderboardItem& row) {
  if (!board.me) return false;
  const QString own = board.me->userId.trimmed();
  return !own.isEmpty() && own == row.userId.trimmed();
}

QString ProfileScreenState::leaderboardOwnRowLabel(const ReaderLeaderboard& board) {
  if (!board.me) return QString();
  const ReaderLeaderboardItem& me = *board.me;
  QString label = QStringLiteral("#") + QString::number(me.rank);
  if (board.totalParticipants >= 1) label += QStringLiteral("/") + QString::number(board.totalParticipants);
  return QStringLiteral("Рейтинг: ") + label + QStringLiteral(" • Оқығаны ") +
         QString::number(me.booksDownloaded + me.articlesRead) + QStringLiteral(" • ") + me.league;
}

// Prefers paragraphs, then a percentage, then the bare word for read. The read count is capped at
// the total, so 14 read of 12 shows 12 of 12 and never more than the article holds.
QString ProfileScreenState::readProgressSummary(const ArticleActionMemory& memory) {
  const std::optional<qint64> read = memory.readSegments();
  const std::optional<qint64> total = memory.totalSegments();
  if (read && total && *total > 0 && *read >= 0)
    return QStringLiteral("%1 абзацтан %2 абзац оқылды").arg(*total).arg(std::min(*read, *total));
  if (const std::optional<qint64> percent = memory.readPercent())
    return QString::number(*percent) + QStringLiteral("% оқылды");
  return QStringLiteral("Оқылды");
}

// Estimates the time left from the pace so far. 120 seconds for 40 percent means 300 in total, so
// 180 remain and ~3 minutes is shown. Adding 59 before the division rounds up, so 61 seconds left
// reads as 2 minutes. At 0 percent there is no pace to go by, and at 100 nothing is left.
std::optional<QString> ProfileScreenState::readProgressHint(const ArticleActionMemory& memory) {
  const std::optional<qint64> percent = memory.readPercent();
  const std::optional<qint64> seconds = memory.readSeconds();
  if (!percent || !seconds || *percent <= 0 || *percent >= 100 || *seconds <= 0) return std::nullopt;
  const qint64 total = qRound64(double(*seconds) * 100.0 / double(*percent));
  const qint64 left = std::max<qint64>(0, total - *seconds);
  if (left <= 0) return std::nullopt;
  return QStringLiteral("~") + QString::number((left + 59) / 60) + QStringLiteral(" мин қалды");
}

QDateTime ProfileScreenState::localTime(const RecordDateTime& when) {
  return localOf(when);
}

QString ProfileScreenState::formatDateTime(const QDateTime& local) {
  return formatDate(local.date()) + u' ' +
         QStringLiteral("%1:%2")
             .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
             .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

// --- Sheets ------------------------------------------------------------------------------

int ProfileScreenState::resolveBookProgressPercent(const BookModel& book) {
  // The label texts test this rounded number, not the raw share: 0.375 becomes 37.5 and then 38,
  // while 0.004 becomes 0 and still reads as just started.
  const double percent = resolveNormalizedBookProgress(book, std::nullopt) * 100.0;
  // Halves away from zero; the value is never negative.
  return std::clamp(int(std::floor(percent + 0.5)), 0, 100);
}

QString ProfileScreenState::bookProgressLabel(const BookModel& book) {
  const int percent = resolveBookProgressPercent(book);
  if (percent < 1) return QStringLiteral("Жаңа басталды");
  if (percent >= 100) return QStringLiteral("Аяқталды");
  return QString::number(percent) + QStringLiteral("% оқылды");
}

// Brings the list up to date from local sources before the sheet opens. If another sync is already
// running, the call returns at once and the list held so far is used. An empty result means that
// no sheet should open: either the user has been told why or the page is gone.
QCoro::Task<std::optional<QList<BookModel>>> ProfileScreenState::readingBookshelfList() {
  const Lifetime alive = lifetime();
  if (!alive) co_return std::nullopt;
  co_await syncUserStats(false);
  if (!alive) co_return std::nullopt;
  // The caller gets its own list value, so a later sync that replaces the member does not change
  // the sheet under the user.
  QList<BookModel> copy = downloadedReadingBooks_;
  if (copy.isEmpty()) {
    postInfo(QStringLiteral("Жүктелген кітаптар әзірге жоқ"), kMessageMs);
    co_return std::nullopt;
  }
  co_return copy;
}

QCoro::Task<std::optional<QList<LikedArticleEntry>>> ProfileScreenState::likedSheetList() {
  const Lifetime alive = lifetime();
  if (!alive) co_return std::nullopt;
  co_await syncUserStats(false);
  if (!alive) co_return std::nullopt;
  QList<LikedArticleEntry> copy = likedArticles_;
  if (copy.isEmpty()) {
    postInfo(QStringLiteral("Ұнатылған мақала әлі жоқ"));
    co_return std::nullopt;
  }
  co_return copy;
}

QCoro::Task<std::optional<ProfileScreenState::SavedSheetLists>> ProfileScreenState::savedSheetLists() {
  const Lifetime alive = lifetime();
  if (!alive) co_return std::nullopt;
  co_await syncUserStats(false);
  if (!alive) co_return std::nullopt;
  // The sheet opens when either list has entries, so one of the two may be empty in the result.
  // Only when both are empty is the notice shown instead.
  SavedSheetLists lists{downloadedReadingBooks_, savedArticles_};
  if (lists.books.isEmpty() && lists.articles.isEmpty()) {
    postInfo(QStringLiteral("Сақталған мазмұн әлі жоқ"));
    co_return std::nullopt;
  }
  co_return lists;
}

// Serves both the liked and the saved sheet, and `liked` picks the calls and texts. The entry is
// taken by value because a coroutine keeps its own copy across waits, whereas a reference could
// outlive the caller's object.
template <class Entry>
QCoro::Task<bool> ProfileScreenState::removeArticle(Entry entry, bool liked) {
  const QString id = entry.articleId.trimmed();
  if (id.isEmpty()) co_return false;
  const Lifetime alive = lifetime();
  ReaderJourneyService& journey = *readerJourneyService_;
  try {
    if (liked) {
      co_await journey.setArticleLikedLocal(id, entry.articleTitle, false, entry.metadata);
    } else {
      co_await journey.setArticleSavedLocal(id, entry.articleTitle, false, entry.metadata);
    }
    // The read percentage goes into the action record only when it is known, so an unknown one is
    // not stored as 0.
    Json metadata = Json::object();
    if (entry.readPercent) metadata["readPercent"] = *entry.readPercent;
    // Awaited before the server is told: if writing the record throws, the handler reports a
    // failure, the server call is not started, and the entry stays in the sheet.
    co_await journey.recordLocalAction(
        liked ? QStringLiteral("dislike") : QStringLiteral("unsave"), id, entry.articleTitle, metadata,
        liked ? QStringLiteral("profile_liked_dislike") : QStringLiteral("profile_saved_unsave"));
    // The server hears of it on the side; its answer changes nothing here.
    if (liked) {
      spawn(journey.toggleArticleLike(id, false), QStringLiteral("profile unlike"));
    } else {
      spawn(journey.toggleArticleSave(id, false), QStringLiteral("profile unsave"));
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    debugLine(liked ? QStringLiteral("Ұнатылған мақаланы өшіру қатесі: ")
                    : QStringLiteral("Сақталған мақаланы өшіру қатесі: "),
              error);
    if (alive)
      postError((liked ? QStringLiteral("Ұнатылған мақаланы өшіру мүмкін болмады: ")
                       : QStringLiteral("Сақталған мақаланы өшіру мүмкін болмады: ")) +
                failureText(error));
    co_return false;
  }
  // The removal is complete by now, so the result is true even though there is no page left to
  // update.
  if (!alive) co_return true;
  if (liked) {
    dropArticle(likedArticles_, id);
  } else {
    dropArticle(savedArticles_, id);
  }
  rebuild();
  postSuccess(QStringLiteral("«") + entry.articleTitle +
              (liked ? QStringLiteral("» ұнатудан алынды") : QStringLiteral("» сақтаудан алынды")));
  co_return true;
}

QCoro::Task<bool> ProfileScreenState::removeLikedArticle(LikedArticleEntry entry) {
  return removeArticle(std::move(entry), true);
}

QCoro::Task<bool> ProfileScreenState::removeSavedArticle(SavedArticleEntry entry) {
  return removeArticle(std::move(entry), false);
}

ProfileScreenState::Question ProfileScreenState::removeBookQuestion(const BookModel& book) {
  return {QStringLiteral("Кітапты өшіру"),
          QStringLiteral("«") + book.title + QStringLiteral("» кітабын құрылғыдан өшірейік пе?"),
          QStringLiteral("Өшіру"), QStringLiteral("Болдырмау")};
}

// Yields the book's folder only if it resolves to a direct child of the books folder. For
// /data/books/b7, a link leading to /data/other fails the prefix test, and one leading to
// /data/books/a/b fails the test for a further slash. Adding the slash to the root keeps
// /data/books2 from matching /data/books.
std::optional<QString> ProfileScreenState::safeBookFolder(const QString& supportFolder, const QString& bookId) {
  if (supportFolder.isEmpty() || !DownloadManager::validIdentifier(bookId)) return std::nullopt;
  const QDir books(QDir(supportFolder).filePath(QStringLiteral("books")));
  const QString folder = books.filePath(bookId);
  const QFileInfo info(folder);
  // Nothing there yet is safe: only the flag and the row change.
  if (!info.exists() && !info.isSymLink()) return QDir::cleanPath(folder);
  const QString root = QFileInfo(books.absolutePath()).canonicalFilePath();
  // A link whose target is missing reaches this line because of the isSymLink test above. Its
  // canonical path is empty, so it is refused and not mistaken for a folder that is merely absent.
  const QString resolved = info.canonicalFilePath();
  if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + u'/')) return std::nullopt;
  if (resolved.mid(root.size() + 1).contains(u'/')) return std::nullopt;
  return QDir::cleanPath(folder);
}

// Deletes the files first, then resets the local row, and tells the server last. The book is taken
// by value so that its id and title survive the waits.
QCoro::Task<bool> ProfileScreenState::deleteDownloadedBook(BookModel book) {
  const Lifetime alive = lifetime();
  const std::shared_ptr<BookService> books = bookService_;
  BookLocalDb& db = *bookLocalDb_;
  // The services outlive the page: the deletion finishes even when the page
  // closes meanwhile.
  ReaderJourneyService& journey = *readerJourneyService_;
  const QString id = book.id;
  try {
    const std::optional<QString> support = co_await DownloadManager::supportFolder();
    // Tested before anything is deleted. The exception goes to the handler below like other
    // failures, so a refused id gives a notice and a false result with the row unchanged.
    if (!support || !safeBookFolder(*support, id)) throw AppError(QStringLiteral("Кітап идентификаторы жарамсыз."));
    co_await books->deleteBook(id);
    BookLocalState local;
    local.localFilePath = QString();
    local.isDownloaded = false;
    local.readingProgress = 0.0;
    // Runs only after deleteBook returned without throwing. Were the row changed first, a failed
    // deletion would leave files on disk that the shelf no longer lists.
    co_await db.updateBookLocalState(id, local);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    debugLine(QStringLiteral("Кітапты өшіру қатесі: "), error);
    if (alive) postError(QStringLiteral("Кітапты өшіру мүмкін болмады: ") + failureText(error));
    co_return false;
  }
  spawn(journey.toggleContentSave(id, QStringLiteral("book"), false), QStringLiteral("profile unsave book"));
  if (!alive) co_return true;
  downloadedReadingBooks_.removeIf([&id](const BookModel& b) { return b.id == id; });
  rebuild();
  postSuccess(QStringLiteral("«") + book.title + QStringLiteral("» өшірілді"));
  co_return true;
}

// A full sync needs a signed-in user, since its extra part is the server's figures. The local sync
// is started for a guest too.
void ProfileScreenState::afterReturnFromItem(bool fullSync) {
  if (isDisposed()) return;
  if (fullSync) {
    if (isSignedIn()) run(loadUserStats(), QStringLiteral("profile statistics after return"));
    return;
  }
  run(syncUserStats(false), QStringLiteral("profile local statistics after return"));
}

// Version 1.4.0 with build 27 gives v1.4.0 (27). A leading v of either case is not doubled, an
// empty or 0 build drops the brackets, and an empty version gives a dash whatever the build is.
QString ProfileScreenState::formattedAppVersionLabel(const QString& version, const QString& build) {
  QString v = version.trimmed();
  const QString b = build.trimmed();
  if (v.isEmpty()) return QStringLiteral("—");
  if (!v.startsWith(u'v', Qt::CaseInsensitive)) v.prepend(u'v');
  if (!b.isEmpty() && b != u"0") return v + QStringLiteral(" (") + b + u')';
  return v;
}

QString ProfileScreenState::displayName() const {
  if (!currentUser_) return QStringLiteral("Кірмеген");
  if (currentUser_->username && !currentUser_->username->trimmed().isEmpty()) return *currentUser_->username;
  if (currentUser_->email && !currentUser_->email->trimmed().isEmpty()) return *currentUser_->email;
  return QStringLiteral("未登录");
}

// --- AI article generation ----------------------------------------------------------

namespace {

const QString kAiStartFailedPrefix = QStringLiteral("AI генерациясын бастау сәтсіз");
const QString kAiPollFailedPrefix = QStringLiteral("AI job күйін оқу сәтсіз");

bool isAiSuccess(const QString& status) {
  const QString key = status.trimmed().toLower();
  return key == u"completed" || key == u"done" || key == u"success";
}

// Absent and blank texts both come out as an empty string, so callers need only one isEmpty test
// for the two cases.
QString trimmedOr(const std::optional<QString>& text) {
  return text ? text->trimmed() : QString();
}

// The failure's own text: a collected failure of the jobs client gives its
// headline (its records name endpoints and quote the server), an
// AuthRequiredException none (its message is shown as it stands).
QString rawErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ArticleAiError& e) {
    return e.headline();
  } catch (const AppError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return describeException(error);
}

// The refusal's own message for a sign-in problem, else none.
std::optional<QString> authMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AuthRequiredException& e) {
    return e.message();
  } catch (...) {
  }
  return std::nullopt;
}

// The limit applies to the text before the three dots, so a shortened result is three characters
// longer than kAiErrorTextLimit.
QString cutForNotice(QString text) {
  if (text.size() > ProfileScreenState::kAiErrorTextLimit)
    text = text.left(ProfileScreenState::kAiErrorTextLimit) + QStringLiteral("...");
  return text;
}

}  // namespace

bool ProfileScreenState::isAiGenerationBusy() const {
  return isStartingAiGeneration_ || (aiJobStatus_ && aiJobStatus_->isRunning());
}

// Starts a job and then takes one of three ways: an error notice, polling while the job runs, or
// the closing summary if the start answer is already final. The notification state of an earlier
// job is cleared before the request, so it cannot suppress notices of the new one.
QCoro::Task<void> ProfileScreenState::startAiGeneration() {
  if (isStartingAiGeneration_ || isDisposed()) co_return;
  const Lifetime alive = lifetime();
  isStartingAiGeneration_ = true;
  aiError_.reset();
  aiCompletionSummaryShown_ = false;
  aiNotifiedCount_ = 0;
  notifiedAiArticleKeys_.clear();
  // Answers to polls of an earlier job no longer count.
  ++aiJobGeneration_;
  rebuild();
  const std::shared_ptr<ArticleAiService> service = articleAiService_;
  std::optional<ArticleAiStartResult> result;
  std::exception_ptr failure;
  try {
    result = co_await service->startGeneration(aiArticleCount_);
  } catch (...) {
    // The exception is kept and dealt with after the lifetime test, so success and failure share
    // that test and the lowering of the busy flag.
    failure = std::current_exception();
  }
  if (!alive) co_return;
  isStartingAiGeneration_ = false;
  if (failure) {
    debugLine(QStringLiteral("AI генерациясын бастау қатесі: "), failure);
    // A sign-in problem is shown in its own words, without the prefix that other failures get.
    const QString message = authMessage(failure).value_or(buildAiErrorMessage(failure, kAiStartFailedPrefix));
    aiError_ = message;
    rebuild();
    postError(message);
    co_return;
  }
  aiJobId_ = result->jobId;
  aiJobStatus_ = result->status;
  aiStatusUpdatedAt_ = Clock::current().nowLocal();
  rebuild();
  // Must come before polling starts. It marks articles already listed in the start answer as
  // known, so the first poll does not announce them as new.
  initializeAiNotificationState(result->status);
  // Polling needs an id to ask for as well as a running status; with a blank id pollAiStatus could
  // do nothing.
  if (!trimmedOr(result->jobId).isEmpty() && result->status.isRunning()) {
    startAiStatusPolling();
    co_return;
  }
  // The job ended with the start call.
  stopAiStatusPolling();
  // The summary is forced because the articles in this answer were marked as known without a
  // notice. Unforced, a job that created some would end without a word.
  emitAiCompletionSummary(result->status, true);
  run(loadUserStats(), QStringLiteral("profile statistics after the AI job"));
}

// Asks once straight away, because the timer's first tick comes only after a whole interval. An
// earlier timer is stopped first, so a single one runs per state.
void ProfileScreenState::startAiStatusPolling() {
  stopAiStatusPolling();
  if (isDisposed() || trimmedOr(aiJobId_).isEmpty()) return;
  aiStatusTimer_ = new PeriodicTimer(this);
  connect(aiStatusTimer_, &PeriodicTimer::tick, this, [this] {
    if (!isDisposed()) run(pollAiStatus(), QStringLiteral("profile AI job status"));
  });
  aiStatusTimer_->start(kAiStatusPollMs);
  run(pollAiStatus(), QStringLiteral("profile AI job status"));
}

// Deletion is left to the event loop, since a poll started by this timer's own tick can lead here
// and the timer must not be destroyed while it is emitting.
void ProfileScreenState::stopAiStatusPolling() {
  if (!aiStatusTimer_) return;
  aiStatusTimer_->stop();
  aiStatusTimer_->deleteLater();
  aiStatusTimer_ = nullptr;
}

bool ProfileScreenState::isAiStatusPolling() const {
  return aiStatusTimer_ && aiStatusTimer_->isActive();
}

// Ticks do not wait for the previous request, so several polls can be out at once and return in a
// different order. The generation ties an answer to its job, and the ticket ties it to its place
// among the polls.
QCoro::Task<void> ProfileScreenState::pollAiStatus() {
  const QString jobId = trimmedOr(aiJobId_);
  if (isDisposed() || jobId.isEmpty()) co_return;
  const Lifetime alive = lifetime();
  const quint64 generation = aiJobGeneration_;
  // Tickets rise by one per poll. If polls 4 and 5 are both out and 5 answers first,
  // aiPollApplied_ becomes 5 and the late answer to 4 is dropped, so the shown progress does not
  // jump back.
  const quint64 ticket = ++aiPollsStarted_;
  const std::shared_ptr<ArticleAiService> service = articleAiService_;
  std::optional<ArticleAiJobStatus> answer;
  std::exception_ptr failure;
  try {
    answer = co_await service->fetchJobStatus(jobId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  // Another job since, or a later poll already answered: this answer is
  // older than what is shown.
  if (generation != aiJobGeneration_ || ticket < aiPollApplied_) co_return;
  // A failed poll leaves the status, the timer and aiPollApplied_ as they are, so the next tick
  // asks again.
  if (failure) {
    debugLine(QStringLiteral("AI job күйін оқу қатесі: "), failure);
    aiError_ = authMessage(failure).value_or(buildAiErrorMessage(failure, kAiPollFailedPrefix));
    rebuild();
    co_return;
  }
  if (!answer) co_return;
  aiPollApplied_ = ticket;
  // Read before the status is replaced below. Read afterwards, the first final answer would look
  // as if it had been held already, and the summary would never appear.
  const bool heldTerminal = aiJobStatus_ && aiJobStatus_->isTerminal();
  if (didAiStatusChange(aiJobStatus_, *answer)) {
    aiJobStatus_ = *answer;
    aiError_.reset();
    aiStatusUpdatedAt_ = Clock::current().nowLocal();
    rebuild();
  }
  // Called even when the comparison above found no change; articles that were announced before are
  // filtered out by their keys.
  emitAiArticleReadyNotifications(*answer);
  // A final status already on the page means that an earlier answer handled the ending. The flag
  // tested below is a second guard, reset by startAiGeneration, that allows one summary per job.
  if (heldTerminal || !answer->isTerminal()) co_return;
  stopAiStatusPolling();
  if (aiCompletionSummaryShown_) co_return;
  aiCompletionSummaryShown_ = true;
  emitAiCompletionSummary(*answer);
  run(loadUserStats(), QStringLiteral("profile statistics after the AI job"));
}

// Decides whether an answer is worth a rebuild. Messages are compared trimmed, with absent equal
// to blank, and articles only by their number.
bool ProfileScreenState::didAiStatusChange(const std::optional<ArticleAiJobStatus>& held,
                                           const ArticleAiJobStatus& next) {
  if (!held) return true;
  const ArticleAiJobStatus& a = *held;
  return a.status != next.status || a.progress != next.progress || trimmedOr(a.message) != trimmedOr(next.message) ||
         a.totalCount != next.totalCount || a.completedCount != next.completedCount ||
         a.createdCount != next.createdCount || a.failedCount != next.failedCount ||
         a.generatedArticles.size() != next.generatedArticles.size();
}

// Records the articles of a start answer as already told. If it reports 2 created, a later answer
// with 3 counts as growth of 1. The count is clamped before it is narrowed to int, and a negative
// one becomes 0.
void ProfileScreenState::initializeAiNotificationState(const ArticleAiJobStatus& status) {
  aiNotifiedCount_ = int(std::clamp<qint64>(status.createdCount.value_or(0), 0, kAiOrdinalLimit));
  notifiedAiArticleKeys_.clear();
  for (const ArticleAiGeneratedArticle& article : status.generatedArticles)
    if (const std::optional<QString> key = aiGeneratedArticleKey(article)) notifiedAiArticleKeys_.insert(*key);
}

// Collecting also marks: an article returned here is not returned again, even if the same answer
// lists it twice. One without an id, address or title has no key and is passed over, so it can
// show up only through the created count.
QList<ArticleAiGeneratedArticle> ProfileScreenState::collectUnnotifiedAiArticles(const ArticleAiJobStatus& status) {
  QList<ArticleAiGeneratedArticle> fresh;
  for (const ArticleAiGeneratedArticle& article : status.generatedArticles) {
    const std::optional<QString> key = aiGeneratedArticleKey(article);
    if (!key || notifiedAiArticleKeys_.contains(*key)) continue;
    notifiedAiArticleKeys_.insert(*key);
    fresh.append(article);
  }
  return fresh;
}

// Posts one notice per newly listed article, then a counted one if the server reports more new
// articles than it listed. The held count is brought up to date at the end, because both steps
// compare against its old value.
void ProfileScreenState::emitAiArticleReadyNotifications(const ArticleAiJobStatus& status) {
  if (isDisposed()) return;
  const QList<ArticleAiGeneratedArticle> fresh = collectUnnotifiedAiArticles(status);
  // Without a created count from the server, the position is guessed as one past the held count:
  // after 2 announced articles the next reads as 3.
  const qint64 ordinal =
      status.createdCount ? *status.createdCount : std::clamp<qint64>(qint64(aiNotifiedCount_) + 1, 0, kAiOrdinalLimit);
  // A notice may be pressed after the page has closed. The QPointer turns null when the state is
  // destroyed, so the action then does nothing; the article and address are captured as copies.
  const QPointer<ProfileScreenState> self(this);
  for (const ArticleAiGeneratedArticle& article : fresh) {
    ScreenNotice notice;
    notice.kind = ScreenNotice::Kind::Success;
    notice.text = buildAiReadyText(ordinal, status.totalCount, 1, article.title);
    const QString url = trimmedOr(article.url);
    if (!trimmedOr(article.articleId).isEmpty()) {
      notice.actionLabel = QStringLiteral("Ашу");
      notice.action = [self, article] {
        if (self && !self->isDisposed()) self->openGeneratedAiArticle(article);
      };
    } else if (!url.isEmpty()) {
      notice.actionLabel = QStringLiteral("Сілтеме");
      notice.action = [self, url] {
        if (self && !self->isDisposed()) self->copyAiArticleUrl(url);
      };
    }
    post(std::move(notice));
  }
  if (status.createdCount) {
    const qint64 created = std::clamp<qint64>(*status.createdCount, 0, kAiOrdinalLimit);
    if (created > aiNotifiedCount_) {
      const qint64 growth = created - aiNotifiedCount_;
      // With 1 announced and 4 now reported, growth is 3. If just one article is listed, its own
      // notice does not account for the rest, so the counted notice is posted too; with 3 listed
      // it is left out.
      if (growth > fresh.size()) {
        ScreenNotice added;
        added.kind = ScreenNotice::Kind::Success;
        added.text = buildAiReadyText(*status.createdCount, status.totalCount, growth);
        post(std::move(added));
      }
    }
    aiNotifiedCount_ = int(created);
  } else {
    aiNotifiedCount_ = int(std::min<qint64>(qint64(aiNotifiedCount_) + fresh.size(), kAiOrdinalLimit));
  }
}

// A total that is missing or below 1 is replaced by the chosen article count. The title is joined
// on and not passed through arg(), so a percent sequence inside it cannot be taken for a
// placeholder. Without a title, 3 added at 4 of 5 gives the counted wording with 3 and 4/5.
QString ProfileScreenState::buildAiReadyText(qint64 ordinal, std::optional<qint64> total, qint64 added,
                                             const std::optional<QString>& title) const {
  const qint64 of = total && *total >= 1 ? *total : aiArticleCount_;
  const QString shownTitle = SegmentTagUtils::sanitizePreviewText(title.value_or(QString())).trimmed();
  const QString counted = QStringLiteral("%1/%2").arg(ordinal).arg(of);
  if (!shownTitle.isEmpty())
    return QStringLiteral("AI мақала дайын: ") + shownTitle + QStringLiteral(" (") + counted + u')';
  if (added < 2) return QStringLiteral("AI: ") + counted + QStringLiteral(" мақала дайын");
  return QStringLiteral("AI: %1 жаңа мақала дайын (").arg(added) + counted + u')';
}

// An ending other than success gives a warning whether or not the summary is forced. On success an
// unforced summary appears only when nothing was created, and a forced one adds the numbers when
// at least 1 was.
void ProfileScreenState::emitAiCompletionSummary(const ArticleAiJobStatus& status, bool forceSummary) {
  if (isDisposed()) return;
  if (!isAiSuccess(status.status)) {
    ScreenNotice notice;
    notice.kind = ScreenNotice::Kind::Warning;
    notice.text = QStringLiteral("AI генерациясы: ") + describeAiStatus(status);
    notice.background = QColor::fromRgb(kAiSummaryOrange);
    post(std::move(notice));
    return;
  }
  const qint64 created = status.createdCount.value_or(0);
  const qint64 total = status.totalCount.value_or(aiArticleCount_);
  // The ready notices have told the user already.
  if (!forceSummary && created != 0) return;
  if (created < 1) {
    postSuccess(QStringLiteral("AI генерациясы аяқталды"));
    return;
  }
  postSuccess(QStringLiteral("AI генерациясы аяқталды: %1/%2").arg(created).arg(total));
}

void ProfileScreenState::copyAiArticleUrl(const QString& url) {
  if (isDisposed()) return;
  Clipboard::current().setText(url);
  postSuccess(QStringLiteral("Мақала сілтемесі көшірілді"), kMessageMs);
}

// The state opens nothing itself; it emits the trimmed id and a cleaned title and leaves
// navigation to the receiver. An article without an id is ignored.
void ProfileScreenState::openGeneratedAiArticle(const ArticleAiGeneratedArticle& article) {
  const QString id = trimmedOr(article.articleId);
  if (id.isEmpty() || isDisposed()) return;
  emit generatedArticleOpenRequested(id, SegmentTagUtils::sanitizePreviewText(trimmedOr(article.title)).trimmed());
}

// Uses the strongest mark present: id, then address, then lower-cased title. The prefix keeps the
// kinds apart, so an id of 42 and a title of 42 give id:42 and title:42 and do not hide each
// other.
std::optional<QString> ProfileScreenState::aiGeneratedArticleKey(const ArticleAiGeneratedArticle& article) {
  if (const QString id = trimmedOr(article.articleId); !id.isEmpty()) return QStringLiteral("id:") + id;
  if (const QString url = trimmedOr(article.url); !url.isEmpty()) return QStringLiteral("url:") + url;
  if (const QString title = trimmedOr(article.title); !title.isEmpty())
    return QStringLiteral("title:") + title.toLower();
  return std::nullopt;
}

// A leading "Exception:" is ten characters long and is cut off, so "Exception: timeout" ends as
// the prefix, a full stop and "timeout". When no text remains after that, the prefix is returned
// alone.
QString ProfileScreenState::buildAiErrorMessage(const QString& errorText, const QString& prefix) {
  QString text = errorText.trimmed();
  if (text.startsWith(QStringLiteral("Exception:"))) text = text.mid(10).trimmed();
  if (text.isEmpty()) return prefix;
  // Made fit to show first, then cut: the cut never lets half an address
  // through.
  text = cutForNotice(sanitizeUserVisibleError(text).trimmed());
  return prefix + QStringLiteral(". ") + text;
}

QString ProfileScreenState::buildAiErrorMessage(std::exception_ptr error, const QString& prefix) {
  return buildAiErrorMessage(rawErrorText(error), prefix);
}

// Compares the trimmed, lower-cased word, so the spelling of the server's status does not matter.
// A word not listed here is shown as it came, which keeps a new status visible.
QString ProfileScreenState::describeAiStatus(const std::optional<ArticleAiJobStatus>& status) {
  if (!status || status->status.trimmed().isEmpty()) return QStringLiteral("Белгісіз");
  const QString key = status->status.trimmed().toLower();
  if (key == u"queued") return QStringLiteral("Кезекте");
  if (key == u"pending") return QStringLiteral("Күтілуде");
  if (key == u"running" || key == u"in_progress" || key == u"processing") return QStringLiteral("Жазылып жатыр");
  if (isAiSuccess(key)) return QStringLiteral("Аяқталды");
  if (key == u"failed" || key == u"error") return QStringLiteral("Сәтсіз");
  if (key == u"cancelled" || key == u"canceled") return QStringLiteral("Тоқтатылды");
  return status->status;
}

// Uses the same word groups as describeAiStatus. An unlisted but non-empty status gets the active
// colour, and only a missing or blank one gets the unknown colour.
QColor ProfileScreenState::statusColorForAi(const std::optional<ArticleAiJobStatus>& status) {
  if (!status || status->status.trimmed().isEmpty()) return QColor::fromRgb(kAiStatusUnknown);
  const QString key = status->status.trimmed().toLower();
  if (isAiSuccess(key)) return QColor::fromRgb(kAiStatusDone);
  if (key == u"failed" || key == u"error" || key == u"cancelled" || key == u"canceled")
    return QColor::fromRgb(kAiStatusFailed);
  return QColor::fromRgb(kAiStatusActive);
}

// The completed figure is shown only together with a total: 3 of 5 with 2 created gives 3/5
// followed by 2. Without that pair the created count stands alone, and with neither the label is
// empty.
QString ProfileScreenState::buildAiProgressLabel(const ArticleAiJobStatus& status) {
  if (status.completedCount && status.totalCount) {
    QString label = QStringLiteral("Орындалды: %1/%2").arg(*status.completedCount).arg(*status.totalCount);
    if (status.createdCount) label += QStringLiteral(", жасалды: %1").arg(*status.createdCount);
    return label;
  }
  if (status.createdCount) return QStringLiteral("Жасалған мақала: %1").arg(*status.createdCount);
  return QString();
}

QString ProfileScreenState::formatTime(const QDateTime& local) {
  return local.time().toString(QStringLiteral("HH:mm:ss"));
}

// --- Media activity -------------------------------------------------------------------

QString ProfileScreenState::formatMediaProgressTime(qint64 seconds) {
  // Minutes are not folded into hours: 3725 seconds gives 62:05. A negative position is shown as
  // 0:00.
  const qint64 s = std::max<qint64>(0, seconds);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QList<CourseContent> ProfileScreenState::buildPlayableMediaContents(const Course& course) {
  return CourseDetailState::buildPlayableCoursePlaylist(course);
}

// Finds the entry's place in the course's playable list. If its content is no longer there, the
// loop ends without a match and the playlist stays empty, so only the course and its picture are
// handed over.
ProfileScreenState::MediaOpening ProfileScreenState::mediaOpeningFor(const Course& course,
                                                                     const MediaProgressEntry& entry) {
  MediaOpening opening;
  opening.course = course;
  const QList<CourseContent> playlist = buildPlayableMediaContents(course);
  for (int i = 0; i < playlist.size(); ++i) {
    if (playlist[i].contentId != entry.contentId) continue;
    opening.playlist = playlist;
    opening.position = i;
    break;
  }
  // A blank address counts as missing, so a course with an empty thumbnail still gets its cover.
  // If both are blank, the result is no picture at all.
  const auto present = [](const std::optional<QString>& url) {
    return url && !url->trimmed().isEmpty() ? url : std::nullopt;
  };
  opening.thumbnailUrl = present(course.thumbnailUrl) ? course.thumbnailUrl : present(course.coverUrl);
  return opening;
}

QString ProfileScreenState::mediaOpenFailureText(const QString& failure) {
  return QStringLiteral("Медияны ашу мүмкін болмады: ") + cutForNotice(sanitizeUserVisibleError(failure).trimmed());
}

QCoro::Task<std::optional<ProfileScreenState::MediaOpening>> ProfileScreenState::resolveContinueMediaEntry(
    MediaProgressEntry entry) {
  // An empty result has three causes: the page closed, the course could not be loaded, or the
  // server returned none. Only the load failure posts a notice.
  const Lifetime alive = lifetime();
  if (!alive) co_return std::nullopt;
  const std::shared_ptr<CourseService> courses = courseService_;
  std::optional<Course> course;
  std::exception_ptr failure;
  try {
    course = co_await courses->getCourseById(entry.courseId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return std::nullopt;
  if (failure) {
    debugLine(QStringLiteral("Медияны ашу қатесі: "), failure);
    postError(mediaOpenFailureText(rawErrorText(failure)));
    co_return std::nullopt;
  }
  // A course the server does not know any more ends here, quietly.
  if (!course) co_return std::nullopt;
  co_return mediaOpeningFor(*course, entry);
}

// --- AI usage ----------------------------------------------------------------------------

ProfileScreenState::UsageFigures ProfileScreenState::usageFigures(const ProfileOverview& overview) {
  // Used is held between 0 and the limit: a limit of 100 with 30 remaining gives 70 used and a
  // share of 0.7. With either number missing both stay unset, and a limit below 1 leaves the share
  // out, which avoids a division by zero.
  UsageFigures figures;
  figures.remaining = overview.deepSeekRemaining;
  figures.limit = overview.deepSeekLimit;
  if (figures.remaining && figures.limit) {
    const qint64 limit = *figures.limit;
    const qint64 remaining = *figures.remaining;
    figures.used = std::max<qint64>(0, std::min(limit - remaining, limit));
    if (limit >= 1) figures.share = double(limit - remaining) / double(limit);
  }
  return figures;
}

// Timers and signal connections go first, so that no tick or change can start new work on a
// service that is already disposed. Only the five services created by this state are disposed; the
// shared instances are merely disconnected.
void ProfileScreenState::onDispose() {
  disconnect(lifecycleSubscription_);
  stopStatsAutoRefresh();
  stopAiStatusPolling();
  disconnect(journeySubscription_);
  disconnect(mediaProgressSubscription_);
  articleAiService_->dispose();
  bookService_->dispose();
  courseService_->dispose();
  profileService_->dispose();
  userService_->dispose();
}

}  // namespace maralen
