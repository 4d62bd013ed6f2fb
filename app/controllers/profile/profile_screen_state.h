#pragma once

#include "controllers/screen_state.h"
#include "models/article_action_memory.h"
#include "models/book_model.h"
#include "models/course_model.h"
#include "models/media_progress_entry.h"
#include "models/profile_overview.h"
#include "models/reader_insight.h"
#include "models/reader_leaderboard.h"
#include "models/record_values.h"
#include "models/update_info.h"
#include "models/user_model.h"
#include "platform/lifecycle_source.h"
#include "services/article_ai_service.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class BookLocalDb;
class BookService;
class CourseService;
class MediaProgressService;
class PeriodicTimer;
class ProfileService;
class ReaderJourneyService;
class UserService;

// The profile tab's state: the signed-in user, the server's overview, the
// reader journey, the downloaded books being read, media progress, the AI
// job and the version. It loads the user in two phases (the stored one at
// once, then the server's), keeps the statistics fresh (every 12 s from the
// local stores, from the server at most once a minute from that timer, on
// return to the foreground and after its own actions) and signs out or
// deletes the account. The view asks the confirmations; the state acts.
//
// Every step after a wait checks that the state still lives; what arrives
// after the tab closed is dropped.
class ProfileScreenState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr qint64 kStatsRefreshIntervalMs = 12'000;
  // A tick makes a full sync once the last one is this old.
  static constexpr qint64 kRemoteStatsMaxAgeMs = 60'000;
  static constexpr qint64 kAiStatusPollMs = 6'000;
  static constexpr int kDefaultAiArticleCount = 10;
  static constexpr qint64 kMessageMs = 4'000;
  static constexpr qint64 kCopiedMessageMs = 2'000;
  // A replaced downloaded list this long is freed on a worker.
  static constexpr qsizetype kReleaseOnWorkerFrom = 200;
  // Stored progress values read in one turn of the event loop.
  static constexpr int kProgressReadsPerTurn = 250;
  // The dark red of the bar that tells a deletion failed.
  static constexpr QRgb kDeletionFailureRed = 0xFFB71C1C;

  // The account menu's rows, in the order shown.
  enum class MenuAction { Purchases, Saved, Liked, Settings, DeleteAccount, Logout };
  struct MenuRow {
    MenuAction action;
    QString title;
    QString subtitle;
  };
  static const QList<MenuRow>& menuRows();

  // A yes-or-no question the view asks before acting.
  struct Question {
    QString title;
    QString text;
    QString yesLabel;
    QString noLabel;
  };
  static Question logoutQuestion();
  static Question deleteAccountQuestion();

  explicit ProfileScreenState(QObject* parent = nullptr);
  ~ProfileScreenState() override;

  // The first initialisation: the lifecycle observer, the journey and media
  // progress subscriptions, the version and the user load. Once.
  void start();

  // --- Fields --------------------------------------------------------------
  const std::optional<UserModel>& currentUser() const { return currentUser_; }
  bool isLoading() const { return isLoading_; }
  bool isStatsLoading() const { return isStatsLoading_; }
  const std::optional<qint64>& readingBooksCount() const { return readingBooksCount_; }
  const std::optional<qint64>& likedCount() const { return likedCount_; }
  const std::optional<ProfileOverview>& overview() const { return overview_; }
  const std::optional<ReaderInsight>& readerInsight() const { return readerInsight_; }
  const std::optional<ReaderLeaderboard>& leaderboard() const { return leaderboard_; }
  const ArticleActionSnapshot& actionSnapshot() const { return actionSnapshot_; }
  int aiArticleCount() const { return aiArticleCount_; }
  // 10, 5 or 1; anything else is ignored.
  void setAiArticleCount(int count);
  bool isStartingAiGeneration() const { return isStartingAiGeneration_; }
  const std::optional<QString>& aiJobId() const { return aiJobId_; }
  // The job's last status shown.
  const std::optional<ArticleAiJobStatus>& aiJobStatus() const { return aiJobStatus_; }
  const std::optional<QString>& aiError() const { return aiError_; }
  const std::optional<QDateTime>& aiStatusUpdatedAt() const { return aiStatusUpdatedAt_; }
  bool aiCompletionSummaryShown() const { return aiCompletionSummaryShown_; }
  int aiNotifiedCount() const { return aiNotifiedCount_; }
  const QSet<QString>& notifiedAiArticleKeys() const { return notifiedAiArticleKeys_; }
  const std::optional<QDateTime>& lastRemoteStatsSyncAt() const { return lastRemoteStatsSyncAt_; }
  bool isSyncingStats() const { return isSyncingStats_; }
  const QList<BookModel>& downloadedReadingBooks() const { return downloadedReadingBooks_; }
  const QList<LikedArticleEntry>& likedArticles() const { return likedArticles_; }
  const QList<SavedArticleEntry>& savedArticles() const { return savedArticles_; }
  const QList<MediaProgressEntry>& continueWatching() const { return continueWatching_; }
  const MediaProgressSummary& mediaProgressSummary() const { return mediaProgressSummary_; }
  const QString& appVersion() const { return appVersion_; }
  const QString& appBuildNumber() const { return appBuildNumber_; }
  const std::optional<UpdateInfo>& availableUpdate() const { return availableUpdate_; }
  bool isCheckingUpdate() const { return isCheckingUpdate_; }

  // A user with a non-empty id.
  bool isSignedIn() const;
  bool canUseAiArticleGeneration() const;
  // The overview reports the AI limit or the requests left.
  bool showsUsageCard() const;

  // --- Loading and statistics --------------------------------------------------
  // The stored user first (with a local sync), then the server's (with a
  // full one); a guest's statistics are cleared. Never fails.
  QCoro::Task<void> loadUserData();
  // One sync; dropped while another runs. Never fails.
  QCoro::Task<void> syncUserStats(bool full);
  // A full sync.
  QCoro::Task<void> loadUserStats();
  void applyOverview(const ProfileOverview& overview);
  void startStatsAutoRefresh();
  void stopStatsAutoRefresh();
  bool isStatsAutoRefreshRunning() const;
  // What a tick of the statistics timer does now: a full sync when the last
  // one is missing or at least 60 s old.
  bool nextTickIsFull() const;
  // The downloaded books, each with its document on disk and its progress
  // normalised, highest progress first, then by title without case. Empty
  // on any failure.
  QCoro::Task<QList<BookModel>> collectDownloadedReadingBooks();
  // The stored progress when given, else the book's; not a number or
  // infinite is 0; not above 0 takes progressPercentage / 100; clamped to
  // 0..1.
  static double resolveNormalizedBookProgress(const BookModel& book, std::optional<double> fromLocalProgress);
  // The order of the downloaded list, by the books' readingProgress.
  static void sortReadingBooks(QList<BookModel>& books);
  // Clears every per-user field; leaves the timers, the AI article count,
  // the generation flags and the version.
  void resetSessionState();
  // "2024-03-05".
  static QString formatDate(const QDate& date);
  void onLifecycleStateChanged(AppLifecycleState state);

  // --- AI article generation ------------------------------------------------------
  // An error text is cut to this many characters (after the sanitizer).
  static constexpr int kAiErrorTextLimit = 240;
  static constexpr qint64 kAiOrdinalLimit = 999'999;
  // The status line's colours, and the summary of a job that did not
  // succeed.
  static constexpr QRgb kAiStatusUnknown = 0xFF485F52;
  static constexpr QRgb kAiStatusActive = 0xFF2F654B;
  static constexpr QRgb kAiStatusDone = 0xFF388E3C;
  static constexpr QRgb kAiStatusFailed = 0xFFD32F2F;
  static constexpr QRgb kAiSummaryOrange = 0xFFEF6C00;
  // A start in flight or a running job: the chips and the button rest.
  bool isAiGenerationBusy() const;
  // Orders `aiArticleCount()` articles; ignored while a start is in flight.
  // Never fails: a failure is shown in the card and as a red notice.
  QCoro::Task<void> startAiGeneration();
  // Polls the current job at once and then every 6 s; nothing without a
  // job id.
  void startAiStatusPolling();
  void stopAiStatusPolling();
  bool isAiStatusPolling() const;
  // One poll of the current job. Overlapping polls are allowed: an answer
  // older than one already applied, or for a job that is no longer the
  // current one, is dropped. Never fails.
  QCoro::Task<void> pollAiStatus();
  static bool didAiStatusChange(const std::optional<ArticleAiJobStatus>& held, const ArticleAiJobStatus& next);
  // The announced count and keys as of `status`: what it lists is never
  // announced one by one.
  void initializeAiNotificationState(const ArticleAiJobStatus& status);
  // The listed articles not announced yet, now counted as announced.
  QList<ArticleAiGeneratedArticle> collectUnnotifiedAiArticles(const ArticleAiJobStatus& status);
  void emitAiArticleReadyNotifications(const ArticleAiJobStatus& status);
  QString buildAiReadyText(qint64 ordinal, std::optional<qint64> total, qint64 added = 1,
                           const std::optional<QString>& title = std::nullopt) const;
  void emitAiCompletionSummary(const ArticleAiJobStatus& status, bool forceSummary = false);
  // The link on the clipboard and "Мақала сілтемесі көшірілді" for 4 s.
  void copyAiArticleUrl(const QString& url);
  // Asks the view to open the article (generatedArticleOpenRequested);
  // nothing without an id.
  void openGeneratedAiArticle(const ArticleAiGeneratedArticle& article);
  // "id:<id>", else "url:<url>", else "title:<title in lower case>"; none
  // for an article without any of them.
  static std::optional<QString> aiGeneratedArticleKey(const ArticleAiGeneratedArticle& article);
  // "<prefix>. <text>": the error's text made fit to show, then cut to 240
  // characters and "..."; the prefix alone without a text.
  static QString buildAiErrorMessage(const QString& errorText, const QString& prefix);
  static QString buildAiErrorMessage(std::exception_ptr error, const QString& prefix);
  static QString describeAiStatus(const std::optional<ArticleAiJobStatus>& status);
  static QColor statusColorForAi(const std::optional<ArticleAiJobStatus>& status);
  static QString buildAiProgressLabel(const ArticleAiJobStatus& status);
  // "09:05:07".
  static QString formatTime(const QDateTime& local);

  // --- Media activity -------------------------------------------------------------
  static constexpr int kContinueMediaShown = 4;
  // Whole minutes, ":" and two-digit seconds; negative counts as 0.
  static QString formatMediaProgressTime(qint64 seconds);
  // Published, playable contents: the standalone ones, then each section's,
  // each in its order.
  static QList<CourseContent> buildPlayableMediaContents(const Course& course);
  // Where an item to continue opens.
  struct MediaOpening {
    Course course;
    // Empty: the course page; else the player on playlist[position].
    QList<CourseContent> playlist;
    int position = -1;
    std::optional<QString> thumbnailUrl;
    bool opensPlayer() const { return position >= 0; }
  };
  // The course looked up and the lesson found in its playlist; none, and
  // silent, for an unknown course or a closed tab; none with the notice
  // "Медияны ашу мүмкін болмады: …" for any other failure.
  QCoro::Task<std::optional<MediaOpening>> resolveContinueMediaEntry(MediaProgressEntry entry);
  static MediaOpening mediaOpeningFor(const Course& course, const MediaProgressEntry& entry);
  // The notice's text for a failure's text.
  static QString mediaOpenFailureText(const QString& failure);

  // --- AI usage -------------------------------------------------------------------
  struct UsageFigures {
    std::optional<qint64> remaining;
    std::optional<qint64> limit;
    // Both only when both figures are known; the share only for a limit
    // of at least 1, unclamped.
    std::optional<qint64> used;
    std::optional<double> share;
  };
  static UsageFigures usageFigures(const ProfileOverview& overview);

  // --- Version ----------------------------------------------------------------------
  // The version and build, then the update check (forced when asked).
  QCoro::Task<void> loadAppVersionInfo(bool forceUpdateCheck);

  // --- Actions -----------------------------------------------------------------------
  // Pull-to-refresh: the user load and a forced update check together.
  QCoro::Task<void> refresh();
  // The id on the clipboard and "ID көшірілді" for 2 s.
  void copyUserId(const QString& id);
  // The sign-in or registration screen closed; after a sign-in the user is
  // loaded again.
  void signInScreenClosed(bool signedIn);
  // After the confirmation: the session ends here and the tab turns guest.
  QCoro::Task<void> logout();
  // After the confirmation: the server's account goes; on failure a red
  // message and nothing else changes.
  QCoro::Task<void> deleteAccount();

  // --- Statistics tiles ------------------------------------------------------------
  // The local record holds anything: a count or an entry.
  bool hasLocalActionSignal() const;
  // Downloaded books or saved articles are known here.
  bool hasSavedContentLocalSignal() const;
  qint64 effectiveReadingBooksCount() const;
  // The local record's count once it holds anything, else the insight's,
  // the overview's, then the user record's.
  qint64 effectiveLikedCount() const;
  // Downloaded books plus saved articles once either is known, else the
  // insight's.
  qint64 effectiveSavedCount() const;
  // A full sync runs and this server number has not arrived.
  bool statLoading(const std::optional<qint64>& serverCount) const;
  struct StatTile {
    qint64 count = 0;
    // Shows "--" and takes no tap.
    bool loading = false;
  };
  StatTile readingBooksTile() const;
  StatTile likedTile() const;
  StatTile savedTile() const;

  // --- Reader activity --------------------------------------------------------------
  // The greater of the local and the insight's reads, plus the books and
  // the finished media.
  qint64 readerReadCount() const;
  std::optional<double> readerPercentile() const;
  // The leaderboard first, then the insight (its value or its message),
  // in 0..100; none when nothing real is known.
  static std::optional<double> resolveReaderPercentile(const std::optional<ReaderInsight>& insight,
                                                       const std::optional<ReaderLeaderboard>& board, qint64 readCount);
  static std::optional<double> resolvePercentileFromLeaderboard(const ReaderLeaderboard& board);
  static std::optional<double> extractPercentFromMessage(const QString& message);
  // Only for the insight's values: (0, 1] is a fraction, (100, 10000] a
  // hundredfold; clamped to 0..100.
  static double normalizePercentile(double value);
  // "42%", "87.5%".
  static QString formatPercentileValue(double percent);
  // "#3/10", "#3"; none without an own ranked row.
  static std::optional<QString> leaderboardSummary(const std::optional<ReaderLeaderboard>& board);
  static QString percentileSentence(const std::optional<double>& percent,
                                    const std::optional<ReaderLeaderboard>& board);
  static QString leaderboardRefreshLabel(const ReaderLeaderboard& board);
  static std::optional<QString> medalLabel(const QString& medal);
  // "Оқығаны 5 • Мақала 3 • Кітап 2".
  static QString leaderboardDetails(const ReaderLeaderboardItem& row);
  static bool isOwnRow(const ReaderLeaderboard& board, const ReaderLeaderboardItem& row);
  // "Рейтинг: #3/10 • Оқығаны 5 • Gold".
  static QString leaderboardOwnRowLabel(const ReaderLeaderboard& board);
  static QString readProgressSummary(const ArticleActionMemory& memory);
  static std::optional<QString> readProgressHint(const ArticleActionMemory& memory);
  // "2024-03-05 09:07".
  static QString formatDateTime(const QDateTime& local);
  // A stored instant in the clock's local time.
  static QDateTime localTime(const RecordDateTime& when);

  // --- Sheets ---------------------------------------------------------------------------
  // The whole percentage of a book's normalised progress.
  static int resolveBookProgressPercent(const BookModel& book);
  static QString bookProgressLabel(const BookModel& book);
  // After a local sync, the sheet's own copy; none (with the message) when
  // there is nothing to show or the tab closed.
  QCoro::Task<std::optional<QList<BookModel>>> readingBookshelfList();
  QCoro::Task<std::optional<QList<LikedArticleEntry>>> likedSheetList();
  struct SavedSheetLists {
    QList<BookModel> books;
    QList<SavedArticleEntry> articles;
  };
  QCoro::Task<std::optional<SavedSheetLists>> savedSheetLists();
  // True when the article left the local lists; a blank id does nothing.
  // The server hears of it without being waited for.
  QCoro::Task<bool> removeLikedArticle(LikedArticleEntry entry);
  QCoro::Task<bool> removeSavedArticle(SavedArticleEntry entry);
  static Question removeBookQuestion(const BookModel& book);
  // The book's folder, its downloaded flag and its row; true when deleted.
  QCoro::Task<bool> deleteDownloadedBook(BookModel book);
  // "<support>/books/<id>" when the id is one safe segment and the folder,
  // links resolved, lies inside "<support>/books/"; else none.
  static std::optional<QString> safeBookFolder(const QString& supportFolder, const QString& bookId);
  // A screen opened from the profile closed: a local sync, or a full one
  // for the reader activity's articles and my courses.
  void afterReturnFromItem(bool fullSync);

  // --- Version --------------------------------------------------------------------------
  // "v1.4.0 (12)"; "—" without a version.
  static QString formattedAppVersionLabel(const QString& version, const QString& build);
  QString formattedAppVersionLabel() const { return formattedAppVersionLabel(appVersion_, appBuildNumber_); }

  // The header's texts.
  QString displayName() const;
  static QString roleLabel() { return QStringLiteral("Оқырман"); }
  static QString idLabel(const QString& id) { return QStringLiteral("ID: ") + id; }

  // The message of a failed deletion, with the failure's technical detail
  // hidden.
  static QString deletionFailureText(const QString& failure);

 signals:
  // Something shown changed: the view rebuilds (at most once a frame).
  void changed();
  // A generated article to open in the reader; the view opens it and then
  // runs a full sync (afterReturnFromItem(true)).
  void generatedArticleOpenRequested(const QString& articleId, const QString& title);

 protected:
  void onDispose() override;

 private:
  void rebuild() { emit changed(); }
  void onStatsTick();
  void onLocalChange();
  void clearStatistics();
  void clearAiJobState();
  template <class Entry>
  QCoro::Task<bool> removeArticle(Entry entry, bool liked);

  std::shared_ptr<UserService> userService_;
  std::shared_ptr<ProfileService> profileService_;
  std::shared_ptr<ArticleAiService> articleAiService_;
  BookLocalDb* bookLocalDb_;
  std::shared_ptr<BookService> bookService_;
  std::shared_ptr<CourseService> courseService_;
  MediaProgressService* mediaProgressService_;
  ReaderJourneyService* readerJourneyService_;

  std::optional<UserModel> currentUser_;
  bool isLoading_ = true;
  bool isStatsLoading_ = false;
  std::optional<qint64> readingBooksCount_;
  std::optional<qint64> likedCount_;
  std::optional<ProfileOverview> overview_;
  std::optional<ReaderInsight> readerInsight_;
  std::optional<ReaderLeaderboard> leaderboard_;
  ArticleActionSnapshot actionSnapshot_;
  int aiArticleCount_ = kDefaultAiArticleCount;
  bool isStartingAiGeneration_ = false;
  std::optional<QString> aiJobId_;
  std::optional<ArticleAiJobStatus> aiJobStatus_;
  std::optional<QString> aiError_;
  PeriodicTimer* aiStatusTimer_ = nullptr;
  std::optional<QDateTime> aiStatusUpdatedAt_;
  bool aiCompletionSummaryShown_ = false;
  int aiNotifiedCount_ = 0;
  QSet<QString> notifiedAiArticleKeys_;
  // Which job the polls belong to (a new start moves it on), the last
  // poll begun and the last one applied.
  quint64 aiJobGeneration_ = 0;
  quint64 aiPollsStarted_ = 0;
  quint64 aiPollApplied_ = 0;
  PeriodicTimer* statsRefreshTimer_ = nullptr;
  std::optional<QDateTime> lastRemoteStatsSyncAt_;
  bool isSyncingStats_ = false;
  QList<BookModel> downloadedReadingBooks_;
  QList<LikedArticleEntry> likedArticles_;
  QList<SavedArticleEntry> savedArticles_;
  QList<MediaProgressEntry> continueWatching_;
  MediaProgressSummary mediaProgressSummary_;
  QMetaObject::Connection journeySubscription_;
  QMetaObject::Connection mediaProgressSubscription_;
  QMetaObject::Connection lifecycleSubscription_;
  QString appVersion_;
  QString appBuildNumber_;
  std::optional<UpdateInfo> availableUpdate_;
  bool isCheckingUpdate_ = false;
  bool started_ = false;
};

}  // namespace maralen
