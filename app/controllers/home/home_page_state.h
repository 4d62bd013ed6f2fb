#pragma once

#include "controllers/home/home_background_queue.h"
#include "controllers/screen_state.h"
#include "models/article_model.h"
#include "models/banner_item.h"
#include "models/book_category.h"
#include "models/book_continue_reading_entry.h"
#include "models/book_model.h"
#include "models/continue_reading_item.h"
#include "models/media_book_summary.h"
#include "models/update_info.h"
#include "models/user_model.h"
#include "platform/lifecycle_source.h"
#include "services/book_repository.h"
#include "services/offline_snapshot_service.h"
#include "services/reading_session_sink.h"
#include "utils/clock.h"
#include "utils/watch_stream.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class ArticleService;
class BookService;
class ErrorReportingService;
class MediaBookSummaryService;
class SliderService;
class RecommendationService;
class UserService;

// A screen the home wants opened: the state decides which, the view opens
// it through the routes and completes the task once that screen is closed.
struct HomeScreenRequest {
  enum class Kind {
    Reader,
    BookDownload,
    Article,
    SupportChat,
    SupportInbox,
    // One book summary: a course's player or page, an upload's player.
    MediaSummary,
    // The whole book-summary catalogue.
    MediaHub,
    // The bookshelf, downloading every one of its books as it opens.
    BookshelfDownloadAll,
  };
  Kind kind = Kind::Reader;
  // The one record the screen and the row share (books).
  std::shared_ptr<BookModel> book;
  std::optional<ArticleModel> article;
  // The thread's owner for an administrator's chat; none for one's own.
  std::optional<QString> ownerId;
  // The summary to open (MediaSummary).
  std::optional<MediaBookSummary> summary;
  // The line under a summary's title, and the region an upload plays for.
  QString subtitle;
  std::optional<QString> countryCode;
};

// The loading flags of the home's rows. A row's flag is set only while the
// row is empty; a failed load clears it and leaves the row as it was.
struct HomeLoadingFlags {
  bool booksLoading = true;
  bool awaitingFirstBookRow = true;
  bool bookRowShown = false;
  bool categoriesLoading = true;
  bool articlesLoading = true;
  bool bannersLoading = true;
  bool mediaSummariesLoading = true;
  bool continueReadingLoading = false;
  bool authorArticlesLoading = false;
  bool storyArticlesLoading = false;
  bool currentAffairsLoading = false;

  bool operator==(const HomeLoadingFlags&) const = default;
};

