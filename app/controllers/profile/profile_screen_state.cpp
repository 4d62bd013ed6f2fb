#include "controllers/profile/profile_screen_state.h"

#include "platform/clipboard.h"
#include "platform/platform_info.h"
#include "services/article_ai_service.h"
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
#include <QFileInfo>
#include <QHash>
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
  const std::optional<QString> support = co_await DownloadManager::supportFolder();
  if (!support) co_return QList<BookModel>();
  auto input = std::make_shared<QList<BookModel>>(std::move(rows));
  // Handed back whole, so the list is not copied out of the future here.
  QFuture<std::shared_ptr<QList<BookModel>>> checking =
      QtConcurrent::run([folder = *support, input = std::move(input), stored = std::move(stored)] {
        auto books = std::make_shared<QList<BookModel>>();
        for (BookModel& row : *input) {
          if (!row.isDownloaded || !DownloadManager::validIdentifier(row.id)) continue;
          if (!QFileInfo::exists(DownloadManager::documentPath(folder, row.id)) &&
              !QFileInfo::exists(DownloadManager::legacyDocumentPath(folder, row.id)))
            continue;
          row.readingProgress = ProfileScreenState::resolveNormalizedBookProgress(row, stored.value(row.id, 0.0));
          row.isDownloaded = true;
          books->append(std::move(row));
        }
        QList<BookModel>().swap(*input);
        ProfileScreenState::sortReadingBooks(*books);
        return books;
      });
  const std::shared_ptr<QList<BookModel>> books = co_await checking;
  co_return std::move(*books);
}

}  // namespace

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

ProfileScreenState::~ProfileScreenState() {
  dispose();
}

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

void ProfileScreenState::onLocalChange() {
  if (isDisposed() || !isSignedIn()) return;
  run(syncUserStats(false), QStringLiteral("profile local statistics"));
}

