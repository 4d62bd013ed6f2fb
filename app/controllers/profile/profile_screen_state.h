#pragma once

#include "controllers/screen_state.h"
#include "models/article_action_memory.h"
#include "models/book_model.h"
#include "models/media_progress_entry.h"
#include "models/profile_overview.h"
#include "models/reader_insight.h"
#include "models/reader_leaderboard.h"
#include "models/update_info.h"
#include "models/user_model.h"
#include "platform/lifecycle_source.h"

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

class ArticleAiService;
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

  // --- The AI job's status poll ---------------------------------------------------
  // Polls every 6 s for `jobId`; each tick emits aiStatusPollDue().
  void startAiStatusPolling(const QString& jobId);
  void stopAiStatusPolling();
  bool isAiStatusPolling() const;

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

  // The header's texts.
  QString displayName() const;
  static QString roleLabel() { return QStringLiteral("Оқырман"); }
  static QString idLabel(const QString& id) { return QStringLiteral("ID: ") + id; }
  QString versionLabel() const;

  // The message of a failed deletion, with the failure's technical detail
  // hidden.
  static QString deletionFailureText(const QString& failure);

 signals:
  // Something shown changed: the view rebuilds (at most once a frame).
  void changed();
  // A tick of the AI status poll, for the generation card to answer.
  void aiStatusPollDue();

 protected:
  void onDispose() override;

 private:
  void rebuild() { emit changed(); }
  void onStatsTick();
  void onLocalChange();
  void clearStatistics();
  void clearAiJobState();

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
  std::optional<QString> aiError_;
  PeriodicTimer* aiStatusTimer_ = nullptr;
  std::optional<QDateTime> aiStatusUpdatedAt_;
  bool aiCompletionSummaryShown_ = false;
  int aiNotifiedCount_ = 0;
  QSet<QString> notifiedAiArticleKeys_;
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