// The state of the root screen's home: every data set the home shows, the
// loading flags, and the work that fills them. It starts from the local
// snapshot before any request, then runs everything else through its
// background queue, one task at a time and only while the home is idle (not
// scrolling, the application in the foreground, right after a frame).
//
// The view reads the data sets and flags and follows the change signals:
// one signal per data set, emitted once at the end of each update that
// changed it, then `changed()` once for the whole update. The view tells the
// state when its main list scrolls (`setScrolling`) and installs how to wait
// for the end of a frame (`setFrameWaiter`); it never fills a data set
// itself.
//
// Everything the state starts holds its lifetime and drops its result once
// the state is disposed (the screen is gone). Overlapping loads are ordered
// by generation counters: only the latest run writes.
class HomePageState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr qint64 kIdlePollMs = 120;
  static constexpr qint64 kPeriodicRefreshMs = 900'000;
  static constexpr qint64 kSlowNetworkHintMs = 8'000;
  static constexpr int kInitialCoverBudget = 3;
  static constexpr int kCoverBudgetStep = 3;
  // How near the end of the page the user scrolls before more covers warm.
  static constexpr double kCoverBudgetNearEndPx = 400;
  static constexpr qint64 kCoverWarmLimitMs = 6'000;
  // The general article fetch is abandoned after this; the other fetches
  // rely on the article service's own limit.
  static constexpr qint64 kArticlesFetchLimitMs = 12'000;
  static constexpr int kGeneralFetchCount = 40;
  static constexpr int kTypedFetchCount = 8;
  static constexpr int kGeneralBodyPrefetch = 10;
  static constexpr int kRowBodyPrefetch = 8;
  static constexpr int kBodyPrefetchPool = 100;
  static constexpr qint64 kBodyDetailTimeoutMs = 5'000;
  // A new book's cover: attempts, each limited, with growing pauses.
  static constexpr int kCoverAttempts = 3;
  static constexpr qint64 kCoverAttemptLimitMs = 12'000;
  static constexpr qint64 kCoverRetryPauseMs = 400;
  // New books reach the rows this many at a time.
  static constexpr int kPublishGroupSize = 3;
  // The slider request is abandoned after this.
  static constexpr qint64 kBannerFetchLimitMs = 12'000;
  // Bad refresh results in a row before the stored data is reset.
  static constexpr int kRepairStreak = 2;
  static constexpr int kRecommendationThumbnails = 24;
  static constexpr int kRecommendationBodyPrefetch = 12;
  static constexpr int kRecommendationBodyPool = 120;
  static const QString kBooksLoadErrorText;  // "Кітаптарды жүктеу кезінде қате пайда болды"
  static const QString kRepairStartedText;   // "Ескі storage/cache автоматты тазалануда..."
  static const QString kRepairDoneText;      // "Кэш тазаланды. Қайта жүктелуде..."
  static const QString kRepairFailedPrefix;  // "Авто тазалау қатесі: "
  static const QString kLogoAsset;           // the built-in banners' picture

  // Awaits the end of the frame the view's window is producing; answers
  // false when there is no window to wait on.
  using FrameWaiter = std::function<QCoro::Task<bool>()>;
  using Work = HomeBackgroundQueue::Work;
  // Where the light home snapshot comes from.
  using PreviewReader = std::function<QCoro::Task<HomeSnapshotData>()>;
  // Opens what the home asks for and completes once it is closed.
  using ScreenOpener = std::function<QCoro::Task<void>(HomeScreenRequest)>;
  // A yes-or-no question over the home: title, text, the no and the yes
  // labels; true only for yes.
  struct Question {
    QString title;
    QString text;
    QString noLabel;
    QString yesLabel;
  };
  using QuestionAsker = std::function<QCoro::Task<bool>(Question)>;

  explicit HomePageState(QObject* parent = nullptr);
  ~HomePageState() override;

  // The view's frame end; without one a wait lets pending events run.
  void setFrameWaiter(FrameWaiter waiter);
  // The offline snapshot service's preview unless another reader is given
  // before start-up.
  void setPreviewReader(PreviewReader reader);
  // The view's way to open screens; without one nothing opens.
  void setScreenOpener(ScreenOpener opener);
  // The view's way to ask; without one every question is answered no.
  void setQuestionAsker(QuestionAsker asker) { questionAsker_ = std::move(asker); }
  // Where opens are recorded; null: the process's recommendation service.
  void setRecommendations(RecommendationService* recommendations) { recommendations_ = recommendations; }
  // Told the name of each owned service as disposal ends it, in the order
  // they end: "error reporter", "article service", "media book-summary
  // service", "book service", "banner client", "user service".
  void setDisposalObserver(std::function<void(const QString& service)> observer) {
    disposalObserver_ = std::move(observer);
  }
  // The start-up: notification and lifecycle listeners, the slow-network
  // hint, the change subscriptions, the snapshot hydration and the initial
  // background sync, the 900 s timer. Runs once; later calls do nothing.
  void startUp();
  bool hasStarted() const { return started_; }
  // The home's own book requests (a book's local facts before it opens).
  BookService& bookService() const { return *bookService_; }

  // --- Data sets --------------------------------------------------------------
  const QList<BookModel>& books() const { return books_; }
  const QList<BookCategory>& categories() const { return categories_; }
  // The general article row.
  const QList<ArticleModel>& articles() const { return articles_; }
  const QList<ArticleModel>& authorArticles() const { return authorArticles_; }
  const QList<ArticleModel>& storyArticles() const { return storyArticles_; }
  const QList<ArticleModel>& currentAffairsArticles() const { return currentAffairsArticles_; }
  const QList<BannerItem>& banners() const { return banners_; }
  // The server's continue-reading list.
  const QList<ContinueReadingItem>& continueReading() const { return continueReading_; }
  // The signed-in owner's local continue-reading books.
  const QList<BookContinueReadingEntry>& continueBooks() const { return continueBooks_; }
  const QList<MediaBookSummary>& mediaBookSummaries() const { return mediaBookSummaries_; }
  const QStringList& recommendedBookIds() const { return recommendedBookIds_; }
  const QStringList& recommendedArticleIds() const { return recommendedArticleIds_; }
  const QStringList& recommendedCourseIds() const { return recommendedCourseIds_; }
  const QStringList& recommendedMediaIds() const { return recommendedMediaIds_; }
  // The course ids then the media ids, each once: what the discovery view
  // is handed.
  QStringList recommendedCourseAndMediaIds() const;
  const QSet<QString>& hiddenArticleIds() const { return hiddenArticleIds_; }
  // generatedAt of the last snapshot applied.
  const std::optional<QDateTime>& snapshotTime() const { return snapshotTime_; }
  const std::optional<UserModel>& user() const { return user_; }
  // The signed-in user's id; none for a guest.
  const std::optional<QString>& ownerKey() const { return ownerKey_; }
  const std::optional<UpdateInfo>& updateInfo() const { return updateInfo_; }

  // --- Flags ------------------------------------------------------------------
  const HomeLoadingFlags& loading() const { return loading_; }
  bool showSlowNetworkHint() const { return showSlowNetworkHint_; }
  bool isSlowNetworkTimerActive() const { return slowNetworkTimer_.isActive(); }
  bool isScrolling() const { return scrolling_; }
  // The view's main list started (true) or ended (false) a scroll.
  void setScrolling(bool scrolling);
  // The application's lifecycle state is the resumed one.
  bool isForeground() const { return foreground_; }
  // Moves on each resume (and root-tab switch); the discovery feed rotates
  // on it.
  int homeRevision() const { return homeRevision_; }
  bool updateNoticeShown() const { return updateNoticeShown_; }
  bool updateCheckRunning() const { return updateCheckRunning_; }
  int coverBudget() const { return coverBudget_; }
  int continueBooksGeneration() const { return continueBooksGeneration_; }
  int newBooksGeneration() const { return newBooksGeneration_; }
  bool newBooksSyncRunning() const { return newBooksSyncRunning_; }
  int coverWarmingGeneration() const { return coverWarmingGeneration_; }
  // The outcome of the last catalogue refresh the home ran.
  const std::optional<RefreshResult>& lastRefreshResult() const { return lastRefreshResult_; }
  // Refresh cycles started so far.
  int refreshCycles() const { return refreshCycles_; }
  // Refreshes asked for, also those that joined a running cycle.
  int refreshRequests() const { return refreshRequests_; }
  // A refresh cycle is in progress.
  bool isRefreshRunning() const { return refreshRunning_; }
  // What the slow-network hint counts as loading: primary loading, or a
  // refresh cycle still running.
  bool isStillLoadingForHint() const;
  // The last catalogue refresh was performed (not skipped as already
  // running), brought data, and its error's text.
  bool refreshAttempted() const { return refreshAttempted_; }
  bool lastRefreshOnline() const { return lastRefreshOnline_; }
  const std::optional<QString>& lastRefreshError() const { return lastRefreshError_; }
  // The books error the view shows while the last catalogue refresh failed.
  const std::optional<QString>& displayErrorMessage() const { return displayErrorMessage_; }
  // Performed refreshes in a row that left the home without any data.
  int failedRefreshStreak() const { return failedRefreshStreak_; }
  // The one automatic storage clean-up of this home's life has run.
  bool autoRepairDone() const { return autoRepairDone_; }
  bool watchersStarted() const { return watchersStarted_; }

  // Some row holds something (media summaries and continue books do not
  // count).
  bool hasAnyHomeData() const;
  // The home still waits for its first data.
  bool isPrimaryLoading() const;

  // --- Work ---------------------------------------------------------------------
  // Schedules `work` on the home's queue; it runs only while the state
  // lives (afterwards it completes without running). Follow-up work is
  // scheduled, never awaited from inside a task of the same name.
  Completion<void> queueHomeTask(const QString& name, Work work, int priority = 0);
  // Made on first use.
  HomeBackgroundQueue& backgroundQueue();
  // The idle gate handed to the queue.
  QCoro::Task<void> waitForHomeIdle();
  // Completion of the snapshot hydration; none before start-up.
  std::optional<Completion<void>> hydrationCompletion() const { return hydration_; }

  // Starts a refresh cycle, or joins the one running; returns at once.
  void triggerRefresh();
  // The same; with `awaitResult` it completes once that cycle has ended.
  QCoro::Task<void> triggerRefresh(bool awaitResult);

  // --- Banners, book summaries, continue reading -------------------------------
  // The work of the "banners" task: the stored banners at once, then the
  // server's within 12 s; the built-in ones only when nothing else exists.
  QCoro::Task<void> loadBanners();
  // Each banner re-coloured by its position.
  static QList<BannerItem> applyBannerPalette(QList<BannerItem> banners);
  static QColor bannerColorForIndex(int index);
  static QString bannerColorHexForIndex(int index);
  // "#" and six lower-case hexadecimal digits.
  static QString colorToHex(const QColor& color);
  static QList<BannerItem> defaultBanners();
  // The "banner-images" task over `banners`.
  Completion<void> cacheBannerImagesInBackground(QList<BannerItem> banners);
  // Schedules the "media" task.
  Completion<void> loadMediaBookSummaries();
  // The work of the "media" task: the cached shelf, then the network's.
  QCoro::Task<void> refreshMediaBookSummaries();
  // A newer shelf from another screen.
  void updateMediaBookSummaries(QList<MediaBookSummary> summaries);
  // Opens a summary: a course at once, an upload once it has something to
  // play (after a shelf reload when needed), else the whole catalogue.
  QCoro::Task<void> openMediaBookSummary(MediaBookSummary summary);
  QCoro::Task<void> openAllMediaBookSummaries();
  // The work of the "continue-reading" task.
  QCoro::Task<void> loadContinueReading();
  // The items the home may show, with the hidden articles as they are now.
  QList<ContinueReadingItem> filterVisibleContinueReading(const QList<ContinueReadingItem>& items) const;

  // --- Recommendations -----------------------------------------------------------
  // The work of the "recommendations" task: the daily feed's ids and
  // articles into the rows; nothing for a guest, a missing feed or an owner
  // that changed meanwhile.
  QCoro::Task<void> refreshHomeRecommendations();

  // Resets the offline storage and the caches once in this home's life,
  // reports it and reloads.
  QCoro::Task<void> autoRepairStorageAndRetry(QString reason);
  // --- Article rows ------------------------------------------------------------
  // The works of the "articles", "stories", "current-affairs" and "authors"
  // tasks. A failure keeps the row as it was and clears its loading flag.
  QCoro::Task<void> loadArticles();
  QCoro::Task<void> loadStoryArticles();
  QCoro::Task<void> loadCurrentAffairsArticles();
  QCoro::Task<void> loadAuthorArticles();
  // Fills the general row from the stored preview while it is still empty.
  QCoro::Task<void> hydrateArticlesFromSnapshotIfEmpty();
  // One "article-cover:<id>" task per article (the first `limit`); completes
  // when all of them have.
  Completion<void> cacheArticleThumbnailsInBackground(const QList<ArticleModel>& articles,
                                                      std::optional<int> limit = std::nullopt);
  // The "article-bodies" task over the rows as they are when it runs.
  Completion<void> prefetchVisibleHomeArticlesInBackground(int limit, int poolSize);
  // The four rows merged: stories, current affairs, authors, then general.
  QList<ArticleModel> visibleHomeArticleSeeds() const;

  // --- Book rows ---------------------------------------------------------------
  // The work of the "books" task: fetch the newest books, store them, and
  // schedule one "book-cover:<generation>:<id>" task per new book; new books
  // reach the rows in groups once their covers are on disk. Completes once
  // the cover tasks are scheduled.
  QCoro::Task<void> runIncrementalNewBooksSync();
  // The book with its stored cover path, after up to three attempts; none
  // when no cover arrived.
  QCoro::Task<std::optional<BookModel>> ensureBookCoverReady(BookModel book);
  bool isBookAlreadyShownWithCover(const BookModel& book) const;
  // Merges ready books into the rows; a change is saved to the snapshots.
  void publishReadyBookRow(const QList<BookModel>& ready);
  // Records a catalogue refresh's outcome for the refresh cycle.
  void applyRefreshResult(const RefreshResult& result);

  // --- Opening -----------------------------------------------------------------
  // "home_open" for a downloaded book, "home_download_open" for one that is
  // not, unless the caller names its own.
  static QString bookOpenSource(const BookModel& book, const std::optional<QString>& recommendationSource);
  // Records the open, then opens the reader (downloaded) or the download
  // page; once that closes, the home refreshes (and after the reader
  // reloads its continue books).
  QCoro::Task<void> openBook(BookModel book, std::optional<QString> recommendationSource = std::nullopt);
  QCoro::Task<void> openArticle(ArticleModel article);
  // A reading reminder's request ("kind", "ownerId", "bookId"): the book of
  // the signed-in owner's continue-reading list, else nothing.
  QCoro::Task<void> handleReadingOpenRequest(QVariantMap request);
  // A support notification: the inbox for an administrator without an owner
  // id, else the chat (the owner's for an administrator, one's own else).
  QCoro::Task<void> handleSupportOpenRequest(QString ownerId);

  // --- Scrolling and covers ----------------------------------------------------
  // The main list's position changed: near the end, more leading books get
  // their covers warmed.
  void onHomeScroll(double maxScrollExtent, double offset);
  QCoro::Task<void> ensureVisibleBookCoversReady(QList<BookModel> books);

  // The work of the "app-update" task: the update check and the notice.
  QCoro::Task<void> checkForUpdates(bool force = false);
  // Hides the update notice; a forced update's notice stays.
  void dismissUpdateNotification();
  // The work of the "cached-articles" task: the article rows of a newer
  // stored preview.
  QCoro::Task<void> applyUpdatedArticleRowsFromSnapshot();
  // The work of the "profile" task: the stored user first, then the
  // server's.
  QCoro::Task<void> loadUserStatus();
  void applyCurrentUser(std::optional<UserModel> user);
  QCoro::Task<void> loadContinueBooks();
  QCoro::Task<void> loadDailyReadingProgress();
  QCoro::Task<void> refreshHomeArticleVisibilityFromLocalProgress();
  // The ids of the articles read far enough to leave the home.
  QCoro::Task<QSet<QString>> loadHiddenHomeArticleIds();

  // Arms the 8 s one-shot: when it fires while primary-loading with no
  // data, the slow-network card shows.
  void armSlowNetworkHint();
  void resetSlowNetworkHintIfReady();

  // --- Offline bundle -------------------------------------------------------------
  static const QString kChinaOfflineStartedText;  // "Қытай IP анықталды. Офлайн жүктеу автоматты басталды..."
  static const QString kOfflinePreparingText;  // "Офлайнға деректер дайындалуда..."
  static const QString kOfflineErrorPrefix;    // "Офлайн дайындау қатесі: "
  static const QString kOfflineBooksTitle;     // "Bookshelf офлайн жүктеу"
  static const QString kOfflineBooksQuestion;
  static const QString kOfflineBooksLater;  // "Кейін"
  static const QString kOfflineBooksYes;    // "Иә, жүктеу"
  static constexpr qint64 kOfflinePauseMs = 250;
  static constexpr int kOfflineTaskPriority = 3;
  // The work of the "region" task, once in the home's life: the country
  // code, and for "CN" the automatic offline preparation.
  QCoro::Task<void> maybeEnableChinaDefaultOffline();
  // Refreshes everything, stores the missing covers and thumbnails, pulls
  // every home image into the image cache, then offers (or, automatically,
  // starts) the download of every bookshelf book. A request while one runs
  // is ignored.
  QCoro::Task<void> prepareOfflineBundle(bool autoChinaDefault = false);
  // Every absolute image address the home shows, each once, in order:
  // banners, categories, books, articles.
  QStringList collectHomeImageUrls() const;
  static QStringList collectHomeImageUrls(const QList<BannerItem>& banners, const QList<BookCategory>& categories,
                                          const QList<BookModel>& books, const QList<ArticleModel>& articles);
  // Fetches each address into the image cache, one at a time; how many
  // arrived.
  QCoro::Task<int> prefetchHomeImages(QStringList urls);
  static std::optional<QString> resolveCategoryIconUrl(const BookCategory& category);
  // Some book is not downloaded yet.
  static bool hasBookToDownload(const QList<BookModel>& books);
  static QString offlineReadyText(bool autoChinaDefault, int images, int articles);
  bool regionCheckDone() const { return regionCheckDone_; }
  const std::optional<QString>& detectedCountryCode() const { return detectedCountryCode_; }
  bool isChinaDefaultOffline() const { return isChinaDefaultOffline_; }
  bool isOfflinePreparationRunning() const { return offlinePreparationRunning_; }

  // The slow-network card's network issue report to the service's error
  // log: the country code looked up first when none is stored, then the
  // report with the home's refresh facts, sent even as a repeat. A tap
  // while one is being sent, or after the screen closed, does nothing.
  QCoro::Task<void> reportChinaIssue();
  bool isReportingIssue() const { return reportingIssue_; }
  static const QString kIssueReportSource;   // "china_slow_network_card"
  static const QString kIssueReportSent;     // "قاتەلىك مالىمدەۋ جىبەرىلدى"
  static const QString kIssueReportNotSent;  // "قاتەلىك مالىمدەۋ جىبەرىلمىدى"

  // The failure reporter's debug line.
  static QString taskFailureLine(const QString& name, const QString& error);

 signals:
  void booksChanged();
  void categoriesChanged();
  void articlesChanged();
  void authorArticlesChanged();
  void storyArticlesChanged();
  void currentAffairsArticlesChanged();
  void bannersChanged();
  void continueReadingChanged();
  void continueBooksChanged();
  void mediaBookSummariesChanged();
  // The recommended id lists.
  void recommendationsChanged();
  void hiddenArticleIdsChanged();
  void snapshotTimeChanged();
  void userChanged();
  void loadingChanged();
  void slowNetworkHintChanged();
  void homeRevisionChanged();
  void updateChanged();
  // The refresh flags: running, the last catalogue result, the streak.
  void refreshStateChanged();
  // The region check's result, the offline preparation's running flag or
  // the issue report's sending flag.
  void offlineStateChanged();
  // Today's reading progress, which the home shows but does not keep.
  void dailyReadingProgressChanged(const maralen::DailyReadingProgress& progress);
  // Once after every update, whatever it changed.
  void changed();
  // Notification requests for the view to act on: open the book of a
  // reading reminder ("kind", "ownerId", "bookId"), or a support thread
  // (an owner id for administrators, empty for the user's own).
  void readingOpenRequested(const QVariantMap& request);
  void supportOpenRequested(const QString& ownerId);

 protected:
  void onDispose() override;

 private:
  friend class HomePageStateTestAccess;
  enum Change : unsigned {
    kBooks = 1u << 0,
    kCategories = 1u << 1,
    kArticles = 1u << 2,
    kAuthorArticles = 1u << 3,
    kStoryArticles = 1u << 4,
    kCurrentAffairs = 1u << 5,
    kBanners = 1u << 6,
    kContinueReading = 1u << 7,
    kContinueBooks = 1u << 8,
    kMediaSummaries = 1u << 9,
    kRecommendations = 1u << 10,
    kHidden = 1u << 11,
    kSnapshotTime = 1u << 12,
    kUser = 1u << 13,
    kLoading = 1u << 14,
    kSlowHint = 1u << 15,
    kRevision = 1u << 16,
    kUpdate = 1u << 17,
    kRefresh = 1u << 18,
    kOffline = 1u << 19,
  };
  // One screen update: the changes made inside are announced once, at its
  // end, and only while the state lives.
  template <typename Apply>
  void update(Apply&& apply) {
    ++updateDepth_;
    apply();
    if (--updateDepth_ == 0) flush();
  }
  void mark(unsigned changes) { dirty_ |= changes; }
  void setLoading(bool HomeLoadingFlags::*flag, bool value);
  void flush();

  static QCoro::Task<void> runIfShown(Lifetime alive, Work work);
  static QCoro::Task<void> idleGate(QPointer<HomePageState> self, Lifetime alive);
  QCoro::Task<bool> waitForFrameEnd();
  void reportTaskFailure(const QString& name, std::exception_ptr error, const QString& stack);

  void startInitialBackgroundSync();
  QCoro::Task<void> hydrateFromOfflineSnapshot();
  QCoro::Task<void> runHydration(Completion<void> done);
  QCoro::Task<void> runInitialBackgroundSync();
  QCoro::Task<void> loadLocalDetails();
  QCoro::Task<void> loadLocalCatalog();
  QCoro::Task<void> fetchContacts();
  QCoro::Task<void> warmArticleIndex();
  QCoro::Task<void> runOfflinePreparation(bool autoChinaDefault);
  std::optional<Completion<void>> startOrJoinRefresh();
  QCoro::Task<void> runRefreshCycle(Completion<void> done);
  QCoro::Task<void> runSingleRefresh();
  QCoro::Task<void> refreshCategories();
  QCoro::Task<QList<ArticleModel>> loadFamilyArticlesBucket(QString family);
  QCoro::Task<void> loadFamilyRow(QString family);
  void saveSnapshot(HomeSnapshotUpdate update);
  QCoro::Task<void> runBookCoverTask(BookModel book, int generation, bool last,
                                     std::shared_ptr<QList<BookModel>> pending);
  QCoro::Task<void> openScreen(HomeScreenRequest request);
  void startWatchers();
  void onHomeBooks(const QList<BookModel>& list);
  void onHomeBooksError(std::exception_ptr error);
  void onCategories(const QList<BookCategory>& list);
  void onCategoriesError(std::exception_ptr error);
  void onLifecycleChanged(AppLifecycleState state);
  void onPeriodicTick();
  void onSessionChanged();

  // Owned collaborators, made with the state and disposed with it.
  std::unique_ptr<UserService> users_;
  std::unique_ptr<ArticleService> articleService_;
  std::unique_ptr<MediaBookSummaryService> mediaSummaries_;
  std::unique_ptr<BookService> bookService_;
  std::unique_ptr<SliderService> sliders_;
  std::unique_ptr<ErrorReportingService> errorReporter_;
  std::unique_ptr<HomeBackgroundQueue> queue_;
  FrameWaiter frameWaiter_;
  PreviewReader previewReader_;
  ScreenOpener screenOpener_;
  QuestionAsker questionAsker_;
  RecommendationService* recommendations_ = nullptr;
  std::function<void(const QString&)> disposalObserver_;

  QList<BookModel> books_;
  QList<BookCategory> categories_;
  QList<ArticleModel> articles_;
  QList<ArticleModel> authorArticles_;
  QList<ArticleModel> storyArticles_;
  QList<ArticleModel> currentAffairsArticles_;
  QList<BannerItem> banners_;
  QList<ContinueReadingItem> continueReading_;
  QList<BookContinueReadingEntry> continueBooks_;
  QList<MediaBookSummary> mediaBookSummaries_;
  QStringList recommendedBookIds_;
  QStringList recommendedArticleIds_;
  QStringList recommendedCourseIds_;
  QStringList recommendedMediaIds_;
  QSet<QString> hiddenArticleIds_;
  std::optional<QDateTime> snapshotTime_;
  std::optional<UserModel> user_;
  std::optional<QString> ownerKey_;
  std::optional<UpdateInfo> updateInfo_;

  HomeLoadingFlags loading_;
  bool showSlowNetworkHint_ = false;
  bool scrolling_ = false;
  bool foreground_ = true;
  int homeRevision_ = 0;
  bool updateNoticeShown_ = false;
  bool updateCheckRunning_ = false;
  bool regionCheckDone_ = false;
  std::optional<QString> detectedCountryCode_;
  bool isChinaDefaultOffline_ = false;
  bool offlinePreparationRunning_ = false;
  bool reportingIssue_ = false;
  int coverBudget_ = kInitialCoverBudget;
  int coverWarmingGeneration_ = 0;
  int continueBooksGeneration_ = 0;
  int newBooksGeneration_ = 0;
  bool newBooksSyncRunning_ = false;
  std::optional<RefreshResult> lastRefreshResult_;
  int refreshCycles_ = 0;
  int refreshRequests_ = 0;
  bool refreshRunning_ = false;
  std::optional<Completion<void>> runningCycle_;
  bool refreshAttempted_ = false;
  bool lastRefreshOnline_ = true;
  std::optional<QString> lastRefreshError_;
  std::optional<QString> displayErrorMessage_;
  int failedRefreshStreak_ = 0;
  bool autoRepairDone_ = false;
  bool started_ = false;
  bool watchersStarted_ = false;

  SingleShotTimer slowNetworkTimer_;
  PeriodicTimer* periodicTimer_ = nullptr;
  std::optional<Completion<void>> hydration_;
  WatchStream<QList<BookModel>> homeBooksWatch_;
  WatchStream<QList<BookCategory>> categoriesWatch_;
  QList<QMetaObject::Connection> subscriptions_;

  unsigned dirty_ = 0;
  int updateDepth_ = 0;
};

}  // namespace maralen