QCoro::Task<void> ProfileScreenState::loadUserData() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const std::shared_ptr<UserService> users = userService_;
  isLoading_ = true;
  rebuild();

  // Phase one: the stored user, shown at once.
  try {
    std::optional<UserModel> stored = co_await users->loadLocalUserData();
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
    if (!user) {
      user = co_await users->loadLocalUserData();
      if (!alive) co_return;
    }
    // A record without an id is no user.
    if (user && !user->isLoggedIn()) user.reset();
    currentUser_ = std::move(user);
    isLoading_ = false;
    rebuild();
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

void ProfileScreenState::clearAiJobState() {
  aiJobId_.reset();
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

    if (cachedOverview) applyOverview(*cachedOverview);
    if (cachedInsight) readerInsight_ = std::move(cachedInsight);
    if (cachedBoard) leaderboard_ = std::move(cachedBoard);
    actionSnapshot_ = std::move(snapshot);
    // The list it replaces is let go on a worker: a long shelf of records
    // takes a while to free.
    QList<BookModel> replaced = std::exchange(downloadedReadingBooks_, std::move(books));
    if (replaced.size() > kReleaseOnWorkerFrom) {
      QFuture<void> released = QtConcurrent::run([old = std::move(replaced)]() mutable { old.clear(); });
      Q_UNUSED(released);
    }
    likedArticles_ = std::move(liked);
    savedArticles_ = std::move(saved);
    continueWatching_ = std::move(watching);
    mediaProgressSummary_ = summary;
    rebuild();
    if (!full) co_return;

    ProfileOverview overview = co_await *overviewTask;
    std::optional<ReaderInsight> insight = co_await *insightTask;
    std::optional<ReaderLeaderboard> board = co_await *boardTask;
    if (!alive) co_return;
    applyOverview(overview);
    if (insight) readerInsight_ = std::move(insight);
    if (board) leaderboard_ = std::move(board);
    lastRemoteStatsSyncAt_ = Clock::current().nowLocal();
    isStatsLoading_ = false;
    rebuild();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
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

void ProfileScreenState::startStatsAutoRefresh() {
  stopStatsAutoRefresh();
  if (isDisposed()) return;
  statsRefreshTimer_ = new PeriodicTimer(this);
  connect(statsRefreshTimer_, &PeriodicTimer::tick, this, &ProfileScreenState::onStatsTick);
  statsRefreshTimer_->start(kStatsRefreshIntervalMs);
}

void ProfileScreenState::stopStatsAutoRefresh() {
  if (!statsRefreshTimer_) return;
  statsRefreshTimer_->stop();
  statsRefreshTimer_->deleteLater();
  statsRefreshTimer_ = nullptr;
}

bool ProfileScreenState::isStatsAutoRefreshRunning() const {
  return statsRefreshTimer_ && statsRefreshTimer_->isActive();
}

bool ProfileScreenState::nextTickIsFull() const {
  if (!lastRemoteStatsSyncAt_) return true;
  return lastRemoteStatsSyncAt_->msecsTo(Clock::current().nowLocal()) >= kRemoteStatsMaxAgeMs;
}

void ProfileScreenState::onStatsTick() {
  if (isDisposed() || !isSignedIn()) return;
  run(syncUserStats(nextTickIsFull()), QStringLiteral("profile statistics tick"));
}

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

double ProfileScreenState::resolveNormalizedBookProgress(const BookModel& book,
                                                         std::optional<double> fromLocalProgress) {
  double value = fromLocalProgress.value_or(book.readingProgress);
  if (!std::isfinite(value)) value = 0;
  if (value <= 0 && book.progressPercentage > 0) value = double(book.progressPercentage) / 100.0;
  return std::clamp(value, 0.0, 1.0);
}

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

QString ProfileScreenState::formatDate(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

void ProfileScreenState::onLifecycleStateChanged(AppLifecycleState state) {
  if (isDisposed() || state != AppLifecycleState::Resumed || !isSignedIn()) return;
  run(syncUserStats(true), QStringLiteral("profile statistics on resume"));
}

void ProfileScreenState::startAiStatusPolling(const QString& jobId) {
  stopAiStatusPolling();
  if (isDisposed()) return;
  aiJobId_ = jobId;
  aiStatusTimer_ = new PeriodicTimer(this);
  connect(aiStatusTimer_, &PeriodicTimer::tick, this, [this] {
    if (!isDisposed()) emit aiStatusPollDue();
  });
  aiStatusTimer_->start(kAiStatusPollMs);
  rebuild();
}

void ProfileScreenState::stopAiStatusPolling() {
  if (!aiStatusTimer_) return;
  aiStatusTimer_->stop();
  aiStatusTimer_->deleteLater();
  aiStatusTimer_ = nullptr;
}

bool ProfileScreenState::isAiStatusPolling() const {
  return aiStatusTimer_ && aiStatusTimer_->isActive();
}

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
    found = co_await BackgroundUpdateService::checkAndDownload(forceUpdateCheck);
  } catch (...) {
    debugLine(QStringLiteral("Жаңартуды тексеру қатесі: "), std::current_exception());
  }
  if (!alive) co_return;
  availableUpdate_ = std::move(found);
  isCheckingUpdate_ = false;
  rebuild();
}

QString ProfileScreenState::versionLabel() const {
  if (appBuildNumber_.isEmpty() || appBuildNumber_ == appVersion_) return appVersion_;
  return appVersion_ + QStringLiteral(" (") + appBuildNumber_ + u')';
}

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
  ScreenNotice notice;
  notice.kind = ScreenNotice::Kind::Error;
  notice.text = deletionFailureText(failure);
  notice.durationMs = kMessageMs;
  notice.background = QColor::fromRgb(kDeletionFailureRed);
  post(std::move(notice));
}

QString ProfileScreenState::displayName() const {
  if (!currentUser_) return QStringLiteral("Кірмеген");
  if (currentUser_->username && !currentUser_->username->trimmed().isEmpty()) return *currentUser_->username;
  if (currentUser_->email && !currentUser_->email->trimmed().isEmpty()) return *currentUser_->email;
  return QStringLiteral("未登录");
}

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
